// SPDX-License-Identifier: GPL-3.0-or-later
#include "SceneSnapshot.h"

#include "ImageEditorScene.h"

#include <QGraphicsItem>

// Captures the picture as a value and compares two such captures. Annotations are keyed by
// pointer, so samePicture() pairs them by identity: an identical copy of an item is still a
// different picture. The comparison goes from cheap to costly, with image, rectangle and count
// first, then each item's look, and overlaps only when stacking values differ.
SceneSnapshot SceneSnapshot::take(const ImageEditorScene *scene)
{
    SceneSnapshot snapshot;
    snapshot.image = scene->backgroundImage();
    snapshot.sceneRect = scene->sceneRect();
    const QList<QGraphicsItem *> all = scene->annotations();
    snapshot.items.reserve(all.size());
    for (QGraphicsItem *item : all)
        snapshot.items.insert(item, ItemState::capture(item));
    return snapshot;
}

bool SceneSnapshot::samePicture(const SceneSnapshot &other, bool countStacking) const
{
    // The loop below looks up only this side's items, so the equal count is what rules out an
    // extra item in the other snapshot.
    if (image.cacheKey() != other.image.cacheKey() || sceneRect != other.sceneRect ||
        items.size() != other.items.size())
        return false;
    QList<QGraphicsItem *> restacked;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const auto match = other.items.constFind(it.key());
        if (match == other.items.cend() || !match->sameLook(it.value()))
            return false;
        if (match->z != it.value().z)
            restacked.append(it.key());
    }
    if (restacked.isEmpty())
        return true;
    if (countStacking)
        return false;
    // Stacking values alone: the picture changed only where an item now lies on the other
    // side of one it overlaps. The geometry is the same in both, so the items' own rectangles
    // serve.
    for (QGraphicsItem *moved : qAsConst(restacked)) {
        const QRectF area = moved->sceneBoundingRect();
        const qreal zBefore = other.items.value(moved).z;
        const qreal zNow = items.value(moved).z;
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (it.key() == moved || !it.key()->sceneBoundingRect().intersects(area))
                continue;
            const qreal otherBefore = other.items.value(it.key()).z;
            // Raising an item from 1 to 5 past an overlapping one at 3 turns true into false and
            // counts; raising it from 4 to 5 gives false both times and does not.
            if ((zBefore < otherBefore) != (zNow < it.value().z))
                return false;
        }
    }
    return true;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SceneSnapshot.h"

#include "ImageEditorScene.h"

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
    if (image.cacheKey() != other.image.cacheKey() || sceneRect != other.sceneRect ||
        items.size() != other.items.size())
        return false;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const auto match = other.items.constFind(it.key());
        if (match == other.items.cend())
            return false;
        if (countStacking ? *match != it.value() : !match->sameLook(it.value()))
            return false;
    }
    return true;
}

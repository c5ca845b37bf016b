// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ItemState.h"

#include <QHash>
#include <QPixmap>
#include <QRectF>

class QGraphicsItem;
class ImageEditorScene;

// The picture as one undo step leaves it: the image (implicitly shared, so a snapshot costs
// no pixel copy), the scene rectangle, and which annotations are on it in which state. The
// crop frame is never part of it: a pending crop is not a change to the picture until applied.
class SceneSnapshot
{
public:
    static SceneSnapshot take(const ImageEditorScene *scene);

    // Equal pictures. A change of stacking values counts where it puts an item on the other
    // side of one it overlaps (selecting an item raises it, which changes nothing elsewhere),
    // or always when asked.
    bool samePicture(const SceneSnapshot &other, bool countStacking) const;
    bool holds(QGraphicsItem *item) const { return items.contains(item); }

    QPixmap image;
    QRectF sceneRect;
    QHash<QGraphicsItem *, ItemState> items;
};

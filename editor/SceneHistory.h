// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SceneSnapshot.h"

#include <QObject>
#include <QSet>

class ImageEditorScene;
class QGraphicsItem;
class QUndoStack;

// Undo and redo of the annotation scene. The scene commits after each finished change (a
// release of the mouse, a key, a restyle, a crop, the end of a text edit); a commit that finds
// the picture changed records one step. Annotations that a change takes off the picture are
// not deleted but kept here, since undo brings the very same items back; they are deleted when
// no step can bring them back any more, and when the history is reset for a new image.
class SceneHistory : public QObject
{
    Q_OBJECT
public:
    explicit SceneHistory(ImageEditorScene *scene);
    ~SceneHistory() override;

    QUndoStack *stack() const { return stack_; }

    // Forgets every step and deletes the kept items; the present picture is the start.
    void reset();
    // Records a step when the picture differs from the last recorded one; returns whether it
    // did. Without countStacking a change of the stacking values alone is taken in silently.
    bool commit(bool countStacking = false);
    // Whether the last recorded picture holds item.
    bool records(QGraphicsItem *item) const { return current.holds(item); }
    // Keeps an item that was taken off the scene.
    void adopt(QGraphicsItem *item);

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();

    // Puts a recorded picture back on the scene (SceneStep).
    void restore(const SceneSnapshot &snapshot);

private:
    void pruneKept();

    ImageEditorScene *scene;
    QUndoStack *stack_;
    SceneSnapshot current;
    QSet<QGraphicsItem *> kept;
};

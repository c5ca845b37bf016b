// SPDX-License-Identifier: GPL-3.0-or-later
#include "SceneHistory.h"

#include "ImageEditorScene.h"
#include "SceneStep.h"

#include <QGraphicsItem>
#include <QUndoStack>

// Keeps undo and redo as steps between whole snapshots of the scene. commit compares the scene
// with current, the last known state, and restore puts a snapshot back and makes it current. Items
// taken off the scene are owned by kept until a snapshot brings them back or no step names them.
SceneHistory::SceneHistory(ImageEditorScene *scene)
    : QObject(scene), scene(scene), stack_(new QUndoStack(this))
{
}

SceneHistory::~SceneHistory()
{
    // The steps only point at items; the kept ones are off the scene and ours alone.
    stack_->clear();
    qDeleteAll(kept);
}

void SceneHistory::reset()
{
    // The steps go first, so that none is left pointing at a deleted item.
    stack_->clear();
    qDeleteAll(kept);
    kept.clear();
    current = SceneSnapshot::take(scene);
}

bool SceneHistory::commit(bool countStacking)
{
    const SceneSnapshot now = SceneSnapshot::take(scene);
    if (now.samePicture(current, countStacking)) {
        // Differences that samePicture leaves out are still taken over, so the next step starts
        // from the scene as it now is.
        current = now;
        return false;
    }
    // Pushing after an undo drops the steps that could have been redone, and with them the
    // only way back for some kept items.
    const bool dropsRedo = stack_->index() < stack_->count();
    // QUndoStack calls the step's redo during push, when the scene already shows the new state.
    stack_->push(new SceneStep(this, current, now, QString()));
    current = now;
    if (dropsRedo)
        pruneKept();
    return true;
}

void SceneHistory::adopt(QGraphicsItem *item)
{
    if (item)
        kept.insert(item);
}

bool SceneHistory::canUndo() const
{
    return stack_->canUndo();
}

bool SceneHistory::canRedo() const
{
    return stack_->canRedo();
}

void SceneHistory::undo()
{
    stack_->undo();
}

void SceneHistory::redo()
{
    stack_->redo();
}

void SceneHistory::restore(const SceneSnapshot &snapshot)
{
    scene->restorePicture(snapshot.image, snapshot.sceneRect);
    const QList<QGraphicsItem *> present = scene->annotations();
    for (QGraphicsItem *item : present) {
        if (!snapshot.holds(item)) {
            scene->takeOff(item);
            kept.insert(item);
        }
    }
    for (auto it = snapshot.items.cbegin(); it != snapshot.items.cend(); ++it) {
        QGraphicsItem *item = it.key();
        if (item->scene() != scene) {
            // Ownership passes back to the scene; an item left in kept would be deleted twice.
            kept.remove(item);
            scene->addItem(item);
        }
        it.value().applyTo(item);
    }
    scene->renumberSteps();
    current = snapshot;
}

void SceneHistory::pruneKept()
{
    QSet<QGraphicsItem *> reachable;
    for (int i = 0; i < stack_->count(); ++i) {
        const auto *step = static_cast<const SceneStep *>(stack_->command(i));
        // Both sides are needed: a deleted item appears only in the state before its step, a new
        // one only in the state after.
        for (QGraphicsItem *item : step->before().items.keys())
            reachable.insert(item);
        for (QGraphicsItem *item : step->after().items.keys())
            reachable.insert(item);
    }
    for (auto it = kept.begin(); it != kept.end();) {
        if (!reachable.contains(*it)) {
            delete *it;
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
}

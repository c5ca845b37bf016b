// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SceneSnapshot.h"

#include <QUndoCommand>

class SceneHistory;

// One undo step: the picture before and after one change. Undo and redo put the whole picture
// back, so every kind of change (an item added, moved, resized, restyled, deleted or restacked,
// a text edited, a crop) is one kind of step.
class SceneStep : public QUndoCommand
{
public:
    SceneStep(SceneHistory *history, const SceneSnapshot &before, const SceneSnapshot &after,
              const QString &text);

    void undo() override;
    void redo() override;

    const SceneSnapshot &before() const { return before_; }
    const SceneSnapshot &after() const { return after_; }

private:
    SceneHistory *history;
    SceneSnapshot before_;
    SceneSnapshot after_;
    // The change is already on the picture when the step is pushed.
    bool done = true;
};

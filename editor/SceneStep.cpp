// SPDX-License-Identifier: GPL-3.0-or-later
#include "SceneStep.h"

#include "SceneHistory.h"

// Hands whole snapshots to the history; the done flag makes the first redo() do nothing, since
// QUndoStack::push() calls it on a change already made.
SceneStep::SceneStep(SceneHistory *history, const SceneSnapshot &before, const SceneSnapshot &after,
                     const QString &text)
    : QUndoCommand(text), history(history), before_(before), after_(after)
{
}

void SceneStep::undo()
{
    history->restore(before_);
    done = false;
}

void SceneStep::redo()
{
    if (done)
        return;
    history->restore(after_);
    done = true;
}

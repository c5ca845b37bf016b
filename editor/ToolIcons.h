// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The toolbar icons that have no picture among the resources, drawn in the toolbar's light
// grey on transparent at 16x16, to sit beside the others.
class ToolIcons
{
public:
    static QIcon undo();
    static QIcon redo();
    static QIcon pen();
    static QIcon step();
    static QIcon lineWidth(int width);
    static QIcon pixelate();
    static QIcon moreColors();
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Tool tips have no format switch: the toolkit renders one as rich text whenever it looks like
// markup. A tip that names outside text (a file name, a key read from the settings) goes
// through here, so it reads as written.
class PlainToolTip
{
public:
    // `text` unchanged when it cannot be taken for markup; else as escaped rich text that
    // shows exactly `text`.
    static QString of(const QString &text);
};

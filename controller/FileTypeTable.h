// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The kind of file a name stands for, as the recent-uploads menu shows it with an icon.
//
// Types are numbers 0 to 12 (0: anything else); they index the client's cache of type icons.
// The first row whose suffix ends the name wins, compared without regard to case, so the order
// of the rows matters.
class FileTypeTable
{
public:
    static constexpr int typeCount = 13;

    static int typeOf(const QString &fileName);
    // ":/res/icon_*.png" of a type; out-of-range types give type 0's.
    static QString iconResource(int type);
};

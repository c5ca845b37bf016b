// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Byte counts as people read them: one decimal and a binary unit, "100.0 Mb".
class SizeFormat
{
public:
    static QString formatSize(double bytes);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SizeFormat.h"

QString SizeFormat::formatSize(double bytes)
{
    static const char *const units[] = {"", " Kb", " Mb", " Gb", " Tb"};
    int unit = 0;
    // Terabytes are the last unit: anything larger is still counted in them.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(bytes, 'f', 1) + QLatin1String(units[unit]);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountUsage.h"

// Formats byte counts as the usage line, a GB being 1024^3 bytes: 1073741824 of 4294967296 gives
// 25.00% (1.00 GB) of 4.00 GB.
QString AccountUsage::text(double usedBytes, double totalBytes)
{
    constexpr double gigabyte = 1024.0 * 1024.0 * 1024.0;
    const double percent = totalBytes > 0 ? usedBytes / totalBytes * 100.0 : 0.0;
    return QString::asprintf("%.2f%% (%.2f GB) of %.2f GB used", percent, usedBytes / gigabyte,
                             totalBytes / gigabyte);
}

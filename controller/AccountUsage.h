// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The account page's usage line: "12.50% (0.62 GB) of 5.00 GB used".
class AccountUsage
{
public:
    // Both in bytes. An account whose total is not known yet (0) reads as 0 % used rather than
    // as a division by zero.
    static QString text(double usedBytes, double totalBytes);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// One entry of the recent uploads: the uploaded file's name without folder, and its public link.
struct RecentUpload
{
    QString name;
    QString link;

    bool operator==(const RecentUpload &other) const
    {
        return name == other.name && link == other.link;
    }
};

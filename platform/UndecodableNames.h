// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Entries of a folder whose names are no valid text in the file system's encoding (a name
// written in Latin-1 on a UTF-8 system, say).
//
// The toolkit's folder listings leave such entries out without a word, and a path made from
// their name would not find them again. Whatever walks a user's folder to upload it asks here
// for what it cannot see, so that it can say what was left out.
class UndecodableNames
{
public:
    // Paths of the entries of `folder` (not below it) that cannot be named, as well as they can
    // be shown: undecodable bytes appear as replacement characters.
    static QStringList in(const QString &folder);
};

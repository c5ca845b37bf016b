// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NimNet.h"

#include <QString>
#include <QVector>

// Whether the upload folder already holds a file whole, by its listing: the same name and the
// same size in bytes.
//
// The service keeps only the last part of the path and names a second file of a name already
// there "name (2).ext", "name (3).ext"...: when the name it was stored under is not known (the
// program ended before the answer came), those count as the same name, and of several the one
// stored last (the highest id) is taken. A listing without sizes matches nothing: the file is
// sent again rather than taken for one it may not be.
class StoredCopy
{
public:
    // The index in `files` of the stored copy, or -1.
    static int find(const QVector<NimNet::ListedFile> &files, const QString &localName,
                    const QString &storedName, qint64 size);

    // Whether `listed` is `name` or the service's renaming of it ("a (2).txt" for "a.txt").
    static bool sameName(const QString &listed, const QString &name);
};

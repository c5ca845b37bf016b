// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

// The recent-documents list of a LibreOffice user profile, as the suite keeps it in the profile's
// registrymodifications.xcu (the "PickList" history: its items by URL with their titles, and
// their order, most recent first).
class LibreOfficeRecentDocuments
{
public:
    struct Entry
    {
        QString url;
        QString title;
    };

    // The profile file is not ours: reading stops after this many bytes or entries.
    static constexpr qint64 maxBytes = 64 << 20;
    static constexpr int maxEntries = 1000;

    // The list's entries, most recent first (entries without a place in the order last, as the
    // file lists them). What could be read before a fault in the XML is kept.
    static QVector<Entry> read(QIODevice *device);
    static QVector<Entry> readFile(const QString &path);

    // The local paths of the entries whose file name, or failing that whose title, is
    // `documentName`, most recent first, each once. Entries that are not local files are left out.
    static QStringList paths(const QVector<Entry> &entries, const QString &documentName);
};

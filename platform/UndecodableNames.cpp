// SPDX-License-Identifier: GPL-3.0-or-later
#include "UndecodableNames.h"

#include <QFile>

#include <dirent.h>

// Finds such names by a round trip: a raw name is listed when decoding and encoding it again gives
// different bytes. A folder that cannot be opened gives an empty list.
QStringList UndecodableNames::in(const QString &folder)
{
    QStringList paths;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return paths;
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    while (const struct dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        // On a UTF-8 system a lone byte E9 decodes to the replacement character, which encodes as
        // EF BF BD.
        if (QFile::encodeName(name) != raw)
            paths << base + name;
    }
    ::closedir(dir);
    return paths;
}

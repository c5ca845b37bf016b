// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatedFileName.h"

#include <QFileInfo>
#include <QLocale>

// Builds dated file names in two steps: stamp turns a time into text through the C locale, and
// make puts folder, prefix, stamp and suffix together and asks the exists callback whether the
// result is taken. The shorter make supplies the current local time and a check of the real file
// system.
QString DatedFileName::stamp(const QDateTime &when)
{
    const QLocale c = QLocale::c();
    return c.toString(when.date(), QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" at ") +
           c.toString(when.time(), QStringLiteral("h.mm.ss AP"));
}

QString DatedFileName::make(const QString &directory, const QString &prefix, const QString &suffix,
                            const QDateTime &when, const Exists &exists)
{
    const QString base = directory + QLatin1Char('/') + prefix + QLatin1Char(' ') + stamp(when);
    QString name = base + QLatin1Char('.') + suffix;
    // Tries the bare name first, then "-1", "-2" and so on up to "-9999"; when that is taken too,
    // n reaches 10000 and the result is empty.
    for (int n = 1; exists(name); ++n) {
        if (n > maxAlternatives)
            return QString();
        name = base + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + suffix;
    }
    return name;
}

QString DatedFileName::make(const QString &directory, const QString &prefix, const QString &suffix)
{
    return make(directory, prefix, suffix, QDateTime::currentDateTime(), [](const QString &path) {
        // A dangling link is a taken name too: writing there would follow it.
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    });
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatedFileName.h"

#include <QFileInfo>
#include <QLocale>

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
    for (int n = 1; n <= maxAlternatives && exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + suffix;
    return name;
}

QString DatedFileName::make(const QString &directory, const QString &prefix, const QString &suffix)
{
    return make(directory, prefix, suffix, QDateTime::currentDateTime(),
                [](const QString &path) { return QFileInfo::exists(path); });
}

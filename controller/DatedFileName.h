// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Names for captures, archives and screencasts that say when they were made:
// "<dir>/<prefix> 2026-12-15 at 9.05.07 AM.<suffix>", made unique with "-1", "-2", ... before
// the suffix when a file of that name already exists. A name that exists is never given out.
class DatedFileName
{
public:
    using Exists = std::function<bool(const QString &path)>;

    // At most this many numbered alternatives are tried; when every one is taken there is no
    // name (an empty text), and the caller says that nothing could be saved.
    static constexpr int maxAlternatives = 9999;

    // "yyyy-MM-dd at h.mm.ss AM": 12-hour clock, AM and PM in English whatever the locale, so
    // that names sort and read the same on every machine.
    static QString stamp(const QDateTime &when);

    // A free name, or an empty text when every alternative is taken.
    static QString make(const QString &directory, const QString &prefix, const QString &suffix,
                        const QDateTime &when, const Exists &exists);

    // The same with the current local time and the file system.
    static QString make(const QString &directory, const QString &prefix, const QString &suffix);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// Files the program leaves behind that tests read from outside.
class TestFiles
{
public:
    // Today's log of a program whose temporary folder (TMPDIR) is `tempFolder`.
    static QString logPath(const QString &tempFolder)
    {
        return tempFolder + QStringLiteral("/snapvale-") + QString::number(::geteuid()) +
               QStringLiteral("/Snapvale") +
               QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
    }

    // The permission bits of `path` itself (a link is not followed); 0 when it is not there.
    static mode_t modeOf(const QString &path)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return 0;
        return st.st_mode & 07777;
    }
};

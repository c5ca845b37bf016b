// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The end of a log file, for a window that shows it where no viewer opens the file itself.
class LogTail
{
public:
    // The last `lines` lines of `data`, decoded as UTF-8, with the line ends the log writes
    // ("\r\n") read as one break. A first line cut off by the bound is dropped.
    static QString lastLines(const QByteArray &data, int lines, bool cutAtStart = false);

    // The last `lines` lines of the file at `path`, reading at most `maximumBytes` from its end.
    // Empty when the file cannot be read.
    static QString ofFile(const QString &path, int lines = 200, qint64 maximumBytes = 256 * 1024);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogTail.h"

#include <QFile>
#include <QStringList>

// Cuts the last lines out of a log: ofFile reads a bounded piece from the end of the file and
// tells lastLines whether that piece may begin in the middle of a line.
QString LogTail::lastLines(const QByteArray &data, int lines, bool cutAtStart)
{
    QString text = QString::fromUtf8(data);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList all = text.split(QLatin1Char('\n'));
    if (cutAtStart && !all.isEmpty())
        all.removeFirst();
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast(); // the break after the last line
    if (lines < 0)
        lines = 0;
    // With 5 lines and 3 wanted this starts at index 2; asking for more than there are starts at
    // 0.
    return all.mid(qMax(0, all.size() - lines)).join(QLatin1Char('\n'));
}

QString LogTail::ofFile(const QString &path, int lines, qint64 maximumBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    const bool cut = size > maximumBytes;
    if (cut && !file.seek(size - maximumBytes))
        return QString();
    return lastLines(file.read(maximumBytes), lines, cut);
}

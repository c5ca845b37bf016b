// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDebug>
#include <QString>
#include <QStringList>

// One diagnostic line for a list the caller logs later, its items separated and quoted exactly
// as the debug channel does it:
//
//     LogLine(log) << "XML Error: Parse error at line " << line;
//
// The line is added to `log` when the temporary ends.
class LogLine
{
public:
    explicit LogLine(QStringList &log) : log(log), debug(&text) {}
    ~LogLine()
    {
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        log.append(text);
    }
    LogLine(const LogLine &) = delete;
    LogLine &operator=(const LogLine &) = delete;

    template <typename T>
    LogLine &operator<<(const T &item)
    {
        debug << item;
        return *this;
    }

private:
    QStringList &log;
    QString text;
    QDebug debug;
};

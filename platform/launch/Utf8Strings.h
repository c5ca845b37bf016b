// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Between the toolkit's string lists and the plain launch core's UTF-8 ones.
namespace Utf8Strings {

inline std::vector<std::string> from(const QStringList &list)
{
    std::vector<std::string> out;
    out.reserve(std::size_t(list.size()));
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

inline QStringList to(const std::vector<std::string> &list)
{
    QStringList out;
    out.reserve(int(list.size()));
    for (const std::string &s : list)
        out << QString::fromStdString(s);
    return out;
}

} // namespace Utf8Strings

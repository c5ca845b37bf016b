// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchMessage.h"

#include "Utf8Strings.h"

#include <QDir>

// Converts between an argument list and the single text handed to a running instance. Writing is
// left to the plain-string message code, while reading is done here and has to mirror its escapes.
QString LaunchMessage::escape(const QString &argument)
{
    return QString::fromStdString(HandOverMessage::escape(argument.toStdString()));
}

QString LaunchMessage::unescape(const QString &argument)
{
    QString out;
    out.reserve(argument.size());
    for (int i = 0; i < argument.size(); ++i) {
        // One pass, so decoded text is not decoded again: `%253C` gives `%3C`, not the separator.
        // A `%` without two characters after it is kept as it is.
        if (argument.at(i) == QLatin1Char('%') && i + 2 < argument.size()) {
            const QStringRef code = argument.midRef(i + 1, 2);
            if (code.compare(QLatin1String("25"), Qt::CaseInsensitive) == 0) {
                out += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (code.compare(QLatin1String("3C"), Qt::CaseInsensitive) == 0) {
                out += separator;
                i += 2;
                continue;
            }
        }
        out += argument.at(i);
    }
    return out;
}

QString LaunchMessage::encode(const QStringList &arguments, const QString &workingFolder)
{
    return QString::fromStdString(HandOverMessage::encode(
        Utf8Strings::from(arguments), QDir(workingFolder).absolutePath().toStdString()));
}

QStringList LaunchMessage::decode(const QString &message)
{
    if (message.isEmpty())
        return {};
    // Splitting comes before unescaping; otherwise an escaped separator inside an argument would
    // cut it in two.
    QStringList parts = message.split(separator);
    for (QString &part : parts)
        part = unescape(part);
    return parts;
}

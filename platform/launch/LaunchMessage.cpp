// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchMessage.h"

#include <QDir>
#include <QFileInfo>

QString LaunchMessage::escape(const QString &argument)
{
    QString out = argument;
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(separator, QLatin1String("%3C"));
    return out;
}

QString LaunchMessage::unescape(const QString &argument)
{
    QString out;
    out.reserve(argument.size());
    for (int i = 0; i < argument.size(); ++i) {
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
    QStringList parts;
    parts.reserve(arguments.size());
    const QDir base(workingFolder);
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1String("--")))
            parts << escape(argument);
        else
            parts << escape(QDir::cleanPath(base.absoluteFilePath(argument)));
    }
    return parts.join(separator);
}

QStringList LaunchMessage::decode(const QString &message)
{
    if (message.isEmpty())
        return {};
    QStringList parts = message.split(separator);
    for (QString &part : parts)
        part = unescape(part);
    return parts;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HandOverMessage.h"

#include <QString>
#include <QStringList>

// The text a second launch hands to the running instance: its arguments joined with "<", paths
// absolute, "%" and "<" inside an argument escaped. `HandOverMessage` writes it on plain strings
// (the `snapvale` command uses it alone); this writes it from the toolkit's strings and reads it.
class LaunchMessage
{
public:
    static constexpr QChar separator = QLatin1Char(HandOverMessage::separator);

    // `workingFolder` resolves relative paths.
    static QString encode(const QStringList &arguments, const QString &workingFolder);
    // The arguments of a message; empty parts stay (an empty message gives no arguments).
    static QStringList decode(const QString &message);

    static QString escape(const QString &argument);
    static QString unescape(const QString &argument);
};

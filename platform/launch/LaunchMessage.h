// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The text a second launch hands to the running instance: its arguments joined with "<".
//
// Two things would go wrong with the plain join, and both are mended here while ordinary
// messages keep their form:
// - A relative path means the sender's working folder, which the running instance does not
//   know, so paths travel absolute. Arguments that start with "--" are options and travel as
//   they are.
// - "<" is legal in Linux file names and would split such a path in two. Inside an argument "%"
//   travels as "%25" and "<" as "%3C"; everything else is unchanged, so a message without those
//   two characters reads exactly as a plain join.
class LaunchMessage
{
public:
    static constexpr QChar separator = QLatin1Char('<');

    // `workingFolder` resolves relative paths.
    static QString encode(const QStringList &arguments, const QString &workingFolder);
    // The arguments of a message; empty parts stay (an empty message gives no arguments).
    static QStringList decode(const QString &message);

    static QString escape(const QString &argument);
    static QString unescape(const QString &argument);
};

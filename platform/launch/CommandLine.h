// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandGrammar.h"

#include <QString>
#include <QStringList>

// What one command line asks of the program, read the same way by a fresh launch and by the
// running instance that receives a second launch's arguments.
//
// The grammar itself is `CommandGrammar`'s, on plain strings; this reads it in the toolkit's.
class CommandLine
{
public:
    // The plain grammar's actions: the launcher and the program read a line alike.
    using Action = CommandGrammar::Action;

    // `arguments` without the program's own name.
    static CommandLine parse(const QStringList &arguments);

    Action action() const { return act; }
    QStringList files() const { return fileList; }
    QString error() const { return errorText; }
    // "--quit" was given (with or without "--logout"): without a running instance the launch
    // ends before anything else, so a "--logout" beside it signs nothing out.
    bool asksToQuit() const { return quitAsked; }

    // The arguments a second launch hands to the running instance: the original ones, except
    // that a relative path after "--" is made absolute here (the options before it are
    // absolutized by the message itself, and a path starting with "--" would not be).
    static QStringList forwarded(const QStringList &arguments, const QString &workingFolder);

    static QString helpText(const QString &programName);

private:
    Action act = Action::ShowPreferences;
    QStringList fileList;
    QString errorText;
    bool quitAsked = false;
};

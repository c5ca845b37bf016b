// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "HandOverMessage.h"
#include "Utf8Strings.h"

#include <QDir>

// Turns the toolkit's strings into plain ones, lets the shared grammar or message code do the
// work, and turns the outcome back. Parsing yields a value object that holds the action, the error
// text, the quit flag and the files, and keeps nothing of the grammar. Forwarding prepares the
// same kind of argument list for another process, and the help text stands apart from both.
CommandLine CommandLine::parse(const QStringList &arguments)
{
    const CommandGrammar grammar = CommandGrammar::parse(Utf8Strings::from(arguments));
    CommandLine line;
    line.act = grammar.action();
    line.errorText = QString::fromStdString(grammar.error());
    line.quitAsked = grammar.asksToQuit();
    // The words themselves, not their round trip through UTF-8.
    for (const std::size_t index : grammar.files())
        line.fileList << arguments.at(int(index));
    // The grammar's indexes are applied to the original list, so the converted list has to keep
    // its order and length.
    return line;
}

QStringList CommandLine::forwarded(const QStringList &arguments, const QString &workingFolder)
{
    // The folder is made absolute first, because the receiving instance may have another working
    // folder, against which a relative path would name a different file.
    return Utf8Strings::to(HandOverMessage::forwarded(
        Utf8Strings::from(arguments), QDir(workingFolder).absolutePath().toStdString()));
}

QString CommandLine::helpText(const QString &programName)
{
    // `%1` is the only placeholder; a further `%` followed by a digit in this text would be taken
    // as one too.
    return QStringLiteral(
               "Usage: %1 [OPTION] [FILE|FOLDER]...\n"
               "Puts screenshots, screencasts and files into your cloud storage and the link to\n"
               "them on the clipboard. One instance runs per user, in the system tray; a later\n"
               "launch hands its arguments to it.\n"
               "\n"
               "  FILE|FOLDER...  upload the files: one folder alone goes up file by file,\n"
               "                  several files or folders as one zip archive\n"
               "  --full          take a screenshot of the whole desktop and upload it\n"
               "  --region        take a screenshot of a region drawn with the mouse\n"
               "  --window        take a screenshot of the active window\n"
               "  --annotate      take a region and open it in the annotation editor\n"
               "  --record        start a screencast of a region, or stop the running one\n"
               "  --quit          end the running instance\n"
               "  --logout        sign out and end the running instance\n"
               "  --install-keybindings\n"
               "                  bind the capture commands to keys in sway and GNOME (asks\n"
               "                  first; keys the desktop already binds are left alone)\n"
               "  -h, --help      show this help and exit\n"
               "  -v, --version   show the version and exit\n"
               "  --              what follows is a file, even when it starts with '-'\n"
               "\n"
               "Without a running instance, a capture or upload starts the program first.\n"
               "Diagnostics go to the log file; SNAPVALE_DEBUG=1 also prints them on standard\n"
               "error.\n")
        .arg(programName);
}

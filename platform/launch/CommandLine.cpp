// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <QCoreApplication>
#include <QDir>

namespace {

struct Verb
{
    const char *word;
    CommandLine::Action action;
};

// The capture verbs, for desktops whose own key bindings run a command instead of letting the
// program grab keys.
const Verb captureVerbs[] = {
    {"--full", CommandLine::Action::CaptureFullScreen},
    {"--region", CommandLine::Action::CaptureRegion},
    {"--window", CommandLine::Action::CaptureWindow},
    {"--annotate", CommandLine::Action::CaptureAnnotated},
    {"--record", CommandLine::Action::ToggleRecording},
};

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    bool help = false;
    bool version = false;
    bool quit = false;
    bool logout = false;
    bool keybindings = false;
    QString verb;
    Action verbAction = Action::ShowPreferences;
    QString fault;
    QStringList files;

    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            version = true;
        } else if (argument == QLatin1String("--quit")) {
            quit = true;
        } else if (argument == QLatin1String("--logout")) {
            logout = true;
        } else if (argument == QLatin1String("--install-keybindings")) {
            keybindings = true;
        } else {
            Action found = Action::Invalid;
            for (const Verb &v : captureVerbs) {
                if (argument == QLatin1String(v.word))
                    found = v.action;
            }
            if (found == Action::Invalid) {
                if (fault.isEmpty())
                    fault = QStringLiteral("unknown option '%1'").arg(argument);
            } else if (!verb.isEmpty() && verb != argument) {
                if (fault.isEmpty())
                    fault = QStringLiteral("'%1' and '%2' cannot be given together")
                                .arg(verb, argument);
            } else {
                verb = argument;
                verbAction = found;
            }
        }
    }

    CommandLine line;
    if (help) {
        line.act = Action::Help;
    } else if (version) {
        line.act = Action::Version;
    } else if (!fault.isEmpty()) {
        line.act = Action::Invalid;
        line.errorText = fault;
    } else if (keybindings) {
        line.act = Action::InstallKeybindings;
    } else if (logout) {
        line.act = Action::Logout;
        line.quitAsked = quit;
    } else if (quit) {
        line.act = Action::Quit;
        line.quitAsked = true;
    } else if (!verb.isEmpty()) {
        if (files.isEmpty()) {
            line.act = verbAction;
        } else {
            line.act = Action::Invalid;
            line.errorText = QStringLiteral("'%1' takes no files").arg(verb);
        }
    } else if (!files.isEmpty()) {
        line.act = Action::UploadFiles;
        line.fileList = files;
    }
    return line;
}

QStringList CommandLine::forwarded(const QStringList &arguments, const QString &workingFolder)
{
    QStringList out;
    out.reserve(arguments.size());
    bool optionsEnded = false;
    const QDir base(workingFolder);
    for (const QString &argument : arguments) {
        if (optionsEnded && !argument.isEmpty())
            out << QDir::cleanPath(base.absoluteFilePath(argument));
        else
            out << argument;
        if (argument == QLatin1String("--"))
            optionsEnded = true;
    }
    return out;
}

QString CommandLine::helpText(const QString &programName)
{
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

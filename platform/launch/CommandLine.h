// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What one command line asks of the program, read the same way by a fresh launch and by the
// running instance that receives a second launch's arguments.
//
// Options may stand anywhere; "--" ends them, so a file whose name starts with "-" can follow
// it. At most one command is taken, in this order: help, version, a fault in the line, logout,
// quit, a capture verb, files; a line with nothing in it shows the preferences window. Every
// word that starts with "-" and is not an option of the program is a fault: it is reported,
// never taken for a file to upload.
class CommandLine
{
public:
    enum class Action
    {
        ShowPreferences, // nothing asked: the running instance shows its window
        UploadFiles,     // files() are uploaded
        CaptureFullScreen,
        CaptureRegion,
        CaptureWindow,
        CaptureAnnotated, // a region, opened in the editor
        ToggleRecording,  // starts a screencast of a region, or stops the running one
        Quit,
        Logout,             // signs out and quits
        InstallKeybindings, // writes the desktop's key bindings for the capture verbs, after asking
        Help,               // answered by the launch itself, never handed on
        Version,            // likewise
        Invalid,            // error() says what is wrong
    };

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

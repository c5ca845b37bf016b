// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// The grammar of the program's command line on plain strings (UTF-8, as the terminal gives
// them), shared by the `snapvale` command, which must decide without Qt whether a line may be
// handed over, and by `CommandLine`, which the program and its running instance read.
//
// Options may stand anywhere; "--" ends them, so a file whose name starts with "-" can follow
// it. At most one command is taken, in this order: help, version, a fault in the line, the key
// bindings, logout, quit, a capture verb, files; a line with nothing in it shows the preferences
// window. Every word that starts with "-" and is not an option of the program is a fault: it is
// reported, never taken for a file to upload.
class CommandGrammar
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
    static CommandGrammar parse(const std::vector<std::string> &arguments);

    // Whether a running instance takes this command; the others are answered by the launch.
    static bool handedOver(Action action);

    Action action() const { return act; }
    // Positions in the parsed arguments of the files to upload, in their order.
    const std::vector<std::size_t> &files() const { return fileIndexes; }
    // Empty unless action() is Invalid.
    const std::string &error() const { return errorText; }
    // "--quit" was given (with or without "--logout"): without a running instance the launch
    // ends before anything else, so a "--logout" beside it signs nothing out.
    bool asksToQuit() const { return quitAsked; }

private:
    Action act = Action::ShowPreferences;
    std::vector<std::size_t> fileIndexes;
    std::string errorText;
    bool quitAsked = false;
};

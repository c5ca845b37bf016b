// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandGrammar.h"

namespace {

// Turns the argument list into one command. parse() first walks the arguments and only notes
// flags, one capture verb, the first fault and the positions of files; afterwards it picks a
// single action from these notes by a fixed precedence. Where an option stands therefore does not
// decide which command wins. handedOver() then splits the actions into those a running instance
// takes and those the launch answers.
struct Verb
{
    const char *word;
    CommandGrammar::Action action;
};

// The capture verbs, for desktops whose own key bindings run a command instead of letting the
// program grab keys.
const Verb captureVerbs[] = {
    {"--full", CommandGrammar::Action::CaptureFullScreen},
    {"--region", CommandGrammar::Action::CaptureRegion},
    {"--window", CommandGrammar::Action::CaptureWindow},
    {"--annotate", CommandGrammar::Action::CaptureAnnotated},
    {"--record", CommandGrammar::Action::ToggleRecording},
};

} // namespace

CommandGrammar CommandGrammar::parse(const std::vector<std::string> &arguments)
{
    bool help = false;
    bool version = false;
    bool quit = false;
    bool logout = false;
    bool keybindings = false;
    std::string verb;
    Action verbAction = Action::ShowPreferences;
    std::string fault;
    std::vector<std::size_t> files;

    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // Skipped arguments still count in i, so the positions in files fit the caller's list:
        // {"", "a.png"} gives position 1.
        if (argument.empty())
            continue;
        if (optionsEnded || argument[0] != '-' || argument == "-") {
            files.push_back(i);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version" || argument == "-v") {
            version = true;
        } else if (argument == "--quit") {
            quit = true;
        } else if (argument == "--logout") {
            logout = true;
        } else if (argument == "--install-keybindings") {
            keybindings = true;
        } else {
            Action found = Action::Invalid;
            for (const Verb &v : captureVerbs) {
                if (argument == v.word)
                    found = v.action;
            }
            if (found == Action::Invalid) {
                // Only the first fault is kept, and the walk goes on, because a later --help or
                // --version still outranks it.
                if (fault.empty())
                    fault = "unknown option '" + argument + "'";
            } else if (!verb.empty() && verb != argument) {
                if (fault.empty())
                    fault = "'" + verb + "' and '" + argument + "' cannot be given together";
            } else {
                // Reached for the first verb and for a repeat of the same one, so "--full --full"
                // is no fault.
                verb = argument;
                verbAction = found;
            }
        }
    }

    CommandGrammar line;
    if (help) {
        line.act = Action::Help;
    } else if (version) {
        line.act = Action::Version;
    } else if (!fault.empty()) {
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
    } else if (!verb.empty()) {
        // Tested only after quit and logout have been ruled out: "--quit --full a.png" just quits,
        // while "--full a.png" is a fault.
        if (files.empty()) {
            line.act = verbAction;
        } else {
            line.act = Action::Invalid;
            line.errorText = "'" + verb + "' takes no files";
        }
    } else if (!files.empty()) {
        line.act = Action::UploadFiles;
        line.fileIndexes = files;
    }
    return line;
}

bool CommandGrammar::handedOver(Action action)
{
    // An action added to the enum falls to the default and is handed over unless it is listed
    // here.
    switch (action) {
    case Action::Help:
    case Action::Version:
    case Action::InstallKeybindings: // asks its questions on the launch's own terminal
    case Action::Invalid:
        return false;
    default:
        return true;
    }
}

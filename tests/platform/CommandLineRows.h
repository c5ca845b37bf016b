// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command lines and what they ask, one table for the two readers of a line: `CommandGrammar`
// on plain strings (the `snapvale` command) and `CommandLine` on the toolkit's (the program and
// its running instance).
#include "CommandGrammar.h"

#include <initializer_list>
#include <vector>

namespace CommandLineRows {

// One line and everything a reader must say of it. The rows of the table fill the fields by
// position, so a field added or moved here means changing every row.
struct Row
{
    const char *name;
    // The words after the program's name, so an empty list is a bare start. Text outside ASCII is
    // spelled as UTF-8 bytes; a hex escape swallows all hex digits that follow it, so a letter
    // from a to f right after one needs a split literal.
    std::vector<const char *> arguments;
    CommandGrammar::Action action;
    std::vector<const char *> files; // what is uploaded
    // A plain pointer, as the other texts are: compare the characters, since == would compare
    // addresses.
    const char *error;               // empty unless the line is faulty
    // Not the same as the action being Quit: `--quit some-file --logout` gives Logout and still
    // sets this, while help or a fault beside `--quit` leaves it false.
    bool asksToQuit;
};

using A = CommandGrammar::Action;

// Built at the first call and kept until the program ends, so references to rows stay valid.
inline const std::vector<Row> &rows()
{
    // Where words compete, the rows fix the order: help beats a fault, a fault beats quit and the
    // key bindings, logout beats quit, and quit beats a capture verb or a file, whose name is then
    // dropped from `files`. Of two faults the first is told. The first `--` disappears and turns
    // later dashed words into files, but empty words are skipped even after it: b, --, a, an empty
    // word, c gives b, a, c. The `--100%1` row needs the word back unchanged, which fails if the
    // message passes through a formatter that fills in %1.
    static const std::vector<Row> table = {
        {"nothing shows the window", {}, A::ShowPreferences, {}, "", false},
        {"empty words are skipped", {""}, A::ShowPreferences, {}, "", false},
        {"files", {"a.png", "/tmp/b c"}, A::UploadFiles, {"a.png", "/tmp/b c"}, "", false},
        {"full", {"--full"}, A::CaptureFullScreen, {}, "", false},
        {"region", {"--region"}, A::CaptureRegion, {}, "", false},
        {"window", {"--window"}, A::CaptureWindow, {}, "", false},
        {"annotate", {"--annotate"}, A::CaptureAnnotated, {}, "", false},
        {"record", {"--record"}, A::ToggleRecording, {}, "", false},
        {"a verb twice is once", {"--full", "--full"}, A::CaptureFullScreen, {}, "", false},
        {"quit after a file", {"x", "--quit"}, A::Quit, {}, "", true},
        {"logout before quit", {"--quit", "some-file", "--logout"}, A::Logout, {}, "", true},
        {"logout alone", {"--logout"}, A::Logout, {}, "", false},
        {"quit beats a verb", {"--region", "--quit"}, A::Quit, {}, "", true},
        {"help", {"--help"}, A::Help, {}, "", false},
        {"short help", {"-h"}, A::Help, {}, "", false},
        {"help beats a fault", {"--nope", "--help"}, A::Help, {}, "", false},
        {"help beside quit", {"--quit", "--help"}, A::Help, {}, "", false},
        {"version", {"--version"}, A::Version, {}, "", false},
        {"short version", {"-v"}, A::Version, {}, "", false},
        {"key bindings", {"--install-keybindings"}, A::InstallKeybindings, {}, "", false},
        {"after -- a dash name is a file",
         {"--", "--full", "-x"},
         A::UploadFiles,
         {"--full", "-x"},
         "",
         false},
        {"a lone dash is a file", {"-"}, A::UploadFiles, {"-"}, "", false},
        {"files keep their order around options",
         {"b", "--", "a", "", "c"},
         A::UploadFiles,
         {"b", "a", "c"},
         "",
         false},
        {"unknown first option",
         {"--fullscreen"},
         A::Invalid,
         {},
         "unknown option '--fullscreen'",
         false},
        {"unknown option among files",
         {"a.png", "--frobnicate", "b.png"},
         A::Invalid,
         {},
         "unknown option '--frobnicate'",
         false},
        {"unknown short option", {"-x"}, A::Invalid, {}, "unknown option '-x'", false},
        {"unknown option with quit",
         {"--bogus", "--quit"},
         A::Invalid,
         {},
         "unknown option '--bogus'",
         false},
        {"the first of two faults is told",
         {"--full", "--window", "--bogus"},
         A::Invalid,
         {},
         "'--full' and '--window' cannot be given together",
         false},
        {"an unknown option with a % in it",
         {"--100%1"},
         A::Invalid,
         {},
         "unknown option '--100%1'",
         false},
        {"two verbs",
         {"--full", "--window"},
         A::Invalid,
         {},
         "'--full' and '--window' cannot be given together",
         false},
        {"a verb with files",
         {"--region", "a.png"},
         A::Invalid,
         {},
         "'--region' takes no files",
         false},
        {"a fault beats the key bindings",
         {"--install-keybindings", "--nope"},
         A::Invalid,
         {},
         "unknown option '--nope'",
         false},
        {"a non-ASCII file", {"caf\xc3\xa9.png"}, A::UploadFiles, {"caf\xc3\xa9.png"}, "", false},
    };
    return table;
}

} // namespace CommandLineRows

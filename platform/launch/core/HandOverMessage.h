// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// The text a second launch hands to the running instance, on plain UTF-8 strings: its arguments
// joined with "<". `LaunchMessage` reads it back.
//
// Two things would go wrong with the plain join, and both are mended here while ordinary
// messages keep their form:
// - A relative path means the sender's working folder, which the running instance does not
//   know, so paths travel absolute. Arguments that start with "--" are options and travel as
//   they are.
// - "<" is legal in Linux file names and would split such a path in two. Inside an argument "%"
//   travels as "%25" and "<" as "%3C"; everything else is unchanged, so a message without those
//   two characters reads exactly as a plain join.
class HandOverMessage
{
public:
    static constexpr char separator = '<';

    // The arguments a second launch hands on: the original ones, except that a relative path
    // after "--" is made absolute (the options before it are made absolute by encode(), and a
    // path starting with "--" would not be).
    static std::vector<std::string> forwarded(const std::vector<std::string> &arguments,
                                              const std::string &workingFolder);
    // The message; `workingFolder` (absolute) resolves relative paths.
    static std::string encode(const std::vector<std::string> &arguments,
                              const std::string &workingFolder);
    static std::string escape(const std::string &argument);
};

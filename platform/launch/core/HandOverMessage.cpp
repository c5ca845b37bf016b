// SPDX-License-Identifier: GPL-3.0-or-later
#include "HandOverMessage.h"

#include "PlainPath.h"

// Prepares a launch's arguments for the running instance: forwarded() makes the paths after "--"
// absolute, and encode() resolves the remaining ones, escapes each argument and joins them.
// encode() tells options from paths by the leading "--" alone, so a file name that starts that way
// has to pass through forwarded() first.
std::vector<std::string> HandOverMessage::forwarded(const std::vector<std::string> &arguments,
                                                    const std::string &workingFolder)
{
    std::vector<std::string> out;
    out.reserve(arguments.size());
    bool optionsEnded = false;
    for (const std::string &argument : arguments) {
        if (optionsEnded && !argument.empty())
            out.push_back(PlainPath::absolute(argument, workingFolder));
        else
            out.push_back(argument);
        if (argument == "--")
            optionsEnded = true;
    }
    return out;
}

std::string HandOverMessage::encode(const std::vector<std::string> &arguments,
                                    const std::string &workingFolder)
{
    std::string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (i > 0)
            out += separator;
        if (argument.empty() || argument.compare(0, 2, "--") == 0)
            out += escape(argument);
        else
            out += escape(PlainPath::absolute(argument, workingFolder));
    }
    return out;
}

std::string HandOverMessage::escape(const std::string &argument)
{
    std::string out;
    out.reserve(argument.size());
    // One pass over the original characters, so the "%" of a fresh "%3C" is not escaped again:
    // "a%<b" becomes "a%25%3Cb".
    for (const char c : argument) {
        if (c == '%')
            out += "%25";
        else if (c == separator)
            out += "%3C";
        else
            out += c;
    }
    return out;
}

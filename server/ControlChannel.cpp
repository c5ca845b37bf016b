// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlChannel.h"

#include "FaultInjector.h"
#include "NimboService.h"
#include "PercentDecoding.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

namespace {

// Turns text lines into calls on the fault injector and the service. run() passes each line to
// execute(), which splits it into a command and a key=value map, checks the arguments and returns
// the answer that run() prints. toNumber() accepts only a whole, non-negative decimal number:
// "12x" fails because just 2 of its 3 characters are used, and an empty text fails because stoll
// throws.
bool toNumber(const std::string &text, long long &value)
{
    try {
        std::size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size() && value >= 0;
    } catch (...) {
        return false;
    }
}

} // namespace

ControlChannel::ControlChannel(bool faultsAllowed, FaultInjector &faults, NimboService &service)
    : faultsAllowed(faultsAllowed), faults(faults), service(service)
{
}

void ControlChannel::run(const std::function<void()> &stop)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string answer = execute(line);
        std::fprintf(stdout, "%s\n", answer.c_str());
        // Standard output is fully buffered when it is a pipe; unflushed, the answer would stay
        // here while the starter waits for it.
        std::fflush(stdout);
    }
    stop();
}

std::string ControlChannel::execute(const std::string &line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::map<std::string, std::string> args;
    std::string token;
    while (in >> token) {
        // Splits at the first '=', so a value may contain more of them. A repeated key keeps its
        // last value.
        const auto eq = token.find('=');
        if (eq == std::string::npos)
            return "error expected key=value: " + token;
        args[token.substr(0, eq)] = PercentDecoding::decode(token.substr(eq + 1), false);
    }
    long long number = 0;
    if (command == "fault") {
        if (!faultsAllowed)
            return "error fault injection is off";
        // Indexing the map yields an empty text for a missing key, so absent and empty arguments
        // are refused alike.
        const auto kind = FaultInjector::kindFromName(args["kind"]);
        if (args["action"].empty() || !kind)
            return "error fault needs action= and a known kind=";
        FaultInjector::Fault fault;
        fault.kind = *kind;
        fault.word = args["word"];
        // count() keeps optional arguments apart from required ones, which are read directly.
        if (args.count("ms") && (!toNumber(args["ms"], number) || number > 600000))
            return "error bad ms";
        // Without ms= this stores the initial 0 of `number`, so it must stay ahead of the bytes
        // and code checks, which reuse the variable.
        fault.milliseconds = number;
        if (args.count("bytes")) {
            if (!toNumber(args["bytes"], number))
                return "error bad bytes";
            fault.bytes = number;
        }
        if (args.count("code")) {
            if (!toNumber(args["code"], number) || number < 400 || number > 599)
                return "error bad code";
            fault.httpStatus = static_cast<int>(number);
        }
        // Armed only after every argument has passed, so a refused command changes nothing.
        faults.arm(args["action"], fault);
        return "ok";
    }
    if (command == "clear") {
        faults.clear();
        return "ok";
    }
    if (command == "avatar") {
        if (!toNumber(args["redirects"], number) || number > 20)
            return "error bad redirects";
        service.setAvatarRedirects(static_cast<int>(number));
        return "ok";
    }
    if (command == "version") {
        service.setVersionText(args["text"]);
        return "ok";
    }
    if (command == "tree") {
        // Any value but "1", or none, turns the split off.
        service.setTreeSplit(args["split"] == "1");
        return "ok";
    }
    if (command == "ping")
        return "ok";
    return "error unknown command: " + command;
}

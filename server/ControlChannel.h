// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

class FaultInjector;
class NimboService;

// Commands from the process that started the service, one per line on standard input, each
// answered with one line "ok" or "error <reason>" on standard output. Values are
// percent-encoded, so a status word with spaces travels as one token:
//
//   fault action=upload kind=close_after_upload
//   fault action=get_user_info kind=status word=wrong%20auth%20token
//   fault action=any kind=delay ms=1500
//   clear
//   avatar redirects=2
//   version text=1.0.99-%3Ehttp%3A%2F%2Fexample%0A
//   tree split=1
//
// Fault commands are refused unless the service was started with fault injection. The end of
// standard input means the starter has gone: the service then stops.
class ControlChannel
{
public:
    ControlChannel(bool faultsAllowed, FaultInjector &faults, NimboService &service);

    // Reads commands until end of input, then calls stop.
    void run(const std::function<void()> &stop);
    std::string execute(const std::string &line);

private:
    bool faultsAllowed;
    FaultInjector &faults;
    NimboService &service;
};

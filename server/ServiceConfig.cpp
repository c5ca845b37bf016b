// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceConfig.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Turns the command line into a ServiceConfig and checks it. parse walks the arguments once, and
// small helpers turn text into numbers, ports and accounts, each returning false on bad input.
// Checks that involve several options wait until the loop is done, so options may come in any
// order. On failure the config may be partly filled and should not be used.
bool parseNumber(const std::string &text, std::int64_t &value)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // "12x" stops at 'x' and is refused, as are overflowing and negative numbers. value is written
    // only on success.
    if (errno != 0 || *end != '\0' || parsed < 0)
        return false;
    value = parsed;
    return true;
}

// Accepts 0 to 65535 and leaves port unchanged on failure. The range is checked before the cast to
// int, which could otherwise change the number.
bool parsePort(const std::string &text, int &port)
{
    std::int64_t value = 0;
    if (!parseNumber(text, value) || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// login:password:quota:limit; the password may itself contain ':', so the login ends at the
// first colon and the two numbers are taken from the end.
bool parseAccount(const std::string &text, ServiceConfig::Account &account)
{
    const auto first = text.find(':');
    const auto last = text.rfind(':');
    if (first == std::string::npos || last == first)
        return false;
    // Searches from just before the last colon. "ann:p:w:1000:200" has first 3, middle 7 and last
    // 12, giving password "p:w", quota 1000 and limit 200. With only two colons middle equals
    // first, and the text is refused.
    const auto middle = text.rfind(':', last - 1);
    if (middle == std::string::npos || middle <= first)
        return false;
    account.login = text.substr(0, first);
    account.password = text.substr(first + 1, middle - first - 1);
    // An empty login is refused, an empty password is not. account may already be partly filled
    // when this returns false, so the caller must drop it.
    return !account.login.empty() &&
           parseNumber(text.substr(middle + 1, last - middle - 1), account.quota) &&
           parseNumber(text.substr(last + 1), account.fileLimit);
}

} // namespace

// The text is kept by hand: an option added to parse needs its entry here too.
std::string ServiceConfig::usage()
{
    return "usage: nimbo-reference --data DIR [--port B] [--http-port P] [--https-port Q]\n"
           "       [--cert PEM --key PEM] [--account LOGIN:PASSWORD:QUOTA:LIMIT]...\n"
           "       [--api-key KEY] [--latest-version V] [--login-limit N] [--log] [--record]\n"
           "       [--fault-injection] [--control-stdin] [--upload-rate KBIT]\n"
           "Listens on 127.0.0.1 only. Ports 0 pick a free port; the chosen ports are printed\n"
           "as \"port N\" (HTTP and HTTPS on one port, the one to give clients), \"http-port N\"\n"
           "and \"https-port N\", then \"ready\". Without --cert and --key, HTTPS uses a\n"
           "self-signed certificate made once in DIR/tls (printed as \"certificate PATH\").\n"
           "QUOTA and LIMIT are in bytes; an account given again gets the new password, quota\n"
           "and limit. --log writes one line per request to standard error; --record keeps\n"
           "the last request heads and upload body in DIR/record; --control-stdin reads\n"
           "commands from standard input and stops at its end; --fault-injection lets those\n"
           "commands arm faults. --upload-rate reads each connection on the shared port at no\n"
           "more than KBIT kilobits per second, as over a slow uplink.\n";
}

// Returns false both for errors and for a help request; an empty error tells the caller it was
// help. A repeated option overwrites its earlier value, except --account, which adds another
// entry.
bool ServiceConfig::parse(int argc, char **argv, ServiceConfig &config, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. Whatever follows is taken, even text that begins with "--".
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                error = option + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (option == "--help" || option == "-h") {
            error.clear();
            return false;
        } else if (option == "--data") {
            if (!value(config.dataDir))
                return false;
        } else if (option == "--http-port" || option == "--https-port" || option == "--port") {
            if (!value(text))
                return false;
            // A reference to the chosen field lets the three port options share one parse and one
            // error message.
            int &port = option == "--http-port"    ? config.httpPort
                        : option == "--https-port" ? config.httpsPort
                                                   : config.port;
            if (!parsePort(text, port)) {
                error = "invalid port: " + text;
                return false;
            }
        } else if (option == "--cert") {
            if (!value(config.certFile))
                return false;
        } else if (option == "--key") {
            if (!value(config.keyFile))
                return false;
        } else if (option == "--account") {
            if (!value(text))
                return false;
            Account account;
            if (!parseAccount(text, account)) {
                error = "invalid account, expected LOGIN:PASSWORD:QUOTA:LIMIT";
                return false;
            }
            // Entries keep their command-line order and duplicates are not merged here.
            config.accounts.push_back(account);
        } else if (option == "--api-key") {
            if (!value(config.apiKey))
                return false;
        } else if (option == "--latest-version") {
            if (!value(config.latestVersion))
                return false;
        } else if (option == "--login-limit") {
            std::int64_t limit = 0;
            if (!value(text))
                return false;
            // The upper bound also guarantees that the cast to int below keeps the value.
            if (!parseNumber(text, limit) || limit < 1 || limit > 1000) {
                error = "invalid login limit: " + text;
                return false;
            }
            config.loginLimit = static_cast<int>(limit);
        } else if (option == "--upload-rate") {
            std::int64_t kbits = 0;
            if (!value(text))
                return false;
            if (!parseNumber(text, kbits) || kbits < 1 || kbits > 100000000) {
                error = "invalid upload rate: " + text;
                return false;
            }
            // Kilobits count as 1000 bits: 500 becomes 500000 bits per second.
            config.uploadBitsPerSecond = static_cast<double>(kbits) * 1000;
        } else if (option == "--log") {
            config.log = true;
        } else if (option == "--record") {
            config.record = true;
        } else if (option == "--fault-injection") {
            config.faultInjection = true;
        } else if (option == "--control-stdin") {
            config.controlStdin = true;
        } else {
            error = "unknown option: " + option;
            return false;
        }
    }
    if (config.dataDir.empty()) {
        error = "--data is required";
        return false;
    }
    // parsePort never stores a negative number, so one here means the option was not given. Asking
    // for the shared port alone thus also turns on HTTPS, with 0 to pick a free port; an explicit
    // --https-port is kept.
    if (config.port >= 0 && config.httpsPort < 0)
        config.httpsPort = 0;
    // The two tests differ only when exactly one file was named; both or neither is fine.
    if (config.certFile.empty() != config.keyFile.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    return true;
}

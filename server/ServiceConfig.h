// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Everything the command line decides. The service always listens on 127.0.0.1 only: it is a
// local peer for tests and demonstrations, never a public server.
struct ServiceConfig
{
    struct Account
    {
        std::string login;
        std::string password;
        std::int64_t quota = 0;
        std::int64_t fileLimit = 0;
    };

    std::string dataDir;
    int httpPort = 0;
    int httpsPort = -1; // -1: no HTTPS listener
    int port = -1;      // both schemes on one port; -1: none
    std::string certFile;
    std::string keyFile;
    std::vector<Account> accounts;
    std::string apiKey;
    bool faultInjection = false;
    bool controlStdin = false;
    bool record = false;
    bool log = false;
    int loginLimit = 5;
    std::string latestVersion = "1.0.42";
    // Intake of each connection on the shared port, as over a slow uplink; 0: unlimited.
    double uploadBitsPerSecond = 0;

    // Fills config from argv; on failure returns false and sets error.
    static bool parse(int argc, char **argv, ServiceConfig &config, std::string &error);
    static std::string usage();
};

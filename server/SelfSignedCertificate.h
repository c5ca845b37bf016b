// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A certificate for 127.0.0.1 and localhost that the service makes for itself when it is asked
// for HTTPS without one, kept in the data folder so a client can be told to trust it once.
class SelfSignedCertificate
{
public:
    // Makes dir/cert.pem and dir/key.pem unless both exist; returns false and sets error when
    // they cannot be made.
    static bool ensure(const std::string &dir, std::string &certPath, std::string &keyPath,
                       std::string &error);
};

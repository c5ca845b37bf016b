// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

// Cuts the connection a request arrived on, so the peer sees it closed without an answer.
class ConnectionCloser
{
public:
    static bool close(const httplib::Request &req);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

class RequestRecorder;

// Follows the requests of one plain HTTP connection from its raw bytes: records each head as it
// arrived, headers in their order (the listener's parsed request keeps neither), and skips each
// body by its Content-Length. A chunked body or a head too large ends the tracking for the
// connection.
class RawHeadTracker
{
public:
    explicit RawHeadTracker(RequestRecorder &recorder) : recorder(recorder) {}

    void feed(const char *data, std::size_t size);

private:
    void finishHead();

    RequestRecorder &recorder;
    std::string head;
    long long bodyLeft = 0;
    bool gaveUp = false;
};

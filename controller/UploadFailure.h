// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NimNet.h"
#include "UploadJobs.h"

// Whether a failed upload is worth trying again by itself.
//
// A network failure (no connection, a connection cut, a timeout, a busy service answering 503:
// the client reports all of them as NETWORK_ERROR) and a lost session (the client signs in
// again, and the queue waits for it) may pass; everything else (refused for size, an invalid
// name, a file that cannot be read, an answer the program does not understand) no retry fixes,
// and it is shown at once.
class UploadFailure
{
public:
    static UploadJobs::Failure of(NimNet::RESPONSE_STATUS status);
};

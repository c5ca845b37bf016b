// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadFailure.h"

// Sorts a response status into failures that may pass and final ones; a status not listed counts
// as final.
UploadJobs::Failure UploadFailure::of(NimNet::RESPONSE_STATUS status)
{
    switch (status) {
    case NimNet::NETWORK_ERROR:
    case NimNet::NOT_LOGGED_IN:
    case NimNet::WRONG_AUTH_TOKEN:
        return UploadJobs::Failure::Network;
    default:
        return UploadJobs::Failure::Final;
    }
}

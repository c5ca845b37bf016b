// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Faults armed for the next request of an action, each used once. Only a service started with
// fault injection accepts them (see ControlChannel).
class FaultInjector
{
public:
    enum class Kind
    {
        Status,           // a well-formed reply carrying the given word
        BareWord,         // the body is the word alone
        MalformedXml,     // a body that is not well-formed
        NulByte,          // the normal reply followed by a NUL byte and junk
        EmptyBody,        // 200 with no body
        Delay,            // wait, then answer normally
        HttpError,        // an HTTP error status with a small HTML page
        Close,            // close the connection instead of answering
        CloseMidUpload,   // close after a number of body bytes arrived
        CloseAfterUpload, // store the upload, then close without an answer
        Body,             // 200 with the given text as the whole body, whatever it holds
        Endless,          // 200 with a body that never ends (see NimboService::applyFault)
    };
    struct Fault
    {
        Kind kind = Kind::Status;
        std::string word;
        std::int64_t milliseconds = 0;
        std::int64_t bytes = -1; // CloseMidUpload: -1 means half of the body; Endless: piece size
        int httpStatus = 500;
    };

    // Actions: authorization, get_account_info, get_user_info, logout, public_share,
    // get_account_tree, create_folder, upload, shared, avatar, folder_page, version, or "any".
    void arm(const std::string &action, const Fault &fault);
    void clear();
    std::optional<Fault> take(const std::string &action);

    static std::optional<Kind> kindFromName(const std::string &name);

private:
    std::mutex lock;
    std::map<std::string, std::deque<Fault>> pending;
};

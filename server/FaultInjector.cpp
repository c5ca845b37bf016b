// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultInjector.h"

// Keeps a first-in, first-out queue of armed faults for every action name; arming, clearing and
// taking hold the same mutex, so two requests served at once cannot receive the same fault.
void FaultInjector::arm(const std::string &action, const Fault &fault)
{
    std::lock_guard<std::mutex> guard(lock);
    pending[action].push_back(fault);
}

void FaultInjector::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    pending.clear();
}

std::optional<FaultInjector::Fault> FaultInjector::take(const std::string &action)
{
    std::lock_guard<std::mutex> guard(lock);
    // The action's own queue goes before the shared "any" queue. With one fault armed under
    // "upload" and one under "any", the first upload takes its own and the next request of
    // whatever action takes the other.
    for (const std::string &key : {action, std::string("any")}) {
        auto it = pending.find(key);
        if (it != pending.end() && !it->second.empty()) {
            Fault fault = it->second.front();
            it->second.pop_front();
            return fault;
        }
    }
    return std::nullopt;
}

std::optional<FaultInjector::Kind> FaultInjector::kindFromName(const std::string &name)
{
    static const std::map<std::string, Kind> names = {
        {"status", Kind::Status},
        {"bare", Kind::BareWord},
        {"malformed", Kind::MalformedXml},
        {"nul", Kind::NulByte},
        {"empty", Kind::EmptyBody},
        {"delay", Kind::Delay},
        {"http_error", Kind::HttpError},
        {"close", Kind::Close},
        {"close_mid_upload", Kind::CloseMidUpload},
        {"close_after_upload", Kind::CloseAfterUpload},
        {"body", Kind::Body},
        {"endless", Kind::Endless},
    };
    auto it = names.find(name);
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

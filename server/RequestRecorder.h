// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Keeps what the last requests looked like so tests can compare them byte for byte:
// record/last-request-head.txt and record/last-<action>-head.txt hold the request line and the
// headers ("Name: value" lines, names as sent, ordered by name), record/last-upload-body.bin the
// raw body of the last upload. Files appear by rename, so a reader never sees half of one.
class RequestRecorder
{
public:
    explicit RequestRecorder(std::string directory);

    bool enabled() const { return !directory.empty(); }
    void recordHead(const std::string &action, const std::string &method, const std::string &target,
                    const std::vector<std::pair<std::string, std::string>> &headers);

    // A request head exactly as it came over plain HTTP, headers in the order sent:
    // record/last-raw-head.txt and record/last-<action>-raw.txt (action from the path or query).
    void recordRawHead(const std::string &method, const std::string &target,
                       const std::vector<std::pair<std::string, std::string>> &headers);

    // Raw upload bodies; one at a time is recorded, a second one running in parallel is not.
    class Body
    {
    public:
        explicit Body(RequestRecorder *recorder);
        ~Body();
        Body(const Body &) = delete;
        Body &operator=(const Body &) = delete;
        void append(const char *data, std::size_t size);
        void finish();

    private:
        RequestRecorder *recorder;
        std::FILE *file = nullptr;
        std::string partPath;
    };

private:
    void writeAtomically(const std::string &name, const std::string &content);

    std::string directory;
    std::mutex lock;
    bool bodyBusy = false;
};

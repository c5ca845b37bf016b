// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestRecorder.h"

#include "Crypto.h"

#include <cstdio>
#include <fstream>

// Writes request heads and upload bodies to files in one directory; an empty directory name turns
// all recording off. Heads are built as text first and then written under the lock, while a body
// streams into a .part file that bodyBusy reserves for one Body at a time. A Body is fed by append
// and kept only if finish is called.
RequestRecorder::RequestRecorder(std::string directory) : directory(std::move(directory)) {}

void RequestRecorder::writeAtomically(const std::string &name, const std::string &content)
{
    const std::string path = directory + "/" + name;
    // The temporary file sits in the same directory so that rename can replace the old file in one
    // step.
    const std::string temp = path + "." + Crypto::randomHex(4) + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            return;
    }
    std::rename(temp.c_str(), path.c_str());
}

void RequestRecorder::recordHead(const std::string &action, const std::string &method,
                                 const std::string &target,
                                 const std::vector<std::pair<std::string, std::string>> &headers)
{
    if (!enabled())
        return;
    std::string text = method + " " + target + "\n";
    for (const auto &header : headers)
        text += header.first + ": " + header.second + "\n";
    // Held over both writes, so two requests cannot interleave their pair of files.
    std::lock_guard<std::mutex> guard(lock);
    writeAtomically("last-request-head.txt", text);
    if (!action.empty())
        writeAtomically("last-" + action + "-head.txt", text);
}

RequestRecorder::Body::Body(RequestRecorder *owner) : recorder(owner)
{
    // Whenever recording does not start, file stays null, and append, finish and the destructor
    // then do nothing.
    if (!recorder || !recorder->enabled())
        return;
    {
        std::lock_guard<std::mutex> guard(recorder->lock);
        if (recorder->bodyBusy)
            return;
        // Claimed before the file is opened, because every Body uses the same .part path.
        recorder->bodyBusy = true;
    }
    partPath = recorder->directory + "/last-upload-body.bin.part";
    file = std::fopen(partPath.c_str(), "wb");
    if (!file) {
        std::lock_guard<std::mutex> guard(recorder->lock);
        recorder->bodyBusy = false;
    }
}

// Reached with an open file only when finish was not called: the partial body is dropped and the
// previous recording stays. The file is removed before bodyBusy is released, or a new Body's file
// could be deleted.
RequestRecorder::Body::~Body()
{
    if (!file)
        return;
    std::fclose(file);
    std::remove(partPath.c_str());
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->bodyBusy = false;
}

void RequestRecorder::Body::append(const char *data, std::size_t size)
{
    if (file && size)
        std::fwrite(data, 1, size, file);
}

void RequestRecorder::Body::finish()
{
    if (!file)
        return;
    std::fclose(file);
    // Tells the destructor that nothing is left to close or remove.
    file = nullptr;
    std::lock_guard<std::mutex> guard(recorder->lock);
    // Renamed before bodyBusy is cleared, so no other Body can reopen the .part path first.
    std::rename(partPath.c_str(), (recorder->directory + "/last-upload-body.bin").c_str());
    recorder->bodyBusy = false;
}

void RequestRecorder::recordRawHead(const std::string &method, const std::string &target,
                                    const std::vector<std::pair<std::string, std::string>> &headers)
{
    if (!enabled())
        return;
    std::string action;
    // The count passed to compare must equal the length of the literal, here and in the branches
    // below.
    if (target.compare(0, 16, "/api/1.0/upload/") == 0) {
        action = "upload";
    } else if (target == "/api/1.0/xml") {
        action = "authorization";
    } else if (target.compare(0, 14, "/api/1.0/rest?") == 0) {
        const auto at = target.find("action=");
        // The prefix matched above puts at at 14 or later, so at - 1 is a valid index.
        if (at != std::string::npos && (target[at - 1] == '?' || target[at - 1] == '&')) {
            const auto end = target.find('&', at);
            // For "/api/1.0/rest?action=logout&x=1", at is 14 and end is 27, so 27 - 14 - 7 = 6
            // characters give "logout". With no '&', npos takes the rest.
            action = target.substr(at + 7, end == std::string::npos ? end : end - at - 7);
        }
    } else if (target.compare(0, 8, "/shared/") == 0) {
        action = "shared";
    } else if (target.compare(0, 8, "/avatar/") == 0) {
        action = "avatar";
    } else if (target.compare(0, 11, "/files/0/f/") == 0) {
        action = "folder_page";
    } else if (target == "/apps/web/snapvale/version") {
        action = "version";
    }
    // Only plain names become part of a file name.
    for (char c : action) {
        if (!(c == '_' || (c >= 'a' && c <= 'z')))
            action.clear();
    }
    std::string text = method + " " + target + "\n";
    for (const auto &header : headers)
        text += header.first + ": " + header.second + "\n";
    std::lock_guard<std::mutex> guard(lock);
    writeAtomically("last-raw-head.txt", text);
    if (!action.empty())
        writeAtomically("last-" + action + "-raw.txt", text);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FaultInjector.h"
#include "RequestRecorder.h"
#include "ServiceConfig.h"
#include "Store.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// The REST interface 1.0 and the service's web pages, installed on an HTTP or HTTPS listener.
// Every answer to an /api/1.0 request is a reply document with a status word (HTTP 200), as the
// service gives them; pages answer with ordinary HTTP status codes.
class NimboService
{
public:
    NimboService(const ServiceConfig &config, Store &store, FaultInjector &faults,
                 RequestRecorder &recorder);

    void install(httplib::Server &server, bool https);

    // Settings the control channel can change while the service runs.
    void setAvatarRedirects(int count) { avatarRedirects = count; }
    void setVersionText(const std::string &text);
    void setTreeSplit(bool on) { treeSplit = on; }

private:
    using Params = std::multimap<std::string, std::string>;

    void authorization(const httplib::Request &req, httplib::Response &res,
                       const httplib::ContentReader &reader, bool https);
    void rest(const httplib::Request &req, httplib::Response &res, const Params &params,
              bool https);
    void upload(const httplib::Request &req, httplib::Response &res,
                const httplib::ContentReader &reader);
    void shared(const httplib::Request &req, httplib::Response &res);
    void avatar(const httplib::Request &req, httplib::Response &res, bool https);
    void folderPage(const httplib::Request &req, httplib::Response &res);
    void versionFile(const httplib::Request &req, httplib::Response &res, bool https);

    std::string accountInfo(const Params &params);
    std::string userInfo(const Params &params, const std::string &base);
    std::string logout(const Params &params);
    std::string publicShare(const Params &params);
    std::string accountTree(const Params &params);
    std::string createFolder(const Params &params);

    // Applies a fault taken for action. Returns true when the answer is complete; sets
    // appendNul when the normal answer must be followed by a NUL byte and junk.
    bool applyFault(const std::optional<FaultInjector::Fault> &fault, const httplib::Request &req,
                    httplib::Response &res, bool &appendNul);
    static void endlessAnswer(const FaultInjector::Fault &fault, httplib::Response &res);
    void record(const std::string &action, const httplib::Request &req);
    bool loginLimited(const std::string &login);
    void noteFailedLogin(const std::string &login);
    std::string baseUrl(const httplib::Request &req, bool https) const;
    std::string filePath(std::int64_t fileId) const;

    const ServiceConfig &config;
    Store &store;
    FaultInjector &faults;
    RequestRecorder &recorder;
    std::atomic<int> avatarRedirects{1};
    std::atomic<bool> treeSplit{false};
    std::mutex settingsLock;
    std::string versionText;
    std::mutex loginLock;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failedLogins;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// nimbo-reference: the project's own implementation of the cloud service's REST interface 1.0.
#include "ControlChannel.h"
#include "DualProtocolListener.h"
#include "FaultInjector.h"
#include "NimboService.h"
#include "RequestRecorder.h"
#include "SelfSignedCertificate.h"
#include "ServiceConfig.h"
#include "Store.h"

#include <httplib.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// Starts the service and keeps it running until a signal or the control channel stops it.
// Directories and the database are prepared first, then each listener gets its handlers and is
// bound, and only then do threads start serving. The listeners share one service and one store.
// The main thread waits in the joins; stop() ends the listening calls, the joins return, the
// database is closed and the process exits.
bool makeDir(const std::string &path)
{
    // A directory left from an earlier run is fine. Mode 0700 keeps other users out.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    std::fprintf(stderr, "nimbo-reference: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
}

// Uploads cut short by a crash or a stop leave their partial files behind.
void removeLeftovers(const std::string &dir)
{
    // A directory that cannot be opened is skipped without a message.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                std::remove((dir + "/" + name).c_str());
        }
        closedir(d);
    }
}

} // namespace

int main(int argc, char **argv)
{
    ServiceConfig config;
    std::string error;
    if (!ServiceConfig::parse(argc, argv, config, error)) {
        // parse() returning false with no error text means the usage text is the answer, on stdout
        // with exit code 0; a real mistake goes to stderr with code 2.
        if (error.empty()) {
            std::fputs(ServiceConfig::usage().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "nimbo-reference: %s\n%s", error.c_str(),
                     ServiceConfig::usage().c_str());
        return 2;
    }
    // The database holds password hashes and session hashes, the files the accounts' data.
    umask(077);
    // The empty entry is the data directory itself and must come first, because mkdir creates only
    // one level at a time.
    for (const char *sub : {"", "/files", "/incoming", "/tmp", "/record"}) {
        if (!makeDir(config.dataDir + sub))
            return 1;
    }
    // Must happen before any listener runs, or it would delete the files of uploads in progress.
    removeLeftovers(config.dataDir + "/incoming");
    removeLeftovers(config.dataDir + "/tmp");

    // Held by pointer so that the end of main can destroy it explicitly; std::_Exit runs no
    // destructors.
    auto storePtr = std::make_unique<Store>();
    Store &store = *storePtr;
    if (!store.open(config.dataDir + "/nimbo.sqlite", error)) {
        std::fprintf(stderr, "nimbo-reference: database: %s\n", error.c_str());
        return 1;
    }
    try {
        // Accounts named on the command line are created or updated at every start. Those from
        // earlier runs that are no longer named stay in the database.
        for (const auto &account : config.accounts)
            store.upsertAccount(account.login, account.password, account.quota, account.fileLimit);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "nimbo-reference: accounts: %s\n", e.what());
        return 1;
    }

    FaultInjector faults;
    RequestRecorder recorder(config.record ? config.dataDir + "/record" : std::string());
    NimboService service(config, store, faults, recorder);

    // Signals are taken by one thread with sigwait, so none interrupts the listeners.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the signal mask of the thread that creates them, so the block must be in
    // place before the listener threads start.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    // Without this, the last piece of every answer waits for the peer's delayed acknowledgement.
    http.set_tcp_nodelay(true);
    service.install(http, false);
    const std::string host = "127.0.0.1";
    // Port 0 lets the system pick a free one; the number chosen is printed below. A failed bind
    // ends up as -1 and is caught by the check that follows.
    const int httpPort = config.httpPort == 0
                             ? http.bind_to_any_port(host)
                             : (http.bind_to_port(host, config.httpPort) ? config.httpPort : -1);
    if (httpPort <= 0) {
        std::fprintf(stderr, "nimbo-reference: cannot listen on %s:%d\n", host.c_str(),
                     config.httpPort);
        return 1;
    }
    int httpsPort = -1;
    if (config.httpsPort >= 0) {
        if (config.certFile.empty()) {
            // Fills in certFile and keyFile in the config, so the shared port below is given the
            // same certificate.
            if (!SelfSignedCertificate::ensure(config.dataDir + "/tls", config.certFile,
                                               config.keyFile, error)) {
                std::fprintf(stderr, "nimbo-reference: %s\n", error.c_str());
                return 1;
            }
            std::fprintf(stdout, "certificate %s\n", config.certFile.c_str());
        }
        https =
            std::make_unique<httplib::SSLServer>(config.certFile.c_str(), config.keyFile.c_str());
        if (!https->is_valid()) {
            std::fprintf(stderr, "nimbo-reference: cannot load certificate %s and key %s\n",
                         config.certFile.c_str(), config.keyFile.c_str());
            return 1;
        }
        https->set_tcp_nodelay(true);
        service.install(*https, true);
        httpsPort = config.httpsPort == 0
                        ? https->bind_to_any_port(host)
                        : (https->bind_to_port(host, config.httpsPort) ? config.httpsPort : -1);
        if (httpsPort <= 0) {
            std::fprintf(stderr, "nimbo-reference: cannot listen on %s:%d\n", host.c_str(),
                         config.httpsPort);
            return 1;
        }
    }

    std::unique_ptr<DualProtocolListener> dual;
    int dualPort = -1;
    if (config.port >= 0) {
        dual = std::make_unique<DualProtocolListener>(recorder);
        if (!dual->setCertificate(config.certFile, config.keyFile, error)) {
            std::fprintf(stderr, "nimbo-reference: %s\n", error.c_str());
            return 1;
        }
        // Bits to bytes: 8,000,000 bits per second become 1,000,000 bytes per second; 0 stays 0,
        // unlimited.
        dual->setUploadRate(config.uploadBitsPerSecond / 8);
        // The scheme is told apart per connection; the handlers ask each request.
        service.install(*dual, false);
        dualPort = config.port == 0 ? dual->bind_to_any_port(host)
                                    : (dual->bind_to_port(host, config.port) ? config.port : -1);
        if (dualPort <= 0) {
            std::fprintf(stderr, "nimbo-reference: cannot listen on %s:%d\n", host.c_str(),
                         config.port);
            return 1;
        }
    }

    // Stops every listener that exists, which lets the joins at the end of main return. It refers
    // to main's locals, so they must outlive each thread that holds it.
    auto stop = [&]() {
        http.stop();
        if (https)
            https->stop();
        if (dual)
            dual->stop();
    };
    // All ports are bound by now. The early returns above depend on that order: leaving main with
    // a joinable thread would terminate the process.
    std::thread httpThread([&]() { http.listen_after_bind(); });
    std::thread httpsThread;
    if (https)
        httpsThread = std::thread([&]() { https->listen_after_bind(); });
    std::thread dualThread;
    if (dual)
        dualThread = std::thread([&]() { dual->listen_after_bind(); });
    // Detached because sigwait may never return: when the control channel stops the service, no
    // signal arrives.
    std::thread([&]() {
        int received = 0;
        sigwait(&signals, &received);
        stop();
    }).detach();

    // The lines on stdout give a parent process the real port numbers, with "ready" last. The
    // flush matters when stdout is a pipe, since the text would otherwise stay in the buffer.
    std::fprintf(stdout, "http-port %d\n", httpPort);
    if (https)
        std::fprintf(stdout, "https-port %d\n", httpsPort);
    if (dual)
        std::fprintf(stdout, "port %d\n", dualPort);
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    std::string where = "http://" + host + ":" + std::to_string(httpPort);
    if (https)
        where += " and https://" + host + ":" + std::to_string(httpsPort);
    if (dual)
        where += ", both on " + host + ":" + std::to_string(dualPort);
    std::fprintf(stderr, "nimbo-reference: serving %s on %s\n", config.dataDir.c_str(),
                 where.c_str());

    // Lives until the process ends: its thread is detached and may still be reading.
    std::unique_ptr<ControlChannel> control;
    if (config.controlStdin) {
        control = std::make_unique<ControlChannel>(config.faultInjection, faults, service);
        // Takes the raw pointer and its own copy of stop; the channel itself remains owned by
        // main.
        std::thread([channel = control.get(), stop]() { channel->run(stop); }).detach();
    }

    // The joins must come before the store is destroyed, because request handlers on these threads
    // use it.
    httpThread.join();
    if (httpsThread.joinable())
        httpsThread.join();
    if (dualThread.joinable())
        dualThread.join();
    std::fprintf(stderr, "nimbo-reference: stopped\n");
    std::fflush(stderr);
    // Closing the last connection lets SQLite fold the write-ahead log back into the database
    // file.
    storePtr.reset();
    // Detached threads may still wait on input or signals; leave without unwinding them.
    std::_Exit(0);
}

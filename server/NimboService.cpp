// SPDX-License-Identifier: GPL-3.0-or-later
#include "NimboService.h"

#include "ConnectionCloser.h"
#include "ConnectionStream.h"
#include "Crypto.h"
#include "DualProtocolListener.h"
#include "FileSink.h"
#include "MultipartReader.h"
#include "PercentDecoding.h"
#include "SecurityHeaders.h"
#include "StatusWord.h"
#include "TreeArchive.h"
#include "XmlReply.h"

#include <pugixml.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Serves an XML API, multipart uploads, shared files and a few pages through an httplib server.
// install() sets the routes; its pre-routing handler saves each request's headers for the thread
// and adjusts the request, then the route's handler records the head, takes at most one fault and
// lets applyFault() finish the reply or leave it to the normal path. Accounts, folders and file
// records come from the store, while contents lie under dataDir, named by file id. Login failures
// and the version text have a mutex each.
const std::size_t maxSmallBody = 1024 * 1024;
// How long a failed login counts against its login name; loginLimited() drops older ones when that
// name is next asked about.
const auto loginWindow = std::chrono::minutes(15);

// The headers as they arrived, kept by the pre-routing handler before it adjusts the request;
// the route handler runs next on the same thread.
thread_local Headers originalHeaders;

// Finds a header by name without regard to case and returns the first match, or an empty string.
// upload() needs it because the pre-routing handler has by then replaced the request's own
// Content-Type, and with it the boundary.
std::string originalHeader(const std::string &name)
{
    for (const auto &header : originalHeaders) {
        if (header.first.size() == name.size() &&
            std::equal(name.begin(), name.end(), header.first.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return header.second;
    }
    return std::string();
}

// A missing key and an empty value both come back as an empty string, so the callers cannot tell
// them apart and treat both as not given.
std::string param(const std::multimap<std::string, std::string> &params, const std::string &key)
{
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// Looks through all values of a key, because one such as `params[]` may be given several times,
// once for each option.
bool hasParamValue(const std::multimap<std::string, std::string> &params, const std::string &key,
                   const std::string &value)
{
    auto range = params.equal_range(key);
    return std::any_of(range.first, range.second,
                       [&](const auto &entry) { return entry.second == value; });
}

// Takes digits only, without sign or spaces. Eighteen digits reach at most 999999999999999999,
// which fits a signed 64-bit number, so std::stoll cannot throw here. Leading zeros are accepted
// (`007` gives 7), and id stays unchanged on failure.
bool parseId(const std::string &text, std::int64_t &id)
{
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    id = std::stoll(text);
    return true;
}

// Splits before decoding, so an escaped `&` or `=` stays part of its name or value. `a=1&b&&c=x=y`
// gives a with `1`, b with an empty value and c with `x=y`; the empty item between the two
// ampersands is left out.
std::multimap<std::string, std::string> parseForm(const std::string &body)
{
    std::multimap<std::string, std::string> params;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string item = body.substr(start, end - start);
        if (!item.empty()) {
            const auto eq = item.find('=');
            if (eq == std::string::npos)
                params.emplace(PercentDecoding::decode(item, true), std::string());
            else
                params.emplace(PercentDecoding::decode(item.substr(0, eq), true),
                               PercentDecoding::decode(item.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return params;
}

// A body of exactly maxSmallBody bytes is still accepted. For a piece that would go past it, the
// callback returns false, which stops the reader; body then keeps what was gathered before that
// piece.
bool readSmallBody(const httplib::ContentReader &reader, std::string &body)
{
    bool tooBig = false;
    reader([&](const char *data, std::size_t size) {
        if (body.size() + size > maxSmallBody) {
            tooBig = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    return !tooBig;
}

// Reads exactly `length` bytes of the current request's body from the connection, in pieces as
// large as the socket gives, and passes them to `take`; false when the connection ends first or
// `take` refuses a piece. `place` may offer room where the next piece should land (the buffer of
// the file it goes to); other pieces are passed on from the connection's own buffer.
template <typename Place, typename Take>
bool readBodyDirectly(ConnectionStream &stream, std::uint64_t length, Place &&place, Take &&take)
{
    while (length > 0) {
        // On a platform whose size_t is narrower than 64 bits, a longer body is simply asked for
        // in several rounds.
        const std::size_t most =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, SIZE_MAX));
        std::size_t room = 0;
        char *into = place(room);
        const char *data = into;
        // Both ways are capped by what is left of this body, so that the bytes of a following
        // request on the same connection are not taken. When place() gives no room, readInPlace()
        // sets data itself.
        const ssize_t got =
            into ? stream.readInto(into, std::min(most, room)) : stream.readInPlace(data, most);
        if (got <= 0 || !take(data, static_cast<std::size_t>(got)))
            return false;
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

void replyXml(httplib::Response &res, const std::string &xml)
{
    res.status = 200;
    res.set_content(xml, "text/xml; charset=utf-8");
}

// A name the service stores: one path component of valid UTF-8 without control characters.
// Clients write folder paths with "/" or "\\", so neither stands in a folder's name; a file's name
// may hold a backslash (it is a plain character in a name on the client's system).
bool validName(const std::string &name, bool fileName = false)
{
    // The limit counts bytes, not characters: 128 two-byte letters make 256 bytes and are refused.
    // The two dot names are refused because they mean directories, not entries.
    if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
        !Crypto::isValidUtf8(name))
        return false;
    return std::none_of(name.begin(), name.end(), [fileName](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '/' || (c == '\\' && !fileName);
    });
}

// Works in one pass over the input, so the ampersands it adds are not escaped again: `a<b` becomes
// `a&lt;b`. Both kinds of quotes are replaced too, so the result can stand inside an attribute
// value.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Encodes byte by byte, so a character of several UTF-8 bytes becomes several escapes: `é` is C3
// A9 and gives `%C3%A9`, and a space gives `%20`.
std::string percentEncode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Goes by the text after the last dot, in lower case: `a.tar.ZIP` is a zip. HTML names map to
// text/plain, so that such a file is sent as text and not as a page; an unknown or missing suffix
// gives the general binary type.
std::string mimeType(const std::string &name)
{
    static const std::map<std::string, std::string> types = {
        {"png", "image/png"},       {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},       {"bmp", "image/bmp"},   {"webp", "image/webp"},
        {"flv", "video/x-flv"},     {"mp4", "video/mp4"},   {"webm", "video/webm"},
        {"zip", "application/zip"}, {"txt", "text/plain"},  {"pdf", "application/pdf"},
        {"svg", "image/svg+xml"},   {"html", "text/plain"}, {"htm", "text/plain"}};
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        std::string suffix = name.substr(dot + 1);
        std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto it = types.find(suffix);
        if (it != types.end())
            return it->second;
    }
    return "application/octet-stream";
}

// Splits at either separator, since the path may come from a client on another system:
// `C:\docs\a.txt` gives `a.txt`. A path that ends in a separator gives an empty name, which
// validName() refuses.
std::string baseName(const std::string &path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of an uploaded file: the last component of the path the form's file name carries,
// with its percent escapes undone. A quote, CR, LF, "%" or backslash in a name travels as %22,
// %0D, %0A, %25 or %5C; the escapes are undone only after the path was split, so an escaped
// separator stays inside the name (and is then refused there, or kept, as validName says).
std::string uploadedName(const std::string &formFileName)
{
    return PercentDecoding::decode(baseName(formFileName), false);
}

// The title is escaped here, so callers may pass a stored name as it is. The body goes in
// unchanged, so callers must pass finished HTML with nothing unescaped from a client in it.
void page(httplib::Response &res, int status, const std::string &title, const std::string &body)
{
    res.status = status;
    res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                        htmlEscape(title) + "</title></head><body><h1>" + htmlEscape(title) +
                        "</h1>" + body + "</body></html>\n",
                    "text/html; charset=utf-8");
}

const unsigned char avatarPng[] = {
#include "avatar_png.inc"
};

} // namespace

NimboService::NimboService(const ServiceConfig &config, Store &store, FaultInjector &faults,
                           RequestRecorder &recorder)
    : config(config), store(store), faults(faults), recorder(recorder)
{
}

// An empty text brings back the line that versionFile() builds from the configuration.
void NimboService::setVersionText(const std::string &text)
{
    std::lock_guard<std::mutex> guard(settingsLock);
    versionText = text;
}

// Contents are stored under the record's id, so a name chosen by a client never becomes part of a
// path on disk.
std::string NimboService::filePath(std::int64_t fileId) const
{
    return config.dataDir + "/files/" + std::to_string(fileId);
}

std::string NimboService::baseUrl(const httplib::Request &req, bool https) const
{
    // The Host header comes from the peer: only a plain host and port go into addresses.
    std::string host = req.get_header_value("Host");
    const bool plain =
        !host.empty() && host.size() < 256 &&
        std::all_of(host.begin(), host.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
        });
    if (!plain)
        host = req.local_addr + ":" + std::to_string(req.local_port);
    // On the port that speaks both schemes, the connection tells which one the peer used.
    return (https || req.ssl ? "https://" : "http://") + host;
}

// Uses the headers saved before routing, so it must run on the thread that serves the request.
// They still hold the Content-Type and Accept-Encoding that the pre-routing handler changes on the
// request itself.
void NimboService::record(const std::string &action, const httplib::Request &req)
{
    if (recorder.enabled())
        recorder.recordHead(action, req.method, req.target, originalHeaders);
}

// Sets all handlers on the given server; https says that the whole server speaks TLS. The secure
// helper is captured by value because the handlers outlive this call, while `this` is captured as
// a pointer, so the service must live as long as the server handles requests.
void NimboService::install(httplib::Server &server, bool https)
{
    // On the port that speaks both schemes, each request knows whether it came through TLS.
    const auto secure = [https](const httplib::Request &req) {
        return https || req.ssl || DualProtocolListener::servingTls();
    };
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        // The list belongs to the thread, which may serve many requests one after another; without
        // this, the headers of the previous one would still be in it.
        originalHeaders.clear();
        for (const auto &header : req.headers) {
            // The listener adds these four itself; they did not come from the peer.
            if (header.first != "REMOTE_ADDR" && header.first != "REMOTE_PORT" &&
                header.first != "LOCAL_ADDR" && header.first != "LOCAL_PORT")
                originalHeaders.emplace_back(header.first, header.second);
        }
        // The request object is the listener's own, not a constant; adjusting it here is how a
        // route gets the raw multipart body and how replies stay uncompressed (clients that
        // advertise gzip themselves may not inflate what comes back).
        auto &request = const_cast<httplib::Request &>(req);
        request.headers.erase("Accept-Encoding");
        // The prefix is 16 characters long. With its multipart type left in place, httplib would
        // parse the upload itself and not hand over the raw bytes that MultipartReader needs.
        if (req.path.compare(0, 16, "/api/1.0/upload/") == 0) {
            request.headers.erase("Content-Type");
            request.headers.emplace("Content-Type", "application/octet-stream");
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // Only uploads stream their bodies; any other body would be read whole into memory by
        // the listener, so a large or unbounded one is refused before it is read.
        const bool chunked = req.has_header("Transfer-Encoding");
        // A missing Content-Length reads as 0, so a request without a body goes through. A chunked
        // body announces no length beforehand, which is why it is refused whatever its real size.
        const auto length = req.get_header_value<uint64_t>("Content-Length");
        if (chunked || length > maxSmallBody) {
            page(res, 413, "Request too large", "<p>The request body is too large.</p>");
            // The refused body is left unread; on a connection kept open, its bytes would be taken
            // for the next request.
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every answer, errors and refusals of the listener included.
    server.set_post_routing_handler([secure](const httplib::Request &req, httplib::Response &res) {
        SecurityHeaders::addTo(res, secure(req));
    });
    if (config.log) {
        server.set_logger([secure](const httplib::Request &req, const httplib::Response &res) {
            // Tokens travel in upload paths and queries: only the path's shape is written.
            std::string path = req.path;
            // The last path segment is kept and the token before it is replaced:
            // `/api/1.0/upload/TOKEN/12` is logged as `/api/1.0/upload/.../12`.
            if (path.compare(0, 16, "/api/1.0/upload/") == 0)
                path = "/api/1.0/upload/.../" + path.substr(path.rfind('/') + 1);
            const std::string action = req.get_param_value("action");
            std::fprintf(stderr, "nimbo-reference: %s %s %s%s -> %d\n",
                         secure(req) ? "https" : "http", req.method.c_str(), path.c_str(),
                         action.empty() ? "" : (" action=" + action).c_str(), res.status);
        });
    }
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr error) {
            std::string what = "unknown";
            try {
                // An exception_ptr can only be looked into by throwing it again. Something not
                // derived from std::exception leaves the text at `unknown`, and in both cases the
                // client gets an ordinary XML reply.
                if (error)
                    std::rethrow_exception(error);
            } catch (const std::exception &e) {
                what = e.what();
            } catch (...) {
            }
            std::fprintf(stderr, "nimbo-reference: request failed: %s\n", what.c_str());
            replyXml(res, XmlReply::status(StatusWord::inputParams));
        });

    server.Post("/api/1.0/xml", [this, secure](const httplib::Request &req, httplib::Response &res,
                                               const httplib::ContentReader &reader) {
        authorization(req, res, reader, secure(req));
    });
    server.Get("/api/1.0/rest",
               [this, secure](const httplib::Request &req, httplib::Response &res) {
                   Params params(req.params.begin(), req.params.end());
                   rest(req, res, params, secure(req));
               });
    server.Post("/api/1.0/rest", [this, secure](const httplib::Request &req, httplib::Response &res,
                                                const httplib::ContentReader &reader) {
        std::string body;
        if (!readSmallBody(reader, body)) {
            // The action may stand in the body that was too large, so the head is recorded without
            // one, and no armed fault is used up.
            record("", req);
            replyXml(res, XmlReply::status(StatusWord::inputParams));
            return;
        }
        // Parameters may come from the address as well as from the body. Both go into one
        // multimap, so a key given in both places keeps both values.
        Params params(req.params.begin(), req.params.end());
        for (const auto &entry : parseForm(body))
            params.insert(entry);
        rest(req, res, params, secure(req));
    });
    // The groups also match nothing, so an empty token or folder id still reaches upload() and
    // gets a status word, not the listener's 404. They arrive there as matches 1 and 2.
    server.Post(R"(/api/1\.0/upload/([^/]*)/([^/]*))",
                [this](const httplib::Request &req, httplib::Response &res,
                       const httplib::ContentReader &reader) { upload(req, res, reader); });
    server.Get(R"(/shared/([^/]*))",
               [this](const httplib::Request &req, httplib::Response &res) { shared(req, res); });
    // Allows as many digits as parseId() accepts. Whether the `.png` group matched tells avatar()
    // if a redirects parameter counts.
    server.Get(R"(/avatar/([0-9]{1,18})(\.png)?)",
               [this, secure](const httplib::Request &req, httplib::Response &res) {
                   avatar(req, res, secure(req));
               });
    server.Get(
        R"(/files/0/f/([^/]*)(/.*)?)",
        [this](const httplib::Request &req, httplib::Response &res) { folderPage(req, res); });
    server.Get("/apps/web/snapvale/version",
               [this, secure](const httplib::Request &req, httplib::Response &res) {
                   versionFile(req, res, secure(req));
               });
    server.Get("/apps/web/snapvale/download", [](const httplib::Request &, httplib::Response &res) {
        page(res, 200, "Snapvale downloads", "<p>The newest Snapvale is available here.</p>");
    });
}

// True means that the response is finished and the caller must return. False means the caller
// answers as usual: there was no fault, a delay has passed, or appendNul now asks the caller to
// add the junk itself. The handlers other than upload() call this before they work on the request,
// so a replaced answer leaves the store as it was.
bool NimboService::applyFault(const std::optional<FaultInjector::Fault> &fault,
                              const httplib::Request &req, httplib::Response &res, bool &appendNul)
{
    if (!fault)
        return false;
    using Kind = FaultInjector::Kind;
    switch (fault->kind) {
    case Kind::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->milliseconds));
        return false;
    case Kind::Status:
        replyXml(res, XmlReply::status(fault->word));
        return true;
    case Kind::BareWord:
        res.status = 200;
        res.set_content(fault->word, "text/xml; charset=utf-8");
        return true;
    case Kind::MalformedXml:
        // The user element is opened and never closed, which is what makes the text malformed; the
        // status before it is complete, so a client that only searches for that element would
        // still find it.
        replyXml(res, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status>" +
                          (fault->word.empty() ? std::string("logged") : fault->word) +
                          "</status><user></response>");
        return true;
    case Kind::NulByte:
        appendNul = true;
        return false;
    case Kind::EmptyBody:
        res.status = 200;
        res.set_content(std::string(), "text/xml; charset=utf-8");
        return true;
    case Kind::HttpError:
        page(res, fault->httpStatus, "Service unavailable", "<p>Try again later.</p>");
        return true;
    // Outside upload(), the two upload kinds act like a plain close, since no uploaded body is
    // there to count or keep.
    case Kind::Close:
    case Kind::CloseMidUpload:
    case Kind::CloseAfterUpload:
        ConnectionCloser::close(req);
        res.status = 500;
        return true;
    case Kind::Body:
        res.status = 200;
        res.set_content(fault->word, "text/xml; charset=utf-8");
        return true;
    case Kind::Endless:
        endlessAnswer(*fault, res);
        return true;
    }
    return false;
}

void NimboService::endlessAnswer(const FaultInjector::Fault &fault, httplib::Response &res)
{
    // The given opening (by default a reply's, up to its status), then filler in pieces of
    // `bytes`, `ms` apart, for as long as the client reads: only the client can end it.
    const std::string opening = fault.word.empty()
                                    ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status>"
                                    : fault.word;
    // A size of zero or less, the default -1 included, gives pieces of 64 KiB; a larger request is
    // capped at 1 MiB, because each piece is built in memory.
    const std::size_t piece =
        fault.bytes > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(fault.bytes, 1 << 20))
                        : 64 * 1024;
    const auto pause = std::chrono::milliseconds(fault.milliseconds);
    // The provider runs after this method has returned, and its captures are constant within the
    // call, so the flag lives in shared memory where one call can change it for the next.
    auto opened = std::make_shared<bool>(false);
    res.status = 200;
    res.set_chunked_content_provider(
        "text/xml; charset=utf-8",
        [opening, piece, pause, opened](std::size_t, httplib::DataSink &sink) {
            if (!*opened) {
                *opened = true;
                return sink.write(opening.data(), opening.size());
            }
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
            const std::string filler(piece, 'a');
            // The provider never reports that it is done, so the answer ends only when a write
            // fails.
            return sink.write(filler.data(), filler.size());
        });
}

// Only looks up the name, so asking about an unknown login adds no entry. With a limit of 3, three
// failures within the window give true; once the oldest is more than 15 minutes old it is dropped
// and two remain.
bool NimboService::loginLimited(const std::string &login)
{
    std::lock_guard<std::mutex> guard(loginLock);
    auto it = failedLogins.find(login);
    if (it == failedLogins.end())
        return false;
    // The steady clock does not jump when the system time is set, so the window keeps its length.
    // Times are appended in order, so the expired ones are all at the front.
    const auto now = std::chrono::steady_clock::now();
    while (!it->second.empty() && now - it->second.front() > loginWindow)
        it->second.pop_front();
    return static_cast<int>(it->second.size()) >= config.loginLimit;
}

void NimboService::noteFailedLogin(const std::string &login)
{
    std::lock_guard<std::mutex> guard(loginLock);
    auto &attempts = failedLogins[login];
    attempts.push_back(std::chrono::steady_clock::now());
    // Only the newest loginLimit failures can matter to loginLimited(), so older ones go and the
    // list stays short under constant guessing.
    while (static_cast<int>(attempts.size()) > config.loginLimit)
        attempts.pop_front();
    // Login names come from clients and need not exist, so the number of names remembered is
    // bounded as well. The reference to attempts must not be used after this, since the entry
    // erased may be its own.
    if (failedLogins.size() > 10000)
        failedLogins.erase(failedLogins.begin());
}

void NimboService::authorization(const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader, bool)
{
    record("authorization", req);
    std::string body;
    // The body is read before a fault is applied, so that even a replaced answer goes out after
    // the request was taken in. An oversized one is remembered and answered further down.
    const bool bodyOk = readSmallBody(reader, body);
    bool appendNul = false;
    if (applyFault(faults.take("authorization"), req, res, appendNul))
        return;

    // A lambda lets each check return its status word at once, while the fault's junk and the
    // sending stay in one place below.
    auto answer = [&]() -> std::string {
        pugi::xml_document document;
        if (!bodyOk || !document.load_buffer(body.data(), body.size()))
            return XmlReply::status(StatusWord::inputParams);
        const auto request = document.child("request");
        if (!request)
            return XmlReply::status(StatusWord::inputParams);
        // pugixml gives an empty string, not null, for a missing element, so building strings from
        // these is fine and the checks below see missing fields as empty.
        const std::string apiKey = request.child_value("api_key");
        const std::string action = request.child_value("action");
        const std::string login = request.child_value("login");
        const std::string password = request.child_value("password");
        const std::string method = request.child_value("method");
        if (!config.apiKey.empty() && !Crypto::equalConstantTime(apiKey, config.apiKey))
            return XmlReply::status(StatusWord::applicationRestricted);
        if (action != "authorization" || method != "md5" || login.empty() || password.empty())
            return XmlReply::status(StatusWord::inputParams);
        // Asked before the password is looked at: while the limit holds, even the right one gets
        // loginLimit, so further guesses learn nothing. Such attempts are not noted as failures,
        // so they do not prolong the wait.
        if (loginLimited(login))
            return XmlReply::status(StatusWord::loginLimit);
        const auto account = store.accountByLogin(login);
        // An unknown login and a wrong password get the same word and both count as failures, so
        // the reply does not tell which login names exist.
        if (!account || !store.checkDigest(account->id, password)) {
            noteFailedLogin(login);
            return XmlReply::status(StatusWord::invalidLogin);
        }
        {
            // A successful login wipes the name's earlier failures. The block ends the lock before
            // the session is created, so other logins do not wait for the store.
            std::lock_guard<std::mutex> guard(loginLock);
            failedLogins.erase(login);
        }
        XmlReply reply(StatusWord::logged);
        reply.add("auth_token", store.createSession(account->id));
        auto user = reply.add("user");
        reply.add("login", account->login, user);
        reply.add("email", account->email, user);
        reply.add("user_id", std::to_string(account->id), user);
        reply.add("space_amount", std::to_string(account->quota), user);
        reply.add("space_used", std::to_string(store.spaceUsed(account->id)), user);
        reply.add("max_upload_size", std::to_string(account->fileLimit), user);
        return reply.text();
    };
    std::string xml = answer();
    // The NUL is made with an explicit count, because a string built from a literal that starts
    // with one would end right there.
    if (appendNul)
        xml += std::string(1, '\0') + "<junk>";
    replyXml(res, xml);
}

void NimboService::rest(const httplib::Request &req, httplib::Response &res, const Params &params,
                        bool https)
{
    const std::string action = param(params, "action");
    static const char *const actions[] = {"get_account_info", "get_user_info",    "logout",
                                          "public_share",     "get_account_tree", "create_folder"};
    // Only names from this list are passed on to the recorder and the fault queues; whatever else
    // a client sends becomes an empty name for the one and `unknown` for the other. Faults armed
    // for "any" still reach such requests.
    const bool known =
        std::find(std::begin(actions), std::end(actions), action) != std::end(actions);
    record(known ? action : std::string(), req);
    bool appendNul = false;
    if (applyFault(faults.take(known ? action : std::string("unknown")), req, res, appendNul))
        return;

    std::string xml;
    const std::string apiKey = param(params, "api_key");
    // An empty configured key turns this check off. Otherwise it comes before the action is
    // chosen, so a wrong key gets the same word whatever the action or token.
    if (!config.apiKey.empty() && !Crypto::equalConstantTime(apiKey, config.apiKey))
        xml = XmlReply::status(StatusWord::applicationRestricted);
    else if (action == "get_account_info")
        xml = accountInfo(params);
    else if (action == "get_user_info")
        xml = userInfo(params, baseUrl(req, https));
    else if (action == "logout")
        xml = logout(params);
    else if (action == "public_share")
        xml = publicShare(params);
    else if (action == "get_account_tree")
        xml = accountTree(params);
    else if (action == "create_folder")
        xml = createFolder(params);
    else
        xml = XmlReply::status(StatusWord::inputParams);
    if (appendNul)
        xml += std::string(1, '\0') + "<junk>";
    replyXml(res, xml);
}

std::string NimboService::accountInfo(const Params &params)
{
    const auto account = store.accountByToken(param(params, "auth_token"));
    if (!account)
        return XmlReply::status(StatusWord::notLoggedIn);
    // The user id may be left out, but one that is given must be that of the token's account. It
    // is compared as text, so `007` does not match account 7.
    const std::string userId = param(params, "user_id");
    if (!userId.empty() && userId != std::to_string(account->id))
        return XmlReply::status(StatusWord::accessDenied);
    XmlReply reply(StatusWord::accountInfoOk);
    auto user = reply.add("user");
    reply.add("user_id", std::to_string(account->id), user);
    reply.add("login", account->login, user);
    reply.add("email", account->email, user);
    reply.add("space_amount", std::to_string(account->quota), user);
    reply.add("space_used", std::to_string(store.spaceUsed(account->id)), user);
    reply.add("max_upload_size", std::to_string(account->fileLimit), user);
    return reply.text();
}

std::string NimboService::userInfo(const Params &params, const std::string &base)
{
    const auto account = store.accountByToken(param(params, "auth_token"));
    if (!account)
        return XmlReply::status(StatusWord::notLoggedIn);
    const std::string userId = param(params, "user_id");
    if (!userId.empty() && userId != std::to_string(account->id))
        return XmlReply::status(StatusWord::accessDenied);
    // Read once, so that the test and the number in the address agree. With 3, account 7 gets an
    // address ending in `/avatar/7?redirects=3`; with 0 it ends in `/avatar/7.png`, which avatar()
    // answers without a redirect.
    const int redirects = avatarRedirects;
    const std::string id = std::to_string(account->id);
    XmlReply reply(StatusWord::userInfo);
    auto user = reply.add("user");
    reply.add("user_id", id, user);
    reply.add("login", account->login, user);
    reply.add("email", account->email, user);
    reply.add("avatar_url",
              base + "/avatar/" + id +
                  (redirects > 0 ? "?redirects=" + std::to_string(redirects) : ".png"),
              user);
    return reply.text();
}

std::string NimboService::logout(const Params &params)
{
    const std::string token = param(params, "auth_token");
    // The token must lead to an account before its session is deleted, so an unknown one gets
    // notLoggedIn and not a success.
    if (token.empty() || !store.accountByToken(token))
        return XmlReply::status(StatusWord::notLoggedIn);
    store.deleteSession(token);
    return XmlReply::status(StatusWord::logoutOk);
}

std::string NimboService::publicShare(const Params &params)
{
    const auto account = store.accountByToken(param(params, "auth_token"));
    if (!account)
        return XmlReply::status(StatusWord::notLoggedIn);
    std::int64_t fileId = 0;
    if (param(params, "target") != "file" || !parseId(param(params, "target_id"), fileId))
        return XmlReply::status(StatusWord::inputParams);
    // The lookup takes the account's id along with the file's. When nothing comes back the word is
    // accessDenied, which leaves open whether the id exists at all.
    const auto file = store.file(account->id, fileId);
    if (!file)
        return XmlReply::status(StatusWord::accessDenied);
    XmlReply reply(StatusWord::shareOk);
    reply.add("public_name", store.share(file->id));
    reply.add("file_name", file->name);
    return reply.text();
}

// Builds the listing from two flat lists, so the store is asked for folders and files once and not
// again for each folder. Both are indexed by parent, fill() turns them into nested elements, and
// the XML goes out as a zip archive in base64.
std::string NimboService::accountTree(const Params &params)
{
    const auto account = store.accountByToken(param(params, "auth_token"));
    if (!account)
        return XmlReply::status(StatusWord::notLoggedIn);
    std::int64_t folderId = 0;
    if (!parseId(param(params, "folder_id"), folderId) ||
        !store.folderExists(account->id, folderId))
        return XmlReply::status(StatusWord::folderId);
    const bool noFiles = hasParamValue(params, "params[]", "nofiles");
    const bool oneLevel = hasParamValue(params, "params[]", "onelevel");

    const auto folders = store.folders(account->id);
    const auto files = noFiles ? std::vector<Store::File>() : store.files(account->id);
    // The indexes hold pointers into the two lists above, which must therefore neither change nor
    // go away before the last fill().
    std::multimap<std::int64_t, const Store::Folder *> childFolders;
    for (const auto &folder : folders)
        childFolders.emplace(folder.parentId, &folder);
    std::multimap<std::int64_t, const Store::File *> childFiles;
    for (const auto &file : files)
        childFiles.emplace(file.folderId, &file);

    // depth 0 lists only the folder itself with its files; each level adds one more.
    std::function<void(pugi::xml_node, std::int64_t, const std::string &, int)> fill =
        [&](pugi::xml_node parent, std::int64_t id, const std::string &name, int depth) {
            auto element = parent.append_child("folder");
            element.append_attribute("id") = std::to_string(id).c_str();
            element.append_attribute("name") = name.c_str();
            auto folderRange = childFolders.equal_range(id);
            // A depth of -1 counts further down and never meets 0, so the whole tree is listed. A
            // depth of 1 lists the direct sub-folders, each called with 0, so they appear with
            // their files but without folders of their own.
            if (depth != 0 && folderRange.first != folderRange.second) {
                auto list = element.append_child("folders");
                for (auto it = folderRange.first; it != folderRange.second; ++it)
                    fill(list, it->second->id, it->second->name, depth - 1);
            }
            auto fileRange = childFiles.equal_range(id);
            // A folder without files gets no files element at all. That is also how `nofiles`
            // works: the index is empty, so nothing is found here.
            if (fileRange.first != fileRange.second) {
                auto list = element.append_child("files");
                for (auto it = fileRange.first; it != fileRange.second; ++it) {
                    auto file = list.append_child("file");
                    file.append_attribute("id") = std::to_string(it->second->id).c_str();
                    file.append_attribute("file_name") = it->second->name.c_str();
                    file.append_attribute("size") = std::to_string(it->second->size).c_str();
                }
            }
        };
    auto fragment = [](const pugi::xml_document &document) {
        std::ostringstream out;
        document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return out.str();
    };

    std::string topName;
    // Folder 0 is the root: it is not looked up and keeps an empty name.
    if (folderId != 0) {
        if (const auto folder = store.folder(folderId))
            topName = folder->name;
    }
    const int depth = oneLevel ? 1 : -1;
    std::vector<std::pair<std::string, std::string>> entries;
    // For folder 5 with sub-folders 8 and 9, the archive holds `5.xml`, `8.xml` and `9.xml`;
    // without the split, or for a one-level listing, `5.xml` holds everything.
    if (treeSplit && depth != 1) {
        // One file for the folder with its own files, one more for each sub-folder's tree.
        pugi::xml_document top;
        fill(top, folderId, topName, 0);
        entries.emplace_back(std::to_string(folderId) + ".xml", fragment(top));
        auto range = childFolders.equal_range(folderId);
        for (auto it = range.first; it != range.second; ++it) {
            pugi::xml_document sub;
            fill(sub, it->second->id, it->second->name, -1);
            entries.emplace_back(std::to_string(it->second->id) + ".xml", fragment(sub));
        }
    } else {
        pugi::xml_document document;
        fill(document, folderId, topName, depth);
        entries.emplace_back(std::to_string(folderId) + ".xml", fragment(document));
    }
    std::string error;
    // The random part of the name keeps listings built at the same moment from using one temporary
    // file.
    const std::string zip = TreeArchive::build(
        entries, config.dataDir + "/tmp/tree-" + Crypto::randomHex(8) + ".zip", error);
    if (zip.empty()) {
        std::fprintf(stderr, "nimbo-reference: tree archive failed: %s\n", error.c_str());
        return XmlReply::status(StatusWord::inputParams);
    }
    XmlReply reply(StatusWord::listingOk);
    // The archive is binary and could not stand in XML text as it is.
    reply.add("tree", Crypto::base64(zip));
    return reply.text();
}

std::string NimboService::createFolder(const Params &params)
{
    const auto account = store.accountByToken(param(params, "auth_token"));
    if (!account)
        return XmlReply::status(StatusWord::notLoggedIn);
    std::int64_t parentId = 0;
    if (!parseId(param(params, "parent_id"), parentId) ||
        !store.folderExists(account->id, parentId))
        return XmlReply::status(StatusWord::noParent);
    const std::string name = param(params, "name");
    if (name.empty())
        return XmlReply::status(StatusWord::noFolderName);
    // validName() would refuse a long name too, but with the general word; testing the length
    // first gives the client the exact reason.
    if (name.size() > 255)
        return XmlReply::status(StatusWord::folderNameTooBig);
    if (!validName(name))
        return XmlReply::status(StatusWord::invalidFolderName);
    bool created = false;
    const auto id = store.createFolder(account->id, parentId, name, created);
    // The parent was there a moment ago, but it may be gone by the time the folder is created, so
    // a missing id is answered like a missing parent.
    if (!id)
        return XmlReply::status(StatusWord::noParent);
    // A folder that already exists is reported with its own word, yet with the same folder
    // element, so the client learns the id it can use in either case.
    XmlReply reply(created ? StatusWord::createOk : StatusWord::folderExists);
    auto folder = reply.add("folder");
    reply.add("folder_id", std::to_string(*id), folder);
    reply.add("name", name, folder);
    reply.add("parent_id", std::to_string(parentId), folder);
    return reply.text();
}

// Reads the whole body even when the token, folder or boundary is already known to be bad, and
// decides on the answer only afterwards. Meanwhile the content goes to a temporary file, which
// ends up renamed to its place or removed.
void NimboService::upload(const httplib::Request &req, httplib::Response &res,
                          const httplib::ContentReader &reader)
{
    using Kind = FaultInjector::Kind;
    record("upload", req);
    const auto fault = faults.take("upload");
    const bool closeMid = fault && fault->kind == Kind::CloseMidUpload;
    const bool closeAfter = fault && fault->kind == Kind::CloseAfterUpload;

    const auto account = store.accountByToken(req.matches[1]);
    std::int64_t folderId = 0;
    const bool folderOk =
        account && parseId(req.matches[2], folderId) && store.folderExists(account->id, folderId);
    const std::string boundary = MultipartReader::boundaryOf(originalHeader("Content-Type"));
    const bool accepting = account && folderOk && !boundary.empty();
    // The smaller of the per-file limit and the free space: with a limit of 100 and 950 of 1000
    // bytes used, 50. It is only a first bound, taken before the body arrives; addFile() gets the
    // real size later.
    const std::int64_t budget =
        accepting ? std::min(account->fileLimit, account->quota - store.spaceUsed(account->id)) : 0;

    // The file part goes straight to a temporary file: the body is never held in memory.
    const std::string tempPath = config.dataDir + "/incoming/" + Crypto::randomHex(8) + ".part";
    std::unique_ptr<FileSink> out;
    std::int64_t fileSize = 0;
    int fileParts = 0;
    bool overBudget = false;
    bool writeFailed = false;
    std::string fileName;
    std::string actionValue;
    enum class Current
    {
        Ignore,
        Action,
        File
    } current = Current::Ignore;

    MultipartReader parser(
        boundary,
        [&](const MultipartReader::Part &part) {
            current = Current::Ignore;
            if (part.name == "sfile" && part.hasFilename) {
                // Only the first file part is stored; later ones are counted and their content is
                // ignored. The name is taken even when nothing is accepted.
                if (++fileParts == 1) {
                    fileName = part.filename;
                    current = Current::File;
                    if (accepting) {
                        // Written from a thread of its own: receiving goes on meanwhile.
                        out = std::make_unique<FileSink>();
                        // A file that cannot be created does not stop the upload: the body is read
                        // to its end and the failure is answered then.
                        if (!out->open(tempPath))
                            out.reset();
                        writeFailed = !out;
                    }
                }
            } else if (part.name == "action") {
                current = Current::Action;
                actionValue.clear();
            }
        },
        [&](const char *data, std::size_t size) {
            if (current == Current::Action) {
                // The value may come in several pieces and is kept to 64 bytes. Once it is
                // replaced by `?`, later pieces can only follow that character, so it can no
                // longer equal the expected word.
                if (actionValue.size() + size <= 64)
                    actionValue.append(data, size);
                else
                    actionValue = "?";
            } else if (current == Current::File) {
                fileSize += static_cast<std::int64_t>(size);
                if (fileSize > budget && !overBudget) {
                    // Past the limit nothing more is written; the rest is only counted.
                    overBudget = true;
                    // Destroying the sink closes the file and waits for its thread, so nothing
                    // writes to it any more when it is removed.
                    out.reset();
                    std::remove(tempPath.c_str());
                }
                if (out && !overBudget)
                    out->write(data, size);
            }
        },
        [&]() { current = Current::Ignore; });

    RequestRecorder::Body recorded(recorder.enabled() ? &recorder : nullptr);
    const std::int64_t contentLength =
        static_cast<std::int64_t>(req.get_header_value<uint64_t>("Content-Length"));
    // With a length of 1000 and no byte count given, the connection closes at 500. The value -1
    // means no cut, while 0 cuts at the first piece.
    const std::int64_t closeAt =
        closeMid ? (fault->bytes >= 0 ? fault->bytes : contentLength / 2) : -1;
    std::int64_t received = 0;
    bool parsed = !boundary.empty();
    bool cut = false;
    const auto take = [&](const char *data, std::size_t size) {
        // The piece that reaches the point is dropped as a whole: it is neither recorded nor
        // parsed. Returning false ends the reading on either path.
        if (closeAt >= 0 && received + static_cast<std::int64_t>(size) >= closeAt) {
            cut = true;
            ConnectionCloser::close(req);
            return false;
        }
        received += static_cast<std::int64_t>(size);
        recorded.append(data, size);
        // After a parse error the rest is still read and recorded, only no longer parsed, so the
        // client can finish sending and get its answer.
        if (parsed)
            parsed = parser.feed(data, size);
        return true;
    };
    // On the shared port the body is read here, straight from the connection: the listener's
    // reader would copy it out in 4 KiB pieces. While the file's content streams, the socket is
    // read right into the file's buffer, past the few bytes the parser still holds back.
    const auto place = [&](std::size_t &room) -> char * {
        // Null makes readBodyDirectly() use the connection's own buffer. That fits delimiter and
        // header text, and content that will not be stored. The place is asked for again before
        // every read, because writing the last piece has moved the sink on.
        if (!parsed || !out || current != Current::File || overBudget)
            return nullptr;
        return out->space(parser.held(), room);
    };
    ConnectionStream *stream = DualProtocolListener::servingStream();
    // Reading directly needs a known length to stop at. A chunked body has none and must be
    // decoded first, so httplib's reader takes it, as it does on listeners where servingStream()
    // gives null.
    const bool read =
        stream && req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")
            ? readBodyDirectly(*stream, req.get_header_value<uint64_t>("Content-Length"), place,
                               take)
            : reader(take);
    // The last buffer is written only now and earlier write errors show only now, so this must
    // come before the answer and the rename.
    if (out && !out->close())
        writeFailed = true;
    out.reset();
    if (cut || !read) {
        std::remove(tempPath.c_str());
        res.status = 500;
        // Whatever of the body is still on its way must not be read as a next request.
        res.set_header("Connection", "close");
        return;
    }
    recorded.finish();

    // The first check that fails decides the word, so the account and folder come before the form,
    // and the form before the limits. A bad token is thus never reported as a full account,
    // although its budget is 0.
    auto answer = [&]() -> std::string {
        if (!account)
            return XmlReply::status(StatusWord::wrongAuthToken);
        if (!folderOk)
            return XmlReply::status(StatusWord::uploadWrongFolderId);
        // complete() asks for the closing delimiter, so a body that ends early is refused even if
        // the file part looked whole.
        if (!parsed || !parser.complete() || actionValue != "file_upload" || fileParts == 0)
            return XmlReply::status(StatusWord::inputParams);
        const std::string name = uploadedName(fileName);
        if (!validName(name, true))
            return XmlReply::status(StatusWord::uploadInvalidFileName);
        // With a file limit of 100 and 50 bytes free, 80 bytes get notEnoughFreeSpace and 120 get
        // filesizeLimitExceeded. This is why the size is counted on after the budget is passed.
        if (overBudget && fileSize > account->fileLimit)
            return XmlReply::status(StatusWord::filesizeLimitExceeded);
        if (overBudget)
            return XmlReply::status(StatusWord::notEnoughFreeSpace);
        if (writeFailed)
            return XmlReply::status("upload_some_files_failed");
        Store::File added;
        // Other uploads may have used up space while this body came in, or the folder may have
        // gone, so the store's own result is answered here as well.
        switch (store.addFile(account->id, folderId, name, fileSize, added)) {
        case Store::AddResult::OverFileLimit:
            return XmlReply::status(StatusWord::filesizeLimitExceeded);
        case Store::AddResult::OverQuota:
            return XmlReply::status(StatusWord::notEnoughFreeSpace);
        case Store::AddResult::NoFolder:
            return XmlReply::status(StatusWord::uploadWrongFolderId);
        case Store::AddResult::Added:
            break;
        }
        // The record must come first, because its id names the file. If the rename fails, the
        // record is taken back; in between, shared() finds no content and answers 404.
        if (std::rename(tempPath.c_str(), filePath(added.id).c_str()) != 0) {
            store.removeFile(added.id);
            return XmlReply::status("upload_some_files_failed");
        }
        XmlReply reply(StatusWord::uploadOk);
        auto files = reply.add("files");
        auto file = reply.add("file", std::string(), files);
        file.append_attribute("file_name") = added.name.c_str();
        file.append_attribute("id") = std::to_string(added.id).c_str();
        file.append_attribute("size") = std::to_string(added.size).c_str();
        return reply.text();
    };
    // A fault that replaces the answer also keeps the file out: what the client is told is
    // what happened.
    const bool replaced =
        fault && fault->kind != Kind::Delay && fault->kind != Kind::NulByte && !closeAfter;
    bool appendNul = false;
    if (replaced) {
        std::remove(tempPath.c_str());
        applyFault(fault, req, res, appendNul);
        return;
    }
    std::string xml = answer();
    // After a successful rename nothing has this name any more and the call does nothing; after a
    // refusal it clears away the content.
    std::remove(tempPath.c_str());
    if (closeAfter) {
        ConnectionCloser::close(req);
        res.status = 500;
        return;
    }
    // Only a delay, the NUL kind or no fault gets this far, so the result is always false and can
    // be ignored. A delay here waits after the file has been stored.
    applyFault(fault, req, res, appendNul);
    if (appendNul)
        xml += std::string(1, '\0') + "<junk>";
    replyXml(res, xml);
}

void NimboService::shared(const httplib::Request &req, httplib::Response &res)
{
    record("shared", req);
    bool appendNul = false;
    if (applyFault(faults.take("shared"), req, res, appendNul))
        return;
    const std::string name = req.matches[1];
    // A name with other characters or more than 64 of them is answered like an unknown one,
    // without asking the store.
    const bool plain =
        !name.empty() && name.size() <= 64 &&
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
    const auto file = plain ? store.fileByPublicName(name) : std::nullopt;
    // The content provider below runs after this handler has returned, so it shares ownership of
    // the open file, which closes when the last copy of the provider is gone. The deleter tests
    // for null because shared_ptr calls it even when fopen() failed.
    std::shared_ptr<std::FILE> in;
    if (file)
        in.reset(std::fopen(filePath(file->id).c_str(), "rb"), [](std::FILE *f) {
            if (f)
                std::fclose(f);
        });
    if (!file || !in) {
        page(res, 404, "Not found", "<p>This link does not lead to a shared file.</p>");
        return;
    }
    // Someone's upload on the service's origin: shown only where it cannot run script.
    const std::string type = mimeType(file->name);
    SecurityHeaders::forSharedFile(res);
    // The name is percent-encoded, so quotes, line breaks and letters beyond ASCII cannot disturb
    // the header: `é a.png` becomes `%C3%A9%20a.png`.
    res.set_header("Content-Disposition",
                   std::string(SecurityHeaders::showsInline(type) ? "inline" : "attachment") +
                       "; filename*=UTF-8''" + percentEncode(file->name));
    res.set_content_provider(static_cast<std::size_t>(file->size), type,
                             [in](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                 char buffer[64 * 1024];
                                 // The provider is called again until the announced size has been
                                 // sent, with a new offset and at most 64 KiB read each time.
                                 // Seeking by that offset also lets a range request start in the
                                 // middle.
                                 if (fseeko(in.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
                                     return false;
                                 const std::size_t n = std::fread(
                                     buffer, 1, std::min(length, sizeof buffer), in.get());
                                 // The size comes from the store's record. If the file on disk is
                                 // shorter, reading gives nothing, and false breaks the answer off
                                 // where it would otherwise repeat without end.
                                 if (n == 0)
                                     return false;
                                 return sink.write(buffer, n);
                             });
}

void NimboService::avatar(const httplib::Request &req, httplib::Response &res, bool https)
{
    record("avatar", req);
    bool appendNul = false;
    if (applyFault(faults.take("avatar"), req, res, appendNul))
        return;
    std::int64_t id = 0;
    if (!parseId(req.matches[1], id) || !store.accountById(id)) {
        page(res, 404, "Not found", "<p>No such picture.</p>");
        return;
    }
    std::int64_t redirects = 0;
    // The parameter counts only on the address without `.png`, so the last address of a chain
    // gives the picture whatever its query says.
    if (req.matches[2].length() == 0 && req.has_param("redirects") &&
        parseId(req.get_param_value("redirects"), redirects) && redirects > 0) {
        // Each step lowers the number by one: 3 leads to 2, then 1, then the `.png` address, which
        // makes three redirects. A request for 50 is cut to 20, so its first target carries 19 and
        // a chain has at most 20 steps.
        const std::int64_t left = std::min<std::int64_t>(redirects, 20) - 1;
        const std::string target =
            baseUrl(req, https) + "/avatar/" + std::to_string(id) +
            (left > 0 ? "?redirects=" + std::to_string(left) : std::string(".png"));
        res.set_redirect(target, 302);
        return;
    }
    res.set_content(std::string(reinterpret_cast<const char *>(avatarPng), sizeof avatarPng),
                    "image/png");
}

void NimboService::folderPage(const httplib::Request &req, httplib::Response &res)
{
    record("folder_page", req);
    bool appendNul = false;
    if (applyFault(faults.take("folder_page"), req, res, appendNul))
        return;
    std::int64_t id = 0;
    if (!parseId(req.matches[1], id)) {
        page(res, 404, "Not found", "<p>No such folder.</p>");
        return;
    }
    // Folder 0 is the root, the same for everyone, so it gets a general page without asking the
    // store.
    if (id == 0) {
        page(res, 200, "Your files", "<p>Sign in to see the files of your account.</p>");
        return;
    }
    const auto folder = store.folder(id);
    if (!folder) {
        page(res, 404, "Not found", "<p>No such folder.</p>");
        return;
    }
    page(res, 200, folder->name, "<p>Folder " + std::to_string(folder->id) + "</p>");
}

void NimboService::versionFile(const httplib::Request &req, httplib::Response &res, bool https)
{
    record("version", req);
    bool appendNul = false;
    if (applyFault(faults.take("version"), req, res, appendNul))
        return;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(settingsLock);
        // Copied under the lock, so the text cannot change while the reply is put together after
        // it.
        text = versionText;
    }
    // Without a set text, the line is the configured version, an arrow and the download page's
    // address. That address repeats the host and scheme the client used, so it leads back to this
    // same server.
    if (text.empty())
        text = config.latestVersion + "->" + baseUrl(req, https) + "/apps/web/snapvale/download\n";
    if (appendNul)
        text += std::string(1, '\0') + "junk";
    res.set_content(text, "text/plain");
}

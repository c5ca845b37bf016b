// SPDX-License-Identifier: GPL-3.0-or-later
// The service's streaming multipart reader fed in every chunk size from one byte up: the parts
// it reports must not depend on where the network splits the body.
#include "MultipartReader.h"
#include "PlainChecks.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Seen
{
    std::string name;
    std::string filename;
    std::string content;
};

std::vector<Seen> read(const std::string &boundary, const std::string &body, std::size_t chunk,
                       bool &ok, bool &complete)
{
    std::vector<Seen> parts;
    MultipartReader reader(
        boundary,
        [&](const MultipartReader::Part &part) {
            parts.push_back(Seen{part.name, part.filename, std::string()});
        },
        [&](const char *data, std::size_t size) { parts.back().content.append(data, size); },
        [] {});
    ok = true;
    for (std::size_t at = 0; at < body.size() && ok; at += chunk)
        ok = reader.feed(body.data() + at, std::min(chunk, body.size() - at));
    complete = reader.complete();
    return parts;
}

// The body a client writes with its separator doubled after the file.
std::string clientBody(const std::string &b, const std::string &path, const std::string &data)
{
    const std::string crlf = "\r\n", sep = crlf + "--" + b + crlf;
    return "--" + b + crlf + "Content-Disposition: form-data; name=\"action\"" + crlf + crlf +
           "file_upload" + sep + "Content-Disposition: form-data; name=\"sfile\"; filename=\"" +
           path + "\"" + crlf + "Content-Type: application/octet-stream" + crlf + crlf + data +
           sep + sep + "Content-Disposition: form-data; name=\"description\"" + crlf + crlf + sep +
           "Content-Disposition: form-data; name=\"agree\"" + crlf + crlf + "1" + crlf + "--" + b +
           "--" + crlf;
}

} // namespace

int main()
{
    const std::string b = "--12345";
    std::string data = "\r\n--12345\r\n";
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>(i * 7 % 256);
    data += "\r\n----1234\r\r\n";
    const std::string body = clientBody(b, "/home/me/a \"quoted\"; name=\"x\".png", data);

    for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7),
                              std::size_t(11), std::size_t(64), std::size_t(4096), body.size()}) {
        const std::string at = " (chunks of " + std::to_string(chunk) + ")";
        bool ok = false, complete = false;
        const auto parts = read(b, body, chunk, ok, complete);
        PlainChecks::check(ok && complete, "client body is read to its end" + at);
        PlainChecks::check(parts.size() == 4, "action, file, the empty part and agree" + at);
        if (parts.size() != 4)
            continue;
        PlainChecks::check(parts[0].name == "action" && parts[0].content == "file_upload",
                           "action" + at);
        PlainChecks::check(parts[1].name == "sfile" && parts[1].content == data,
                           "file content" + at);
        PlainChecks::check(parts[1].filename == "/home/me/a \"quoted\"; name=\"x\".png",
                           "file name" + at);
        PlainChecks::check(
            parts[2].name.empty() &&
                parts[2].content ==
                    "--" + b + "\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\n",
            "the doubled separator swallows the description" + at);
        PlainChecks::check(parts[3].name == "agree" && parts[3].content == "1", "agree" + at);
    }

    // Two pieces, split at every position: each delimiter, line end and header meets the edge.
    int wrongSplits = 0;
    for (std::size_t split = 1; split < body.size(); ++split) {
        std::vector<Seen> parts;
        MultipartReader reader(
            b,
            [&](const MultipartReader::Part &part) {
                parts.push_back(Seen{part.name, part.filename, std::string()});
            },
            [&](const char *data, std::size_t size) { parts.back().content.append(data, size); },
            [] {});
        const bool fed = reader.feed(body.data(), split) &&
                         reader.feed(body.data() + split, body.size() - split);
        if (!fed || !reader.complete() || parts.size() != 4 || parts[1].content != data ||
            parts[0].content != "file_upload" || parts[3].content != "1")
            ++wrongSplits;
    }
    PlainChecks::check(wrongSplits == 0, "a body split in two anywhere reads the same (" +
                                             std::to_string(wrongSplits) + " splits wrong)");

    bool ok = false, complete = false;
    read(b, body.substr(0, body.size() - 5), 5, ok, complete);
    PlainChecks::check(ok && !complete, "a cut body is not complete");
    read(b, "--" + b + "\r\n" + std::string(20000, 'h'), 100, ok, complete);
    PlainChecks::check(!ok, "an endless part header is refused");
    read(b, "--" + b + "junk\r\n\r\nx\r\n--" + b + "--\r\n", 1, ok, complete);
    PlainChecks::check(!ok, "garbage after a delimiter is refused");
    PlainChecks::check(MultipartReader::boundaryOf("multipart/form-data; boundary=--12345") ==
                           "--12345",
                       "boundary from the content type");
    PlainChecks::check(MultipartReader::boundaryOf("Multipart/Form-Data; boundary=\"a b\"; x=1") ==
                           "a b",
                       "quoted boundary");
    PlainChecks::check(MultipartReader::boundaryOf("text/plain; boundary=x").empty(),
                       "not multipart");

    return PlainChecks::result("multipart reader");
}

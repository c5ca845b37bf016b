// SPDX-License-Identifier: GPL-3.0-or-later
// The service's file sink, alone and behind the multipart reader the way uploads use it: content
// read straight into the sink's own buffer (past the bytes the reader holds back) must reach the
// file exactly, wherever the pieces split the body and wherever they fall in the sink's buffers.
#include "FileSink.h"
#include "MultipartReader.h"
#include "PlainChecks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that are not random: runs that look like the delimiter and its line ends, with a byte
// changed, at every distance from one another.
std::string fileContent(std::size_t size, const std::string &boundary)
{
    std::string data;
    data.reserve(size);
    unsigned state = 12345;
    while (data.size() < size) {
        state = state * 1103515245u + 12345u;
        if (state % 97 == 0) {
            std::string lookalike = "\r\n--" + boundary;
            lookalike[state % lookalike.size()] ^= 1;
            data += lookalike;
        } else {
            data += static_cast<char>(state >> 16);
        }
    }
    data.resize(size);
    return data;
}

std::string uploadBody(const std::string &b, const std::string &data)
{
    const std::string crlf = "\r\n", sep = crlf + "--" + b + crlf;
    return "--" + b + crlf + "Content-Disposition: form-data; name=\"action\"" + crlf + crlf +
           "file_upload" + sep +
           "Content-Disposition: form-data; name=\"sfile\"; filename=\"a.bin\"" + crlf +
           "Content-Type: application/octet-stream" + crlf + crlf + data + sep + sep +
           "Content-Disposition: form-data; name=\"agree\"" + crlf + crlf + "1" + crlf + "--" + b +
           "--" + crlf;
}

// Feeds `body` in pieces of the sizes given (repeated), as the service reads an upload: while the
// file part streams, each piece lands in the sink's space past what the reader holds, and the
// content the reader passes on goes to the sink. Returns what the file holds.
std::string storeInPlace(const std::string &path, const std::string &boundary,
                         const std::string &body, const std::vector<std::size_t> &pieces, bool &ok,
                         int &inPlacePieces)
{
    FileSink sink;
    bool inFile = false;
    MultipartReader reader(
        boundary, [&](const MultipartReader::Part &part) { inFile = part.name == "sfile"; },
        [&](const char *data, std::size_t size) {
            if (inFile)
                sink.write(data, size);
        },
        [&] { inFile = false; });
    // A fresh file each time: truncating one just written makes some file systems flush it.
    std::remove(path.c_str());
    ok = sink.open(path);
    inPlacePieces = 0;
    std::string elsewhere;
    std::size_t at = 0;
    for (std::size_t i = 0; at < body.size() && ok; ++i) {
        std::size_t size = std::min(pieces[i % pieces.size()], body.size() - at);
        std::size_t room = 0;
        char *into = inFile ? sink.space(reader.held(), room) : nullptr;
        const char *piece;
        if (into) {
            size = std::min(size, room);
            std::memcpy(into, body.data() + at, size);
            piece = into;
            ++inPlacePieces;
        } else {
            elsewhere.assign(body, at, size);
            piece = elsewhere.data();
        }
        ok = reader.feed(piece, size);
        at += size;
    }
    ok = sink.close() && ok && reader.complete();
    return contentOf(path);
}

} // namespace

int main()
{
    char pattern[] = "/tmp/file-sink-test.XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(dir) + "/out.bin";
    const std::string boundary = "------------------------d74496d66958873e";
    const std::size_t mib = 1 << 20;

    // A file over several of the sink's buffers, in pieces of many sizes: smaller than the
    // delimiter, around its length, and far beyond a buffer's room.
    {
        const std::string data = fileContent(4 * mib + 12345, boundary);
        const std::string body = uploadBody(boundary, data);
        const std::vector<std::vector<std::size_t>> patterns = {
            {65536},
            {1, 7, 42, 43, 44, 4096, 300001},
            {mib + 3},
            {100003, 5, 250000, 41},
        };
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            bool ok = false;
            int inPlace = 0;
            const std::string stored = storeInPlace(path, boundary, body, patterns[p], ok, inPlace);
            const std::string row = " (piece pattern " + std::to_string(p) + ")";
            PlainChecks::check(ok, "a large upload is read to its end" + row);
            PlainChecks::check(stored == data, "a large upload is stored exactly" + row);
            PlainChecks::check(inPlace > 0, "its content is read in place" + row);
        }
    }

    // A small file split in two at every position: each delimiter and the held-back tail meet
    // the edge of a piece at every offset.
    {
        const std::string data = fileContent(3000, boundary);
        const std::string body = uploadBody(boundary, data);
        int wrong = 0;
        for (std::size_t split = 1; split < body.size(); ++split) {
            bool ok = false;
            int inPlace = 0;
            const std::string stored =
                storeInPlace(path, boundary, body, {split, body.size()}, ok, inPlace);
            if (!ok || stored != data)
                ++wrong;
        }
        PlainChecks::check(wrong == 0, "a body split in two anywhere is stored exactly (" +
                                           std::to_string(wrong) + " splits wrong)");
    }

    // Plain writes of every kind of size around a buffer's.
    {
        const std::string data = fileContent(3 * mib + 77, boundary);
        FileSink sink;
        PlainChecks::check(sink.open(path), "the sink opens its file");
        std::size_t at = 0;
        for (std::size_t size : {std::size_t(1), mib - 1, std::size_t(2), mib, 2 * mib}) {
            size = std::min(size, data.size() - at);
            sink.write(data.data() + at, size);
            at += size;
        }
        PlainChecks::check(at == data.size(), "the test writes all of its data");
        PlainChecks::check(sink.close() && contentOf(path) == data,
                           "plain writes are stored exactly");
        PlainChecks::check(sink.open(path) && sink.close() && contentOf(path).empty(),
                           "opening again truncates the file");
    }

    // Failures show in close(), for a stream the writing thread took and for one close() wrote.
    for (std::size_t size : {std::size_t(1000), 3 * mib}) {
        FileSink sink;
        if (!sink.open("/dev/full"))
            break; // no such device here: nothing to fail on
        const std::string data(size, 'x');
        sink.write(data.data(), data.size());
        PlainChecks::check(!sink.close(),
                           "a failed write shows in close() (" + std::to_string(size) + " bytes)");
    }
    {
        FileSink sink;
        PlainChecks::check(!sink.open(std::string(dir) + "/missing/out.bin"),
                           "a file that cannot be made");
        std::size_t room = 1;
        PlainChecks::check(sink.space(0, room) == nullptr && room == 0,
                           "a closed sink offers no space");
    }

    std::remove(path.c_str());
    rmdir(dir);
    return PlainChecks::result("file sink");
}

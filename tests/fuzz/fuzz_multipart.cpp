// SPDX-License-Identifier: GPL-3.0-or-later
// The service's multipart reader: any body, and the same parts whether it arrives at once or in
// pieces. The input is "<piece seed byte><boundary>\n<body>".
#include "MultipartReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What one pass over a body showed, kept so that it does not depend on how the body was cut: the
// bytes of a part are joined, and the number of data calls is not recorded. A new field takes part
// in the check only once operator== compares it.
struct Outcome
{
    std::vector<std::string> events; // "begin name filename hasFilename", "end"
    std::vector<std::string> contents;
    bool ok = true;
    bool complete = false;
    std::string error;
    int parts = 0;

    bool operator==(const Outcome &other) const
    {
        return events == other.events && contents == other.contents && ok == other.ok &&
               complete == other.complete && error == other.error && parts == other.parts;
    }
};

Outcome read(const std::string &boundary, const std::string &body, std::size_t first,
             std::size_t step)
{
    Outcome outcome;
    // The callbacks hold `outcome` by reference, so it is declared before the reader and outlives
    // it.
    MultipartReader reader(
        boundary,
        [&outcome](const MultipartReader::Part &part) {
            outcome.events.push_back("begin " + part.name + '\n' + part.filename + '\n' +
                                     (part.hasFilename ? "1" : "0"));
            outcome.contents.emplace_back();
        },
        [&outcome](const char *data, std::size_t size) {
            if (outcome.contents.empty())
                std::abort(); // data outside a part
            outcome.contents.back().append(data, size);
        },
        [&outcome] { outcome.events.push_back("end"); });
    std::size_t at = 0;
    std::size_t piece = first;
    while (at < body.size()) {
        const std::size_t count = std::min(piece, body.size() - at);
        // Feeding goes on after a refusal, so calls after an error are tried too; `ok` never turns
        // true again.
        if (!reader.feed(body.data() + at, count))
            outcome.ok = false;
        at += count;
        // `step` is at least 1, so no piece is empty and the loop ends. From 64 with step 4 the
        // sizes run 7, 11, 15.
        piece = piece % 61 + step;
    }
    outcome.complete = reader.complete();
    outcome.error = reader.error();
    outcome.parts = reader.partCount();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::size_t newline = input.find('\n');
    // The newline's position is the boundary's length, so 1 to 70 bytes pass.
    if (newline == std::string::npos || newline == 0 || newline > 70)
        return 0;
    const std::string boundary = input.substr(0, newline);
    const std::string body = input.substr(newline + 1);
    // One byte gives both numbers: 200 makes the first piece 200 % 64 + 1 = 9 bytes and the step
    // 200 / 64 + 1 = 4.
    const std::size_t first = data[0] % 64 + 1;
    const std::size_t step = data[0] / 64 + 1;

    // A first piece longer than the body puts it all in one feed; an empty body is never fed.
    const Outcome whole = read(boundary, body, body.size() + 1, 1);
    const Outcome pieces = read(boundary, body, first, step);
    if (!(whole == pieces))
        std::abort();
    return 0;
}

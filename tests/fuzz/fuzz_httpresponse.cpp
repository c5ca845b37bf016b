// SPDX-License-Identifier: GPL-3.0-or-later
// The upload connection's HTTP answer parser: any bytes, and the same answer whether they arrive
// at once or in pieces. The first two bytes choose the piece sizes, the rest is the answer.
#include "HttpResponseParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome
{
    HttpResponseParser::State state;
    bool headerComplete;
    int status;
    QByteArray reason;
    QList<HttpResponseParser::Header> headers;
    QByteArray body;
    QByteArray error;

    bool operator==(const Outcome &other) const
    {
        return state == other.state && headerComplete == other.headerComplete &&
               status == other.status && reason == other.reason && headers == other.headers &&
               body == other.body && error == other.error;
    }
};

Outcome outcome(const HttpResponseParser &parser)
{
    return Outcome{parser.state(),        parser.headerComplete(), parser.statusCode(),
                   parser.reasonPhrase(), parser.headers(),        parser.body(),
                   parser.errorText()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t first = data[0] % 64 + 1;
    const std::size_t step = data[1] % 16 + 1;
    const char *answer = reinterpret_cast<const char *>(data) + 2;
    const qint64 length = qint64(size - 2);
    // A small body bound, so that the bound itself is reached too.
    const qint64 maxBody = 4096;

    HttpResponseParser whole(maxBody);
    whole.feed(answer, length);
    const Outcome beforeEnd = outcome(whole);
    whole.finishAtEnd();

    HttpResponseParser pieces(maxBody);
    qint64 at = 0;
    std::size_t piece = first;
    while (at < length) {
        const qint64 count = qMin(qint64(piece), length - at);
        pieces.feed(answer + at, count);
        at += count;
        piece = piece % 61 + step;
    }
    if (!(outcome(pieces) == beforeEnd))
        std::abort();
    pieces.finishAtEnd();
    if (!(outcome(pieces) == outcome(whole)))
        std::abort();
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpResponseParser.h"

#include <cctype>

namespace {

// A status line or header line longer than this is no answer of a web server.
constexpr int maxLine = 64 * 1024;
constexpr int maxHeaders = 200;

// Hexadecimal digits only, and few enough besides leading zeros that the number fits.
bool isChunkSize(const QByteArray &text)
{
    // Counts the digits from the first non-zero one: "0001a3f" has 4. Fifteen hexadecimal digits
    // are 60 bits, which fit a signed 64-bit number.
    int significant = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        if (significant > 0 || c != '0')
            ++significant;
    }
    return !text.isEmpty() && significant <= 15;
}

} // namespace

HttpResponseParser::HttpResponseParser(qint64 maxBody) : maxBody(maxBody) {}

// The first header of that name wins. An absent header and one with an empty value look the same
// to the caller.
QByteArray HttpResponseParser::headerValue(const QByteArray &name) const
{
    for (const Header &header : headers_) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

// Once the state is Malformed, feed() takes no more bytes, so the first error is the one that
// stays.
HttpResponseParser::State HttpResponseParser::fail(const QByteArray &why)
{
    errorText_ = why;
    state_ = Malformed;
    stage = Stage::Done;
    pending.clear();
    // A malformed answer has no body; what had been read of it would depend on how the bytes
    // were split on their way.
    body_.clear();
    return state_;
}

// False means either that the line has not ended yet or that it is too long; feed() tells the two
// apart by the size of `pending`.
bool HttpResponseParser::takeLine(QByteArray *line)
{
    // A line longer than the bound is not taken even when its end is already here: fed in
    // pieces it would have been refused before its end arrived.
    const int end = pending.indexOf('\n');
    if (end < 0 || end > maxLine)
        return false;
    *line = pending.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    pending.remove(0, end + 1);
    return true;
}

// Works by position: the space at 8, the code at 9 to 11, an optional space at 12 and the reason
// from 13.
bool HttpResponseParser::readStatusLine(const QByteArray &line)
{
    // "HTTP/1.1 200 OK"; the reason phrase may be empty or missing.
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
        return false;
    bool ok = false;
    const int code = line.mid(9, 3).toInt(&ok);
    if (!ok || code < 100 || code > 999 || (line.size() > 12 && line[12] != ' '))
        return false;
    statusCode_ = code;
    reasonPhrase_ = line.mid(13);
    return true;
}

// Chooses how the body is delimited. False means failure, either already recorded through fail()
// or left for feed() to record.
bool HttpResponseParser::headersEnded()
{
    if (statusCode_ < 200) {
        // An interim answer ("100 Continue"); the real one follows.
        statusCode_ = 0;
        reasonPhrase_.clear();
        headers_.clear();
        stage = Stage::StatusLine;
        return true;
    }
    const QByteArray coding = headerValue("Transfer-Encoding").trimmed().toLower();
    const QByteArray length = headerValue("Content-Length").trimmed();
    // Tested before the length headers, because a 304 may state the length of a body it does not
    // carry.
    if (statusCode_ == 204 || statusCode_ == 304) {
        stage = Stage::Done;
    } else if (!coding.isEmpty() && coding != "identity") {
        // "gzip, chunked" is accepted here. When chunked is not the last coding, the end of the
        // body cannot be found from the chunks.
        if (!coding.endsWith("chunked"))
            return false;
        stage = Stage::ChunkSize;
    } else if (!length.isEmpty()) {
        bool ok = false;
        remaining = length.toLongLong(&ok);
        if (!ok || remaining < 0)
            return false;
        if (remaining > maxBody) {
            fail("the answer is too large");
            return false;
        }
        stage = remaining > 0 ? Stage::LengthBody : Stage::Done;
    } else {
        stage = Stage::BodyToEnd;
    }
    return true;
}

void HttpResponseParser::appendBody(const char *data, qint64 size)
{
    body_.append(data, int(size));
}

// Bytes collect in `pending`, and the loop runs stages until one needs more input or the answer
// ends. The answer may therefore be split anywhere, even inside a line.
HttpResponseParser::State HttpResponseParser::feed(const char *data, qint64 size)
{
    if (state_ != Incomplete || size <= 0)
        return state_;
    pending.append(data, int(size));
    for (;;) {
        switch (stage) {
        case Stage::StatusLine:
        case Stage::Headers:
        case Stage::ChunkSize:
        case Stage::ChunkDataEnd:
        case Stage::Trailers: {
            QByteArray line;
            if (!takeLine(&line)) {
                if (pending.size() > maxLine)
                    return fail("a line of the answer is too long");
                return state_;
            }
            if (stage == Stage::StatusLine) {
                if (!readStatusLine(line))
                    return fail("the answer does not start with an HTTP status line");
                stage = Stage::Headers;
            } else if (stage == Stage::Headers) {
                if (line.isEmpty()) {
                    if (!headersEnded())
                        return state_ == Malformed
                                   ? state_
                                   : fail("the answer's body length cannot be read");
                } else {
                    const int colon = line.indexOf(':');
                    // Refuses a line without a colon (-1) and one with an empty name (0).
                    if (colon <= 0 || headers_.size() >= maxHeaders)
                        return fail("the answer has a malformed header line");
                    headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                }
            } else if (stage == Stage::ChunkSize) {
                // "1a3f" optionally followed by ";extension"
                const int extension = line.indexOf(';');
                const QByteArray number = (extension < 0 ? line : line.left(extension)).trimmed();
                if (!isChunkSize(number))
                    return fail("the answer has a malformed chunk size");
                remaining = number.toLongLong(nullptr, 16);
                // Written as a subtraction so that a huge chunk size cannot overflow a sum. With a
                // limit of 1000 and 900 bytes held, a chunk of 0x64 (100) passes and 0x65 is
                // refused.
                if (remaining > maxBody - body_.size())
                    return fail("the answer is too large");
                // The chunk of size 0 ends the body; only trailer lines can follow it.
                stage = remaining > 0 ? Stage::ChunkData : Stage::Trailers;
            } else if (stage == Stage::ChunkDataEnd) {
                if (!line.isEmpty())
                    return fail("the answer has a malformed chunk");
                stage = Stage::ChunkSize;
            } else if (line.isEmpty()) {
                // Trailer lines before this empty one are read and dropped.
                stage = Stage::Done;
            }
            break;
        }
        case Stage::LengthBody:
        case Stage::ChunkData: {
            // With 10 bytes due and 4 here, 4 are taken and 6 stay due for the next call.
            const qint64 count = qMin(remaining, qint64(pending.size()));
            appendBody(pending.constData(), count);
            pending.remove(0, int(count));
            remaining -= count;
            if (remaining > 0)
                return state_;
            stage = stage == Stage::LengthBody ? Stage::Done : Stage::ChunkDataEnd;
            break;
        }
        case Stage::BodyToEnd:
            // No length was declared, so the limit is checked again on each arrival.
            if (pending.size() > maxBody - body_.size())
                return fail("the answer is too large");
            body_.append(pending);
            pending.clear();
            return state_;
        case Stage::Done:
            // Bytes after the end of the answer are dropped.
            pending.clear();
            state_ = Complete;
            return state_;
        }
    }
}

// Call it when the connection closes. Only a body without a declared length is completed by that;
// an answer cut off in another stage stays Incomplete.
HttpResponseParser::State HttpResponseParser::finishAtEnd()
{
    if (state_ == Incomplete && stage == Stage::BodyToEnd) {
        stage = Stage::Done;
        state_ = Complete;
    }
    return state_;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "MultipartReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Splits a multipart body into parts while it arrives in pieces of whatever size. Outside part
// content, feed() gathers bytes in the buffer and lets step() consume one delimiter or header line
// at a time; inside content it hands the pieces to body(), which passes bytes on until it meets
// the delimiter. The buffer therefore holds line text in the one case and a possible start of a
// delimiter in the other. The callbacks run inside feed(), on the caller's thread: begin, then
// data as often as content comes, then end.
const std::size_t maxHeaderBytes = 16 * 1024;
const int maxHeaderLines = 64;
const int maxParts = 1000;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

MultipartReader::MultipartReader(const std::string &boundary, PartBegin begin, PartData data,
                                 PartEnd end)
    : delimiter("\r\n--" + boundary), onBegin(std::move(begin)), onData(std::move(data)),
      onEnd(std::move(end))
{
    // The first delimiter may stand at the very start of the body, without the CRLF that
    // precedes every other one; a virtual CRLF in front makes all of them look alike.
    buffer = "\r\n";
}

// Searches a lower-cased copy but cuts the value from the original, because the boundary itself is
// case-sensitive. `multipart/form-data; boundary=AbC; x=1` gives `AbC`; a quoted value runs to its
// closing quote and may contain spaces. An unclosed quote or more than 200 characters gives an
// empty string, the same as no boundary.
std::string MultipartReader::boundaryOf(const std::string &contentType)
{
    const std::string type = lower(contentType);
    if (type.compare(0, 19, "multipart/form-data") != 0)
        return std::string();
    const auto at = type.find("boundary=");
    if (at == std::string::npos)
        return std::string();
    std::string boundary = contentType.substr(at + 9);
    if (!boundary.empty() && boundary.front() == '"') {
        const auto close = boundary.find('"', 1);
        if (close == std::string::npos)
            return std::string();
        boundary = boundary.substr(1, close - 1);
    } else {
        const auto end = boundary.find_first_of("; \t");
        if (end != std::string::npos)
            boundary.resize(end);
    }
    if (boundary.size() > 200)
        return std::string();
    return boundary;
}

bool MultipartReader::fail(const std::string &why)
{
    state = State::Failed;
    failure = why;
    buffer.clear();
    return false;
}

bool MultipartReader::feed(const char *data, std::size_t size)
{
    while (state != State::Failed && state != State::Epilogue) {
        if (state == State::Body) {
            const std::size_t used = body(data, size);
            data += used;
            size -= used;
            // The state stays at Body only when the whole piece was used. After a delimiter, the
            // rest of the piece goes round again as delimiter and header text.
            if (state == State::Body || size == 0)
                return true;
            continue;
        }
        // Delimiter lines and header blocks are short: they are gathered in the buffer. Once a
        // part's content begins, what the buffer holds beyond its headers is content too.
        buffer.append(data, size);
        size = 0;
        bool progressed = true;
        while (progressed && state != State::Body) {
            progressed = false;
            if (!step(progressed))
                return false;
        }
        if (state != State::Body || buffer.empty())
            return state != State::Failed;
        // body() needs the buffer for its held-back tail, so content already gathered there moves
        // to spill first; data then points into spill until that is used up.
        spill.swap(buffer);
        buffer.clear();
        data = spill.data();
        size = spill.size();
    }
    return state != State::Failed;
}

std::size_t MultipartReader::body(const char *data, std::size_t size)
{
    const std::size_t length = delimiter.size();
    const auto emit = [this](const char *bytes, std::size_t count) {
        if (count > 0 && onData)
            onData(bytes, count);
    };
    const auto endPart = [this]() {
        if (onEnd)
            onEnd();
        state = State::AfterDelimiter;
    };

    // The buffer holds the end of the previous piece that could still begin a delimiter.
    if (!buffer.empty()) {
        // A delimiter that begins in the held bytes needs at most length - 1 bytes of the new
        // piece. With boundary `X` the delimiter has 5 bytes: if CR LF is held and the piece
        // starts with `--X`, it is found at 0, and 0 + 5 - 2 = 3 bytes of the piece count as used.
        const std::size_t borrowed = std::min(size, length - 1);
        joint.assign(buffer);
        joint.append(data, borrowed);
        const auto at = joint.find(delimiter);
        if (at != std::string::npos) {
            emit(joint.data(), at);
            const std::size_t used = at + length - buffer.size();
            buffer.clear();
            endPart();
            return used;
        }
        // With a 5-byte delimiter, 4 held bytes and 2 new ones make a joint of 6: 6 - 4 = 2 bytes
        // are passed on and 4 are held again.
        if (borrowed < length - 1) {
            // Too little has arrived to tell: keep what could still begin a delimiter.
            const std::size_t safe = joint.size() >= length ? joint.size() - (length - 1) : 0;
            emit(joint.data(), safe);
            buffer.assign(joint, safe, std::string::npos);
            return size;
        }
        // Every delimiter that begins in the buffer would have ended within the joint.
        emit(buffer.data(), buffer.size());
        buffer.clear();
    }

    const void *found = memmem(data, size, delimiter.data(), length);
    if (found) {
        const auto at = std::size_t(static_cast<const char *>(found) - data);
        emit(data, at);
        endPart();
        return at + length;
    }
    // The last length - 1 bytes are held back whatever they are. If the body stops here, they are
    // never passed on as content.
    const std::size_t keep = std::min(size, length - 1);
    emit(data, size - keep);
    buffer.assign(data + size - keep, keep);
    return size;
}

// Consumes one unit from the buffer and sets progressed when feed() should call again at once.
// True without progress means that more bytes are needed or that the closing delimiter was read;
// false means the body is malformed.
bool MultipartReader::step(bool &progressed)
{
    switch (state) {
    case State::Preamble: {
        const auto at = buffer.find(delimiter);
        if (at == std::string::npos) {
            if (buffer.size() >= delimiter.size())
                buffer.erase(0, buffer.size() - (delimiter.size() - 1));
            if (buffer.size() > maxHeaderBytes)
                return fail("no boundary");
            return true;
        }
        buffer.erase(0, at + delimiter.size());
        state = State::AfterDelimiter;
        progressed = true;
        return true;
    }
    case State::AfterDelimiter: {
        // Two bytes must be there before the closing `--` can be told from a line end.
        if (buffer.size() < 2)
            return true;
        if (buffer.compare(0, 2, "--") == 0) {
            state = State::Epilogue;
            buffer.clear();
            return true;
        }
        const auto end = buffer.find("\r\n");
        if (end == std::string::npos) {
            if (buffer.size() > 256)
                return fail("garbage after boundary");
            return true;
        }
        for (std::size_t i = 0; i < end; ++i) {
            if (buffer[i] != ' ' && buffer[i] != '\t')
                return fail("garbage after boundary");
        }
        buffer.erase(0, end + 2);
        headers.clear();
        headerLines = 0;
        state = State::Headers;
        progressed = true;
        return true;
    }
    case State::Headers: {
        const auto end = buffer.find("\r\n");
        if (end == std::string::npos) {
            // The unfinished line counts too, so a header line without an end cannot make the
            // buffer grow past the limit.
            if (buffer.size() + headers.size() > maxHeaderBytes)
                return fail("part header too long");
            return true;
        }
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        progressed = true;
        if (line.empty()) {
            // A part counts once its header block has ended, before onBegin runs; one cut off
            // within its headers is not in partCount().
            if (++parts > maxParts)
                return fail("too many parts");
            state = State::Body;
            if (onBegin)
                onBegin(parseHeaders());
            return true;
        }
        headers += line;
        headers += '\n';
        if (headers.size() > maxHeaderBytes || ++headerLines > maxHeaderLines)
            return fail("part header too long");
        return true;
    }
    case State::Body:
        // Content is read by body(), straight from the pieces fed.
        return true;
    case State::Epilogue:
        buffer.clear();
        return true;
    case State::Failed:
        return false;
    }
    return false;
}

MultipartReader::Part MultipartReader::parseHeaders() const
{
    Part part;
    std::size_t start = 0;
    while (start < headers.size()) {
        auto end = headers.find('\n', start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = headers.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string::npos || lower(line.substr(0, colon)) != "content-disposition")
            continue;
        // A local path may contain quotes or semicolons: the file name runs to the last quote.
        const auto file = line.find("filename=\"", colon);
        if (file != std::string::npos) {
            const auto close = line.rfind('"');
            // The opening quote stands at file + 9, so the closing one must lie beyond it.
            // `filename=""` passes this test and gives an empty name with hasFilename set.
            if (close > file + 9) {
                part.filename = line.substr(file + 10, close - file - 10);
                part.hasFilename = true;
            }
        }
        std::size_t search = colon;
        while ((search = line.find("name=\"", search)) != std::string::npos) {
            // `filename="` contains `name="` as well, so a match preceded by `file` is passed
            // over. In `form-data; name="sfile"; filename="a.txt"` the first match gives `sfile`.
            // Matches behind the file name's start are not taken, because they may be text inside
            // that name.
            const bool inFilename = search >= 4 && line.compare(search - 4, 4, "file") == 0;
            if (!inFilename && (file == std::string::npos || search < file)) {
                const auto close = line.find('"', search + 6);
                if (close != std::string::npos)
                    part.name = line.substr(search + 6, close - search - 6);
                break;
            }
            search += 6;
            if (file != std::string::npos && search > file)
                break;
        }
    }
    return part;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Streaming reader of a multipart/form-data body. Bytes are fed as they arrive; part contents go
// straight from the fed pieces to the data callback, without being copied, so only a short tail
// (shorter than the delimiter) and the current header block are ever buffered.
//
// After a delimiter line the part's header block runs up to the first empty line and the content
// up to the next CRLF "--" boundary. A delimiter that follows a delimiter directly therefore
// opens a part without headers whose content is the next delimiter line and header block:
// clients that write the separator twice lose the part after it, and the body stays readable.
class MultipartReader
{
public:
    struct Part
    {
        std::string name;
        std::string filename;
        bool hasFilename = false;
    };
    using PartBegin = std::function<void(const Part &)>;
    using PartData = std::function<void(const char *, std::size_t)>;
    using PartEnd = std::function<void()>;

    MultipartReader(const std::string &boundary, PartBegin begin, PartData data, PartEnd end);

    // Returns false once the body is found malformed; later calls keep returning false.
    bool feed(const char *data, std::size_t size);
    // True when the closing delimiter has been read.
    bool complete() const { return state == State::Epilogue; }
    const std::string &error() const { return failure; }
    int partCount() const { return parts; }
    // Bytes kept from earlier pieces. During the next feed() the content passed on never runs
    // more than this many bytes ahead of the part of the new piece read so far: a piece placed
    // this far beyond where its content is to go can be taken there in place.
    std::size_t held() const { return buffer.size(); }

    // The boundary parameter of a Content-Type value, or "" when there is none.
    static std::string boundaryOf(const std::string &contentType);

private:
    enum class State
    {
        Preamble,
        AfterDelimiter,
        Headers,
        Body,
        Epilogue,
        Failed
    };

    bool fail(const std::string &why);
    bool step(bool &progressed);
    // Passes on the content in `data` up to a delimiter; returns how many bytes it used.
    std::size_t body(const char *data, std::size_t size);
    Part parseHeaders() const;

    std::string delimiter;
    std::string buffer;
    // The content that came in the same piece as its part's headers.
    std::string spill;
    // The kept tail and the start of the next piece, searched together; kept for its capacity.
    std::string joint;
    std::string headers;
    int headerLines = 0;
    int parts = 0;
    State state = State::Preamble;
    std::string failure;
    PartBegin onBegin;
    PartData onData;
    PartEnd onEnd;
};

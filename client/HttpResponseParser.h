// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Reads one HTTP/1.x response as its bytes arrive from a connection: status line, header lines
// and a body delimited by Content-Length, by chunked transfer coding or by the end of the
// connection. Interim answers (1xx) are skipped. The body is kept in memory, so it is bounded:
// a body beyond `maxBody` bytes makes the response malformed. The outcome does not depend on how
// the bytes are split into feeds; a malformed response keeps no body.
class HttpResponseParser
{
public:
    enum State
    {
        Incomplete, // more bytes are needed
        Complete,   // the whole response has been read; later bytes are ignored
        Malformed,  // not a response this parser can read; errorText() says why
    };

    using Header = QPair<QByteArray, QByteArray>;

    explicit HttpResponseParser(qint64 maxBody = 16 << 20);

    State feed(const char *data, qint64 size);
    State feed(const QByteArray &data) { return feed(data.constData(), data.size()); }
    // The connection has ended: a body that runs to the end of the connection is now complete;
    // any other response still incomplete stays so.
    State finishAtEnd();

    State state() const { return state_; }
    // True once the status line and header lines of the final answer have been read.
    bool headerComplete() const { return stage > Stage::Headers; }
    int statusCode() const { return statusCode_; }
    QByteArray reasonPhrase() const { return reasonPhrase_; }
    QList<Header> headers() const { return headers_; }
    QByteArray headerValue(const QByteArray &name) const;
    QByteArray body() const { return body_; }
    QByteArray errorText() const { return errorText_; }

private:
    enum class Stage
    {
        StatusLine,
        Headers,
        LengthBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        BodyToEnd,
        Done,
    };

    State fail(const QByteArray &why);
    // Takes one CRLF- (or LF-) terminated line from `pending`; false when none is complete yet.
    bool takeLine(QByteArray *line);
    bool readStatusLine(const QByteArray &line);
    bool headersEnded();
    void appendBody(const char *data, qint64 size);

    qint64 maxBody;
    State state_ = Incomplete;
    Stage stage = Stage::StatusLine;
    QByteArray pending; // bytes received but not yet read
    int statusCode_ = 0;
    QByteArray reasonPhrase_;
    QList<Header> headers_;
    QByteArray body_;
    qint64 remaining = 0; // bytes left of the body or of the current chunk
    QByteArray errorText_;
};

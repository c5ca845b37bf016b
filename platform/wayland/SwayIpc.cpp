// SPDX-License-Identifier: GPL-3.0-or-later
#include "SwayIpc.h"

#include "SwayTree.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>

#include <cstring>

namespace {

// Talks to sway over its Unix socket, one connection per request. request() frames the message
// with encode(), then collects bytes until the header and the announced payload are complete. Each
// failure gives an empty array, which focusedWindowRect() passes on to SwayTree and so ends as a
// null rectangle.
const char magic[] = "i3-ipc";
constexpr int magicLength = 6;
// Two 32-bit fields follow the magic, so the header takes 6 + 8 = 14 bytes.
constexpr int headerLength = magicLength + 8;
// No reply of a desktop's tree comes near this; a longer one is not read into memory.
constexpr quint32 maximumPayload = 64 * 1024 * 1024;

} // namespace

bool SwayIpc::isAvailable()
{
    const QString path = qEnvironmentVariable("SWAYSOCK");
    return !path.isEmpty() && QFileInfo::exists(path);
}

QByteArray SwayIpc::encode(Type type, const QByteArray &payload)
{
    // The explicit length keeps the literal's terminating zero out of the message.
    QByteArray message(magic, magicLength);
    const quint32 length = quint32(payload.size());
    const quint32 kind = type;
    message.append(reinterpret_cast<const char *>(&length), sizeof length);
    message.append(reinterpret_cast<const char *>(&kind), sizeof kind);
    message.append(payload);
    return message;
}

QByteArray SwayIpc::request(Type type, const QByteArray &payload, int timeoutMs)
{
    if (!isAvailable())
        return QByteArray();
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    socket.connectToServer(qEnvironmentVariable("SWAYSOCK"));
    if (!socket.waitForConnected(timeoutMs))
        return QByteArray();
    socket.write(encode(type, payload));
    if (!socket.waitForBytesWritten(timeoutMs))
        return QByteArray();

    QByteArray received;
    quint32 length = 0;
    bool haveHeader = false;
    // A reply may arrive in pieces: for a payload of 100 bytes the loop runs until 114 are there.
    while (!haveHeader || quint32(received.size()) < headerLength + length) {
        const qint64 left = timeoutMs - clock.elapsed();
        // Buffered bytes are checked first, since waitForReadyRead() waits for new data.
        if (left <= 0 || (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(left))))
            return QByteArray();
        received += socket.readAll();
        if (!haveHeader && received.size() >= headerLength) {
            if (std::memcmp(received.constData(), magic, magicLength) != 0)
                return QByteArray();
            // Copied rather than cast, as offset 6 is not aligned for a 32-bit read.
            std::memcpy(&length, received.constData() + magicLength, sizeof length);
            if (length > maximumPayload)
                return QByteArray();
            haveHeader = true;
        }
    }
    return received.mid(headerLength, int(length));
}

QRect SwayIpc::focusedWindowRect()
{
    return SwayTree::focusedWindowRect(request(GetTree));
}

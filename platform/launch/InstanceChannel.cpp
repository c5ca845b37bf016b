// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceChannel.h"

#include "UserPrivateDir.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int ready = poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

} // namespace

QString InstanceChannel::basePath(const QString &executablePath)
{
    const QByteArray hash =
        QCryptographicHash::hash(executablePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return UserPrivateDir::runtimeFolder() + QStringLiteral("/snapvale-") +
           QString::fromLatin1(hash.left(16));
}

QString InstanceChannel::currentExecutable(const char *argv0)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
    return QFileInfo(QFile::decodeName(argv0)).absoluteFilePath();
}

InstanceChannel::Result InstanceChannel::deliver(const QString &socketPath, const QString &message,
                                                 int timeoutMs)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (path.size() >= int(sizeof address.sun_path))
        return Result::NoInstance;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result::NoInstance;
    // A local connect either succeeds at once or fails at once (no listener, no file).
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return Result::NoInstance;
    }

    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray utf8 = message.toUtf8();
    const quint32 length = quint32(utf8.size());
    QByteArray packet;
    packet.append(char(length >> 24)).append(char(length >> 16));
    packet.append(char(length >> 8)).append(char(length));
    packet.append(utf8);
    const char *data = packet.constData();
    size_t left = size_t(packet.size());
    while (left > 0) {
        const ssize_t sent = send(fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            left -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        close(fd);
        return Result::NotAnswered;
    }
    char answer = 0;
    ssize_t got = -1;
    while (waitFor(fd, POLLIN, deadline)) {
        got = recv(fd, &answer, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        break;
    }
    close(fd);
    return got == 1 && answer == '1' ? Result::Delivered : Result::NotAnswered;
}

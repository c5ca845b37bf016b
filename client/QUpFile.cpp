// SPDX-License-Identifier: GPL-3.0-or-later
#include "QUpFile.h"

#include "RegularFile.h"

#include <QDebug>
#include <QFile>

#include <cstring>

QUpFile::QUpFile(const QString &path, const QByteArray &header, const QByteArray &footer,
                 QObject *parent)
    : QIODevice(parent), file(new QFile(path, this)), header(header), footer(footer)
{
}

QUpFile::~QUpFile()
{
    file->close();
    delete file;
    qDebug() << Q_FUNC_INFO << "qfile destructor";
}

bool QUpFile::openFile()
{
    // Only a regular file goes up: a FIFO or a device put in its place since it was queued would
    // block the open or never end, and a folder is no upload.
    QString why;
    if (!RegularFile::openForReading(*file, file->fileName(), nullptr, &why,
                                     QIODevice::Unbuffered)) {
        qDebug() << "not uploading" << file->fileName() << ":" << why;
        return false;
    }
    fileSize = file->size();
    // Unbuffered: the connection keeps its own buffer; a second one would only copy.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return true;
}

qint64 QUpFile::size() const
{
    return header.size() + (file->isOpen() ? fileSize : file->size()) + footer.size();
}

bool QUpFile::seek(qint64 pos)
{
    // Only the start can be returned to: a sender that sends the request again rewinds the body,
    // and every byte then comes again from the beginning.
    if (pos != 0 || !file->isOpen() || !file->seek(0))
        return false;
    position = 0;
    return QIODevice::seek(0);
}

bool QUpFile::atEnd() const
{
    return position >= size();
}

qint64 QUpFile::readData(char *data, qint64 maxlen)
{
    if (!file->isOpen())
        return -1;
    const qint64 headerSize = header.size();
    qint64 delivered = 0;
    if (position < headerSize && maxlen > 0) {
        const qint64 count = qMin(maxlen, headerSize - position);
        std::memcpy(data, header.constData() + position, size_t(count));
        position += count;
        delivered += count;
    }
    if (position >= headerSize && position < headerSize + fileSize && delivered < maxlen) {
        const qint64 wanted = qMin(maxlen - delivered, headerSize + fileSize - position);
        const qint64 count = file->read(data + delivered, wanted);
        if (count < 0) {
            qDebug() << Q_FUNC_INFO << "cannot read" << file->fileName() << file->errorString();
            return delivered > 0 ? delivered : -1;
        }
        if (count == 0 && delivered == 0) {
            // The file became shorter than when it was opened: the body cannot be completed.
            qDebug() << Q_FUNC_INFO << "file" << file->fileName() << "ended early";
            return -1;
        }
        position += count;
        delivered += count;
    }
    const qint64 footerStart = headerSize + fileSize;
    if (position >= footerStart && delivered < maxlen) {
        const qint64 offset = position - footerStart;
        const qint64 count = qMin(maxlen - delivered, qint64(footer.size()) - offset);
        if (count > 0) {
            std::memcpy(data + delivered, footer.constData() + offset, size_t(count));
            position += count;
            delivered += count;
        }
    }
    return delivered;
}

qint64 QUpFile::writeData(const char *, qint64)
{
    return -1;
}

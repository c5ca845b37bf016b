// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

class QIODevice;
struct z_stream_s;

// Writes a zip archive entry by entry: a local header and the data per entry, then, on close(),
// the central directory and the end record.
//
// Contents are streamed through a fixed-size buffer, so an entry of any size costs the same
// memory. Sizes and the CRC are not known before the data has passed, so the local header is
// written first and patched afterwards; the output must therefore be seekable. Sizes, offsets
// and entry counts beyond the classic format's 32-bit and 16-bit fields move into the Zip64
// records; smaller archives keep the classic layout.
//
// Names are stored in the local 8-bit encoding; names that are not plain ASCII are stored as
// UTF-8 with the format's UTF-8 flag, so that other tools read the same name back.
class ZipWriter
{
public:
    enum Status
    {
        NoError,
        FileOpenError,        // the archive could not be created
        FileReadError,        // an input could not be read to its end; its entry was left out
        FileWriteError,       // writing the archive failed; it is incomplete
        FilePermissionsError, // no permission to create the archive
        FileError             // anything else
    };

    enum CompressionPolicy
    {
        AlwaysCompress,
        NeverCompress,
        // Contents shorter than 64 bytes are stored, everything else is deflated.
        AutoCompress
    };

    // Creates (or truncates) the archive file.
    explicit ZipWriter(const QString &fileName);
    // Writes into an open, writable and seekable device that stays owned by the caller.
    explicit ZipWriter(QIODevice *device);
    // Closes the archive if close() has not been called.
    ~ZipWriter();

    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    QIODevice *device() const;
    bool isWritable() const;
    Status status() const;

    void setCompressionPolicy(CompressionPolicy policy);
    CompressionPolicy compressionPolicy() const;

    // Permissions of the entries added next (default: owner read and write). A directory entry
    // also gets the search (execute) permission of every class that may read it.
    void setCreationPermissions(QFile::Permissions permissions);
    QFile::Permissions creationPermissions() const;

    void addFile(const QString &fileName, const QByteArray &data);
    // Streams `source` from its current position: to its end for a sequential device, otherwise
    // up to the size it has now. Returns false when the entry could not be written; a source that
    // fails while being read leaves no entry behind.
    bool addFile(const QString &fileName, QIODevice *source);
    // Adds a directory entry; a trailing "/" is appended when missing.
    void addDirectory(const QString &dirName);

    // Writes the central directory and the end record and closes the archive.
    void close();

private:
    struct CentralRecord
    {
        QByteArray name;
        quint16 versionNeeded = 0;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 dosDateTime = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 uncompressedSize = 0;
        quint64 offset = 0;
        quint32 externalAttributes = 0;
        // The local header carries Zip64 sizes (its size fields hold the 0xffffffff marker).
        bool zip64Local = false;
    };

    bool addEntry(const QString &name, QIODevice *source, bool isDirectory);
    bool writeBytes(const QByteArray &bytes);
    bool writeBytes(const char *data, qint64 size);
    bool patchLocalHeader(const CentralRecord &record);
    enum class StreamResult
    {
        Done,
        ReadFailed,
        WriteFailed,
        OutOfMemory
    };
    z_stream_s *resetDeflater();
    quint32 dosNow();
    QByteArray localHeader(const CentralRecord &record) const;
    StreamResult packSmall(QIODevice *source, CentralRecord &record, qint64 expected,
                           const char **packed);
    StreamResult streamData(QIODevice *source, CentralRecord &record, qint64 expected,
                            bool sizeKnown);
    void rollBackTo(quint64 offset);
    QByteArray centralHeader(const CentralRecord &record) const;

    QIODevice *output = nullptr;
    bool ownsDevice = false;
    bool closed = false;
    QVector<CentralRecord> records;
    z_stream_s *compressor = nullptr;
    qint64 dosStampSecond = -1;
    quint32 dosStamp = 0;
    QByteArray inBuffer;
    QByteArray outBuffer;
    // Where the next local header (and finally the central directory) starts.
    quint64 endOffset = 0;
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    CompressionPolicy policy = AutoCompress;
    Status state = NoError;
};

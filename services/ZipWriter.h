// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DeflateBlockQueue.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <deque>
#include <memory>
#include <vector>

class QIODevice;

// Writes a zip archive entry by entry: a local header and the data per entry, then, on close(),
// the central directory and the end record.
//
// Contents are read in blocks and deflated on every core (DeflateBlockQueue) while the archive is
// written in the order the entries were added; a fixed set of blocks is all the memory this
// takes, whatever the sizes. An entry that fits one block is written with its final header; a
// larger one gets its header first, patched once its sizes and CRC are known, so the output must
// be seekable. Contents that deflating does not make smaller are stored. Sizes, offsets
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
        // Contents shorter than 64 bytes are stored, everything else is deflated; what deflating
        // does not make smaller is stored as it is (an entry of one block as a stored entry, a
        // block of a larger one as stored deflate blocks).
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
    // up to the size it has now. The source is read completely before this returns; its
    // compression and writing may still be under way (close() finishes them). Returns false when
    // the entry could not be read or the archive is no longer writable; a source that fails while
    // being read leaves no entry behind. Failures to write show in status().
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

    // An entry whose blocks are on their way through the queue.
    struct PendingEntry
    {
        quint64 id = 0;
        CentralRecord record;
        bool discarded = false;
        bool headerWritten = false;
        bool wholeInOneBlock = false;
        qint64 headerSize = 0;
        quint32 crc = 0;
        quint64 uncompressed = 0;
        quint64 compressed = 0;
    };

    bool addEntry(const QString &name, QIODevice *source, bool isDirectory);
    DeflateBlockQueue::Block *acquireBlock();
    // Writes finished blocks in order; with `wait`, until nothing is left in the queue.
    void drain(bool wait);
    void writeBlock(DeflateBlockQueue::Block *block);
    bool writeBytes(const QByteArray &bytes);
    bool writeBytes(const char *data, qint64 size);
    bool patchLocalHeader(const CentralRecord &record);
    quint32 dosNow();
    QByteArray localHeader(const CentralRecord &record) const;
    void rollBackTo(quint64 offset);
    QByteArray centralHeader(const CentralRecord &record) const;

    QIODevice *output = nullptr;
    bool ownsDevice = false;
    bool closed = false;
    QVector<CentralRecord> records;
    std::unique_ptr<DeflateBlockQueue> blocks;
    std::deque<PendingEntry> pending;
    quint64 nextEntryId = 0;
    // The last bytes read of the current entry: the dictionary of its next block.
    std::vector<char> window;
    qint64 dosStampSecond = -1;
    quint32 dosStamp = 0;
    // Where the next local header (and finally the central directory) starts.
    quint64 endOffset = 0;
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    CompressionPolicy policy = AutoCompress;
    Status state = NoError;
};

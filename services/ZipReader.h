// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QVector>

#include <functional>

class QIODevice;

// Reads a zip archive: its central directory (classic or Zip64), stored and deflated entries,
// and extraction of the whole archive into a folder.
//
// Sizes come from the central directory, so entries written with data descriptors (streamed by
// their writer) read like any other. Entry data is inflated piecewise and checked against its
// CRC-32 and size; a file entry is never held in memory as a whole while it is extracted.
//
// Archives may come from the network: extractAll() never writes outside its target folder.
class ZipReader
{
public:
    enum Status
    {
        NoError,
        FileReadError,        // the archive could not be read or is damaged
        FileOpenError,        // the archive could not be opened
        FilePermissionsError, // no permission to read the archive
        FileError             // anything else
    };

    struct FileInfo
    {
        QString filePath;
        bool isDir = false;
        bool isFile = false;
        bool isSymLink = false;
        QFile::Permissions permissions;
        quint32 crc = 0;
        qint64 size = 0;
        QDateTime lastModified;

        bool isValid() const { return isDir || isFile || isSymLink; }
    };

    explicit ZipReader(const QString &fileName);
    // Reads from an open, readable and seekable device that stays owned by the caller.
    explicit ZipReader(QIODevice *device);
    ~ZipReader();

    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    QIODevice *device() const;
    bool isReadable() const;
    bool exists() const;
    Status status() const;
    QString comment() const;

    // Entries in central-directory order.
    QVector<FileInfo> fileInfoList() const;
    int count() const;
    FileInfo entryInfoAt(int index) const;

    // Contents of the entry named `fileName` (for a link, its target); empty when there is no
    // such entry, it cannot be read, or it is too large to hold in memory.
    QByteArray fileData(const QString &fileName) const;
    // Streams the contents of the entry named `fileName` into `target`.
    bool extractFile(const QString &fileName, QIODevice *target) const;

    // Creates every directory entry's folder, then the symbolic links, then the files (with
    // missing parent folders). Entries that would land outside `destinationDir` (absolute names,
    // ".." components, links leading out, paths through links leading out) are refused with a
    // warning and skipped; they make the result false. Any other failure stops the extraction and
    // makes the result false.
    bool extractAll(const QString &destinationDir) const;

    void close();

private:
    struct CentralRecord
    {
        QByteArray name;
        quint16 versionMadeBy = 0;
        quint16 flags = 0;
        quint16 method = 0;
        quint16 dosTime = 0;
        quint16 dosDate = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 uncompressedSize = 0;
        quint64 offset = 0;
        quint32 externalAttributes = 0;
    };

    void scanDirectory();
    bool findEndRecord(quint64 *directoryOffset, quint64 *entryCount);
    void readCentralRecords(quint64 directoryOffset, quint64 entryCount);
    FileInfo infoFor(const CentralRecord &record) const;
    int indexOf(const QString &fileName) const;
    // Feeds the entry's uncompressed contents to `sink` piece by piece; false on any failure
    // (with a warning) or when the sink refuses a piece.
    bool readEntry(const CentralRecord &record,
                   const std::function<bool(const char *, qint64)> &sink) const;
    bool writeFileEntry(const CentralRecord &record, const FileInfo &info,
                        const QString &path) const;

    QIODevice *input = nullptr;
    bool ownsDevice = false;
    QVector<CentralRecord> records;
    QString archiveComment;
    Status state = NoError;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipReader.h"

#include "ZipFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <climits>
#include <unistd.h>
#include <zlib.h>

using namespace ZipFormat;

namespace {

// Reads a zip archive through its central directory and unpacks entries, to memory, to a device or
// below a target folder. Opening checks the first four bytes, finds the end record from the back
// and loads the directory into records; listings and lookups are answered from those without
// touching the device. Entry data goes through readEntry(), which hands chunks to a callback and
// confirms size and CRC-32 only at the end. Reads share the one input device and its position, so
// they must not overlap. Extraction to a folder resolves each path through the links on disk
// before it writes there.
constexpr int ChunkSize = 256 * 1024;
// The end record may be followed by a comment of at most 65535 bytes.
constexpr qint64 MaxCommentLength = 0xffff;
// fileData() hands back one QByteArray; larger entries have to be streamed with extractFile().
constexpr quint64 MaxInMemorySize = quint64(INT_MAX) - 64;
// A link entry's data is its target path, which extractAll() collects in memory, so a larger one
// is refused before any of it is read.
constexpr quint64 MaxLinkTargetSize = 4096;
// Links followed while resolving one path, as the kernel's own limit.
constexpr int MaxLinkDepth = 40;

// readlink() adds no terminating zero, so the buffer is cut to the returned length. A failure
// gives an empty string, which resolvePath() treats as a path that cannot be resolved.
QString readLinkTarget(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return QString();
    target.truncate(int(length));
    return QFile::decodeName(target);
}

// The path `absolute` leads to, resolving symbolic links component by component as the kernel
// does. Components past a missing one are taken literally: only real folders are created there
// later. Empty when links loop.
QString resolvePath(const QString &absolute, int depth = 0)
{
    // Each link followed adds one level of recursion. Two links pointing at each other therefore
    // reach depth 41, and the empty result is handed up through all the callers.
    if (depth > MaxLinkDepth)
        return QString();
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        // Links in `current` are already resolved, so this steps to the parent of the real folder,
        // not of the link's name. "/a/b" becomes "/a"; "/a" has its last slash at 0 and becomes
        // "/", which stays "/" from then on.
        if (part == QLatin1String("..")) {
            const int slash = current.lastIndexOf(QLatin1Char('/'));
            current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
            continue;
        }
        const QString next =
            current == QLatin1String("/") ? current + part : current + QLatin1Char('/') + part;
        const QFileInfo info(next);
        if (info.isSymLink()) {
            const QString target = readLinkTarget(next);
            if (target.isEmpty())
                return QString();
            // A relative target starts at the folder that holds the link, and `current` does not
            // contain the link's own name yet. With `current` "/out" and target "../x" the joined
            // path is "/out/../x", which resolves to "/x".
            const QString joined =
                target.startsWith(QLatin1Char('/')) ? target : current + QLatin1Char('/') + target;
            current = resolvePath(joined, depth + 1);
            if (current.isEmpty())
                return QString();
            continue;
        }
        current = next;
    }
    return current;
}

// Both paths must already be resolved. The added slash keeps "/out2" from counting as inside
// "/out", and the root "/" needs its own case because no resolved path starts with "//". An empty
// path, as from looping links, counts as outside.
bool isInside(const QString &resolved, const QString &root)
{
    return !resolved.isEmpty() &&
           (resolved == root || resolved.startsWith(root + QLatin1Char('/')) || root == "/");
}

// The entry name as a path relative to the target folder, or empty when it may not be
// extracted there (absolute, or climbing out with "..").
QString relativeEntryPath(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Whole components are compared, so "a..b" passes, while "a/../b" is refused even though it
    // would stay inside.
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return QString();
    }
    // "a//./b" becomes "a/b". A name such as "./" cleans to "." and also gives an empty result;
    // extractAll() tells that harmless case from a refusal.
    const QString clean = QDir::cleanPath(name);
    return clean == QLatin1String(".") ? QString() : clean;
}

void warnRefused(const QString &name)
{
    qWarning("QZip: Refusing to extract %s: it leads outside the target folder", qPrintable(name));
}

} // namespace

ZipReader::ZipReader(const QString &fileName)
{
    auto *file = new QFile(fileName);
    if (!file->open(QIODevice::ReadOnly)) {
        // A file that exists but may not be read is reported as a permissions error, and any other
        // failure to open as an open error. In both cases the directory is not scanned.
        const QFileInfo info(fileName);
        state = info.exists() && !info.isReadable() ? FilePermissionsError : FileOpenError;
        delete file;
        return;
    }
    // Ownership is taken only after the file has opened, so close() deletes this device and not
    // one handed in by a caller.
    input = file;
    ownsDevice = true;
    scanDirectory();
}

ZipReader::ZipReader(QIODevice *device) : input(device)
{
    // The directory is looked up from the end and entries by their offsets, so a device that
    // cannot seek is turned away. The device remains the caller's and must outlive its use here.
    if (!input || !input->isReadable() || input->isSequential()) {
        input = nullptr;
        state = FileOpenError;
        return;
    }
    scanDirectory();
}

ZipReader::~ZipReader()
{
    close();
}

QIODevice *ZipReader::device() const
{
    return input;
}

bool ZipReader::isReadable() const
{
    return input && input->isReadable();
}

bool ZipReader::exists() const
{
    // A device that is not a QFile has no path to look for, so it counts as existing while it is
    // set.
    auto *file = qobject_cast<QFile *>(input);
    return file ? file->exists() : input != nullptr;
}

ZipReader::Status ZipReader::status() const
{
    return state;
}

QString ZipReader::comment() const
{
    return archiveComment;
}

// The records are kept, so listing still works after closing, while reading or extracting entries
// fails on the null input. A second call does nothing.
void ZipReader::close()
{
    if (ownsDevice)
        delete input;
    input = nullptr;
    ownsDevice = false;
}

void ZipReader::scanDirectory()
{
    if (!input->seek(0)) {
        state = FileReadError;
        return;
    }
    // One of the accepted signatures has to stand at byte 0, so an archive with other data in
    // front of it is not read.
    const QByteArray start = input->read(4);
    // An archive without entries begins with its end record.
    if (start.size() < 4 || (readU32(start.constData()) != LocalHeaderSignature &&
                             readU32(start.constData()) != EndOfDirectorySignature &&
                             readU32(start.constData()) != Zip64EndOfDirectorySignature)) {
        qWarning("QZip: not a zip file!");
        state = FileReadError;
        return;
    }
    quint64 directoryOffset = 0;
    quint64 entryCount = 0;
    if (!findEndRecord(&directoryOffset, &entryCount)) {
        state = FileReadError;
        return;
    }
    readCentralRecords(directoryOffset, entryCount);
}

bool ZipReader::findEndRecord(quint64 *directoryOffset, quint64 *entryCount)
{
    const qint64 size = input->size();
    // At most 22 + 65535 = 65557 bytes are read, the farthest back the end record can begin when
    // its comment has the greatest length. A smaller file is read whole.
    const qint64 tailLength = qMin<qint64>(size, EndOfDirectorySize + MaxCommentLength);
    const qint64 tailStart = size - tailLength;
    QByteArray tail;
    if (tailLength >= EndOfDirectorySize && input->seek(tailStart))
        tail = input->read(tailLength);

    // Backwards from the last possible place, one byte at a time.
    qint64 found = -1;
    // The search starts where the record would end exactly at the end of the file, so the loop
    // never reads past the tail. A tail shorter than 22 bytes makes the first position negative
    // and the loop does not run.
    for (qint64 pos = tail.size() - EndOfDirectorySize; pos >= 0; --pos) {
        if (readU32(tail.constData() + pos) == EndOfDirectorySignature) {
            found = pos;
            break;
        }
    }
    if (found < 0) {
        qWarning("QZip: EndOfDirectory not found");
        return false;
    }

    const char *end = tail.constData() + found;
    const quint16 commentLength = readU16(end + 20);
    const qint64 available = tail.size() - found - EndOfDirectorySize;
    // A mismatch is only warned about, and the smaller number bounds the comment: a stated length
    // of 10 with 4 bytes left gives a comment of 4 bytes.
    if (commentLength != available)
        qWarning("QZip: failed to parse zip file.");
    archiveComment = QString::fromLocal8Bit(
        tail.mid(int(found + EndOfDirectorySize), int(qMin<qint64>(commentLength, available))));

    *entryCount = readU16(end + 10);
    *directoryOffset = readU32(end + 16);

    // A Zip64 locator right before the end record points to the Zip64 end record, whose fields
    // replace the classic ones.
    const qint64 endRecordOffset = tailStart + found;
    // The locator has a fixed size, so it can only start 20 bytes before the end record; with less
    // room in front there is none.
    if (endRecordOffset >= Zip64LocatorSize && input->seek(endRecordOffset - Zip64LocatorSize)) {
        const QByteArray locator = input->read(Zip64LocatorSize);
        if (locator.size() == Zip64LocatorSize &&
            readU32(locator.constData()) == Zip64LocatorSignature) {
            const quint64 zip64EndOffset = readU64(locator.constData() + 8);
            QByteArray zip64End;
            // The comparison with the file size comes before the cast, so a huge 64-bit offset
            // cannot turn into a negative position.
            if (zip64EndOffset < quint64(size) && input->seek(qint64(zip64EndOffset)))
                zip64End = input->read(Zip64EndOfDirectorySize);
            if (zip64End.size() == Zip64EndOfDirectorySize &&
                readU32(zip64End.constData()) == Zip64EndOfDirectorySignature) {
                *entryCount = readU64(zip64End.constData() + 32);
                *directoryOffset = readU64(zip64End.constData() + 48);
            } else {
                // The count and offset taken from the classic record stay in force here.
                qWarning("QZip: failed to parse zip file.");
            }
        }
    }
    return true;
}

// Reads the headers one after another, each followed by its name, extra field and comment. When
// one is cut short or has a wrong signature, reading stops, the records gathered so far are kept
// and the status is not changed.
void ZipReader::readCentralRecords(quint64 directoryOffset, quint64 entryCount)
{
    if (directoryOffset > quint64(input->size()) || !input->seek(qint64(directoryOffset))) {
        qWarning("QZip: Failed to read complete header, index may be incomplete");
        return;
    }
    // The count comes from the file, so the reservation is capped at 65536 entries. A larger
    // directory still loads, as the vector grows while records are appended.
    records.reserve(int(qMin<quint64>(entryCount, 0x10000)));
    for (quint64 i = 0; i < entryCount; ++i) {
        const QByteArray header = input->read(CentralHeaderSize);
        if (header.size() < CentralHeaderSize) {
            qWarning("QZip: Failed to read complete header, index may be incomplete");
            break;
        }
        const char *h = header.constData();
        if (readU32(h) != CentralHeaderSignature) {
            qWarning("QZip: invalid header signature, index may be incomplete");
            break;
        }
        CentralRecord record;
        record.versionMadeBy = readU16(h + 4);
        record.flags = readU16(h + 8);
        record.method = readU16(h + 10);
        record.dosTime = readU16(h + 12);
        record.dosDate = readU16(h + 14);
        record.crc = readU32(h + 16);
        record.compressedSize = readU32(h + 20);
        record.uncompressedSize = readU32(h + 24);
        const int nameLength = readU16(h + 28);
        const int extraLength = readU16(h + 30);
        const int commentLength = readU16(h + 32);
        record.externalAttributes = readU32(h + 38);
        record.offset = readU32(h + 42);

        record.name = input->read(nameLength);
        if (record.name.size() < nameLength) {
            qWarning("QZip: Failed to read filename from zip index, index may be incomplete");
            break;
        }
        const QByteArray extra = input->read(extraLength);
        if (extra.size() < extraLength) {
            qWarning("QZip: Failed to read extra field in zip file, skipping file, index may be "
                     "incomplete");
            break;
        }
        // The comment is not kept, but its bytes must be consumed so that the next read starts at
        // the next header.
        if (commentLength > 0 && input->read(commentLength).size() < commentLength) {
            qWarning("QZip: Failed to read read file comment, index may be incomplete");
            break;
        }

        // Zip64 values stand in, in this order, for the fields that hold the 0xffffffff marker.
        for (int pos = 0; pos + 4 <= extra.size();) {
            // Each extra block is a 2-byte id, a 2-byte length and the data. `pos` moves past the
            // block before the checks, so `continue` goes on to the next one, and a block reaching
            // beyond the extra field is ignored and ends the loop.
            const quint16 id = readU16(extra.constData() + pos);
            const int length = readU16(extra.constData() + pos + 2);
            const int dataStart = pos + 4;
            pos = dataStart + length;
            if (id != Zip64ExtraId || pos > extra.size())
                continue;
            int field = dataStart;
            // Only fields holding the marker have a value in the block, so `field` advances only
            // when one is taken. With the uncompressed size and the offset marked and a compressed
            // size of 500, bytes 0-7 give the size, bytes 8-15 the offset, and 500 stays. The
            // order of the three calls below is therefore fixed.
            auto take = [&](quint64 *value) {
                if (*value != 0xffffffffu || field + 8 > pos)
                    return;
                *value = readU64(extra.constData() + field);
                field += 8;
            };
            take(&record.uncompressedSize);
            take(&record.compressedSize);
            take(&record.offset);
        }
        records.append(record);
    }
}

ZipReader::FileInfo ZipReader::infoFor(const CentralRecord &record) const
{
    FileInfo info;
    info.filePath = (record.flags & FlagUtf8Name) ? QString::fromUtf8(record.name)
                                                  : QString::fromLocal8Bit(record.name);
    // The upper half of the attributes is the UNIX mode: 0x81a40000 gives 0100644, a regular file
    // with permissions 0644. It is used only if the entry was made on a UNIX host and the mode is
    // not zero; otherwise the DOS directory bit decides.
    const quint32 mode = record.externalAttributes >> 16;
    const bool unixMode = (record.versionMadeBy >> 8) == HostUnix && mode != 0;
    if (unixMode) {
        const quint32 type = mode & ModeTypeMask;
        info.isSymLink = type == ModeSymLink;
        info.isDir = type == ModeDirectory;
        info.isFile = !info.isSymLink && !info.isDir;
        info.permissions = permissionsFromUnix(mode & 0777);
    } else {
        info.isDir = record.externalAttributes & DosDirectoryAttribute;
        info.isFile = !info.isDir;
    }
    // A trailing slash overrides whatever type the attributes gave, so such an entry is a folder
    // even if its mode says link.
    if (info.filePath.endsWith(QLatin1Char('/'))) {
        info.isDir = true;
        info.isFile = info.isSymLink = false;
    }
    // Entries without permission bits would end up as files nobody can open, so they get the usual
    // defaults.
    if (!info.permissions) {
        info.permissions = permissionsFromUnix(info.isDir ? 0755 : 0644);
    }
    info.crc = record.crc;
    info.size = qint64(record.uncompressedSize);
    info.lastModified = fromDosDateTime(record.dosDate, record.dosTime);
    return info;
}

QVector<ZipReader::FileInfo> ZipReader::fileInfoList() const
{
    QVector<FileInfo> list;
    list.reserve(records.size());
    for (const CentralRecord &record : records)
        list.append(infoFor(record));
    return list;
}

int ZipReader::count() const
{
    return records.size();
}

ZipReader::FileInfo ZipReader::entryInfoAt(int index) const
{
    // An index out of range gives a default FileInfo instead of an error.
    if (index < 0 || index >= records.size())
        return FileInfo();
    return infoFor(records.at(index));
}

// Compares the names as infoFor() decodes them, so callers can pass a listed filePath back
// unchanged, including a folder's trailing slash. If a name occurs twice, the first entry is the
// one found.
int ZipReader::indexOf(const QString &fileName) const
{
    for (int i = 0; i < records.size(); ++i) {
        if (infoFor(records.at(i)).filePath == fileName)
            return i;
    }
    return -1;
}

QByteArray ZipReader::fileData(const QString &fileName) const
{
    const int index = indexOf(fileName);
    if (index < 0 || !input)
        return QByteArray();
    const CentralRecord &record = records.at(index);
    if (record.uncompressedSize > MaxInMemorySize) {
        qWarning("QZip: %s is too large to read into memory", qPrintable(fileName));
        return QByteArray();
    }
    QByteArray data;
    // The size is only what the directory claims, so no more than 64 MiB is reserved up front;
    // append() grows the array if more really arrives.
    data.reserve(int(qMin<quint64>(record.uncompressedSize, 64 * 1024 * 1024)));
    const bool ok = readEntry(record, [&data](const char *bytes, qint64 size) {
        data.append(bytes, int(size));
        return true;
    });
    // Data from a failed read is dropped. An empty result can thus mean a failure, a missing entry
    // or an entry that is empty.
    return ok ? data : QByteArray();
}

bool ZipReader::extractFile(const QString &fileName, QIODevice *target) const
{
    const int index = indexOf(fileName);
    if (index < 0 || !input || !target)
        return false;
    // Chunks reach the target before the CRC-32 has been checked, so when this returns false the
    // target may already hold part of the data. A short write stops the read.
    return readEntry(records.at(index), [target](const char *bytes, qint64 size) {
        return target->write(bytes, size) == size;
    });
}

bool ZipReader::readEntry(const CentralRecord &record,
                          const std::function<bool(const char *, qint64)> &sink) const
{
    const QString name = QString::fromUtf8(record.name);
    if (record.method != MethodStored && record.method != MethodDeflated) {
        qWarning("QZip: Unknown compression method");
        return false;
    }
    // Bit 0 of the flags marks an encrypted entry.
    if (record.flags & 0x0001) {
        qWarning("QZip: %s is encrypted, skipping", qPrintable(name));
        return false;
    }
    // The local header serves only to find where the data begins; sizes, method and CRC-32 come
    // from the central record.
    QByteArray local;
    if (input->seek(qint64(record.offset)))
        local = input->read(LocalHeaderSize);
    if (local.size() < LocalHeaderSize || readU32(local.constData()) != LocalHeaderSignature) {
        qWarning("QZip: Failed to read the local header of %s", qPrintable(name));
        return false;
    }
    // The name and extra lengths are taken from the local header because its extra field may
    // differ in length from the central one. An offset of 100 with a name of 8 bytes and an extra
    // field of 4 puts the data at 100 + 30 + 8 + 4 = 142.
    const quint64 dataStart = record.offset + LocalHeaderSize + readU16(local.constData() + 26) +
                              readU16(local.constData() + 28);
    if (!input->seek(qint64(dataStart))) {
        qWarning("QZip: Failed to read the data of %s", qPrintable(name));
        return false;
    }

    QByteArray in(ChunkSize, Qt::Uninitialized);
    QByteArray out(record.method == MethodDeflated ? ChunkSize : 0, Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits select raw deflate data, as zip entries carry no zlib header or
    // trailer.
    if (record.method == MethodDeflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        qWarning("QZip: Not enough memory to inflate %s", qPrintable(name));
        return false;
    }

    quint32 crc = quint32(crc32(0, nullptr, 0));
    quint64 produced = 0;
    quint64 remaining = record.compressedSize;
    // Stored data has no end marker of its own, so it counts as ended from the start and is judged
    // by size and CRC-32 alone.
    bool streamEnded = record.method == MethodStored;
    bool ok = true;
    // Both methods pass their output through here, so the count and the CRC-32 cover exactly the
    // bytes given to the sink. A false result, from the size limit or from the sink, ends the
    // loops through `ok`.
    auto deliver = [&](const char *bytes, qint64 size) {
        produced += quint64(size);
        // More data than the directory promises: a damaged or hostile entry.
        if (produced > record.uncompressedSize)
            return false;
        crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(bytes), uInt(size)));
        return sink(bytes, size);
    };

    while (ok && remaining > 0) {
        const qint64 want = qint64(qMin<quint64>(remaining, ChunkSize));
        const qint64 got = input->read(in.data(), want);
        if (got <= 0) {
            // The device ran out before the compressed size was reached.
            ok = false;
            break;
        }
        remaining -= quint64(got);
        if (record.method == MethodStored) {
            ok = deliver(in.constData(), got);
            continue;
        }
        stream.next_in = reinterpret_cast<Bytef *>(in.data());
        stream.avail_in = uInt(got);
        // One input chunk can inflate to many times its size, so the output buffer is refilled and
        // delivered until the input is used up or the stream ends.
        while (ok && stream.avail_in > 0 && !streamEnded) {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            const int ret = inflate(&stream, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END) {
                ok = false;
                break;
            }
            // avail_out is the space left over: a full buffer leaves 0 and delivers all 262144
            // bytes.
            const qint64 size = out.size() - qint64(stream.avail_out);
            if (size > 0)
                ok = deliver(out.constData(), size);
            streamEnded = ret == Z_STREAM_END;
        }
        if (streamEnded)
            break;
    }
    // Output still held back by the inflater once all input is in.
    while (ok && !streamEnded && record.method == MethodDeflated) {
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        const int ret = inflate(&stream, Z_NO_FLUSH);
        const qint64 size = out.size() - qint64(stream.avail_out);
        if (size > 0)
            ok = deliver(out.constData(), size);
        streamEnded = ret == Z_STREAM_END;
        // Without further input inflate() reports an error once it can make no progress, which
        // ends the loop. If the end of the stream was not seen by then, the check below reports
        // the entry as damaged.
        if (ret != Z_OK || size == 0)
            break;
    }
    // Nothing returns between the successful inflateInit2() and this point, so the inflater's
    // memory is released on failure too.
    if (record.method == MethodDeflated)
        inflateEnd(&stream);

    // A deflate stream cut short is caught by `streamEnded` even if every chunk so far was
    // delivered without error.
    if (ok && (!streamEnded || produced != record.uncompressedSize || crc != record.crc)) {
        qWarning("QZip: %s is damaged (size or CRC-32 does not match)", qPrintable(name));
        return false;
    }
    if (!ok)
        qWarning("QZip: Failed to read %s", qPrintable(name));
    return ok;
}

bool ZipReader::writeFileEntry(const CentralRecord &record, const FileInfo &info,
                               const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("QZip: Failed to create %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const bool ok = readEntry(record, [&file](const char *bytes, qint64 size) {
        return file.write(bytes, size) == size;
    });
    // Flushing brings out write errors that buffering would hide, such as a full disk. Removing
    // the file means a damaged or incomplete entry leaves nothing behind under its name.
    if (!ok || !file.flush()) {
        file.remove();
        return false;
    }
    file.close();
    // The permissions are not empty here, since infoFor() fills in defaults.
    file.setPermissions(info.permissions);
    return true;
}

// Works in three passes: folders, then links, then files. A refused entry is skipped and makes the
// final result false, while a failure to create or read something returns at once and leaves what
// was already extracted.
bool ZipReader::extractAll(const QString &destinationDir) const
{
    if (!input)
        return false;
    const QString base = QDir::cleanPath(QDir(destinationDir).absolutePath());
    if (!QDir().mkpath(base)) {
        qWarning("QZip: Failed to create %s", qPrintable(base));
        return false;
    }
    // The target folder may itself be reached through a link, so the checks compare with its
    // resolved path. If "/tmp" links to "/private/tmp", the base "/tmp/out" has the root
    // "/private/tmp/out", and comparing with the base would refuse every entry.
    const QString root = resolvePath(base);
    bool allExtracted = true;

    struct Target
    {
        int index;
        FileInfo info;
        QString relative;
        // This path is not resolved; it is resolved anew before each use, because links created in
        // between can change where it leads.
        QString absolute;
    };
    // Sorting by kind makes the result independent of the archive's order: all links exist and
    // have been checked again before the first file is written.
    QVector<Target> directories;
    QVector<Target> links;
    QVector<Target> files;
    for (int i = 0; i < records.size(); ++i) {
        const FileInfo info = infoFor(records.at(i));
        const QString relative = relativeEntryPath(info.filePath);
        if (relative.isEmpty()) {
            // An entry such as "./" names the target folder itself, which already exists, so it is
            // passed over without counting as refused.
            if (QDir::cleanPath(info.filePath) != QLatin1String(".")) {
                warnRefused(info.filePath);
                allExtracted = false;
            }
            continue;
        }
        const Target target{i, info, relative, base + QLatin1Char('/') + relative};
        if (info.isDir)
            directories.append(target);
        else if (info.isSymLink)
            links.append(target);
        else
            files.append(target);
    }

    // Creates the folder `path` (inside the root) with its parents; false when it may not or
    // cannot be made.
    auto makeFolder = [&](const QString &path, const QString &entryName) -> int {
        // Gives 0 for a refused path, which callers skip, -1 for a failure, which ends the
        // extraction, and 1 for success, also when the folder was already there. The check has to
        // come first because mkpath() follows links on its way.
        if (!isInside(resolvePath(path), root)) {
            warnRefused(entryName);
            return 0;
        }
        if (!QDir().mkpath(path)) {
            qWarning("QZip: Failed to create %s", qPrintable(path));
            return -1;
        }
        return 1;
    };

    for (const Target &dir : qAsConst(directories)) {
        const int made = makeFolder(dir.absolute, dir.info.filePath);
        if (made < 0)
            return false;
        if (made == 0)
            allExtracted = false;
    }

    QStringList createdLinks;
    QStringList createdLinkNames;
    for (const Target &link : qAsConst(links)) {
        const QString folder = QFileInfo(link.absolute).path();
        const int made = makeFolder(folder, link.info.filePath);
        if (made < 0)
            return false;
        if (made == 0) {
            allExtracted = false;
            continue;
        }
        const CentralRecord &record = records.at(link.index);
        if (record.uncompressedSize > MaxLinkTargetSize) {
            warnRefused(link.info.filePath);
            allExtracted = false;
            continue;
        }
        QByteArray targetBytes;
        // A link that cannot be read ends the whole extraction, unlike one that is refused.
        if (!readEntry(record, [&targetBytes](const char *bytes, qint64 size) {
                targetBytes.append(bytes, int(size));
                return true;
            }))
            return false;
        const QString target = QFile::decodeName(targetBytes);
        // The target is judged from the real folder the link will stand in. With the root "/out"
        // and the link "/out/a/l", the target "../b" leads to "/out/b" and passes, while "../../b"
        // leads to "/b" and is refused. Absolute targets are refused wherever they point.
        if (target.isEmpty() || target.startsWith(QLatin1Char('/')) ||
            !isInside(resolvePath(resolvePath(folder) + QLatin1Char('/') + target), root)) {
            warnRefused(link.info.filePath);
            allExtracted = false;
            continue;
        }
        // exists() follows links, so a dangling link shows only through isSymLink(). Whatever
        // counts as a folder is left alone, and creating the link over it then fails.
        const QFileInfo existing(link.absolute);
        if ((existing.exists() || existing.isSymLink()) && !existing.isDir())
            QFile::remove(link.absolute);
        if (!QFile::link(target, link.absolute)) {
            qWarning("QZip: Failed to create the link %s", qPrintable(link.absolute));
            return false;
        }
        createdLinks.append(link.absolute);
        createdLinkNames.append(link.info.filePath);
    }
    // A link checked early may lead elsewhere once later links exist; check them all again.
    for (int i = 0; i < createdLinks.size(); ++i) {
        // For example, under "/out" a link "a" to "b/.." leads to "/out" while "b" is missing.
        // Once "b" is created as a link to ".", the same target leads to "/", and "a" has to go.
        if (!isInside(resolvePath(createdLinks.at(i)), root)) {
            QFile::remove(createdLinks.at(i));
            warnRefused(createdLinkNames.at(i));
            allExtracted = false;
        }
    }

    for (const Target &file : qAsConst(files)) {
        // The full path is checked and not just its folder, because the last name may be a link
        // already on disk, and opening the file for writing would follow it.
        if (!isInside(resolvePath(file.absolute), root)) {
            warnRefused(file.info.filePath);
            allExtracted = false;
            continue;
        }
        const int made = makeFolder(QFileInfo(file.absolute).path(), file.info.filePath);
        if (made < 0)
            return false;
        if (made == 0) {
            allExtracted = false;
            continue;
        }
        // The first file that cannot be read or written ends the extraction; files written before
        // it stay.
        if (!writeFileEntry(records.at(file.index), file.info, file.absolute))
            return false;
    }
    return allExtracted;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipWriter.h"

#include "ZipFormat.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QtDebug>

#include <zlib.h>

using namespace ZipFormat;

namespace {

// Input and output pieces; together with the compressor's own state this is all the memory an
// entry costs, whatever its size.
constexpr int ChunkSize = 256 * 1024;
// Below this many bytes the automatic policy stores instead of deflating.
constexpr qint64 SmallContents = 64;

// Largest deflate output for `size` input bytes (zlib's compressBound, in 64 bits).
quint64 deflateWorstCase(quint64 size)
{
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
}

bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

ZipWriter::ZipWriter(const QString &fileName)
{
    auto *file = new QFile(fileName);
    if (file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        output = file;
        ownsDevice = true;
        return;
    }
    const QFileInfo info(fileName);
    const bool denied = (info.exists() && !info.isWritable()) ||
                        (!info.exists() && QFileInfo(info.absolutePath()).isDir() &&
                         !QFileInfo(info.absolutePath()).isWritable());
    state = denied ? FilePermissionsError : FileOpenError;
    delete file;
}

ZipWriter::ZipWriter(QIODevice *device) : output(device)
{
    if (!output || !output->isWritable() || output->isSequential()) {
        output = nullptr;
        state = FileOpenError;
        return;
    }
    endOffset = quint64(output->pos());
}

ZipWriter::~ZipWriter()
{
    close();
    if (compressor) {
        deflateEnd(compressor);
        delete compressor;
    }
}

QIODevice *ZipWriter::device() const
{
    return output;
}

bool ZipWriter::isWritable() const
{
    return output && !closed && state != FileWriteError;
}

ZipWriter::Status ZipWriter::status() const
{
    return state;
}

void ZipWriter::setCompressionPolicy(CompressionPolicy newPolicy)
{
    policy = newPolicy;
}

ZipWriter::CompressionPolicy ZipWriter::compressionPolicy() const
{
    return policy;
}

void ZipWriter::setCreationPermissions(QFile::Permissions newPermissions)
{
    permissions = newPermissions;
}

QFile::Permissions ZipWriter::creationPermissions() const
{
    return permissions;
}

void ZipWriter::addFile(const QString &fileName, const QByteArray &data)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    addEntry(fileName, &buffer, false);
}

bool ZipWriter::addFile(const QString &fileName, QIODevice *source)
{
    return addEntry(fileName, source, false);
}

void ZipWriter::addDirectory(const QString &dirName)
{
    addEntry(dirName, nullptr, true);
}

bool ZipWriter::addEntry(const QString &name, QIODevice *source, bool isDirectory)
{
    if (!isWritable())
        return false;

    QString entryName = name;
    if (isDirectory && !entryName.endsWith(QLatin1Char('/')))
        entryName += QLatin1Char('/');

    CentralRecord record;
    if (isPlainAscii(entryName)) {
        record.name = entryName.toLatin1();
    } else {
        record.name = entryName.toUtf8();
        record.flags |= FlagUtf8Name;
    }
    if (record.name.size() > 0xffff) {
        qWarning("QZip: Filename too long, chopping it to 65535 characters");
        record.name.truncate(0xffff);
    }
    record.dosDateTime = dosNow();
    quint32 bits = unixPermissions(permissions);
    // A folder that may be read may be entered: without the search bit, whoever unpacks the
    // archive gets folders they can list but not open (the default permissions have none).
    if (isDirectory)
        bits |= (bits & 0444) >> 2;
    const quint32 mode = (isDirectory ? ModeDirectory : ModeRegular) | bits;
    record.externalAttributes = mode << 16;
    record.offset = endOffset;

    qint64 expected = 0;
    bool sizeKnown = true;
    if (source && !isDirectory) {
        if (source->isSequential())
            sizeKnown = false;
        else
            expected = qMax<qint64>(0, source->size() - source->pos());
    }

    if (isDirectory || !source || policy == NeverCompress)
        record.method = MethodStored;
    else if (policy == AlwaysCompress)
        record.method = MethodDeflated;
    else
        record.method = (sizeKnown && expected < SmallContents) ? MethodStored : MethodDeflated;

    const quint64 worstCase =
        record.method == MethodStored ? quint64(expected) : deflateWorstCase(quint64(expected));
    record.zip64Local = !sizeKnown || worstCase >= Zip64SizeLimit;
    const bool zip64 = record.zip64Local || record.offset >= Zip64SizeLimit;
    record.versionNeeded = zip64 ? VersionNeededZip64 : VersionNeededClassic;

    // Small contents are packed in memory and written with a final header in one go; larger
    // ones stream through the buffers behind a header that is patched afterwards.
    const bool small = source && !isDirectory && sizeKnown && expected <= ChunkSize;
    StreamResult result = StreamResult::Done;
    const char *packed = nullptr;
    if (small)
        result = packSmall(source, record, expected, &packed);

    const QByteArray header = localHeader(record);
    if (result == StreamResult::Done) {
        if (!writeBytes(header) || (small && !writeBytes(packed, qint64(record.compressedSize))))
            return false;
        if (source && !isDirectory && !small)
            result = streamData(source, record, expected, sizeKnown);
    }

    switch (result) {
    case StreamResult::Done:
        break;
    case StreamResult::ReadFailed:
        qWarning("QZip: Failed to read %s, skipping", record.name.constData());
        rollBackTo(record.offset);
        state = FileReadError;
        return false;
    case StreamResult::WriteFailed:
        if (state != FileWriteError) {
            // The compressor itself failed; the archive is still sound without the entry.
            qWarning("QZip: Failed to compress %s, skipping", record.name.constData());
            rollBackTo(record.offset);
            state = FileError;
        }
        return false;
    case StreamResult::OutOfMemory:
        // The entry stays in the archive, empty, so that the archive itself is valid.
        qWarning("QZip: Z_MEM_ERROR: Not enough memory to compress file, skipping");
        rollBackTo(record.offset);
        return isWritable() && addEntry(name, nullptr, false);
    }

    if (!record.zip64Local &&
        (record.uncompressedSize >= Zip64SizeLimit || record.compressedSize >= Zip64SizeLimit)) {
        // Cannot happen while the input is read no further than its size at the start; kept so
        // that a wrong size never ends up in a header.
        qWarning("QZip: %s outgrew its header, skipping", record.name.constData());
        rollBackTo(record.offset);
        state = FileError;
        return false;
    }

    endOffset = record.offset + quint64(header.size()) + record.compressedSize;
    if (!small && source && !isDirectory && !patchLocalHeader(record))
        return false;
    records.append(record);
    return true;
}

z_stream *ZipWriter::resetDeflater()
{
    // One compressor serves every entry: setting it up costs more than small entries do.
    if (!compressor) {
        auto *stream = new z_stream{};
        if (deflateInit2(stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            delete stream;
            return nullptr;
        }
        compressor = stream;
        return compressor;
    }
    return deflateReset(compressor) == Z_OK ? compressor : nullptr;
}

quint32 ZipWriter::dosNow()
{
    // Local time is looked up once a second at most; MS-DOS times count in two-second steps.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != dosStampSecond) {
        dosStampSecond = second;
        dosStamp = toDosDateTime(QDateTime::fromSecsSinceEpoch(second));
    }
    return dosStamp;
}

QByteArray ZipWriter::localHeader(const CentralRecord &record) const
{
    QByteArray header;
    header.reserve(LocalHeaderSize + record.name.size() + 20);
    appendU32(header, LocalHeaderSignature);
    appendU16(header, record.versionNeeded);
    appendU16(header, record.flags);
    appendU16(header, record.method);
    appendU16(header, quint16(record.dosDateTime & 0xffff));
    appendU16(header, quint16(record.dosDateTime >> 16));
    appendU32(header, record.crc);
    appendU32(header, record.zip64Local ? 0xffffffffu : quint32(record.compressedSize));
    appendU32(header, record.zip64Local ? 0xffffffffu : quint32(record.uncompressedSize));
    appendU16(header, quint16(record.name.size()));
    appendU16(header, record.zip64Local ? 20 : 0);
    header.append(record.name);
    if (record.zip64Local) {
        appendU16(header, Zip64ExtraId);
        appendU16(header, 16);
        appendU64(header, record.uncompressedSize);
        appendU64(header, record.compressedSize);
    }
    return header;
}

ZipWriter::StreamResult ZipWriter::packSmall(QIODevice *source, CentralRecord &record,
                                             qint64 expected, const char **packed)
{
    if (inBuffer.isEmpty())
        inBuffer.resize(ChunkSize);
    qint64 total = 0;
    while (total < expected) {
        const qint64 got = source->read(inBuffer.data() + total, expected - total);
        if (got < 0)
            return StreamResult::ReadFailed;
        if (got == 0)
            break;
        total += got;
    }
    record.crc = quint32(crc32(crc32(0, nullptr, 0),
                               reinterpret_cast<const Bytef *>(inBuffer.constData()), uInt(total)));
    record.uncompressedSize = quint64(total);
    if (record.method == MethodStored) {
        record.compressedSize = quint64(total);
        *packed = inBuffer.constData();
        return StreamResult::Done;
    }

    const int bound = int(deflateWorstCase(quint64(total)));
    if (outBuffer.size() < bound)
        outBuffer.resize(bound);
    z_stream *deflater = resetDeflater();
    if (!deflater)
        return StreamResult::OutOfMemory;
    z_stream &stream = *deflater;
    stream.next_in = reinterpret_cast<Bytef *>(inBuffer.data());
    stream.avail_in = uInt(total);
    stream.next_out = reinterpret_cast<Bytef *>(outBuffer.data());
    stream.avail_out = uInt(outBuffer.size());
    const int ret = deflate(&stream, Z_FINISH);
    if (ret == Z_MEM_ERROR)
        return StreamResult::OutOfMemory;
    if (ret != Z_STREAM_END)
        return StreamResult::WriteFailed;
    record.compressedSize = outBuffer.size() - quint64(stream.avail_out);
    *packed = outBuffer.constData();
    return StreamResult::Done;
}

ZipWriter::StreamResult ZipWriter::streamData(QIODevice *source, CentralRecord &record,
                                              qint64 expected, bool sizeKnown)
{
    if (inBuffer.isEmpty())
        inBuffer.resize(ChunkSize);
    if (outBuffer.isEmpty())
        outBuffer.resize(ChunkSize);

    const bool deflating = record.method == MethodDeflated;
    z_stream *deflater = deflating ? resetDeflater() : nullptr;
    if (deflating && !deflater)
        return StreamResult::OutOfMemory;

    quint32 crc = quint32(crc32(0, nullptr, 0));
    quint64 total = 0;
    quint64 written = 0;
    StreamResult result = StreamResult::Done;

    // Runs the compressor until it has taken all input (or, finishing, ended the stream).
    auto compress = [&](int flush) -> StreamResult {
        int ret = Z_OK;
        do {
            deflater->next_out = reinterpret_cast<Bytef *>(outBuffer.data());
            deflater->avail_out = uInt(outBuffer.size());
            ret = deflate(deflater, flush);
            if (ret == Z_MEM_ERROR)
                return StreamResult::OutOfMemory;
            if (ret == Z_STREAM_ERROR)
                return StreamResult::WriteFailed;
            const qint64 produced = outBuffer.size() - qint64(deflater->avail_out);
            if (produced > 0) {
                if (!writeBytes(outBuffer.constData(), produced))
                    return StreamResult::WriteFailed;
                written += quint64(produced);
            }
        } while (deflater->avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
        return StreamResult::Done;
    };

    for (;;) {
        qint64 want = ChunkSize;
        if (sizeKnown)
            want = qMin<qint64>(want, expected - qint64(total));
        if (want <= 0)
            break;
        const qint64 got = source->read(inBuffer.data(), want);
        if (got < 0) {
            result = StreamResult::ReadFailed;
            break;
        }
        if (got == 0)
            break;
        crc = quint32(crc32(crc, reinterpret_cast<const Bytef *>(inBuffer.constData()), uInt(got)));
        total += quint64(got);
        if (!deflating) {
            if (!writeBytes(inBuffer.constData(), got)) {
                result = StreamResult::WriteFailed;
                break;
            }
            written += quint64(got);
            continue;
        }
        deflater->next_in = reinterpret_cast<Bytef *>(inBuffer.data());
        deflater->avail_in = uInt(got);
        result = compress(Z_NO_FLUSH);
        if (result != StreamResult::Done)
            break;
    }

    if (deflating) {
        if (result == StreamResult::Done) {
            deflater->next_in = nullptr;
            deflater->avail_in = 0;
            result = compress(Z_FINISH);
        }
    }

    record.crc = crc;
    record.uncompressedSize = total;
    record.compressedSize = written;
    return result;
}

bool ZipWriter::writeBytes(const QByteArray &bytes)
{
    return writeBytes(bytes.constData(), bytes.size());
}

bool ZipWriter::writeBytes(const char *data, qint64 size)
{
    if (output->write(data, size) == size)
        return true;
    qWarning("QZip: Failed to write to the archive: %s", qPrintable(output->errorString()));
    state = FileWriteError;
    return false;
}

bool ZipWriter::patchLocalHeader(const CentralRecord &record)
{
    QByteArray fields;
    appendU32(fields, record.crc);
    bool ok = output->seek(qint64(record.offset) + 14);
    if (record.zip64Local) {
        ok = ok && writeBytes(fields);
        QByteArray sizes;
        appendU64(sizes, record.uncompressedSize);
        appendU64(sizes, record.compressedSize);
        ok = ok && output->seek(qint64(record.offset) + LocalHeaderSize + record.name.size() + 4) &&
             writeBytes(sizes);
    } else {
        appendU32(fields, quint32(record.compressedSize));
        appendU32(fields, quint32(record.uncompressedSize));
        ok = ok && writeBytes(fields);
    }
    ok = ok && output->seek(qint64(endOffset));
    if (!ok && state != FileWriteError) {
        qWarning("QZip: Failed to write to the archive: %s", qPrintable(output->errorString()));
        state = FileWriteError;
    }
    return ok;
}

void ZipWriter::rollBackTo(quint64 offset)
{
    endOffset = offset;
    if (!output->seek(qint64(offset)))
        state = FileWriteError;
}

QByteArray ZipWriter::centralHeader(const CentralRecord &record) const
{
    const bool sizes64 = record.zip64Local || record.uncompressedSize >= Zip64SizeLimit ||
                         record.compressedSize >= Zip64SizeLimit;
    const bool offset64 = record.offset >= Zip64SizeLimit;

    QByteArray extra;
    if (sizes64 || offset64) {
        QByteArray values;
        if (sizes64) {
            appendU64(values, record.uncompressedSize);
            appendU64(values, record.compressedSize);
        }
        if (offset64)
            appendU64(values, record.offset);
        appendU16(extra, Zip64ExtraId);
        appendU16(extra, quint16(values.size()));
        extra.append(values);
    }

    QByteArray header;
    header.reserve(CentralHeaderSize + record.name.size() + extra.size());
    appendU32(header, CentralHeaderSignature);
    appendU16(header, VersionMadeByUnix);
    appendU16(header, record.versionNeeded);
    appendU16(header, record.flags);
    appendU16(header, record.method);
    appendU16(header, quint16(record.dosDateTime & 0xffff));
    appendU16(header, quint16(record.dosDateTime >> 16));
    appendU32(header, record.crc);
    appendU32(header, sizes64 ? 0xffffffffu : quint32(record.compressedSize));
    appendU32(header, sizes64 ? 0xffffffffu : quint32(record.uncompressedSize));
    appendU16(header, quint16(record.name.size()));
    appendU16(header, quint16(extra.size()));
    appendU16(header, 0); // comment length
    appendU16(header, 0); // disk number start
    appendU16(header, 0); // internal attributes
    appendU32(header, record.externalAttributes);
    appendU32(header, offset64 ? 0xffffffffu : quint32(record.offset));
    header.append(record.name);
    header.append(extra);
    return header;
}

void ZipWriter::close()
{
    if (closed)
        return;
    closed = true;
    if (!output)
        return;

    if (state != FileWriteError) {
        const quint64 directoryOffset = endOffset;
        quint64 directorySize = 0;
        QByteArray block;
        for (const CentralRecord &record : qAsConst(records)) {
            block.append(centralHeader(record));
            if (block.size() >= ChunkSize) {
                if (!writeBytes(block))
                    break;
                directorySize += quint64(block.size());
                block.clear();
            }
        }
        if (state != FileWriteError) {
            directorySize += quint64(block.size());
            const quint64 count = quint64(records.size());
            const bool zip64 = count >= Zip64CountLimit || directoryOffset >= Zip64SizeLimit ||
                               directorySize >= Zip64SizeLimit;
            if (zip64) {
                const quint64 zip64EndOffset = directoryOffset + directorySize;
                appendU32(block, Zip64EndOfDirectorySignature);
                appendU64(block, Zip64EndOfDirectorySize - 12);
                appendU16(block, VersionMadeByUnix | VersionNeededZip64);
                appendU16(block, VersionNeededZip64);
                appendU32(block, 0); // this disk
                appendU32(block, 0); // disk with the directory
                appendU64(block, count);
                appendU64(block, count);
                appendU64(block, directorySize);
                appendU64(block, directoryOffset);
                appendU32(block, Zip64LocatorSignature);
                appendU32(block, 0); // disk with the Zip64 end record
                appendU64(block, zip64EndOffset);
                appendU32(block, 1); // number of disks
            }
            const quint16 count16 = count >= Zip64CountLimit ? 0xffff : quint16(count);
            appendU32(block, EndOfDirectorySignature);
            appendU16(block, 0); // this disk
            appendU16(block, 0); // disk with the directory
            appendU16(block, count16);
            appendU16(block, count16);
            appendU32(block,
                      directorySize >= Zip64SizeLimit ? 0xffffffffu : quint32(directorySize));
            appendU32(block,
                      directoryOffset >= Zip64SizeLimit ? 0xffffffffu : quint32(directoryOffset));
            appendU16(block, 0); // comment length
            writeBytes(block);
        }
        // An entry rolled back at the end leaves stale bytes behind the end record.
        if (auto *file = qobject_cast<QFileDevice *>(output)) {
            if (!file->flush() || (file->size() > file->pos() && !file->resize(file->pos())))
                state = FileWriteError;
        }
    }

    if (ownsDevice) {
        auto *file = static_cast<QFile *>(output);
        file->close();
        if (file->error() != QFileDevice::NoError && state == NoError)
            state = FileWriteError;
        delete file;
        output = nullptr;
    }
}

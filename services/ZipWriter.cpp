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

// The central directory goes out in pieces of about this size.
constexpr int ChunkSize = 256 * 1024;
// Below this many bytes the automatic policy stores instead of deflating.
constexpr qint64 SmallContents = 64;

// Largest deflate output for `size` input bytes (zlib's compressBound, in 64 bits).
quint64 deflateWorstCase(quint64 size)
{
    // For 1 MiB (1048576 bytes) this gives 1048576 + 256 + 64 + 0 + 13 = 1048909.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
}

// Chooses how addEntry() encodes a name: plain ASCII goes out without a flag, while one character
// at or above 0x80 switches the whole name to UTF-8 with FlagUtf8Name. Empty text counts as ASCII.
bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

// Opening truncates, so an existing archive of that name loses its contents here and not at
// close(). A failure is reported through status() only.
ZipWriter::ZipWriter(const QString &fileName)
{
    auto *file = new QFile(fileName);
    if (file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        output = file;
        ownsDevice = true;
        return;
    }
    const QFileInfo info(fileName);
    // Denied means that the file exists but cannot be written, or that it is missing from an
    // existing folder that cannot be written. Anything else, such as a missing parent folder,
    // becomes FileOpenError.
    const bool denied = (info.exists() && !info.isWritable()) ||
                        (!info.exists() && QFileInfo(info.absolutePath()).isDir() &&
                         !QFileInfo(info.absolutePath()).isWritable());
    state = denied ? FilePermissionsError : FileOpenError;
    delete file;
}

ZipWriter::ZipWriter(QIODevice *device) : output(device)
{
    // Random access is required because patchLocalHeader() and rollBackTo() seek backwards. The
    // device stays the caller's; close() does not delete it.
    if (!output || !output->isWritable() || output->isSequential()) {
        output = nullptr;
        state = FileOpenError;
        return;
    }
    // Offsets in the archive are device positions, so one started at position 100 records its
    // first entry at 100, not 0.
    endOffset = quint64(output->pos());
}

ZipWriter::~ZipWriter()
{
    close();
}

QIODevice *ZipWriter::device() const
{
    return output;
}

bool ZipWriter::isWritable() const
{
    // Only a write error stops further entries. After FileReadError the failed entry has been
    // taken out again and adding may go on, which is what ZipThread::run() counts on when it
    // treats that status as a whole archive.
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

// The value is copied into each entry's record when the entry is added, so it has to be set before
// the add call and stays in force for later entries until changed.
void ZipWriter::setCreationPermissions(QFile::Permissions newPermissions)
{
    permissions = newPermissions;
}

QFile::Permissions ZipWriter::creationPermissions() const
{
    return permissions;
}

// The result of addEntry() is dropped, so a caller learns of a failure from status(). The local
// buffer may go away on return because addEntry() has read all it needs by then.
void ZipWriter::addFile(const QString &fileName, const QByteArray &data)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    addEntry(fileName, &buffer, false);
}

// Reads from the source's current position, without rewinding. The source can be closed on return,
// since its bytes are in blocks by then. True does not mean that the entry is on disk: blocks may
// still be queued, and a later write error shows in status() after close().
bool ZipWriter::addFile(const QString &fileName, QIODevice *source)
{
    return addEntry(fileName, source, false);
}

void ZipWriter::addDirectory(const QString &dirName)
{
    addEntry(dirName, nullptr, true);
}

// Cuts the source into blocks, submits them to the queue for compression and leaves the writing to
// writeBlock(), which runs on this same thread whenever a block is needed or finished ones are
// collected. Several entries can therefore be pending at once, in the order they were added.
bool ZipWriter::addEntry(const QString &name, QIODevice *source, bool isDirectory)
{
    if (!isWritable())
        return false;

    // The trailing slash is what marks a folder entry by name in a zip archive.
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
    // The headers hold the name's length in 16 bits; 65536 would be written as 0 and every field
    // after the name would be misread.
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
    // A folder with 0640 has gained 0110 by now and goes out as 0750. The upper half of the
    // external attributes is where archives made on Unix keep the file type and mode.
    const quint32 mode = (isDirectory ? ModeDirectory : ModeRegular) | bits;
    record.externalAttributes = mode << 16;

    qint64 expected = 0;
    bool sizeKnown = true;
    if (source && !isDirectory) {
        if (source->isSequential())
            sizeKnown = false;
        else
            expected = qMax<qint64>(0, source->size() - source->pos());
    }

    // Under the automatic policy 63 known bytes are stored and 64 are deflated; a source of
    // unknown size is deflated. The choice is provisional, as writeBlock() may still turn a
    // one-block entry into a stored one.
    if (isDirectory || !source || policy == NeverCompress)
        record.method = MethodStored;
    else if (policy == AlwaysCompress)
        record.method = MethodDeflated;
    else
        record.method = (sizeKnown && expected < SmallContents) ? MethodStored : MethodDeflated;

    // The Zip64 field changes the length of the local header, which cannot grow once contents
    // follow it, so the decision is made here from the largest possible output. With an unknown
    // size `expected` is 0 and proves nothing, hence the separate test.
    const quint64 worstCase =
        record.method == MethodStored ? quint64(expected) : deflateWorstCase(quint64(expected));
    record.zip64Local = !sizeKnown || worstCase >= Zip64SizeLimit;

    if (!blocks)
        blocks = std::make_unique<DeflateBlockQueue>();
    // Queued before its first block is submitted, because writeBlock() looks for the block's entry
    // at the front of `pending`. The checksum starts as that of no data, which crc32_combine() can
    // extend.
    PendingEntry entry;
    entry.id = nextEntryId++;
    entry.record = record;
    entry.crc = quint32(crc32(0, nullptr, 0));
    pending.push_back(entry);

    // Blocks are full except the last one of an entry, so that each block's dictionary is the
    // 32 KiB just before it. A source without a known size is read one block ahead: a block
    // goes out once it is known whether another one follows.
    window.clear();
    qint64 total = 0;
    bool first = true;
    bool readFailed = false;
    DeflateBlockQueue::Block *held = nullptr;
    for (;;) {
        DeflateBlockQueue::Block *block = acquireBlock();
        block->deflate = record.method == MethodDeflated;
        block->mayStore = policy == AutoCompress;
        // A copy, because `window` moves on to the next block while this one may still be waiting
        // in the queue.
        block->dictionary.assign(window.begin(), window.end());
        block->first = first;
        block->tag = entry.id;
        first = false;

        // A file that grows while being read is cut at the size it had at the start, which keeps
        // the Zip64 decision valid. A folder asks for 0 bytes and passes through as one empty
        // block that is both first and last.
        qint64 want = DeflateBlockQueue::BlockSize;
        if (sizeKnown)
            want = qMin(want, expected - total);
        if (!source || isDirectory)
            want = 0;
        // Short reads are collected until the block is full; a read of 0 bytes is taken as the end
        // of the input.
        while (block->size < want) {
            const qint64 got = source->read(block->input.data() + block->size, want - block->size);
            if (got < 0) {
                readFailed = true;
                break;
            }
            if (got == 0)
                break;
            block->size += int(got);
        }
        // Neither block has been submitted, so both go straight back to the queue; drain() below
        // would not see them.
        if (readFailed) {
            blocks->release(block);
            if (held)
                blocks->release(held);
            break;
        }
        total += block->size;

        const int size = block->size;
        const char *data = block->input.data();
        // Keeps the last WindowSize bytes of the input: a large block replaces the window, a
        // smaller one is appended and the oldest bytes drop off the front.
        if (size >= DeflateBlockQueue::WindowSize) {
            window.assign(data + size - DeflateBlockQueue::WindowSize, data + size);
        } else {
            window.insert(window.end(), data, data + size);
            if (window.size() > size_t(DeflateBlockQueue::WindowSize))
                window.erase(window.begin(), window.end() - DeflateBlockQueue::WindowSize);
        }

        if (sizeKnown) {
            // Reaching `expected` ends an entry that fills its blocks exactly, without an empty
            // block after it. The second test ends a file that has shrunk since its size was
            // taken.
            block->last = total >= expected || size < want;
            blocks->submit(block);
            if (block->last)
                break;
            continue;
        }
        // Another block has been read, so the held one is not the last.
        if (held) {
            held->last = false;
            blocks->submit(held);
            held = nullptr;
        }
        // Input that ends exactly on a block boundary ends with an empty last block: one full
        // block is held, the next read gives 0 bytes, the full block goes out as not last and the
        // empty one as last. Such an entry counts as two blocks and gets its header patched.
        if (size < want) {
            block->last = true;
            blocks->submit(block);
            break;
        }
        held = block;
    }

    if (readFailed) {
        // Whatever of the entry was written already goes again; the entries before it stay.
        pending.back().discarded = true;
        // Finishes the entries before this one, so that `endOffset` is right, and hands this one's
        // blocks back unwritten. Its last block was never submitted, so writeBlock() does not
        // remove it from `pending`; that is done here.
        drain(true);
        const PendingEntry failed = pending.back();
        pending.pop_back();
        // Without a header nothing of the entry reached the output and its offset was never set.
        if (failed.headerWritten)
            rollBackTo(failed.record.offset);
        qWarning("QZip: Failed to read %s, skipping", record.name.constData());
        state = FileReadError;
        return false;
    }
    // Writes what is already finished, without waiting for the rest.
    drain(false);
    return isWritable();
}

// When the queue has no free block, writing out the next submitted one frees it. This holds memory
// to the queue's blocks however large the input is, and slows reading down to the speed of
// compression and output.
DeflateBlockQueue::Block *ZipWriter::acquireBlock()
{
    DeflateBlockQueue::Block *block = blocks->acquire();
    while (!block) {
        writeBlock(blocks->take(true));
        block = blocks->acquire();
    }
    return block;
}

// With `wait` set, returns once no submitted block is left. The queue is created with the first
// entry, so an archive without entries has none.
void ZipWriter::drain(bool wait)
{
    if (!blocks)
        return;
    while (DeflateBlockQueue::Block *block = blocks->take(wait))
        writeBlock(block);
}

// Relies on blocks coming back in the order they were submitted: the front of `pending` is then
// always the block's entry, and its bytes can be appended as they come. Blocks of a discarded
// entry, or after a write error, are only released.
void ZipWriter::writeBlock(DeflateBlockQueue::Block *block)
{
    PendingEntry &entry = pending.front();
    Q_ASSERT(entry.id == block->tag);
    CentralRecord &record = entry.record;
    const bool last = block->last;

    if (!entry.discarded && state != FileWriteError) {
        const char *data = block->deflate ? block->output.data() : block->input.data();
        qint64 size = block->deflate ? block->outputSize : block->size;
        if (block->first) {
            entry.wholeInOneBlock = last;
            // The offset is known only now, when the entries before this one have been written and
            // their compressed sizes counted.
            record.offset = endOffset;
            if (entry.wholeInOneBlock) {
                // The whole entry is at hand: its header is written once, with final values.
                if (block->storedForm && policy == AutoCompress) {
                    // The method holds for the entry as a whole, so falling back to stored
                    // contents is possible only while no deflated block of it has gone out.
                    record.method = MethodStored;
                    data = block->input.data();
                    size = block->size;
                }
                record.crc = block->crc;
                record.uncompressedSize = quint64(block->size);
                record.compressedSize = quint64(size);
            }
            // A far offset does not appear in the local header, but the central one will need a
            // Zip64 field for it, and both state the same version.
            const bool zip64 = record.zip64Local || record.offset >= Zip64SizeLimit;
            record.versionNeeded = zip64 ? VersionNeededZip64 : VersionNeededClassic;
            // For an entry of several blocks the checksum and sizes are still provisional here;
            // patchLocalHeader() fills them in after the last block.
            const QByteArray header = localHeader(record);
            entry.headerSize = header.size();
            entry.headerWritten = true;
            writeBytes(header);
        }
        // Joins the checksums of separate blocks without reading the data again. It needs the
        // uncompressed length of the added block, and the blocks in order.
        entry.crc = quint32(crc32_combine(entry.crc, block->crc, block->size));
        entry.uncompressed += quint64(block->size);
        entry.compressed += quint64(size);
        if (state != FileWriteError)
            writeBytes(data, size);
    }
    blocks->release(block);
    if (!last || entry.discarded)
        return;

    // A copy, since `entry` and `record` refer into the element that is removed next.
    const PendingEntry done = entry;
    pending.pop_front();
    if (state == FileWriteError)
        return;
    CentralRecord finished = done.record;
    finished.crc = done.crc;
    finished.uncompressedSize = done.uncompressed;
    finished.compressedSize = done.compressed;
    if (!finished.zip64Local && (finished.uncompressedSize >= Zip64SizeLimit ||
                                 finished.compressedSize >= Zip64SizeLimit)) {
        // Cannot happen while the input is read no further than its size at the start; kept so
        // that a wrong size never ends up in a header.
        qWarning("QZip: %s outgrew its header, skipping", finished.name.constData());
        rollBackTo(finished.offset);
        state = FileError;
        return;
    }
    // Set before patching, because patchLocalHeader() seeks back to `endOffset` for the next
    // entry.
    endOffset = finished.offset + quint64(done.headerSize) + finished.compressedSize;
    if (!done.wholeInOneBlock && !patchLocalHeader(finished))
        return;
    // Only entries that got this far are listed in the central directory.
    records.append(finished);
}

// Entries carry the time they were added, not the modification time of their source.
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
    // 0xffffffff sends the reader to the Zip64 field, which takes 20 bytes: 2 for the id, 2 for
    // the length and two sizes of 8. There the uncompressed size comes first, the reverse of the
    // order here.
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
    // The checksum sits at 14: 4 bytes of signature, then version, flags, method, time and date at
    // 2 bytes each.
    bool ok = output->seek(qint64(record.offset) + 14);
    if (record.zip64Local) {
        ok = ok && writeBytes(fields);
        QByteArray sizes;
        appendU64(sizes, record.uncompressedSize);
        appendU64(sizes, record.compressedSize);
        // The 32-bit sizes keep their markers; the real ones lie behind the name and the 4 bytes
        // of id and length that open the extra field.
        ok = ok && output->seek(qint64(record.offset) + LocalHeaderSize + record.name.size() + 4) &&
             writeBytes(sizes);
    } else {
        appendU32(fields, quint32(record.compressedSize));
        appendU32(fields, quint32(record.uncompressedSize));
        ok = ok && writeBytes(fields);
    }
    ok = ok && output->seek(qint64(endOffset));
    // A failed write has already been reported by writeBytes(); this covers a failed seek.
    if (!ok && state != FileWriteError) {
        qWarning("QZip: Failed to write to the archive: %s", qPrintable(output->errorString()));
        state = FileWriteError;
    }
    return ok;
}

// Only moves the position back. The next entry or the central directory overwrites the old bytes,
// and close() cuts off what is left in a file.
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
    // The field holds only the values whose 32-bit places carry the marker, in this fixed order. A
    // small entry at a far offset has 8 bytes of values, a large one there has 24.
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
    // Tells readers to take the upper half of the external attributes as a Unix mode.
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
    // The central directory begins at `endOffset`, which is final only when the last queued block
    // has been written.
    drain(true);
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
            // Added before the end records go into the same buffer, as they are not part of the
            // directory's size. Pieces already written were counted in the loop.
            directorySize += quint64(block.size());
            const quint64 count = quint64(records.size());
            const bool zip64 = count >= Zip64CountLimit || directoryOffset >= Zip64SizeLimit ||
                               directorySize >= Zip64SizeLimit;
            if (zip64) {
                const quint64 zip64EndOffset = directoryOffset + directorySize;
                appendU32(block, Zip64EndOfDirectorySignature);
                // This field leaves out the signature and itself, 4 + 8 bytes.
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
            // Each value that does not fit gets its marker on its own; the others are still
            // written as they are.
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
            // Flushing first brings out errors of buffered writes, such as a full disk, while they
            // can still reach the status. Whatever a caller's file held behind the end record is
            // cut off too.
            if (!file->flush() || (file->size() > file->pos() && !file->resize(file->pos())))
                state = FileWriteError;
        }
    }

    if (ownsDevice) {
        auto *file = static_cast<QFile *>(output);
        file->close();
        // An earlier status is kept, so that a skipped source is not hidden by an error on
        // closing.
        if (file->error() != QFileDevice::NoError && state == NoError)
            state = FileWriteError;
        delete file;
        output = nullptr;
    }
}

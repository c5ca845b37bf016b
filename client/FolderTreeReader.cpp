// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderTreeReader.h"

#include "LogLine.h"
#include "XmlBounds.h"
#include "ZipReader.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>

namespace {

// Turns the base64 archive of the folder tree into files on disk and, when asked, into a flat list
// of folder and file entries. unpack() drives it: buffer file, archive checks, extraction, file
// list, then wrapInRoot() and parseWrapped() for each file. A file must be wrapped before it is
// parsed, since the parser expects the <root> element. Problems are reported as log lines in the
// result rather than thrown, and one bad file does not stop the others.
const qint64 blockSize = 4096;

// Copies until a read returns 0: 10000 bytes go as 4096, 4096 and 1808. A short write counts as a
// failure.
bool copyBlocks(QIODevice &from, QIODevice &to)
{
    char block[blockSize];
    for (;;) {
        const qint64 got = from.read(block, blockSize);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (to.write(block, got) != got)
            return false;
    }
}

// A null pointer means the caller cannot cancel.
bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

} // namespace

// A return before the unpack folder exists leaves `ok` false and `folder` empty, so the caller has
// nothing to remove.
FolderTreeReader::Unpacked FolderTreeReader::unpack(const QByteArray &base64,
                                                    const QString &temporaryFolder, bool parse,
                                                    const std::atomic<bool> *cancel)
{
    Unpacked result;
    QTemporaryFile buffer(temporaryFolder + QStringLiteral("/nimbotreebuff"));
    if (!buffer.open()) {
        LogLine(result.log) << "cannot create the archive buffer in" << temporaryFolder << ":"
                            << buffer.errorString();
        return result;
    }
    const QByteArray archive = QByteArray::fromBase64(base64);
    // The reader works on this same open device, so the bytes must be written out and the position
    // back at the start.
    if (buffer.write(archive) != archive.size() || !buffer.flush() || !buffer.seek(0)) {
        LogLine(result.log) << "cannot write the archive buffer" << buffer.fileName() << ":"
                            << buffer.errorString();
        return result;
    }

    ZipReader reader(&buffer);
    if (!reader.isReadable() || reader.status() != ZipReader::NoError) {
        LogLine(result.log) << "the tree archive cannot be read, status" << int(reader.status());
        return result;
    }

    // A tree archive holds one small XML file per folder. What its directory declares is what
    // extraction may write (it stops an entry that inflates past its declared size), so an
    // archive declaring more than any tree needs is refused before it can fill the disk.
    qint64 declared = 0;
    const QVector<ZipReader::FileInfo> entries = reader.fileInfoList();
    // A negative size counts as 0, so that it cannot offset another entry: 100 and -100 add up to
    // 100, not 0.
    for (const ZipReader::FileInfo &entry : entries)
        declared += qMax<qint64>(0, entry.size);
    if (entries.size() > maxTreeArchiveEntries || declared > maxTreeArchiveBytes) {
        LogLine(result.log) << "the tree archive is refused:" << entries.size() << "entries,"
                            << declared << "bytes unpacked";
        return result;
    }

    // A fresh folder made atomically inside the user's private temporary folder: no one else
    // can have prepared it, so nothing already there can redirect the extraction.
    QTemporaryDir target(temporaryFolder + QStringLiteral("/nimbounzip.XXXXXX"));
    if (!target.isValid()) {
        LogLine(result.log) << "cannot create the unpack folder in" << temporaryFolder << ":"
                            << target.errorString();
        return result;
    }
    // The folder has to outlive this object: without parsing the caller gets it, and with parsing
    // it is removed explicitly at the end.
    target.setAutoRemove(false);
    result.folder = target.path();
    // An incomplete extraction is only logged. The files that did come out are still listed, and
    // `ok` becomes true.
    if (!reader.extractAll(result.folder))
        LogLine(result.log) << "the tree archive was not unpacked completely into" << result.folder;
    reader.close();
    buffer.close();
    buffer.remove();
    result.ok = true;

    result.files = treeFiles(result.folder);
    if (!parse)
        return result;

    for (const QString &file : qAsConst(result.files)) {
        // Leaves the loop rather than the method, so the folder is still removed. `parsed` is then
        // shorter than `files`.
        if (cancelled(cancel))
            break;
        Parsed parsed;
        if (wrapInRoot(file))
            parsed = parseWrapped(file);
        else
            LogLine(parsed.log) << "cannot wrap" << file;
        // Appended even when wrapping failed, so that index i in `parsed` still belongs to index i
        // in `files`.
        result.parsed.append(parsed);
    }
    QDir(result.folder).removeRecursively();
    return result;
}

QStringList FolderTreeReader::treeFiles(const QString &dir)
{
    QStringList files;
    // Hidden is needed for files whose names begin with a dot, which would otherwise be missing
    // from the list.
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links stay inside the folder (the extraction refuses others), but following them could
        // report a file twice or walk in circles.
        if (info.isFile() && !info.isSymLink())
            files.append(info.filePath());
    }
    // The iterator promises no order; sorting makes the order of parsing the same on each run.
    files.sort();
    return files;
}

// Call it once per file. A second pass would put an XML declaration inside <root>, which is not
// well-formed.
bool FolderTreeReader::wrapInRoot(const QString &path)
{
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return false;
    // Created in the same directory, so that the rename below stays within one file system.
    QTemporaryFile wrapped(QFileInfo(path).absolutePath() + QStringLiteral("/xml"));
    if (!wrapped.open())
        return false;
    // The chain stops at the first failure. The original has only been read by then, and the
    // temporary file removes itself.
    const bool written = wrapped.write("<?xml version='1.0' encoding='UTF-8' ?><root>") >= 0 &&
                         copyBlocks(original, wrapped) && wrapped.write("</root>") >= 0 &&
                         wrapped.flush();
    original.close();
    if (!written)
        return false;
    wrapped.close();

    // rename(2) replaces the original in one step; QFile::rename() refuses an existing target.
    if (std::rename(QFile::encodeName(wrapped.fileName()).constData(),
                    QFile::encodeName(path).constData()) == 0) {
        // The temporary name is gone after the rename, so there is nothing left to remove under
        // it.
        wrapped.setAutoRemove(false);
        return true;
    }
    // Reached when the rename failed, as it does on Windows if the target exists. The wrapped text
    // is copied over the original instead, and the temporary file is then removed.
    if (!wrapped.open() || !original.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return copyBlocks(wrapped, original);
}

// Each early return leaves `accepted` false and `entries` empty, with the reason in the log.
FolderTreeReader::Parsed FolderTreeReader::parseWrapped(const QString &path)
{
    Parsed parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogLine(parsed.log) << "cannot open" << path << ":" << file.errorString();
        return parsed;
    }
    LogLine(parsed.log) << "processing " << path;
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // Scanned first: the DOM parser's recursion would overflow the stack on deep nesting.
    const XmlBounds::Verdict verdict = XmlBounds::check(&file, XmlBounds::treeFile);
    if (verdict.malformed) {
        LogLine(parsed.log) << "XML Error: Parse error at line " << verdict.line << ", "
                            << "column " << verdict.column << ": " << verdict.reason;
        return parsed;
    }
    if (!verdict.ok) {
        LogLine(parsed.log) << "XML Error: Refused: " << verdict.reason;
        return parsed;
    }
    // Namespace processing is off, so the tag names compared below are the names as written in the
    // file.
    if (!document.setContent(&file, false, &message, &line, &column)) {
        LogLine(parsed.log) << "XML Error: Parse error at line " << line << ", "
                            << "column " << column << ": " << message;
        return parsed;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("root")) {
        LogLine(parsed.log) << "XML Error: Not a folder xml element"
                            << "\n";
        return parsed;
    }
    const QDomElement folder = root.firstChildElement(QStringLiteral("folder"));
    if (!folder.isNull())
        collectFolder(folder, QStringLiteral("0"), parsed.entries);
    parsed.accepted = true;
    return parsed;
}

// Calls itself once per folder level and passes its own id down as the parent. A folder 7 with
// sub-folder 8 and file 9 gives 7 under `parentId`, then 8 under 7, then 9 under 7.
void FolderTreeReader::collectFolder(const QDomElement &folder, const QString &parentId,
                                     QVector<Entry> &entries)
{
    if (folder.isNull())
        return;
    const QString id = folder.attribute(QStringLiteral("id"));
    // The values are matched to the fields of Entry by position, so reordering its strings would
    // swap them without an error. `size` keeps its default of -1.
    entries.append(Entry{Entry::Folder, id, parentId, folder.attribute(QStringLiteral("name"))});
    for (QDomElement child = folder.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("folders")) {
            for (QDomElement sub = child.firstChildElement(QStringLiteral("folder")); !sub.isNull();
                 sub = sub.nextSiblingElement(QStringLiteral("folder")))
                collectFolder(sub, id, entries);
        } else if (child.tagName() == QLatin1String("files")) {
            for (QDomElement file = child.firstChildElement(QStringLiteral("file")); !file.isNull();
                 file = file.nextSiblingElement(QStringLiteral("file")))
                entries.append(fileEntry(file, id));
        }
    }
}

FolderTreeReader::Entry FolderTreeReader::fileEntry(const QDomElement &file,
                                                    const QString &parentId)
{
    Entry entry{Entry::File, file.attribute(QStringLiteral("id")), parentId,
                file.attribute(QStringLiteral("file_name"))};
    bool ok = false;
    const qint64 size = file.attribute(QStringLiteral("size")).toLongLong(&ok);
    // "0" is a real size and stays 0; a missing attribute, "abc" and "-5" all become -1.
    entry.size = ok && size >= 0 ? size : -1;
    return entry;
}

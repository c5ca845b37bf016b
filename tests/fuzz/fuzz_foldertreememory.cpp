// SPDX-License-Identifier: GPL-3.0-or-later
// What one tree file can make the program build: the reader's entries, then the paths of the
// upload-folder list, recorded as the preferences window records them. Both must stay within a
// bound that grows with the input no faster than the design allows (a path is at most
// FolderPaths::maxPathLength characters, every folder costs at least a short element of input),
// so a small answer can never grow into gigabytes. A run past the bound aborts, as a crash does.
#include "FolderPaths.h"
#include "FolderTreeReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler quiet = [](QtMsgType, const QMessageLogContext &, const QString &) {};

QString &workFolder()
{
    static QTemporaryDir dir;
    static QString path = dir.path();
    return path;
}

// The shortest element that adds a folder of its own: <folder id="x"/>.
constexpr qint64 shortestFolder = 16;

void exceeded(const char *what, qint64 built, qint64 bound)
{
    std::fprintf(stderr, "%s: %lld characters built, bound %lld\n", what,
                 static_cast<long long>(built), static_cast<long long>(bound));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    qInstallMessageHandler(quiet);
    const QString path = workFolder() + QStringLiteral("/tree.xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();
    if (!FolderTreeReader::wrapInRoot(path))
        return 0;
    const FolderTreeReader::Parsed parsed = FolderTreeReader::parseWrapped(path);
    QFile::remove(path);

    // The reader copies each identifier and name out of the text once: never more than the
    // input holds (a character reference stands for at most two UTF-16 characters and takes
    // four bytes or more).
    qint64 read = 0;
    for (const FolderTreeReader::Entry &entry : parsed.entries)
        read += entry.id.size() + entry.name.size();
    if (read > qint64(size))
        exceeded("entries", read, qint64(size));

    QMap<QString, QString> paths;
    for (const FolderTreeReader::Entry &entry : parsed.entries) {
        if (entry.kind == FolderTreeReader::Entry::Folder)
            FolderPaths::record(paths, entry.id, entry.parentId, entry.name);
    }
    qint64 built = 0;
    for (const QString &shown : qAsConst(paths)) {
        if (shown.size() > FolderPaths::maxPathLength)
            exceeded("one path", shown.size(), FolderPaths::maxPathLength);
        built += shown.size();
    }
    const qint64 folders = qint64(size) / shortestFolder + 1;
    const qint64 bound =
        qMin(folders, qint64(FolderPaths::maxFolders)) * qint64(FolderPaths::maxPathLength);
    if (built > bound)
        exceeded("paths", built, bound);
    const QStringList entries = FolderPaths::listEntries(paths.values());
    if (!entries.isEmpty())
        FolderPaths::idOf(paths, entries.last());
    return 0;
}

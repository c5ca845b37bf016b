// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree as it comes from the network. The first byte picks the form: even, the rest is
// one tree file (wrapped and parsed, as the client does); odd, the rest is the tree archive,
// unpacked into a private folder and parsed. Nothing may land outside that folder.
#include "FolderTreeReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QtMessageHandler quiet = [](QtMsgType, const QMessageLogContext &, const QString &) {};

QString &workFolder()
{
    static QTemporaryDir dir;
    static QString path = dir.path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    qInstallMessageHandler(quiet);
    const QString base = workFolder();
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if ((data[0] & 1) == 0) {
        const QString path = base + QStringLiteral("/tree.xml");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(rest) != rest.size())
            std::abort();
        file.close();
        if (FolderTreeReader::wrapInRoot(path))
            FolderTreeReader::parseWrapped(path);
        QFile::remove(path);
        return 0;
    }
    const QString inside = base + QStringLiteral("/in");
    QDir().mkpath(inside);
    FolderTreeReader::unpack(rest.toBase64(), inside, true);
    // The unpacked folder is removed again; anything left, or anything beside the folder, is a
    // file written where it must not be.
    if (!QDir(inside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                              QDir::System))
        std::abort();
    if (QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                             QDir::System) != QStringList{QStringLiteral("in")})
        std::abort();
    return 0;
}

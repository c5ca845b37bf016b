// SPDX-License-Identifier: GPL-3.0-or-later
// The zip reader on any bytes: list the entries, read each, extract the whole into a fresh
// folder. Nothing may be written outside that folder.
#include "ZipReader.h"

#include <QBuffer>
#include <QDir>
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
    qInstallMessageHandler(quiet);
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ZipReader reader(&buffer);
    reader.status();
    reader.comment();
    const QVector<ZipReader::FileInfo> entries = reader.fileInfoList();
    for (int i = 0; i < reader.count(); ++i) {
        const ZipReader::FileInfo info = reader.entryInfoAt(i);
        // A hostile entry may claim any size; only small ones are read into memory here.
        if (info.size <= 1 << 20)
            reader.fileData(info.filePath);
    }

    const QString base = workFolder();
    const QString target = base + QStringLiteral("/out");
    reader.extractAll(target);
    // Only the target folder may have been made; a name beside it came from an entry that got
    // out.
    const QStringList made =
        QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!made.isEmpty() && made != QStringList{QStringLiteral("out")})
        std::abort();
    QDir(target).removeRecursively();
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

// Reading the account's folder tree, apart from the network and safe to run on any thread.
//
// The service sends the tree as a base64 zip archive of XML files. Each file is a fragment: one
// <folder id name> element, without declaration, holding optional <folders> (nested <folder>
// elements, any depth) and <files> (<file id file_name> elements). The archive comes from the
// network, so it is unpacked into a fresh private folder and nothing may land outside it.
class FolderTreeReader
{
public:
    struct Entry
    {
        enum Kind
        {
            Folder,
            File
        };
        Kind kind = Folder;
        QString id;
        QString parentId;
        QString name;
        // A file's size in bytes, when the service says it; -1 otherwise.
        qint64 size = -1;

        bool operator==(const Entry &other) const
        {
            return kind == other.kind && id == other.id && parentId == other.parentId &&
                   name == other.name;
        }
    };

    // One tree file read. `accepted` means the file parsed and its root was right: exactly then
    // the client announces the end of the file (treeFinished), even when it held no folder.
    struct Parsed
    {
        bool accepted = false;
        QVector<Entry> entries; // parents before their children, depth first, document order
        QStringList log;        // diagnostics, items quoted as the debug channel quotes them
    };

    // An archive unpacked into `folder` (a new folder inside the temporary folder given).
    struct Unpacked
    {
        bool ok = false;        // the archive could be read; some of its entries may be refused
        QString folder;         // empty when nothing was unpacked
        QStringList files;      // the XML files under `folder`, in name order
        QVector<Parsed> parsed; // per file when asked to parse, same order as `files`
        QStringList log;
    };

    // Decodes `base64` (line breaks and other non-alphabet bytes are skipped) into a buffer file,
    // unpacks the archive into a new folder "nimbounzip.XXXXXX" of `temporaryFolder` and lists its
    // files. With `parse`, each file is also wrapped and parsed and the folder is removed again;
    // otherwise the caller owns the folder. `cancel`, when set, stops between files.
    // Bounds of an archive that is unpacked at all: far beyond any real account's tree, the same
    // size bound as for one tree file.
    static constexpr int maxTreeArchiveEntries = 100000;
    static constexpr qint64 maxTreeArchiveBytes = 512LL * 1024 * 1024;

    static Unpacked unpack(const QByteArray &base64, const QString &temporaryFolder, bool parse,
                           const std::atomic<bool> *cancel = nullptr);

    // Every regular file below `dir` (symbolic links are not followed), in name order.
    static QStringList treeFiles(const QString &dir);

    // Makes the fragment at `path` a document: an XML declaration and a <root> element around
    // the original bytes. The file is replaced, never left half written.
    static bool wrapInRoot(const QString &path);

    // Parses a file already wrapped by wrapInRoot(). Folders of the top <folder> get parent "0".
    static Parsed parseWrapped(const QString &path);

    // The entries of one <folder> element (itself first, then its sub-folders and files in
    // document order) with `parentId` as the folder's parent; and of one <file> element.
    static void collectFolder(const QDomElement &folder, const QString &parentId,
                              QVector<Entry> &entries);
    static Entry fileEntry(const QDomElement &file, const QString &parentId);
};

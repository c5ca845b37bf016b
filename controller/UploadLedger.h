// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileStamp.h"
#include "SourceSnapshot.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Where each queued upload came from, and what may be deleted once it is on the service.
//
// Entries are keyed by the full path that was queued, which is what the client reports for a
// finished upload, so two queued files with the same name from different folders never stand
// for each other. Deleting is the one place where the program can destroy a user's data: the
// cleanup of an upload only ever names that upload's own file, or the sources that went into
// that archive.
class UploadLedger
{
public:
    enum class Origin
    {
        // Not recorded here: the ledger never deletes it.
        Unknown,
        // A screenshot or screencast the program made; deleted when screenshots are to be.
        Capture,
        // A file the user handed over; deleted when other file types are to be.
        GivenFile,
        // A document picked from the desktop's selection or an office window; never deleted.
        ShellFile,
        // An archive the program packed; always deleted, its sources with it when asked for at
        // packing time.
        Archive,
    };

    struct Cleanup
    {
        Origin origin = Origin::Unknown;
        // The upload's own file, when it is to go.
        QStringList files;
        // What each of `files` was when it was handed to the client, before it was read: it goes
        // only while it still is exactly that. A file without an entry here is the program's
        // own archive in its private folder, which always goes.
        QHash<QString, FileStamp> expected;

        // Whether `file`, one of `files`, may go now: it is still exactly what was recorded.
        bool stillAsRecorded(const QString &file) const;
        // For an archive, the sources that went into it, when they are to go.
        SourceSnapshot sources;
    };

    // The file is recorded as it is now, just written by the program or just before the client
    // reads it: only that very file, unchanged, is ever deleted after the upload.
    void addCapture(const QString &path) { addCapture(path, FileStamp::of(path)); }
    void addCapture(const QString &path, const FileStamp &stamp);
    // A file queued as given while it is also queued from an office window stays a file that is
    // never deleted.
    void addGivenFile(const QString &path) { addGivenFile(path, FileStamp::of(path)); }
    void addGivenFile(const QString &path, const FileStamp &stamp);
    void addShellFile(const QString &path);
    // `sources`: what went into the archive and may be deleted with it; empty when they are to
    // stay.
    void addArchive(const QString &path, const SourceSnapshot &sources);

    Origin originOf(const QString &path) const;
    bool isEmpty() const { return entries.isEmpty(); }

    // Forgets the upload of `path` and says what to delete now that it is on the service.
    Cleanup complete(const QString &path, bool deleteScreenshots, bool deleteOtherFiles);

private:
    struct Entry
    {
        Origin origin = Origin::Unknown;
        SourceSnapshot sources;
        FileStamp stamp;
    };
    QHash<QString, Entry> entries;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UploadJobs.h"

#include <QString>

// The jobs on disk, so that what the user asked for outlives a quit, a crash or `kill -9`.
//
// The whole list is written at once into a temporary file beside the journal and renamed over
// it: a reader finds the previous list or the new one, never a mixture, even after the writer
// was killed at any point.
// The first line carries a checksum of the rest, so a file damaged otherwise (a disk that lost
// the end of it, an editor) is recognised: it is set aside under "<name>.damaged" and the
// program starts with no jobs rather than with wrong ones.
//
// The file is "jobs.json" in the program's folder of the user's state folder
// ($XDG_STATE_HOME, by default ~/.local/state).
class JobJournal
{
public:
    explicit JobJournal(const QString &path = defaultPath());

    static QString defaultPath();
    QString path() const { return file; }

    // Writes the jobs; false (with the reason) when the journal could not be written, in which
    // case the previous one stays as it was.
    bool save(const UploadJobs &jobs, QString *error = nullptr) const;
    // The jobs written last; none when there is no journal. A damaged journal yields none and
    // `problem` says why.
    UploadJobs load(QString *problem = nullptr) const;

    // The file's bytes for `jobs`, and the jobs of such bytes (false when they do not check).
    static QByteArray encode(const UploadJobs &jobs);
    static bool decode(const QByteArray &bytes, UploadJobs *jobs, QString *problem = nullptr);

private:
    QString file;
};

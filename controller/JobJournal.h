// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UploadJobs.h"

#include <QFile>
#include <QString>

#include <memory>

// The jobs on disk, so that what the user asked for outlives a quit, a crash or `kill -9`.
//
// A full copy of the list is written into a temporary file beside the journal and renamed over
// it: a reader finds the previous copy or the new one, never a mixture, even after the writer
// was killed at any point. Between full copies, each change is appended as one line holding the
// changed job (or the id of a removed one) with a checksum of its own: one small write per step
// of an upload instead of a new file. A line cut short by a kill is the last one and does not
// check; it is left out, and the job stays as the line before left it. Every so many lines, and
// first of all in each run of the program, a new full copy replaces them.
// The full copy's first line carries a checksum of its list, so a file damaged otherwise (a disk
// that lost part of it, an editor) is recognised: it is set aside under "<name>.damaged" and
// the program starts with no jobs rather than with wrong ones.
//
// The file is "jobs.json" in the program's folder of the user's state folder
// ($XDG_STATE_HOME, by default ~/.local/state).
class JobJournal
{
public:
    explicit JobJournal(const QString &path = defaultPath());

    static QString defaultPath();
    QString path() const { return file; }

    // Writes what changed in `jobs` since the last write (and takes those changes from it): as
    // lines appended to the journal, or as a new full copy when this journal has written none
    // yet or enough lines have gathered. False (with the reason) when nothing could be written.
    bool write(UploadJobs &jobs, QString *error = nullptr);
    // Writes a full copy of the jobs; false (with the reason) when the journal could not be
    // written, in which case the previous one stays as it was.
    bool save(const UploadJobs &jobs, QString *error = nullptr) const;
    // The jobs written last; none when there is no journal. A damaged journal yields none and
    // `problem` says why.
    UploadJobs load(QString *problem = nullptr) const;

    // The file's bytes for `jobs`, the line that records `changes`, and the jobs of such bytes
    // (false when they do not check).
    static QByteArray encode(const UploadJobs &jobs);
    static QByteArray encodeChanges(const UploadJobs::Changes &changes);
    static bool decode(const QByteArray &bytes, UploadJobs *jobs, QString *problem = nullptr);

    // Lines appended before the next full copy.
    static constexpr int linesPerCopy = 256;

private:
    QString file;
    // Open for appending after this object wrote a full copy.
    std::unique_ptr<QFile> appending;
    int appendedLines = 0;
};

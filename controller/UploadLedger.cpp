// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadLedger.h"

// Keeps one entry per queued path in a hash: the add methods write it, and complete() takes it out
// and turns its origin and the two delete settings into lists of what may go. Nothing is deleted
// here.
void UploadLedger::addCapture(const QString &path, const FileStamp &stamp)
{
    entries.insert(path, {Origin::Capture, {}, stamp});
}

void UploadLedger::addGivenFile(const QString &path, const FileStamp &stamp)
{
    if (originOf(path) == Origin::ShellFile)
        return;
    entries.insert(path, {Origin::GivenFile, {}, stamp});
}

void UploadLedger::addShellFile(const QString &path)
{
    // Replaces any entry the path had, so a file given first and then added here ends up protected
    // too.
    entries.insert(path, {Origin::ShellFile, {}, {}});
}

void UploadLedger::addArchive(const QString &path, const SourceSnapshot &sources)
{
    entries.insert(path, {Origin::Archive, sources, {}});
}

UploadLedger::Origin UploadLedger::originOf(const QString &path) const
{
    // A path without an entry yields a default Entry, hence Unknown, and nothing is inserted.
    return entries.value(path).origin;
}

UploadLedger::Cleanup UploadLedger::complete(const QString &path, bool deleteScreenshots,
                                             bool deleteOtherFiles)
{
    Cleanup cleanup;
    const auto it = entries.constFind(path);
    if (it == entries.constEnd())
        return cleanup;
    // Copied because erasing invalidates the iterator. A second call for the same path then
    // returns an empty Cleanup.
    const Entry entry = it.value();
    entries.erase(it);
    cleanup.origin = entry.origin;
    switch (entry.origin) {
    case Origin::Capture:
        if (deleteScreenshots) {
            cleanup.files << path;
            cleanup.expected.insert(path, entry.stamp);
        }
        break;
    case Origin::GivenFile:
        if (deleteOtherFiles) {
            cleanup.files << path;
            cleanup.expected.insert(path, entry.stamp);
        }
        break;
    case Origin::Archive:
        cleanup.files << path;
        cleanup.sources = entry.sources;
        break;
    case Origin::ShellFile:
    case Origin::Unknown:
        break;
    }
    return cleanup;
}

bool UploadLedger::Cleanup::stillAsRecorded(const QString &file) const
{
    const auto it = expected.constFind(file);
    // Stamps the file afresh on each call, so the answer holds only for that moment.
    return it == expected.constEnd() || FileStamp::of(file) == it.value();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobJournal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QByteArray magic = QByteArrayLiteral("snapvale-jobs 1 ");
const QByteArray lineMagic = QByteArrayLiteral("snapvale-job ");

QByteArray checksum(const QByteArray &body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

} // namespace

JobJournal::JobJournal(const QString &path) : file(path) {}

QString JobJournal::defaultPath()
{
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    // As the base directory rules say: only an absolute path counts.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    QString folder = QCoreApplication::applicationName().toLower();
    if (folder.isEmpty())
        folder = QStringLiteral("snapvale");
    return state + QLatin1Char('/') + folder + QStringLiteral("/jobs.json");
}

QByteArray JobJournal::encode(const UploadJobs &jobs)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("jobs"), jobs.toJson()}})
                                .toJson(QJsonDocument::Compact);
    // Compact JSON holds no line break: the list is the second line.
    return magic + checksum(body) + '\n' + body + '\n';
}

QByteArray JobJournal::encodeChanges(const UploadJobs::Changes &changes)
{
    QByteArray lines;
    const auto line = [&lines](const QJsonObject &object) {
        const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        lines += lineMagic + checksum(body) + ' ' + body + '\n';
    };
    for (int id : changes.removed)
        line(QJsonObject{{QStringLiteral("removed"), id}});
    for (const UploadJobs::Job &job : changes.changed)
        line(QJsonObject{{QStringLiteral("job"), UploadJobs::jobToJson(job)}});
    return lines;
}

namespace {

// Applies one appended line; false when it does not check or read.
bool applyLine(const QByteArray &line, UploadJobs *jobs)
{
    if (!line.startsWith(lineMagic))
        return false;
    const int space = line.indexOf(' ', lineMagic.size());
    if (space < 0)
        return false;
    const QByteArray body = line.mid(space + 1);
    if (line.mid(lineMagic.size(), space - lineMagic.size()) != checksum(body))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    if (object.contains(QStringLiteral("removed"))) {
        const int id = object.value(QStringLiteral("removed")).toInt();
        if (id <= 0)
            return false;
        jobs->remove(id);
        return true;
    }
    UploadJobs::Job job;
    if (!UploadJobs::jobFromJson(object.value(QStringLiteral("job")).toObject(), &job))
        return false;
    jobs->put(job);
    return true;
}

} // namespace

bool JobJournal::decode(const QByteArray &bytes, UploadJobs *jobs, QString *problem)
{
    const auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return false;
    };
    const int newline = bytes.indexOf('\n');
    if (!bytes.startsWith(magic) || newline < 0)
        return fail(QStringLiteral("not a journal of jobs"));
    const QByteArray sum = bytes.mid(magic.size(), newline - magic.size());
    int end = bytes.indexOf('\n', newline + 1);
    if (end < 0)
        end = bytes.size();
    const QByteArray body = bytes.mid(newline + 1, end - newline - 1);
    if (sum != checksum(body))
        return fail(QStringLiteral("the checksum does not match (a torn or damaged file)"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (!document.isObject())
        return fail(error.errorString());
    UploadJobs read =
        UploadJobs::fromJson(document.object().value(QStringLiteral("jobs")).toArray());
    // The changes appended since, in order. Only the last line may be cut short: a kill while
    // it was written. One that does not check before it means damage.
    for (int from = end + 1; from < bytes.size();) {
        int next = bytes.indexOf('\n', from);
        const bool last = next < 0 || next + 1 >= bytes.size();
        if (next < 0)
            next = bytes.size();
        if (!applyLine(bytes.mid(from, next - from), &read) && !last)
            return fail(QStringLiteral("a change in the journal does not check (a damaged file)"));
        from = next + 1;
    }
    read.takeChanges();
    if (jobs)
        *jobs = read;
    return true;
}

bool JobJournal::save(const UploadJobs &jobs, QString *error) const
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot make the folder of ") + file;
        return false;
    }
    // A temporary file beside the journal, written whole, then renamed over it: a process
    // killed at any point leaves the old journal or the new one. The file is not forced to the
    // disk on every change (that would cost each upload several disk flushes); what a power
    // loss may leave half written, the checksum tells.
    const QString temporary = file + QStringLiteral(".new");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = encode(jobs);
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (!written || ::rename(QFile::encodeName(temporary).constData(),
                             QFile::encodeName(file).constData()) != 0) {
        if (error)
            *error = written ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
        QFile::remove(temporary);
        return false;
    }
    return true;
}

UploadJobs JobJournal::load(QString *problem) const
{
    QFile in(file);
    if (!in.exists())
        return UploadJobs();
    if (!in.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = in.errorString();
        return UploadJobs();
    }
    const QByteArray bytes = in.readAll();
    in.close();
    UploadJobs jobs;
    if (decode(bytes, &jobs, problem))
        return jobs;
    // Kept for a look, out of the way of the next write.
    const QString aside = file + QStringLiteral(".damaged");
    QFile::remove(aside);
    QFile::rename(file, aside);
    return UploadJobs();
}

bool JobJournal::write(UploadJobs &jobs, QString *error)
{
    if (appending && appendedLines < linesPerCopy) {
        const UploadJobs::Changes changes = jobs.takeChanges();
        if (changes.isEmpty())
            return true;
        // One write of whole lines, to a file opened for appending: a kill leaves at most the
        // last line short.
        const QByteArray lines = encodeChanges(changes);
        if (appending->write(lines) == lines.size()) {
            appendedLines += changes.changed.size() + changes.removed.size();
            return true;
        }
        // Whatever went wrong (a full disk), a full copy is tried next.
    }
    appending.reset();
    appendedLines = 0;
    jobs.takeChanges();
    if (!save(jobs, error))
        return false;
    auto out = std::make_unique<QFile>(file);
    if (out->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        appending = std::move(out);
    return true;
}

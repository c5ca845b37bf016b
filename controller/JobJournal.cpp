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
    return magic + checksum(body) + '\n' + body;
}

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
    const QByteArray body = bytes.mid(newline + 1);
    if (sum != checksum(body))
        return fail(QStringLiteral("the checksum does not match (a torn or damaged file)"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (!document.isObject())
        return fail(error.errorString());
    if (jobs)
        *jobs = UploadJobs::fromJson(document.object().value(QStringLiteral("jobs")).toArray());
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

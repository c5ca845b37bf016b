// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Reads the program's journal of jobs from outside, as a person with a text editor would: the
// list of the last full copy (its second line), then the changes appended after it, one job (or
// the id of a removed one) per line after the line's label and checksum. A line that does not
// read (cut short by a kill) is passed over; checksums are the program's business.
class JournalReader
{
public:
    static QJsonArray jobs(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QJsonArray();
        const QList<QByteArray> lines = file.readAll().split('\n');
        if (lines.size() < 2)
            return QJsonArray();
        QJsonArray jobs =
            QJsonDocument::fromJson(lines.at(1)).object().value(QStringLiteral("jobs")).toArray();
        for (int i = 2; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const int json = line.indexOf(" {");
            const QJsonObject change = QJsonDocument::fromJson(line.mid(json + 1)).object();
            if (json < 0 || change.isEmpty())
                continue;
            const QJsonObject job = change.value(QStringLiteral("job")).toObject();
            const int id = change.contains(QStringLiteral("removed"))
                               ? change.value(QStringLiteral("removed")).toInt()
                               : job.value(QStringLiteral("id")).toInt();
            int at = 0;
            while (at < jobs.size() &&
                   jobs.at(at).toObject().value(QStringLiteral("id")).toInt() != id)
                ++at;
            if (job.isEmpty()) {
                if (at < jobs.size())
                    jobs.removeAt(at);
            } else if (at < jobs.size()) {
                jobs.replace(at, job);
            } else {
                jobs.append(job);
            }
        }
        return jobs;
    }
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Hands many files, one launch each, to the built program while killing it (SIGKILL) at random
// points and starting it again, then checks every file:
//
//   stored exactly once on the service with its bytes, or shown as failed in the history;
//   never lost without a word, never stored twice, never stored with other bytes.
//
// Prints the counts; the exit status is 0 only when every check held. A launch whose hand-over
// the kill overtook (the program died before it had written the job) is counted apart and handed
// over again, as a user would when the program's icon had gone.
//
//   snapvale_killsoak [--files N] [--seed S] [--kill-seconds MIN MAX]
//
// Runs inside a desktop (scripts/with-display.sh): the program signs in through its window.
#include "DesktopUser.h"
#include "JournalReader.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cstdio>

namespace {

QByteArray fileHead(int index)
{
    return QStringLiteral("soak-file-%1-").arg(index, 6, 10, QLatin1Char('0')).toLatin1();
}

int indexOfHead(const QByteArray &bytes)
{
    if (!bytes.startsWith("soak-file-") || bytes.size() < 17 || bytes.at(16) != '-')
        return -1;
    bool ok = false;
    const int index = bytes.mid(10, 6).toInt(&ok);
    return ok ? index : -1;
}

} // namespace

class KillSoak : public DesktopUser
{
public:
    int run(int files, quint32 seed, int killMinMs, int killMaxMs)
    {
        ReferenceService::Options serviceOptions;
        ReferenceService::Account account = ReferenceService::demoAccount();
        account.quota = 64LL << 30;
        serviceOptions.accounts = {account};
        serviceOptions.record = false;
        if (!startDesktop(QStringLiteral("killsoak"), serviceOptions,
                          "lastUserName=demo@example.com\ndelete_other_files=false\n") ||
            !signInThroughTheWindow(true)) {
            std::fprintf(stderr, "the program did not start or sign in\n");
            return 1;
        }
        QRandomGenerator random(seed);
        const QString folder = userHome() + QStringLiteral("/soak");
        QDir().mkpath(folder);
        QStringList paths;
        QVector<QByteArray> contents;
        for (int i = 0; i < files; ++i) {
            const int size = random.bounded(100) < 90 ? 64 + int(random.bounded(16 * 1024))
                                                      : 64 * 1024 + int(random.bounded(2 << 20));
            QByteArray content = fileHead(i);
            content.resize(size);
            for (int j = fileHead(i).size(); j < size; ++j)
                content[j] = char(random.bounded(256));
            const QString path =
                folder + QStringLiteral("/soak-%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                return 1;
            paths << path;
            contents << content;
        }

        int kills = 0;
        int overtaken = 0;
        QSet<QString> inJournal; // written down by the program at least once
        QSet<QString> failed;    // shown as failed
        QSet<QString> done;
        QSet<QString> handedSinceStart;
        int next = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 nextKill = killMinMs + random.bounded(killMaxMs - killMinMs + 1);
        qint64 lastLook = 0;
        bool unfinished = true;
        const auto look = [&] {
            const QJsonArray jobs = journalJobs();
            unfinished = false;
            for (const QJsonValue &value : jobs) {
                const QJsonObject job = value.toObject();
                const QString path = job.value(QStringLiteral("path")).toString();
                const QString state = job.value(QStringLiteral("state")).toString();
                inJournal << path;
                if (state == QLatin1String("done")) {
                    done << path;
                    failed.remove(path);
                } else if (state == QLatin1String("failed") ||
                           state == QLatin1String("cancelled")) {
                    failed << path;
                } else {
                    unfinished = true;
                }
            }
        };
        while (clock.elapsed() < 3600 * 1000) {
            if (program.state() == QProcess::NotRunning) {
                // Hand-overs the kill overtook: not in the journal, handed again.
                look();
                for (const QString &path : qAsConst(handedSinceStart))
                    if (!inJournal.contains(path)) {
                        ++overtaken;
                        paths.move(paths.indexOf(path), next - 1);
                        --next;
                    }
                handedSinceStart.clear();
                if (!startProgram() ||
                    !QTest::qWaitFor([this] { return trayIcon().isValid(); }, 30000)) {
                    std::fprintf(stderr, "the program did not start again\n");
                    return 1;
                }
            }
            if (clock.elapsed() >= nextKill && next < files + files / 10) {
                program.kill();
                program.waitForFinished(10000);
                ++kills;
                nextKill = clock.elapsed() + killMinMs + random.bounded(killMaxMs - killMinMs + 1);
                continue;
            }
            if (next < files) {
                const QString path = paths.at(next++);
                if (launch({path}) != 0) {
                    --next; // the program was not there to take it
                    continue;
                }
                handedSinceStart << path;
            } else {
                QTest::qWait(500);
            }
            if (clock.elapsed() - lastLook > 1000) {
                lastLook = clock.elapsed();
                look();
                if (next >= files && !unfinished && done.size() + failed.size() >= files)
                    break;
                if (next % 100 == 0 || next >= files)
                    std::printf("%5.0f s: %d handed, %d done, %d failed, %d kills\n",
                                clock.elapsed() / 1000.0, next, int(done.size()),
                                int(failed.size()), kills);
            }
        }
        look();

        // What the service holds, by the number each file starts with.
        QVector<int> stored(files, 0);
        int wrongBytes = 0;
        for (const QFileInfo &info :
             QDir(service->dataPath() + QStringLiteral("/files")).entryInfoList(QDir::Files)) {
            QFile file(info.absoluteFilePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            const int index = indexOfHead(bytes);
            if (index < 0 || index >= files)
                continue;
            ++stored[index];
            if (bytes != contents.at(index))
                ++wrongBytes;
        }
        int once = 0, twice = 0, shownFailed = 0, lost = 0;
        for (int i = 0; i < files; ++i) {
            const QString path =
                folder + QStringLiteral("/soak-%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            if (stored[i] == 1)
                ++once;
            else if (stored[i] > 1)
                ++twice;
            else if (failed.contains(path))
                ++shownFailed;
            else
                ++lost;
        }
        std::printf("files %d, kills %d, hand-overs overtaken by a kill %d\n", files, kills,
                    overtaken);
        std::printf("stored once %d, stored more than once %d, stored with other bytes %d, "
                    "shown as failed %d, lost without a word %d\n",
                    once, twice, wrongBytes, shownFailed, lost);
        stopDesktop();
        return twice == 0 && wrongBytes == 0 && lost == 0 ? 0 : 1;
    }

private:
    QJsonArray journalJobs() const
    {
        return JournalReader::jobs(home.path() + QStringLiteral("/state/snapvale/jobs.json"));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int files = 1000;
    quint32 seed = 20261215;
    int killMin = 2000, killMax = 8000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--files") && i + 1 < args.size())
            files = args[++i].toInt();
        else if (args[i] == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toUInt();
        else if (args[i] == QLatin1String("--kill-seconds") && i + 2 < args.size()) {
            killMin = int(args[++i].toDouble() * 1000);
            killMax = int(args[++i].toDouble() * 1000);
        } else {
            std::fprintf(stderr, "usage: %s [--files N] [--seed S] [--kill-seconds MIN MAX]\n",
                         argv[0]);
            return 2;
        }
    }
    if (files <= 0 || killMin <= 0 || killMax < killMin)
        return 2;
    // Retries within the soak's patience.
    qputenv("SNAPVALE_RETRY_DELAYS_MS", "1000,2000,5000");
    KillSoak soak;
    return soak.run(files, seed, killMin, killMax);
}

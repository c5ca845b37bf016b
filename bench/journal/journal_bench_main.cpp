// SPDX-License-Identifier: GPL-3.0-or-later
// Small uploads in a row through the program's cloud client into the reference service, with and
// without the journal of jobs: with it, every step of every upload (queued, uploading, on the
// service, linked) changes the job, and the journal is written as the controller does: at once
// for a new job, once per turn of the event loop for its later steps. Rounds alternate; prints each
// round, the medians and their ratio.
//
//   snapvale_journal_bench [FILES] [ROUNDS]
#include "JobJournal.h"
#include "NimNet.h"
#include "ReferenceService.h"
#include "UploadJobs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The list comes by value, so sorting it leaves the caller's order alone. An even count gives the
// upper of the two middle values: of four, the one at index 2. An empty list gives 0.
double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Made before TMPDIR is changed below, so the folder itself lies in the usual temporary place.
    // As the first local it is destroyed last, after the client and the service that work inside
    // it.
    QTemporaryDir home;
    // The folders must be in the environment before the application object and the first QSettings
    // exist; otherwise the run would use the settings and the journal of whoever starts it.
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
        const QString path = home.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // atoi gives 0 for text that is no number, and max turns that into 1, so there is at least one
    // file and each median has at least one value.
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString folder = home.path() + QStringLiteral("/files");
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString path =
            folder + QStringLiteral("/note-%1.txt").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // Sizes run from 200 to 499 bytes, with one letter repeated: file 301 holds 201 times 'p',
        // as 301 % 26 is 15.
        file.write(QByteArray(200 + i % 300, char('a' + i % 26)));
        paths << path;
    }

    ReferenceService::Options serviceOptions;
    serviceOptions.accounts = {ReferenceService::Account{QStringLiteral("bench@example.com"),
                                                         QStringLiteral("bench"), qint64(1) << 40,
                                                         qint64(1) << 32}};
    serviceOptions.record = false;
    serviceOptions.faultInjection = false;
    ReferenceService service(serviceOptions);
    if (!service.isRunning()) {
        std::fprintf(stderr, "the service did not start: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    {
        // The block ends the life of the QSettings object, which writes out pending changes,
        // before the client is made.
        QSettings settings;
        settings.setValue(QStringLiteral("service/mainHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/uploadHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/caCertificates"),
                          QStringList{ReferenceService::caCertificatePath()});
        settings.setValue(QStringLiteral("options/uploadFolder"), QString());
        settings.setValue(QStringLiteral("options/uploadFolderId"), QStringLiteral("0"));
    }
    NimNet client;
    client.setApiKey(service.apiKey());
    client.setUseHttps(true);
    {
        // The loop ends on the client's signal or after 20 seconds, whichever comes first;
        // isAuthenticated() then tells the two apart.
        QEventLoop signedIn;
        QObject::connect(&client, &NimNet::authCompleted, &signedIn, &QEventLoop::quit);
        QTimer::singleShot(20000, &signedIn, &QEventLoop::quit);
        client.directLogin(QStringLiteral("bench@example.com"), QStringLiteral("bench"));
        signedIn.exec();
        if (!client.isAuthenticated()) {
            std::fprintf(stderr, "cannot sign in\n");
            return 1;
        }
    }

    // One round: every file in turn, the next one queued once the previous has its link.
    const auto round = [&](bool withJournal) -> double {
        UploadJobs jobs;
        // Without this a round with the journal would start beside the file that an earlier one
        // left, and the rounds would not be alike.
        QFile::remove(JobJournal::defaultPath());
        JobJournal journal;
        QTimer write;
        write.setSingleShot(true);
        // A zero interval fires when control is back in the event loop, so several changes within
        // one turn share a single write.
        write.setInterval(0);
        QObject::connect(&write, &QTimer::timeout, [&] { journal.write(jobs); });
        // A timer that is already running is left alone, as its write will pass on this change
        // too. In a round without the journal this does nothing.
        const auto changed = [&] {
            if (withJournal && !write.isActive())
                write.start();
        };
        int next = 0;
        // One number is enough for all handlers, because the next file is queued only after the
        // current one has its link or has failed.
        int current = 0;
        QEventLoop loop;
        const auto queueNext = [&] {
            if (next == files) {
                loop.quit();
                return;
            }
            const QString path = paths.at(next++);
            if (withJournal) {
                const QDateTime now = QDateTime::currentDateTime();
                current = jobs.add(UploadJobs::Kind::Given, UploadJobs::State::Given, path, now);
                jobs.queue(current, now, QFileInfo(path).size());
                // As the program does: a new job is written at once, later steps per turn.
                write.stop();
                // The whole job list is handed over here, so changes the stopped timer was waiting
                // to write go along with the new job.
                journal.write(jobs);
            }
            client.addFileToUploadQueue(path);
        };
        // The client outlives the round while the handlers hold references to the round's locals,
        // so each connection is kept here to be cut at the end.
        QList<QMetaObject::Connection> connections;
        connections << QObject::connect(&client, &NimNet::uploadQueueChanged, [&] {
            // As the program does: this step is not written down.
            if (withJournal && !client.currentUploadFile().isEmpty())
                jobs.startUpload(current, QDateTime::currentDateTime());
        });
        connections << QObject::connect(
            &client, &NimNet::uploadSucceeded, [&](const QString &, const QString &name) {
                if (withJournal) {
                    jobs.uploaded(current, name, QDateTime::currentDateTime());
                    changed();
                }
            });
        connections << QObject::connect(
            &client, &NimNet::shareSucceded, [&](const QString &, const QString &link) {
                if (withJournal) {
                    jobs.shared(current, link, QDateTime::currentDateTime());
                    jobs.prune();
                    changed();
                }
                // Queued from the event loop, not from inside the client's own signal, so the
                // client finishes its current work first.
                QTimer::singleShot(0, queueNext);
            });
        connections << QObject::connect(&client, &NimNet::uploadFailed,
                                        [&](const QString &path, NimNet::RESPONSE_STATUS status) {
                                            std::fprintf(stderr, "failed: %s (%d)\n",
                                                         qPrintable(path), int(status));
                                            // A failed file moves the round on as well; otherwise
                                            // the loop would wait for a link that does not come.
                                            QTimer::singleShot(0, queueNext);
                                        });
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, queueNext);
        loop.exec();
        // Read before the clean-up, so neither disconnecting nor the last write below counts in
        // the time.
        const double seconds = clock.nsecsElapsed() / 1e9;
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
        // The loop may have ended before the zero timer fired; the last steps are then written
        // here.
        if (withJournal && write.isActive())
            journal.write(jobs);
        return seconds;
    };

    QVector<double> plain;
    QVector<double> journaled;
    for (int r = 0; r < rounds; ++r) {
        // The one that goes first changes every round.
        for (int turn = 0; turn < 2; ++turn) {
            // Round 1 runs without the journal first (0 + 0 is even), round 2 with it first (1 + 0
            // is odd), so neither kind keeps the advantage of a warmed-up process.
            const bool withJournal = (r + turn) % 2 == 1;
            const double seconds = round(withJournal);
            (withJournal ? journaled : plain) << seconds;
            std::printf("round %d %-15s %d uploads in %.2f s\n", r + 1,
                        withJournal ? "with journal" : "without journal", files, seconds);
            std::fflush(stdout);
        }
    }
    const double a = median(plain);
    const double b = median(journaled);
    // Medians of 10.00 s and 10.40 s give a ratio of 1.040, within the target. The target is only
    // printed and does not change the exit status.
    std::printf("median without journal: %.2f s, with journal: %.2f s, ratio %.3f (target <= "
                "1.05)\n",
                a, b, a > 0 ? b / a : 0);
    return 0;
}

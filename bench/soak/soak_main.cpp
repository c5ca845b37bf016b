// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads many files of mixed sizes in a row through the program's cloud client into the
// reference service, with faults injected at random: connections cut during the body or before
// the answer, delays, refusal words, HTTP errors, failed share requests, and one restart of the
// service in the middle of the run. Then checks every file:
//
//   stored exactly once with the right bytes, or reported to the user as failed;
//   never lost without a word, never stored twice, never stored with other bytes;
//
// and that the client's resident memory stayed flat. Prints the counts; the exit status is 0 only
// when every check held.
//
//   snapvale_soak [--files N] [--seed S] [--fault-percent P] [--largest-mib M]
//
// Per-user folders (settings, data, temporary files) go to a fresh temporary folder.
#include "NimNet.h"
#include "ReferenceService.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Gives the resident memory of this process from the VmRSS line, or -1 when the file or the line
// is not there. The kernel states kilobytes: "VmRSS: 12345 kB" becomes 12345 * 1024 = 12641280
// bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read until it ends instead of by its
    // size.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Every file starts with its own number, so a stored copy names the file it came from.
QByteArray fileHead(int index)
{
    // Index 42 gives "soak-file-000042-": 10 letters and dashes, 6 digits and a closing dash, 17
    // bytes in all. indexOfHead() relies on these positions, so both must change together.
    return QStringLiteral("soak-file-%1-").arg(index, 6, 10, QLatin1Char('0')).toLatin1();
}

// The reverse of fileHead(): digits at positions 10 to 15, a dash at 16. Bytes that do not fit
// this pattern give -1, which the final check counts as a file of unknown source.
int indexOfHead(const QByteArray &bytes)
{
    if (!bytes.startsWith("soak-file-") || bytes.size() < 17 || bytes.at(16) != '-')
        return -1;
    bool ok = false;
    const int index = bytes.mid(10, 6).toInt(&ok);
    return ok ? index : -1;
}

// Mostly small files, as screenshots and notes are, and a few large ones.
qint64 pickSize(QRandomGenerator &random, qint64 largest)
{
    // Of the numbers 0 to 99, 40 pick a size below 1 KiB, 30 one below 64 KiB, 20 one below 1 MiB,
    // 9 one below 4 MiB, and only 99 goes up to the largest. The lowest size, 17, is the length of
    // the head, so even the smallest file carries its whole number.
    const int kind = int(random.bounded(100));
    qint64 low = 17, high = 1024;
    if (kind >= 40 && kind < 70) {
        low = 1024;
        high = 64 * 1024;
    } else if (kind >= 70 && kind < 90) {
        low = 64 * 1024;
        high = 1024 * 1024;
    } else if (kind >= 90 && kind < 99) {
        low = 1024 * 1024;
        high = 4 * 1024 * 1024;
    } else if (kind >= 99) {
        low = 4 * 1024 * 1024;
        high = largest;
    }
    // The upper end is exclusive. A largest size of 2 MiB narrows the class from 1 to 4 MiB down
    // to 1 to 2 MiB; low + 1 keeps the range at one value or more, so the modulo below does not
    // divide by zero.
    high = qMax(low + 1, qMin(high, largest));
    return low + qint64(random.generate64() % quint64(high - low));
}

// Defaults for a run without arguments. The seed decides the sizes and bytes of the files and also
// feeds the draws for faults.
struct Options
{
    int files = 1000;
    quint32 seed = 20261215;
    int faultPercent = 30;
    qint64 largest = 16 * 1024 * 1024;
};

// Reads the arguments as pairs of name and value. An option without a value, an unknown name, or a
// value that is negative or not a whole number makes the whole command line fail.
bool parse(const QStringList &args, Options &options)
{
    for (int i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return false;
        bool ok = false;
        const qint64 value = args[i + 1].toLongLong(&ok);
        if (!ok || value < 0)
            return false;
        if (args[i] == QLatin1String("--files"))
            options.files = int(value);
        else if (args[i] == QLatin1String("--seed"))
            options.seed = quint32(value);
        else if (args[i] == QLatin1String("--fault-percent"))
            options.faultPercent = int(value);
        else if (args[i] == QLatin1String("--largest-mib"))
            options.largest = value * 1024 * 1024;
        else
            return false;
    }
    // The limit must lie above 1 MiB, so "--largest-mib 1" is refused and 2 is the smallest
    // accepted value.
    return options.files > 0 && options.largest > 1024 * 1024;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before QApplication and any QSettings, so that the client's settings and temporary files
    // land in the fresh folder instead of the user's own.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString path = home.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    Options options;
    if (!parse(app.arguments(), options)) {
        std::fprintf(stderr,
                     "usage: %s [--files N] [--seed S] [--fault-percent P] "
                     "[--largest-mib M]\n",
                     argv[0]);
        return 2;
    }
    // Debug messages and those that begin with "QZip" are dropped; the rest goes to stderr, apart
    // from the counts on stdout.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && !text.startsWith(QLatin1String("QZip")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // One generator serves file sizes, contents and faults in turn. An added or moved draw changes
    // everything after it for the same seed.
    QRandomGenerator random(options.seed);

    // The files, each of its own bytes.
    const QString folder = home.path() + QStringLiteral("/files");
    QDir().mkpath(folder);
    QStringList paths;
    QVector<QByteArray> digests;
    qint64 totalBytes = 0;
    {
        // One block of 1 MiB is reused for all files, so a large file is not held in memory whole.
        // It may start uninitialized because it is filled before each write.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < options.files; ++i) {
            const QString path =
                folder + QStringLiteral("/file-%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            const qint64 size = pickSize(random, options.largest);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            const QByteArray head = fileHead(i);
            file.write(head);
            hash.addData(head);
            // A file of 2.5 MiB takes three turns: 1 MiB, 1 MiB, and half a MiB less the 17 bytes
            // of the head. A file of 17 bytes skips the loop.
            for (qint64 left = size - head.size(); left > 0;) {
                const int count = int(qMin<qint64>(left, block.size()));
                random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
                file.write(block.constData(), count);
                hash.addData(block.constData(), count);
                left -= count;
            }
            paths << path;
            // Only the digest is kept for the later comparison; keeping the contents would weigh
            // on the memory this run measures.
            digests << hash.result();
            totalBytes += size;
        }
    }

    ReferenceService::Options serviceOptions;
    serviceOptions.accounts = {ReferenceService::Account{QStringLiteral("soak@example.com"),
                                                         QStringLiteral("soak"), qint64(1) << 40,
                                                         qint64(1) << 32}};
    serviceOptions.record = false;
    ReferenceService service(serviceOptions);
    if (!service.isRunning()) {
        std::fprintf(stderr, "the service did not start: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    {
        // Written before the client is made; the end of the block destroys the object and so
        // writes out its pending changes.
        QSettings settings;
        settings.setValue(QStringLiteral("service/mainHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/uploadHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/domain"), QStringLiteral("nimbo.test"));
        settings.setValue(QStringLiteral("service/caCertificates"),
                          QStringList{ReferenceService::caCertificatePath()});
        settings.setValue(QStringLiteral("options/uploadFolder"), QString());
        settings.setValue(QStringLiteral("options/uploadFolderId"), QStringLiteral("0"));
    }

    NimNet client;
    client.setApiKey(service.apiKey());
    client.setUseHttps(true);
    // Shared by the first sign-in and by the notLoggedIn handler below.
    auto signIn = [&] {
        client.directLogin(QStringLiteral("soak@example.com"), QStringLiteral("soak"));
    };
    QEventLoop signedIn;
    // This connection stays for the whole run. On later sign-ins it calls quit() on a loop that is
    // no longer running, which has no effect.
    QObject::connect(&client, &NimNet::authCompleted, &signedIn, &QEventLoop::quit);
    QTimer::singleShot(20000, &signedIn, &QEventLoop::quit);
    signIn();
    signedIn.exec();
    if (!client.isAuthenticated()) {
        std::fprintf(stderr, "cannot sign in\n");
        return 1;
    }

    // What the client told the user, by file.
    QMap<QString, int> reportedFailed;
    QMap<QString, int> faultsByKind;
    int completed = 0;
    int shared = 0;
    int shareFailures = 0;
    int networkErrors = 0;
    int started = 0;
    int restarts = 0;
    // True from the moment the restart is scheduled until its timer fires. Together with the
    // restarts counter it keeps a second restart from being scheduled.
    bool restartPending = false;
    QVector<QPair<int, qint64>> memory;
    // Counted by path, so two failure reports for one file still make one entry in the map, and
    // its size is the number of files reported.
    QObject::connect(&client, &NimNet::uploadFailed,
                     [&](const QString &path, NimNet::RESPONSE_STATUS) { ++reportedFailed[path]; });
    QObject::connect(&client, &NimNet::uploadComplete, [&](const QString &) { ++completed; });
    QObject::connect(&client, &NimNet::shareSucceded,
                     [&](const QString &, const QString &) { ++shared; });
    QObject::connect(&client, &NimNet::shareFailed,
                     [&](NimNet::RESPONSE_STATUS) { ++shareFailures; });
    QObject::connect(&client, &NimNet::networkError,
                     [&](QNetworkReply::NetworkError, const QString &) { ++networkErrors; });
    QObject::connect(&client, &NimNet::notLoggedIn, [&] {
        std::fprintf(stderr, "signed out during the run: signing in again\n");
        signIn();
    });
    // Connected after the first sign-in, so it acts on later ones: once signed in again, the
    // client is told to go on with its queue.
    QObject::connect(&client, &NimNet::authCompleted, &client, &NimNet::startUpload);

    const QStringList refusals{
        QStringLiteral("not_enough_free_space"),  QStringLiteral("filesize_limit_exceeded"),
        QStringLiteral("upload_wrong_folder_id"), QStringLiteral("upload_invalid_file_name"),
        QStringLiteral("access_denied"),          QStringLiteral("upload_some_files_failed")};
    auto arm = [&](const QString &kind, bool ok) {
        if (!ok)
            std::fprintf(stderr, "the service refused the fault %s\n", qPrintable(kind));
        ++faultsByKind[kind];
    };
    // Each upload is given its fault (or none) as it starts, before its request goes out.
    QObject::connect(&client, &NimNet::startUploadSignal, [&] {
        // Counts starts, not files: an upload that the client starts again raises it once more.
        ++started;
        if (started % 100 == 0)
            memory.append(qMakePair(started, residentBytes()));
        if (started == options.files / 2 && restarts == 0 && !restartPending) {
            // Some way into this upload: the connection goes with the old process.
            restartPending = true;
            // The delay is 0 to 199 ms after the start of the middle upload, the 500th of 1000.
            QTimer::singleShot(int(random.bounded(200)), [&] {
                restartPending = false;
                ++restarts;
                if (!service.restart())
                    std::fprintf(stderr, "the restart failed: %s\n",
                                 qPrintable(service.errorString()));
            });
        }
        // The draw is 0 to 99, so 30 percent means 0 to 29 get a fault, 0 turns faults off, and
        // 100 gives one to each upload.
        if (int(random.bounded(100)) >= options.faultPercent)
            return;
        const QString upload = QStringLiteral("upload");
        // Eight equal cases, two of them for refusal words: at 30 percent, about 7.5 percent of
        // uploads are refused and 3.75 percent get each other kind.
        switch (random.bounded(8)) {
        case 0:
            arm(QStringLiteral("cut during the body"), service.injectCloseMidUpload(-1));
            break;
        case 1:
            // Here the service has the file but the client hears nothing, so simply sending it
            // again would leave two copies. This is the case the count of files stored twice looks
            // for.
            arm(QStringLiteral("cut before the answer, file kept"),
                service.injectFault(upload, ReferenceService::Fault::CloseAfterUpload));
            break;
        case 2:
            // The opposite case: no copy remains, so the client has to send the file again or
            // report it as failed, or it counts as lost.
            arm(QStringLiteral("cut instead of the answer, file dropped"),
                service.injectFault(upload, ReferenceService::Fault::Close));
            break;
        case 3:
            // The answer is held back for 200 to 1499 ms.
            arm(QStringLiteral("delay"),
                service.injectDelay(upload, 200 + int(random.bounded(1300))));
            break;
        case 4:
        case 5:
            arm(QStringLiteral("refusal word"),
                service.injectFault(upload, ReferenceService::Fault::Status,
                                    refusals.at(int(random.bounded(refusals.size())))));
            break;
        case 6:
            arm(QStringLiteral("HTTP 503"), service.injectHttpError(upload, 503));
            break;
        case 7:
            // This fault is set on the request for the link and not on the upload, so the file
            // itself can still be stored.
            arm(QStringLiteral("share request cut"),
                service.injectFault(QStringLiteral("public_share"),
                                    ReferenceService::Fault::Close));
            break;
        }
    });

    QElapsedTimer clock;
    clock.start();
    // A first sample before any upload, which also means the list is not empty when its first and
    // last entries are read below.
    memory.append(qMakePair(0, residentBytes()));
    QEventLoop done;
    // The signal alone does not end the run: the loop quits only when no file is waiting and no
    // upload is under way.
    QObject::connect(&client, &NimNet::queueEmpty, &done, [&] {
        if (client.queueSize() == 0 && !client.isUploading())
            done.quit();
    });
    for (const QString &path : qAsConst(paths))
        client.addFileToUploadQueue(path);
    done.exec();
    const double seconds = clock.elapsed() / 1000.0;
    // Taken before the stored files are read back, so that the checking does not count as the
    // client's memory.
    memory.append(qMakePair(started, residentBytes()));

    // What the service holds: every stored file is read back and traced to its source by its
    // first bytes.
    QVector<int> rightCopies(options.files, 0);
    QVector<int> wrongCopies(options.files, 0);
    int strangers = 0;
    const QDir stored(service.dataPath() + QStringLiteral("/files"));
    const QStringList storedNames = stored.entryList(QDir::Files);
    for (const QString &name : storedNames) {
        QFile file(stored.filePath(name));
        // A stored file that cannot be read cannot be traced either, so it counts as a stranger
        // and fails the run.
        if (!file.open(QIODevice::ReadOnly)) {
            ++strangers;
            continue;
        }
        // peek() leaves the read position at the start, so the digest below covers the head as
        // well, as it did when the file was made.
        const int index = indexOfHead(file.peek(32));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        if (index < 0 || index >= options.files)
            ++strangers;
        else if (hash.result() == digests.at(index))
            ++rightCopies[index];
        else
            ++wrongCopies[index];
    }

    int once = 0, onceAndReported = 0, reportedNotStored = 0, lost = 0, twice = 0, wrongBytes = 0;
    QStringList lostNames;
    for (int i = 0; i < options.files; ++i) {
        // value() does not insert missing paths, so the number of reported files printed below
        // stays right.
        const bool reported = reportedFailed.value(paths.at(i)) > 0;
        // Counted apart from the outcomes below: a file with one wrong copy, no right one and no
        // report is both wrong and lost.
        if (wrongCopies.at(i) > 0)
            ++wrongBytes;
        // Each file gets exactly one of four outcomes: stored twice or more, stored once, reported
        // only, or lost. A file stored once and also reported stays under stored once.
        if (rightCopies.at(i) > 1) {
            ++twice;
        } else if (rightCopies.at(i) == 1) {
            ++once;
            if (reported)
                ++onceAndReported;
        } else if (reported) {
            ++reportedNotStored;
        } else {
            ++lost;
            lostNames << QFileInfo(paths.at(i)).fileName();
        }
    }

    std::printf("soak: %d files, %.1f MiB, seed %u, %d%% of uploads with a fault, %.0f s\n",
                options.files, totalBytes / 1048576.0, options.seed, options.faultPercent, seconds);
    std::printf("faults injected:\n");
    for (auto it = faultsByKind.constBegin(); it != faultsByKind.constEnd(); ++it)
        std::printf("  %-42s %5d\n", qPrintable(it.key()), it.value());
    std::printf("  %-42s %5d\n", "service restarts", restarts);
    std::printf("client reported: %d uploads complete, %d links, %d share failures, %d upload "
                "failures, %d network errors\n",
                completed, shared, shareFailures, int(reportedFailed.size()), networkErrors);
    std::printf("outcome per file:\n");
    std::printf("  stored once, right bytes                   %5d\n", once);
    // Kept by the service, but the client heard no answer (or the wrong one) and said so.
    std::printf("    of which also reported as failed         %5d\n", onceAndReported);
    std::printf("  not stored, reported as failed             %5d\n", reportedNotStored);
    std::printf("  LOST without a word                        %5d\n", lost);
    std::printf("  STORED TWICE or more                       %5d\n", twice);
    std::printf("  STORED WITH OTHER BYTES                    %5d\n", wrongBytes);
    std::printf("  stored files traced to no source           %5d\n", strangers);
    // At most 20 names are printed, to keep the report short when much was lost.
    if (!lostNames.isEmpty())
        std::printf("  lost: %s\n", qPrintable(lostNames.mid(0, 20).join(QLatin1Char(' '))));

    std::printf("client resident memory (MiB) by uploads started:");
    for (const auto &sample : qAsConst(memory))
        std::printf(" %d:%.1f", sample.first, sample.second / 1048576.0);
    std::printf("\n");
    // Flat: after the first tenth of the run (caches, pools and the TLS session warm up), the
    // resident memory grows by less than 16 MiB to the end.
    qint64 warm = -1;
    // Samples are in order of uploads started, so the first match is the earliest one past the
    // warm-up: with 1000 files, the sample at 100.
    for (const auto &sample : qAsConst(memory)) {
        if (sample.first >= options.files / 10) {
            warm = sample.second;
            break;
        }
    }
    const qint64 growth = memory.last().second - (warm < 0 ? memory.first().second : warm);
    const bool flat = growth < 16 * 1024 * 1024;
    std::printf("memory growth after warm-up: %.1f MiB (limit 16) %s\n", growth / 1048576.0,
                flat ? "flat" : "GROWING");

    // A file stored once but reported as failed is accepted, since the user was told something.
    // The run also fails unless the service was restarted exactly once.
    const bool ok = lost == 0 && twice == 0 && wrongBytes == 0 && strangers == 0 && flat &&
                    restarts == 1 && once + reportedNotStored == options.files;
    std::printf("soak %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}

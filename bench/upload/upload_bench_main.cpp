// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads one file with the program's cloud client and prints how long the upload took and how
// much the resident memory grew while it ran:
//
//   snapvale_upload_bench <host:port> <api key> <CA file> <login> <password> <file> [http|https]
//   -> "seconds 12.345", "cpu-seconds 3.456" (the process's user and system time during the
//      upload) and "rss-growth-bytes 1234567" on standard output
//
// Settings go to the folders of XDG_CONFIG_HOME / XDG_DATA_HOME, which the caller isolates.
#include "NimNet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// A size in /proc/self/status ("VmRSS", "VmHWM"), in bytes; -1 when unknown.
qint64 statusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the kernel's count of the most the process holds in memory afresh from what it holds
// now, so that the peak read at the end is the upload's, with no sampling while it runs.
bool restartPeakCount()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    const QStringList args = app.arguments();
    if (args.size() != 7 && args.size() != 8) {
        std::fprintf(stderr,
                     "usage: %s host:port api-key ca-file login password file [http|https]\n",
                     argv[0]);
        return 2;
    }
    const bool https = args.value(7) == QLatin1String("https");
    {
        QSettings settings;
        settings.setValue(QStringLiteral("service/mainHost"), args[1]);
        settings.setValue(QStringLiteral("service/uploadHost"), args[1]);
        settings.setValue(QStringLiteral("service/caCertificates"), QStringList{args[3]});
        settings.setValue(QStringLiteral("options/uploadFolder"), QString());
        settings.setValue(QStringLiteral("options/uploadFolderId"), QStringLiteral("0"));
    }
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    NimNet client;
    client.setApiKey(args[2]);
    client.setUseHttps(https);
    QElapsedTimer clock;
    qint64 before = 0;
    double cpuBefore = 0;
    int status = 1;
    QObject::connect(&client, &NimNet::authCompleted, &app, [&] {
        before = statusBytes("VmRSS");
        if (!restartPeakCount())
            std::fprintf(stderr, "the peak memory count could not be restarted\n");
        cpuBefore = cpuSeconds();
        clock.start();
        client.addFileToUploadQueue(args[6]);
    });
    QObject::connect(&client, &NimNet::authError, &app, [&](NimNet::RESPONSE_STATUS error) {
        std::fprintf(stderr, "sign-in failed: %d\n", int(error));
        app.exit(1);
    });
    QObject::connect(&client, &NimNet::uploadComplete, &app, [&](const QString &) {
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        std::printf("seconds %.3f\ncpu-seconds %.3f\nrss-growth-bytes %lld\n", seconds,
                    cpuSeconds() - cpuBefore,
                    static_cast<long long>(qMax<qint64>(0, statusBytes("VmHWM") - before)));
        status = 0;
        app.quit();
    });
    QObject::connect(&client, &NimNet::uploadFailed, &app,
                     [&](const QString &, NimNet::RESPONSE_STATUS error) {
                         std::fprintf(stderr, "upload failed: %d\n", int(error));
                         app.exit(1);
                     });
    // Refused before it starts, the upload would otherwise never end.
    QObject::connect(&client, &NimNet::fileSizeLimit, &app, [&](const QString &) {
        std::fprintf(stderr, "upload refused: the file is larger than the account allows\n");
        app.exit(1);
    });
    QTimer::singleShot(0, &app, [&] { client.directLogin(args[4], args[5]); });
    app.exec();
    // The program never ends after an upload, so how this harness ends is no part of what it
    // measures: it leaves without tearing Qt down, which on the offscreen platform alone builds a
    // font database first (about 14 ms).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Screencasts of the built program in a Wayland session (scripts/with-wayland.sh), driven from
// outside with `snapvale --record`.
//
// A headless sway cannot start a real screencast (its portal backend wants DMA-BUF, which a
// compositor without a GPU never offers), so the ScreenCast portal is a strict stand-in
// (screencast_portal.py) under a bus name of its own, named to the program in
// SNAPVALE_SCREENCAST_PORTAL. It checks every call against the portal's published interface and
// serves a real PipeWire node that GStreamer's test source feeds; everything after the portal
// is real: PipeWire and its session manager, the stream, the encoder, the upload to the
// reference service. The region overlay still reads the screen through the real Screenshot
// portal.
//
// The slots run in order and build on each other.
#include "MediaProbe.h"
#include "NimNet.h"
#include "NotificationRecorder.h"
#include "ReferenceService.h"
#include "TestFiles.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

const QString portalName = QStringLiteral("org.snapvale.test.ScreenCastPortal");
// The region every overlay is dragged over. The overlay rounds each side up to the next multiple
// of 8 above it, and the recorder does so once more (as on X11).
const QRect dragged(200, 150, 300, 200);
const QSize recorded(312, 216);
constexpr int frameRate = 25;
// How long each recording runs.
constexpr int recordingMs = 4000;

int runQuietly(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment, int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    // The event loop keeps running while the program hands the verb over.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Share of consecutive decoded frames (grey, 96 x 54) that differ visibly from the one before.
double changingShare(const QString &fileName, int *frames = nullptr)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", fileName, "-vf",
                                            "scale=96:54,format=gray", "-f", "rawvideo", "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray pixels = ffmpeg.readAllStandardOutput();
    const int size = 96 * 54;
    const int count = pixels.size() / size;
    if (frames)
        *frames = count;
    if (count < 2)
        return 0;
    int changed = 0;
    for (int i = 1; i < count; ++i) {
        qint64 difference = 0;
        for (int p = 0; p < size; ++p)
            difference +=
                qAbs(int(uchar(pixels[i * size + p])) - int(uchar(pixels[(i - 1) * size + p])));
        // More than the encoder's own noise on a repeated picture.
        if (double(difference) / size > 1.0)
            ++changed;
    }
    return double(changed) / (count - 1);
}

} // namespace

class TestWaylandScreencast : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    QTemporaryDir home;
    QString standInDir;
    QProcess program;
    QProcess standIn;
    QProcess producer;
    QString artifacts;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString base = home.path();
        env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        env.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("SNAPVALE_SCREENCAST_PORTAL"), portalName);
        env.insert(QStringLiteral("SNAPVALE_TEST_REGION"), QStringLiteral("%1,%2,%3,%4")
                                                               .arg(dragged.x())
                                                               .arg(dragged.y())
                                                               .arg(dragged.width())
                                                               .arg(dragged.height()));
        return env;
    }

    // What the program's log says about its last recording.
    QString recordingLog() const
    {
        QFile log(TestFiles::logPath(home.path() + QStringLiteral("/tmp")));
        if (!log.open(QIODevice::ReadOnly))
            return QStringLiteral("(no log)");
        QStringList lines;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.contains("frame cost") || line.contains("screencast stream delivered"))
                lines << QString::fromUtf8(line);
        return lines.mid(qMax(0, lines.size() - 2)).join(QLatin1Char('\n'));
    }

    int launch(const QStringList &arguments)
    {
        return runQuietly(QStringLiteral(SNAPVALE_PATH), arguments, environment());
    }

    // A PipeWire node named `name` from GStreamer's test source: colour bars at `rate` frames
    // per second, the output's size, moving `speed` pixels to the left at each frame.
    bool startProducer(const QString &name, int speed, const QString &rate)
    {
        stopProducer();
        producer.setProcessChannelMode(QProcess::ForwardedChannels);
        producer.start(QStringLiteral("gst-launch-1.0"),
                       {"-q", "videotestsrc", "is-live=true", "pattern=smpte",
                        "horizontal-speed=" + QString::number(speed), "!",
                        "video/x-raw,format=BGRx,width=1920,height=1080,framerate=" + rate, "!",
                        "pipewiresink", "mode=provide", "sync=false",
                        "stream-properties=props,node.name=" + name + ",media.class=Video/Source"});
        if (!producer.waitForStarted(5000))
            return false;
        QFile node(standInDir + QStringLiteral("/node"));
        if (!node.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        node.write(name.toUtf8());
        node.close();
        // The node is there once PipeWire lists it.
        return QTest::qWaitFor(
            [&] {
                QProcess dump;
                dump.start(QStringLiteral("pw-dump"), QStringList());
                dump.waitForFinished(10000);
                return dump.readAllStandardOutput().contains(
                    QStringLiteral("\"node.name\": \"%1\"").arg(name).toUtf8());
            },
            20000);
    }

    void stopProducer()
    {
        if (producer.state() == QProcess::NotRunning)
            return;
        producer.terminate();
        if (!producer.waitForFinished(5000)) {
            producer.kill();
            producer.waitForFinished(2000);
        }
    }

    QList<QJsonObject> calls() const
    {
        QList<QJsonObject> entries;
        QFile log(standInDir + QStringLiteral("/calls.log"));
        if (!log.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                entries << QJsonDocument::fromJson(line).object();
        return entries;
    }

    QStringList violations() const
    {
        QStringList found;
        for (const QJsonObject &call : calls())
            if (call.contains(QLatin1String("violation")))
                found << call.value(QLatin1String("method")).toString() + QStringLiteral(": ") +
                             call.value(QLatin1String("violation")).toString();
        return found;
    }

    QStringList recordingsInProgress() const
    {
        QStringList found;
        QDirIterator it(home.path() + QStringLiteral("/tmp"), {QStringLiteral("Screencast*")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // A notice since `from` whose summary or body matches.
    QJsonObject waitForNotice(int from, const QRegularExpression &pattern, int timeoutMs = 60000)
    {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> records = notices.records();
                for (int i = from; i < records.size(); ++i) {
                    const QString text = records.at(i).value(QLatin1String("summary")).toString() +
                                         QLatin1Char('\n') +
                                         records.at(i).value(QLatin1String("body")).toString();
                    if (pattern.match(text).hasMatch()) {
                        found = records.at(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Records for recordingMs with `--record` twice; the uploaded file, saved under `name`.
    // `wallMs` is how long the recording ran as seen from here.
    QString recordAndDownload(const QString &name, qint64 *wallMs)
    {
        const int from = notices.records().size();
        if (launch({QStringLiteral("--record")}) != 0)
            return QStringLiteral("--record did not start");
        if (!QTest::qWaitFor([this] { return !recordingsInProgress().isEmpty(); }, 60000))
            return QStringLiteral("no recording started");
        QElapsedTimer wall;
        wall.start();
        // The recording's length is the point here, not a wait for something.
        QTest::qWait(recordingMs);
        if (launch({QStringLiteral("--record")}) != 0)
            return QStringLiteral("--record did not stop");
        *wallMs = wall.elapsed();
        const QJsonObject notice =
            waitForNotice(from, QRegularExpression(QStringLiteral("URL https?://\\S+")));
        const QRegularExpressionMatch link =
            QRegularExpression(QStringLiteral("URL (https?://\\S+)"))
                .match(notice.value(QLatin1String("body")).toString());
        if (!link.hasMatch())
            return QStringLiteral("no link arrived");
        const QByteArray bytes = ReferenceService::download(link.captured(1));
        QFile file(QStringLiteral("%1/%2.flv").arg(artifacts, name));
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size())
            return QStringLiteral("the upload could not be downloaded");
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("SWAYSOCK"),
                 "run inside scripts/with-wayland.sh (CTest does)");
        QVERIFY(home.isValid());
        artifacts = qEnvironmentVariable("SNAPVALE_ACCEPTANCE_DIR",
                                         home.path() + QStringLiteral("/artifacts")) +
                    QStringLiteral("/screencast");
        QVERIFY(QDir().mkpath(artifacts));
        standInDir = home.path() + QStringLiteral("/portal");
        for (const char *sub : {"/home/Desktop", "/config", "/data", "/tmp", "/portal"})
            QVERIFY(QDir().mkpath(home.path() + QLatin1String(sub)));

        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());

        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
        {
            QSettings settings;
            service->writeClientSettings(settings);
            // A fixed rate, so that the file's rate is known; no sound (none in this session).
            settings.setValue(QStringLiteral("screencast/frameRate"), frameRate);
            settings.setValue(QStringLiteral("options/mute"), true);
            settings.sync();
        }
        {
            NimNet net;
            net.setApiKey(service->apiKey());
            QSignalSpy completed(&net, &NimNet::authCompleted);
            net.directLogin(ReferenceService::demoAccount().login,
                            ReferenceService::demoAccount().password);
            QVERIFY(completed.wait(20000));
        }

        standIn.setProcessChannelMode(QProcess::ForwardedChannels);
        standIn.start(QStringLiteral("python3"),
                      {QStringLiteral(SNAPVALE_SOURCE_DIR "/tests/wayland/screencast_portal.py"),
                       QStringLiteral("--name"), portalName, QStringLiteral("--dir"), standInDir});
        QVERIFY(standIn.waitForStarted());
        QVERIFY2(QTest::qWaitFor([this] { return QFile::exists(standInDir + "/ready"); }, 20000),
                 "the stand-in portal did not start");
        QVERIFY(startProducer(QStringLiteral("snapvale-test-moving"), 16, QStringLiteral("25/1")));

        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(SNAPVALE_PATH), QStringList());
        QVERIFY(program.waitForStarted());
        // Up and taking commands once its stored session is signed in (a command before that
        // would start a second instance of its own). Its start window, which sign-in closes,
        // may never reach the screen: sign-in over a kept connection can be that quick.
        QVERIFY(notices.waitForBody(QStringLiteral("Login Successful"), 30000));
    }

    void recordingOfAMovingNodeArrivesWithItsMotion()
    {
        qint64 wallMs = 0;
        const QString file = recordAndDownload(QStringLiteral("moving"), &wallMs);
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY2(violations().isEmpty(), qPrintable(violations().join('\n')));

        const MediaProbe probe(file);
        QVERIFY(probe.isValid());
        QCOMPARE(probe.intValue(QStringLiteral("video"), QStringLiteral("width")),
                 recorded.width());
        QCOMPARE(probe.intValue(QStringLiteral("video"), QStringLiteral("height")),
                 recorded.height());
        int frames = 0;
        const double changing = changingShare(file, &frames);
        // The bars move in every picture of the node, which comes 25 times a second, but only
        // as often as a loaded machine lets the stand-in producer and PipeWire run: each
        // picture the stream delivered must show in the file as a change.
        const QString log = recordingLog();
        const QRegularExpressionMatch delivered =
            QRegularExpression(QStringLiteral("stream delivered (\\d+) pictures")).match(log);
        QVERIFY2(delivered.hasMatch(), qPrintable(log));
        const int pictures = delivered.captured(1).toInt();
        QVERIFY2(pictures >= 3, qPrintable(log));
        const double changed = changing * (frames - 1);
        QVERIFY2(
            changed >= 0.5 * qMin(pictures, frames) - 1,
            qPrintable(
                QStringLiteral("%1 of %2 frames changed\n%3").arg(changing).arg(frames).arg(log)));
        // At least the time between the two commands, at the chosen rate.
        QVERIFY2(frames >= (wallMs - 1000) * frameRate / 1000,
                 qPrintable(QStringLiteral("%1 frames in %2 ms").arg(frames).arg(wallMs)));
    }

    void theChoiceIsKeptAndTheChooserAskedOnce()
    {
        // The first session was asked to persist and gave a token, which the settings keep.
        QList<QJsonObject> entries = calls();
        QString token;
        for (const QJsonObject &call : entries)
            if (call.value(QLatin1String("method")) == QLatin1String("Start") &&
                call.contains(QLatin1String("restore_token")))
                token = call.value(QLatin1String("restore_token")).toString();
        QVERIFY(!token.isEmpty());
        QSettings stored(home.path() + QStringLiteral("/config/NimboNet/Snapvale.conf"),
                         QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("screencast/restoreToken")).toString(), token);
        for (const QJsonObject &call : entries)
            if (call.value(QLatin1String("method")) == QLatin1String("SelectSources")) {
                const QJsonObject options = call.value(QLatin1String("options")).toObject();
                QCOMPARE(options.value(QLatin1String("persist_mode")).toInt(), 2);
                QCOMPARE(options.value(QLatin1String("types")).toInt(), 1);
                QCOMPARE(options.value(QLatin1String("cursor_mode")).toInt(), 2);
            }
    }

    void stillNodeKeepsTheRateWithRepeatedFrames()
    {
        // One new picture a second, the same each time: the recorder repeats it.
        QVERIFY(startProducer(QStringLiteral("snapvale-test-still"), 0, QStringLiteral("1/1")));
        const int before = calls().size();
        qint64 wallMs = 0;
        const QString file = recordAndDownload(QStringLiteral("still"), &wallMs);
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY2(violations().isEmpty(), qPrintable(violations().join('\n')));

        // The second session brought back the first one's token: no chooser.
        bool restored = false;
        const QList<QJsonObject> entries = calls();
        for (int i = before; i < entries.size(); ++i)
            if (entries.at(i).value(QLatin1String("method")) == QLatin1String("SelectSources"))
                restored = entries.at(i).value(QLatin1String("restored")).toBool();
        QVERIFY(restored);

        const MediaProbe probe(file);
        QCOMPARE(probe.intValue(QStringLiteral("video"), QStringLiteral("width")),
                 recorded.width());
        int frames = 0;
        const double changing = changingShare(file, &frames);
        QVERIFY2(frames >= (wallMs - 1000) * frameRate / 1000,
                 qPrintable(QStringLiteral("%1 frames in %2 ms").arg(frames).arg(wallMs)));
        // The frames play at the recording's rate for as long as it ran.
        QVERIFY2(qAbs(probe.duration() * 1000 - frames * 1000.0 / frameRate) < 500,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(frames).arg(probe.duration())));
        QVERIFY2(changing < 0.1,
                 qPrintable(QStringLiteral("%1 of %2 frames changed").arg(changing).arg(frames)));
    }

    void cancelledChooserSaysSo()
    {
        QFile cancel(standInDir + QStringLiteral("/cancel"));
        QVERIFY(cancel.open(QIODevice::WriteOnly));
        cancel.close();
        const int from = notices.records().size();
        QCOMPARE(launch({QStringLiteral("--record")}), 0);
        const QJsonObject notice =
            waitForNotice(from, QRegularExpression(QStringLiteral("cancelled")));
        QVERIFY2(!notice.isEmpty(), "no notice about the cancelled chooser");
        QVERIFY(recordingsInProgress().isEmpty());
        QVERIFY2(violations().isEmpty(), qPrintable(violations().join('\n')));
    }

    void cleanupTestCase()
    {
        if (program.state() != QProcess::NotRunning) {
            (void)launch({QStringLiteral("--quit")});
            if (!program.waitForFinished(20000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
        stopProducer();
        // The program's log, for a look at what it did.
        QDirIterator it(home.path() + QStringLiteral("/tmp"), {QStringLiteral("*.log")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString log = it.next();
            QFile::copy(log, artifacts + QLatin1Char('/') + QFileInfo(log).fileName());
        }
        standIn.terminate();
        standIn.waitForFinished(5000);
    }
};

QTEST_MAIN(TestWaylandScreencast)
#include "tst_waylandscreencast.moc"

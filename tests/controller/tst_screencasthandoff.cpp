// SPDX-License-Identifier: GPL-3.0-or-later
// Screencasts from the tray, end to end: the drawn region is recorded with the microphone, the
// file lands on the desktop and goes up like a screenshot; the account's size limit ends a
// recording; the frame's mute button silences the microphone; the screencast hotkey starts and
// stops; the browser kinds of file play in a real browser from their shared link; a missing
// microphone is told before the area is drawn.
#include "ControllerFixture.h"
#include "MediaProbe.h"
#include "RecordingFrame.h"
#include "RegionSelect.h"
#include "ToneSource.h"
#include "UserInput.h"

#include <QClipboard>
#include <QDirIterator>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Fresh noise on every repaint, so that every recorded frame is a large one.
class NoiseWindow : public QWidget
{
public:
    // Sends itself repaint requests from a timer for as long as it lives, so it needs a running
    // event loop to produce new pictures.
    NoiseWindow()
    {
        // Without a frame and without the window manager, the geometry set by the test is the
        // exact area the noise covers on screen.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        // paintEvent fills the whole widget, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&timer, &QTimer::timeout, this, [this] { update(); });
        // 20 ms asks for up to 50 repaints a second. update() merges requests that arrive before
        // the paint, so a slow machine paints less often but builds no queue.
        timer.start(20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            // Format_RGB32 stores one 32-bit value per pixel, which is what allows a scan line to
            // be written as QRgb. The random top byte has no effect, since the format ignores
            // alpha.
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = QRandomGenerator::global()->generate();
        }
        QPainter(this).drawImage(0, 0, image);
    }

private:
    QTimer timer;
};

} // namespace

// The service, the notice recorder and the tone source are shared by the tests, while the
// controller is built anew in each test. As the desktop folder and the notices carry over from one
// test to the next, the tests note what is there beforehand and look only at what was added.
class TestScreencastHandoff : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is constructed before the other members and destroyed after them.
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    // Must stay declared before the tone source: members are destroyed in reverse order, so the
    // directory outlives the object that was given its path.
    QTemporaryDir toneDir;
    std::unique_ptr<ToneSource> tone;

    // Stores the settings before the widget is constructed, so they are already in place when it
    // starts. It does not sign in; tests that need the account call signIn themselves. The service
    // passed in has to outlive the returned controller.
    std::unique_ptr<PreferencesWidget> startController(const ReferenceService &on,
                                                       bool automaticUpload)
    {
        ControllerFixture::configure(on, {{QStringLiteral("automaticUpload"), automaticUpload},
                                          {QStringLiteral("delete_file"), false},
                                          {QStringLiteral("mute"), false}});
        return std::make_unique<PreferencesWidget>();
    }

    // Returns bare file names, not paths, sorted by name. The extension is what tells the formats
    // apart, so a test that records MP4 or WebM has to pass its own.
    QStringList screencastsOnTheDesktop(const QString &extension = QStringLiteral("flv")) const
    {
        return QDir(fixture.desktop())
            .entryList({QStringLiteral("Screencast *.") + extension}, QDir::Files, QDir::Name);
    }

    // Compares by name only: with A there before and A and B there now, the result is B. A
    // recording that overwrote an older file of the same name would not show up.
    QStringList newScreencasts(const QStringList &before,
                               const QString &extension = QStringLiteral("flv")) const
    {
        QStringList made = screencastsOnTheDesktop(extension);
        for (const QString &name : before)
            made.removeAll(name);
        return made;
    }

    // Hidden frames are passed over, so a frame object that still exists after a recording does
    // not count. The result is null when nothing is recording; tests use it without a check only
    // after startRecording has returned true.
    static RecordingFrame *visibleFrame()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *frame = qobject_cast<RecordingFrame *>(widget); frame && frame->isVisible())
                return frame;
        return nullptr;
    }

    // "Record video" from the tray, drawing (50, 60) to (131, 160) in the overlay: an 81 x 100
    // drag that the overlay rounds up to 88 x 104, and the recorder once more to 96 x 112.
    static bool startRecording(PreferencesWidget &controller)
    {
        // The same action starts and stops, so its text is checked first: triggering it during a
        // recording would end that recording instead of opening the overlay.
        QAction *video = ControllerFixture::action(controller, "actionVideo");
        if (!video || video->text() != QLatin1String("Record video"))
            return false;
        bool gaveUp = false;
        // Set up before the trigger, so that the drag is already waiting when the overlay appears.
        UserInput::whenShown<RegionSelect>(
            [](RegionSelect *) { UserInput::drag(QPoint(50, 60), QPoint(131, 160)); }, &gaveUp);
        // The overlay answers later, through its own signal: wait for the recording to start.
        video->trigger();
        // Giving up ends the wait early, and the final condition turns that into false instead of
        // a success. Both the text and the frame are required because callers go straight on to
        // use visibleFrame().
        return ControllerFixture::waitFor([&] {
                   return gaveUp ||
                          (video->text() == QLatin1String("Stop recording") && visibleFrame());
               }) &&
               !gaveUp;
    }

    // Writes what the link serves to a file and returns its path.
    QString fetchToFile(const QString &link, const QString &name)
    {
        // An empty download counts as a failure and gives an empty path, just like a file that
        // cannot be opened. On success the QFile is destroyed on return, which flushes it, so the
        // caller can read the whole file at once.
        const QByteArray data = ReferenceService::download(link);
        const QString path = fixture.homePath() + QLatin1Char('/') + name;
        QFile file(path);
        if (data.isEmpty() || !file.open(QIODevice::WriteOnly))
            return QString();
        file.write(data);
        return path;
    }

    // What a headless Chromium reports about `url` in a <video> element once it has loaded:
    // "loaded" or "frame" (a frame was presented) with duration, width, height and decoded
    // frames, or "error".
    QString playInBrowser(const QString &url)
    {
        // The result is the text of the page's output element. It stays "waiting" if the video
        // neither loads nor fails, and is an empty string if the page cannot be written or the
        // browser does not finish in time.
        const QString page = fixture.homePath() + QStringLiteral("/play.html");
        QFile html(page);
        if (!html.open(QIODevice::WriteOnly))
            return QString();
        // The video is muted and set to autoplay, so it starts without a click. A presented frame
        // overwrites the earlier "loaded" report, and the DOM may be dumped between the two, which
        // is why the caller accepts both words.
        html.write(QStringLiteral(
                       "<html><body><video id='v' muted autoplay src='%1'></video>"
                       "<pre id='out'>waiting</pre><script>\n"
                       "const v = document.getElementById('v');\n"
                       "const out = document.getElementById('out');\n"
                       "function report(what) { out.textContent = what + ' duration=' + "
                       "v.duration + ' width=' + v.videoWidth + ' height=' + v.videoHeight + "
                       "' frames=' + v.getVideoPlaybackQuality().totalVideoFrames + ' error=' + "
                       "(v.error ? v.error.code : 0); }\n"
                       "v.addEventListener('error', () => report('error'));\n"
                       "v.addEventListener('loadeddata', () => { report('loaded'); "
                       "v.requestVideoFrameCallback(() => report('frame')); });\n"
                       "</script></body></html>\n")
                       .arg(url.toHtmlEscaped())
                       .toUtf8());
        // Closing flushes the page to disk before the browser opens it.
        html.close();
        QProcess browser;
        // The virtual time budget is the page's own clock: Chromium lets 30000 ms of it pass, then
        // prints the resulting DOM on standard output and exits. The profile directory lies in the
        // fixture's home, apart from any profile of the user.
        browser.start(
            QStringLiteral("chromium"),
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
             QStringLiteral("--disable-gpu"),
             QStringLiteral("--user-data-dir=") + fixture.homePath() + QStringLiteral("/chromium"),
             QStringLiteral("--autoplay-policy=no-user-gesture-required"),
             QStringLiteral("--virtual-time-budget=30000"), QStringLiteral("--dump-dom"),
             QUrl::fromLocalFile(page).toString()});
        // This limit is real time, 120 s, unlike the virtual budget given to the page.
        if (!browser.waitForFinished(120000)) {
            browser.kill();
            // kill() only requests the end, so this waits until the process is gone before the
            // QProcess is destroyed.
            browser.waitForFinished();
            return QString();
        }
        // The page is written with single quotes around the id, but the dumped DOM is serialised
        // with double quotes, so the pattern looks for those. Without a match the captured text is
        // empty.
        const QRegularExpression out(QStringLiteral("<pre id=\"out\">([^<]*)</pre>"));
        return out.match(QString::fromUtf8(browser.readAllStandardOutput())).captured(1);
    }

    // Reads one number out of a report: "loaded duration=3.1 width=96" with the key "width" gives
    // 96. A missing key gives 0, and so does a value that is not made of digits, such as NaN or
    // Infinity, so callers see those as a failed comparison.
    static double reported(const QString &report, const QString &key)
    {
        const QRegularExpression value(key + QStringLiteral("=([0-9.]+)"));
        return value.match(report).captured(1).toDouble();
    }

    // Looks only at records from index `from` on, so a caller that took the record count
    // beforehand does not match a notice from an earlier test. Summary and body are joined with a
    // bar and must match exactly, as in "Warning|Screencast stopped. Maximum filesize reached".
    bool noticeShown(int from, const QString &summaryAndBody) const
    {
        const QList<QJsonObject> records = notices.records();
        for (int i = from; i < records.size(); ++i)
            if (records.at(i).value(QStringLiteral("summary")).toString() + QLatin1Char('|') +
                    records.at(i).value(QStringLiteral("body")).toString() ==
                summaryAndBody)
                return true;
        return false;
    }

private slots:
    // Qt Test runs this once before the tests, and a failed check here keeps them from running.
    // What is started here stays up for the whole run.
    void initTestCase()
    {
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
        tone = std::make_unique<ToneSource>(toneDir.path(), 1152);
        QVERIFY(tone->isReady());
    }

    // Qt Test calls this before each test function and again for each data row. Removing the
    // "screencast" key also removes the keys below it, including the "screencast/format" that the
    // browser test stores.
    void init()
    {
        QGuiApplication::clipboard()->clear();
        // Every test but the one that chooses another kind records FLV, the default.
        QSettings().remove(QStringLiteral("screencast"));
        // Keeps one test's clicks from pairing with the next one's into a double-click.
        QTest::qWait(500);
    }

    void aRegionScreencastFromTheTrayArrivesWithSound()
    {
        auto controller = startController(*service, true);
        QVERIFY(ControllerFixture::signIn(*controller));
        // Counted after the sign-in and before the recording, so growth of the list from here on
        // means that this recording was uploaded.
        const int uploadsBefore = controller->currentOptions().recent.size();
        const QStringList before = screencastsOnTheDesktop();
        QVERIFY(startRecording(*controller));
        const int border = visibleFrame()->borderWidth();
        QVERIFY(border >= 2);
        // The frame surrounds the recorded area, so taking its border off must give the point
        // where the drag began: with a border of 2 the frame would start at (48, 58). Only the
        // corner is compared, because the size is rounded up from the drag.
        QCOMPARE(visibleFrame()->geometry().adjusted(border, border, -border, -border).topLeft(),
                 QPoint(50, 60));
        QTest::qWait(3000);
        ControllerFixture::action(*controller, "actionVideo")->trigger();
        // Checked without waiting: the action must have its starting text again by the time
        // trigger() returns.
        QCOMPARE(ControllerFixture::action(*controller, "actionVideo")->text(),
                 QStringLiteral("Record video"));
        QVERIFY(ControllerFixture::waitFor([] { return !visibleFrame(); }, 5000));

        // On the desktop, and on the service under the same name.
        const QStringList made = newScreencasts(before);
        QCOMPARE(made.size(), 1);
        QVERIFY(ControllerFixture::waitFor(
            [&] { return controller->currentOptions().recent.size() > uploadsBefore; }, 30000));
        const RecentUpload upload = controller->currentOptions().recent.first();
        // The newest upload is expected at the front of the list.
        QCOMPARE(upload.name, made.first());
        const QString fetched = fetchToFile(upload.link, QStringLiteral("fetched.flv"));
        QVERIFY(!fetched.isEmpty());
        QFile kept(fixture.desktop() + QLatin1Char('/') + made.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Only the sizes are compared; the contents are then examined on the downloaded copy.
        QCOMPARE(QFileInfo(fetched).size(), kept.size());

        const MediaProbe probe(fetched);
        QVERIFY(probe.formatName().contains(QLatin1String("flv")));
        QCOMPARE(probe.codec("video"), QStringLiteral("flv1"));
        // The 88 x 104 area comes out at the next multiples of 16, which are 6 * 16 = 96 and 7 *
        // 16 = 112.
        QCOMPARE(probe.intValue("video", "width"), 96);
        QCOMPARE(probe.intValue("video", "height"), 112);
        QCOMPARE(probe.codec("audio"), QStringLiteral("mp3"));
        double seconds = 0;
        // The length is taken from the packets themselves, as the latest video timestamp. The
        // maximum is used so that the result does not depend on packet order.
        for (const auto &packet : probe.packetTimes())
            if (packet.first == QLatin1String("video"))
                seconds = qMax(seconds, packet.second);
        const QVector<qint16> sound = probe.decodedAudio(11025);
        // Samples divided by the sample rate give seconds: 33075 samples at 11025 Hz are 3 s.
        const double audioSeconds = sound.size() / 11025.0;
        QVERIFY2(seconds > 2.0 && seconds < 6.0, qPrintable(QString::number(seconds)));
        // The allowed difference is a fifth of the length but at least half a second: 0.6 s for a
        // 3 s recording, and 0.5 s for anything shorter than 2.5 s.
        QVERIFY2(
            qAbs(audioSeconds - seconds) <= qMax(0.5, seconds * 0.2),
            qPrintable(QStringLiteral("audio %1 s, file %2 s").arg(audioSeconds).arg(seconds)));
        // An audio track of the right length could still be silent. 16-bit samples reach 32767, so
        // a peak above 8000 shows that the tone was really recorded.
        QVERIFY(MediaProbe::peak(sound) > 8000);
        QVERIFY(QFile::remove(kept.fileName()));
    }

    void theScreencastHotkeyStartsAndStopsTheRecording()
    {
        auto controller = startController(*service, false);
        QAction *video = ControllerFixture::action(*controller, "actionVideo");
        const QStringList before = screencastsOnTheDesktop();
        int overlays = 0;
        bool gaveUp = false;
        // Counts the overlays it answers, so that the test can tell at the end that the two key
        // presses opened just one.
        UserInput::whenShown<RegionSelect>(
            [&](RegionSelect *) {
                ++overlays;
                UserInput::drag(QPoint(50, 60), QPoint(131, 160));
            },
            &gaveUp);
        // The key press goes through the X server, so this covers the global hotkey and not just
        // the action behind it.
        QVERIFY(UserInput::xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+s")}));
        QVERIFY(ControllerFixture::waitFor([&] { return visibleFrame() != nullptr; }, 30000));
        QVERIFY(!gaveUp);
        QCOMPARE(video->text(), QStringLiteral("Stop recording"));
        // Let the frame's clock move on, then the same key again: it stops, it opens nothing.
        auto *elapsed = visibleFrame()->findChild<QLabel *>(QStringLiteral("elapsedLabel"));
        QVERIFY(elapsed);
        // Once the clock has left 0:00 about a second has been recorded, which the duration check
        // at the end relies on.
        QVERIFY(ControllerFixture::waitFor([&] { return elapsed->text() != QLatin1String("0:00"); },
                                           10000));
        QVERIFY(UserInput::xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+s")}));
        QVERIFY(ControllerFixture::waitFor(
            [&] { return video->text() == QLatin1String("Record video"); }, 15000));
        QVERIFY(ControllerFixture::waitFor([] { return !visibleFrame(); }, 5000));
        const QStringList made = newScreencasts(before);
        QCOMPARE(made.size(), 1);
        QCOMPARE(overlays, 1);
        // The second key press must not have left an overlay open either, including one that the
        // counter above did not see.
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<RegionSelect *>(widget) && widget->isVisible()));
        const MediaProbe probe(fixture.desktop() + QLatin1Char('/') + made.first());
        QVERIFY(probe.duration() >= 1.0);
        QVERIFY(QFile::remove(fixture.desktop() + QLatin1Char('/') + made.first()));
    }

    void browserKindsAreSharedAndPlayInABrowser_data()
    {
        // This column serves three purposes: it is the value stored in the settings, the extension
        // looked for on the desktop and the extension of the downloaded copy.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("audioCodec");
        QTest::newRow("mp4: H.264 and AAC") << "mp4"
                                            << "h264"
                                            << "aac";
        QTest::newRow("webm: VP8 and Opus") << "webm"
                                            << "vp8"
                                            << "opus";
    }
    void browserKindsAreSharedAndPlayInABrowser()
    {
        QFETCH(QString, format);
        QFETCH(QString, videoCodec);
        QFETCH(QString, audioCodec);
        ControllerFixture::configure(*service, {{QStringLiteral("automaticUpload"), true},
                                                {QStringLiteral("delete_file"), false},
                                                {QStringLiteral("mute"), false}});
        // The format is stored after the other settings and before the widget is constructed,
        // which is why startController, doing both in one go, is not used here.
        QSettings().setValue(QStringLiteral("screencast/format"), format);
        auto controller = std::make_unique<PreferencesWidget>();
        QVERIFY(ControllerFixture::signIn(*controller));
        const int uploadsBefore = controller->currentOptions().recent.size();
        const QStringList before = screencastsOnTheDesktop(format);
        QVERIFY(startRecording(*controller));
        QElapsedTimer clock;
        clock.start();
        // The condition is the elapsed time itself: the recording runs for at least 3 s, and 10 s
        // is only the limit of the wait.
        QVERIFY(ControllerFixture::waitFor([&] { return clock.elapsed() >= 3000; }, 10000));
        ControllerFixture::action(*controller, "actionVideo")->trigger();
        // The folder is read once, straight after the trigger, so the finished file has to be on
        // the desktop by the time the stop returns.
        const QStringList made = newScreencasts(before, format);
        QCOMPARE(made.size(), 1);
        QVERIFY(ControllerFixture::waitFor(
            [&] { return controller->currentOptions().recent.size() > uploadsBefore; }, 30000));
        const RecentUpload upload = controller->currentOptions().recent.first();
        QCOMPARE(upload.name, made.first());

        const QString fetched = fetchToFile(upload.link, QStringLiteral("fetched.") + format);
        const MediaProbe probe(fetched);
        QCOMPARE(probe.codec("video"), videoCodec);
        QCOMPARE(probe.codec("audio"), audioCodec);
        QCOMPARE(probe.intValue("video", "width"), 96);
        QCOMPARE(probe.intValue("video", "height"), 112);
        QVERIFY2(probe.duration() > 2.0 && probe.duration() < 6.0,
                 qPrintable(QString::number(probe.duration())));
        QVERIFY(MediaProbe::peak(probe.decodedAudio(11025)) > 8000);

        // The shared link, over the service's plain HTTP port, in a real browser.
        QUrl link(upload.link);
        // Only the scheme and the port are replaced; host and path stay those of the shared link.
        link.setScheme(QStringLiteral("http"));
        link.setPort(service->httpPort());
        const QString report = playInBrowser(link.toString());
        // Rejects "error", a page still "waiting" and the empty string of a browser that did not
        // finish.
        QVERIFY2(report.startsWith(QLatin1String("loaded")) ||
                     report.startsWith(QLatin1String("frame")),
                 qPrintable(report));
        QCOMPARE(reported(report, QStringLiteral("width")), 96.0);
        QCOMPARE(reported(report, QStringLiteral("height")), 112.0);
        // A duration the browser does not know is read as 0 and fails here, because the probed
        // length is already known to be above 2 s.
        QVERIFY2(qAbs(reported(report, QStringLiteral("duration")) - probe.duration()) < 0.5,
                 qPrintable(report));
        QVERIFY2(reported(report, QStringLiteral("frames")) >= 1, qPrintable(report));
        QVERIFY(QFile::remove(fixture.desktop() + QLatin1Char('/') + made.first()));
    }

    void theFramesMuteButtonSilencesTheMicrophone()
    {
        auto controller = startController(*service, false);
        const QStringList before = screencastsOnTheDesktop();
        QVERIFY(startRecording(*controller));
        // The timing fits the two windows checked below: the click comes at about 1.5 s, after the
        // first second, and the 2 s that follow leave about one second between the click and the
        // start of the last window.
        QTest::qWait(1500);
        auto *mute = visibleFrame()->findChild<QPushButton *>(QStringLiteral("mutePushButton"));
        QVERIFY(mute);
        mute->click();
        QTest::qWait(2000);
        ControllerFixture::action(*controller, "actionVideo")->trigger();
        const QStringList made = newScreencasts(before);
        QCOMPARE(made.size(), 1);
        const QString path = fixture.desktop() + QLatin1Char('/') + made.first();
        const QVector<qint16> sound = MediaProbe(path).decodedAudio(11025);
        // More than 22050 samples are needed so that the first and the last 11025 do not overlap.
        QVERIFY(sound.size() > 11025 * 2);
        // Tone before the click, silence from a moment after it.
        QVERIFY(MediaProbe::peak(sound.mid(0, 11025)) > 8000);
        // The last second is tested against a small bound instead of zero, as decoding lossy audio
        // can leave tiny non-zero samples in a silent stretch.
        QVERIFY2(MediaProbe::peak(sound.mid(sound.size() - 11025)) < 64,
                 qPrintable(QString::number(MediaProbe::peak(sound.mid(sound.size() - 11025)))));
        QVERIFY(QFile::remove(path));
    }

    void withoutAutomaticUploadsTheScreencastStaysOnTheDesktop()
    {
        auto controller = startController(*service, false);
        // Signed in on purpose: the missing upload is then down to the setting and not to a
        // missing account.
        QVERIFY(ControllerFixture::signIn(*controller));
        // Connected before the recording starts, so that no upload signal can be missed.
        QSignalSpy started(controller->cloudClient(), &NimNet::startUploadSignal);
        const QStringList before = screencastsOnTheDesktop();
        QVERIFY(startRecording(*controller));
        QTest::qWait(1000);
        // Stopped from the frame's own button, as a user does.
        auto *stop =
            visibleFrame()->findChild<QPushButton *>(QStringLiteral("stopRecordingPushButton"));
        QVERIFY(stop);
        stop->click();
        QVERIFY(ControllerFixture::waitFor([&] {
            return ControllerFixture::action(*controller, "actionVideo")->text() ==
                   QLatin1String("Record video");
        }));
        const QStringList made = newScreencasts(before);
        QCOMPARE(made.size(), 1);
        QVERIFY(MediaProbe(fixture.desktop() + QLatin1Char('/') + made.first()).hasStream("video"));
        // An upload would start a little after the stop, so it is given a second to show itself
        // before the count is taken to be zero.
        QTest::qWait(1000);
        QCOMPARE(started.count(), 0);
        QVERIFY(!controller->cloudClient()->isUploading());
        QVERIFY(QFile::remove(fixture.desktop() + QLatin1Char('/') + made.first()));
    }

    void aMissingMicrophoneIsToldBeforeTheAreaIsDrawn()
    {
        QTemporaryDir empty;
        // The devices are taken away before the controller is constructed and come back only once
        // the recording is running.
        ToneSource::useNoDevices(empty.path());
        auto controller = startController(*service, false);
        const int noticesBefore = notices.records().size();
        const QStringList before = screencastsOnTheDesktop();
        const QString notice =
            QStringLiteral("Screencast|No microphone found: recording without sound");
        bool toldFirst = false;
        bool gaveUp = false;
        UserInput::whenShown<RegionSelect>(
            [&](RegionSelect *) {
                // The wait takes place while the overlay is open and before the drag, so the
                // result is true only if the notice arrived before an area was drawn.
                toldFirst = ControllerFixture::waitFor(
                    [&] { return noticeShown(noticesBefore, notice); }, 5000);
                UserInput::drag(QPoint(50, 60), QPoint(131, 160));
            },
            &gaveUp);
        QAction *video = ControllerFixture::action(*controller, "actionVideo");
        video->trigger();
        // The overlay answers later, through its own signal: wait for the recording to start
        // before the devices come back.
        QVERIFY(ControllerFixture::waitFor([&] {
            return gaveUp || (video->text() == QLatin1String("Stop recording") && visibleFrame());
        }));
        // The tone source is shared with the other tests, so it is put back before the checks
        // below, which leave the function when they fail.
        tone->use();
        QVERIFY(!gaveUp);
        QVERIFY(toldFirst);
        QVERIFY(visibleFrame());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ControllerFixture::waitFor([&] { return clock.elapsed() >= 1000; }, 5000));
        ControllerFixture::action(*controller, "actionVideo")->trigger();
        const QStringList made = newScreencasts(before);
        QCOMPARE(made.size(), 1);
        const MediaProbe probe(fixture.desktop() + QLatin1Char('/') + made.first());
        QVERIFY(probe.hasStream("video"));
        // The file must have no audio stream at all, not merely a silent one.
        QVERIFY(!probe.hasStream("audio"));
        QVERIFY(QFile::remove(fixture.desktop() + QLatin1Char('/') + made.first()));
    }

    void aRecordingTheDesktopRefusesIsKeptAndNamed()
    {
        // A desktop that is no folder takes nothing, whoever runs the test.
        const QString desktop = fixture.desktop();
        const QString aside = desktop + QStringLiteral(".aside");
        QVERIFY(QDir().rename(desktop, aside));
        QFile blocker(desktop);
        // Opening for writing creates an empty plain file at the desktop's path, so nothing can be
        // stored beneath that path.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Runs on whichever return follows, including a failed check, so later tests find the
        // desktop again. The blocking file has to go first, because QDir::rename does not replace
        // an existing target. The controller is declared later and is therefore destroyed before
        // the folder comes back.
        const auto restore = qScopeGuard([&] {
            QFile::remove(desktop);
            QDir().rename(aside, desktop);
        });

        auto controller = startController(*service, false);
        const int from = notices.records().size();
        QVERIFY(startRecording(*controller));
        QTest::qWait(1000);
        ControllerFixture::action(*controller, "actionVideo")->trigger();
        QStringList kept;
        // The recording is expected directly in the home folder. The list is filled by the last
        // poll and used after the wait.
        QVERIFY(ControllerFixture::waitFor([&] {
            kept = QDir(fixture.homePath())
                       .entryList({QStringLiteral("Screencast *.flv")}, QDir::Files);
            return !kept.isEmpty();
        }));
        QCOMPARE(kept.size(), 1);
        const QString path = fixture.homePath() + QLatin1Char('/') + kept.first();
        // Notices travel asynchronously, and others (the sound sources) may come first.
        QVERIFY(ControllerFixture::waitFor([&] {
            // The comparison is exact, so the notice has to name the full path of the very file
            // that was found.
            return noticeShown(from, QStringLiteral("Screencast|The recording could not be moved "
                                                    "to the desktop. It is kept at ") +
                                         path);
        }));
        QVERIFY(MediaProbe(path).hasStream("video"));
        QVERIFY(QFile::remove(path));
    }

    void aRecordingPastTheAccountLimitStopsAndIsStillUploaded()
    {
        ReferenceService::Options options;
        ReferenceService::Account small = ReferenceService::demoAccount();
        // Small enough to be reached quickly, yet large enough to leave a recording that can be
        // uploaded.
        small.fileLimit = 300000;
        options.accounts = {small};
        // A separate service that knows only this account. It is declared before the controller
        // and so outlives it.
        ReferenceService limited(options);
        QVERIFY2(limited.isRunning(), qPrintable(limited.errorString()));
        auto controller = startController(limited, true);
        QVERIFY(ControllerFixture::signIn(*controller));
        // Waits for the number itself, so that the recording does not start before the client
        // knows its limit.
        QVERIFY(ControllerFixture::waitFor(
            [&] { return controller->cloudClient()->maxUploadSize() == 300000; }));
        // A busy picture inside the recorded area fills the limit within seconds.
        NoiseWindow noise;
        // Covers x from 40 to 160 and y from 50 to 190. The recorded 96 x 112 area starts at (50,
        // 60) and ends at (146, 172), so it lies wholly inside the noise.
        noise.setGeometry(40, 50, 120, 140);
        noise.show();
        QVERIFY(QTest::qWaitForWindowExposed(&noise));
        const int noticesBefore = notices.records().size();
        const int uploadsBefore = controller->currentOptions().recent.size();
        const QStringList before = screencastsOnTheDesktop();

        QVERIFY(startRecording(*controller));
        // Nothing in this test triggers the stop: the recording has to end by itself, and the
        // notice is the first sign of it.
        QVERIFY(ControllerFixture::waitFor(
            [&] {
                return noticeShown(noticesBefore, QStringLiteral("Warning|Screencast stopped. "
                                                                 "Maximum filesize reached"));
            },
            60000));
        QVERIFY(ControllerFixture::waitFor([&] {
            return ControllerFixture::action(*controller, "actionVideo")->text() ==
                   QLatin1String("Record video");
        }));
        QVERIFY(ControllerFixture::waitFor(
            [&] { return controller->currentOptions().recent.size() > uploadsBefore; }, 30000));
        const QStringList made = newScreencasts(before);
        QCOMPARE(made.size(), 1);
        QCOMPARE(controller->currentOptions().recent.first().name, made.first());
        const qint64 size = QFileInfo(fixture.desktop() + QLatin1Char('/') + made.first()).size();
        // The file must stay within the limit but also come within 5 % of it, 285000 of 300000
        // bytes, so a recording that is cut off far too early fails as well.
        QVERIFY2(size >= 285000 && size <= 300000, qPrintable(QString::number(size)));
    }
};

// QTEST_MAIN supplies main(), with a QApplication where the widgets module is in use, and runs the
// private slots in the order of their declaration. The moc include below is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestScreencastHandoff)
#include "tst_screencasthandoff.moc"

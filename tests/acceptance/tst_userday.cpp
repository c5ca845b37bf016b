// SPDX-License-Identifier: GPL-3.0-or-later
// A user's day with the built program, driven only from outside as a person would: the program
// runs as its own process in the test command's desktop (Xvfb, openbox, a tray host, a
// notification service), keys and pointer come from xdotool, the clipboard is read with xclip,
// files are dragged from another X client, and what arrived is read from the reference service.
// A picture of the screen is kept at each step in <build>/acceptance/ (or
// $SNAPVALE_ACCEPTANCE_DIR).
//
// The slots run in order and build on each other, like the day they describe.
#include "DragSource.h"
#include "NotificationRecorder.h"
#include "ReferenceService.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The default hotkeys of the capture commands.
const char fullScreenKey[] = "alt+shift+3";
const char regionKey[] = "alt+shift+4";
const char windowKey[] = "alt+shift+6";
const char annotateKey[] = "alt+shift+2";
const char screencastKey[] = "alt+shift+s";

struct Output
{
    int code = -1;
    QByteArray out;
};

Output runTool(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    Output result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}

bool tool(const QString &program, const QStringList &arguments)
{
    return runTool(program, arguments).code == 0;
}

QString clipboardText()
{
    return QString::fromUtf8(
        runTool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}, 5000).out);
}

// Share of pixels that are equal (within a small tolerance per channel) in two images of one size.
double sameShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (qAbs(qRed(p[col]) - qRed(q[col])) <= 8 &&
                qAbs(qGreen(p[col]) - qGreen(q[col])) <= 8 &&
                qAbs(qBlue(p[col]) - qBlue(q[col])) <= 8)
                ++same;
        }
    }
    return double(same) / (double(x.width()) * x.height());
}

} // namespace

class TestUserDay : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    QTemporaryDir home;
    QProcess program;
    QProcess picture; // a window with a picture on it, the thing the user captures
    QString artifacts;
    int step = 0;
    QStringList links; // every link the day produced, oldest first

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString base = home.path();
        env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
        // The recent menu opens links in the browser: this one writes them down.
        env.insert(QStringLiteral("BROWSER"), base + QStringLiteral("/browser.sh"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // A picture of the whole screen, kept as the step's artifact.
    void shot(const QString &name)
    {
        ++step;
        const QString path = QStringLiteral("%1/%2-%3.png")
                                 .arg(artifacts)
                                 .arg(step, 2, 10, QLatin1Char('0'))
                                 .arg(name);
        tool(QStringLiteral("import"), {"-window", "root", path});
    }

    // What the service holds, kept beside the pictures of the screen.
    void keep(const QImage &uploaded, const QString &name)
    {
        uploaded.save(QStringLiteral("%1/uploaded-%2.png").arg(artifacts, name));
    }

    QImage screen()
    {
        const QString path = home.path() + QStringLiteral("/screen.png");
        if (!tool(QStringLiteral("import"), {"-window", "root", path}))
            return QImage();
        return QImage(path);
    }

    QString waitForNewLink(int timeoutMs = 60000)
    {
        const QString before = links.isEmpty() ? QString() : links.last();
        QString link;
        (void)QTest::qWaitFor(
            [&] {
                link = clipboardText().trimmed();
                return link.startsWith(QLatin1String("http")) && link != before;
            },
            timeoutMs);
        if (!link.startsWith(QLatin1String("http")) || link == before)
            return QString();
        links << link;
        return link;
    }

    bool key(const char *keys)
    {
        return tool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", QLatin1String(keys)});
    }

    // A capture command as the user gives it: the hotkey, or with SNAPVALE_ACCEPTANCE_VERBS set
    // (a session where the program cannot grab keys) the command-line verb a desktop binds.
    bool capture(const char *hotkey, const char *verb)
    {
        if (qEnvironmentVariableIsEmpty("SNAPVALE_ACCEPTANCE_VERBS"))
            return key(hotkey);
        return launch({QLatin1String(verb)}) == 0;
    }

    // A second launch of the program, as from a terminal or a key binding.
    int launch(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(QStringLiteral(SNAPVALE_PATH), arguments);
        if (!second.waitForFinished(20000))
            return -1;
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    bool type(const QString &text)
    {
        return tool(QStringLiteral("xdotool"), {"type", "--delay", "30", text});
    }

    // The program's visible windows whose name contains `name`.
    QStringList windows(const QString &name = QString())
    {
        QStringList args{"search", "--onlyvisible", "--pid", QString::number(program.processId())};
        if (!name.isEmpty())
            args << "--name" << name;
        return QString::fromUtf8(runTool(QStringLiteral("xdotool"), args).out)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Where a window is on the screen (xwininfo reads it right also inside a frame).
    QRect geometry(const QString &window)
    {
        const QString text =
            QString::fromUtf8(runTool(QStringLiteral("xwininfo"), {"-id", window}).out);
        const auto value = [&](const char *field) {
            const QRegularExpression re(QLatin1String(field) + QStringLiteral(":\\s*(-?\\d+)"));
            return re.match(text).captured(1).toInt();
        };
        return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                     value("Height"));
    }

    // The program's own windows with a title: the preferences window, message windows.
    QStringList titledWindows()
    {
        QStringList found;
        for (const QString &window : windows(QStringLiteral("Snapvale"))) {
            if (geometry(window).width() > 200)
                found << window;
        }
        return found;
    }

    // The tray icon: the program's small window in the tray host's panel at the top.
    QRect trayIcon()
    {
        for (const QString &window : windows()) {
            const QRect r = geometry(window);
            if (r.width() > 0 && r.width() <= 48 && r.height() <= 48 && r.top() < 40)
                return r;
        }
        return QRect();
    }

    void drag(const QPoint &from, const QPoint &to)
    {
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(from.x()), QString::number(from.y())});
        QTest::qWait(200);
        tool(QStringLiteral("xdotool"), {"mousedown", "1"});
        QTest::qWait(200);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            tool(QStringLiteral("xdotool"),
                 {"mousemove", QString::number(at.x()), QString::number(at.y())});
            QTest::qWait(60);
        }
        QTest::qWait(200);
        tool(QStringLiteral("xdotool"), {"mouseup", "1"});
    }

    QString pictureWindow()
    {
        return QString::fromUtf8(
                   runTool(QStringLiteral("xdotool"),
                           {"search", "--onlyvisible", "--name", "acceptance-picture"})
                       .out)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    }

    // The picture window's client area on the screen.
    QRect pictureArea()
    {
        const QString id = pictureWindow();
        return id.isEmpty() ? QRect() : geometry(id);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        artifacts = qEnvironmentVariable("SNAPVALE_ACCEPTANCE_DIR",
                                         QStringLiteral(SNAPVALE_BINARY_DIR "/acceptance"));
        QDir(artifacts).removeRecursively();
        QVERIFY(QDir().mkpath(artifacts));
        for (const char *sub : {"/home/Desktop", "/config/NimboNet", "/data", "/runtime", "/tmp"})
            QVERIFY(QDir().mkpath(home.path() + QLatin1String(sub)));
        QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);

        QFile browser(home.path() + QStringLiteral("/browser.sh"));
        QVERIFY(browser.open(QIODevice::WriteOnly));
        browser.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >>\"$(dirname \"$0\")/opened.txt\"\n");
        browser.close();
        QFile::setPermissions(browser.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);

        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());

        // What an administrator puts into the settings for a self-hosted service.
        QFile config(home.path() + QStringLiteral("/config/NimboNet/Snapvale.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("[options]\nstartAtLogin=false\n\n[service]\n"
                                    "mainHost=%1\nuploadHost=%1\nupdateHost=%1\napiKey=%2\n"
                                    "caCertificates=%3\n")
                         .arg(service->hostAndPort(), service->apiKey(),
                              ReferenceService::caCertificatePath())
                         .toUtf8());
        config.close();

        // Something worth capturing: a window with a picture, in front.
        const QString picturePath = home.path() + QStringLiteral("/picture.png");
        QVERIFY(tool(QStringLiteral("convert"),
                     {"-size", "480x320", "-seed", "3", "plasma:fractal", "-fill", "white",
                      "-pointsize", "40", "-annotate", "+30+60", "Snapvale day", picturePath}));
        picture.start(QStringLiteral("display"),
                      {"-title", "acceptance-picture", "-geometry", "+700+300", picturePath});
        QVERIFY(QTest::qWaitFor([this] { return pictureArea().isValid(); }, 20000));

        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(SNAPVALE_PATH), QStringList());
        QVERIFY(program.waitForStarted());
    }

    void signInThroughTheWindow()
    {
        // Not signed in, the program opens its window on the account page, e-mail field ready.
        QVERIFY(QTest::qWaitFor([this] { return !titledWindows().isEmpty(); }, 30000));
        QVERIFY(QTest::qWaitFor([this] { return trayIcon().isValid(); }, 30000));
        const QString window = titledWindows().first();
        tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", window});
        QTest::qWait(500);
        shot(QStringLiteral("preferences-sign-in"));
        QVERIFY(type(QStringLiteral("demo@example.com")));
        QVERIFY(key("Return")); // on to the password
        QVERIFY(type(QStringLiteral("demo")));
        QVERIFY(key("Return"));
        // "Login Successful", naming the account.
        QVERIFY(QTest::qWaitFor(
            [this] {
                for (const QJsonObject &notice : notices.records()) {
                    if ((notice.value(QStringLiteral("summary")).toString() +
                         notice.value(QStringLiteral("body")).toString())
                            .contains(QStringLiteral("demo@example.com")))
                        return true;
                }
                return false;
            },
            30000));
        QTest::qWait(500);
        shot(QStringLiteral("preferences-signed-in"));
        // Closing the window leaves the program in the tray.
        QVERIFY(key("Escape"));
        QVERIFY(QTest::qWaitFor([this] { return titledWindows().isEmpty(); }, 10000));
        tool(QStringLiteral("xdotool"),
             {"search", "--name", "acceptance-picture", "windowactivate", "--sync"});
        QTest::qWait(500);
    }

    void fullScreenByHotkey()
    {
        const QImage before = screen();
        QVERIFY(!before.isNull());
        QVERIFY(capture(fullScreenKey, "--full"));
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        shot(QStringLiteral("full-screen-link"));
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        keep(uploaded, QStringLiteral("full-screen"));
        QCOMPARE(uploaded.size(), before.size());
        // The same screen, apart from what changed meanwhile (the tray icon's animation).
        QVERIFY2(sameShare(uploaded, before) > 0.99,
                 qPrintable(QString::number(sameShare(uploaded, before))));
    }

    void regionByHotkeyDrag()
    {
        const QRect area = pictureArea();
        const QImage before = screen();
        QVERIFY(capture(regionKey, "--region"));
        QTest::qWait(1500); // the overlay comes up
        shot(QStringLiteral("region-overlay"));
        const QRect region(area.topLeft() + QPoint(40, 30), QSize(300, 200));
        drag(region.topLeft(), region.bottomRight());
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        shot(QStringLiteral("region-link"));
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        QVERIFY2(qAbs(uploaded.width() - region.width()) <= 2 &&
                     qAbs(uploaded.height() - region.height()) <= 2,
                 qPrintable(QStringLiteral("%1x%2").arg(uploaded.width()).arg(uploaded.height())));
        const QImage expected = before.copy(QRect(region.topLeft(), uploaded.size()));
        QVERIFY2(sameShare(uploaded, expected) > 0.98,
                 qPrintable(QString::number(sameShare(uploaded, expected))));
    }

    void windowByHotkey()
    {
        tool(QStringLiteral("xdotool"),
             {"search", "--name", "acceptance-picture", "windowactivate", "--sync"});
        QTest::qWait(500);
        const QRect client = pictureArea();
        const QImage before = screen();
        QVERIFY(capture(windowKey, "--window"));
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        shot(QStringLiteral("window-link"));
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        keep(uploaded, QStringLiteral("window"));
        // The window with its frame, as the window manager tells its size.
        const QString id = pictureWindow();
        const QStringList extents =
            QString::fromUtf8(
                runTool(QStringLiteral("xprop"), {"-id", id, "_NET_FRAME_EXTENTS"}).out)
                .section(QLatin1Char('='), 1)
                .split(QLatin1Char(','), Qt::SkipEmptyParts);
        QCOMPARE(extents.size(), 4); // left, right, top, bottom
        const int left = extents[0].trimmed().toInt();
        const int right = extents[1].trimmed().toInt();
        const int top = extents[2].trimmed().toInt();
        const int bottom = extents[3].trimmed().toInt();
        QCOMPARE(uploaded.size(),
                 QSize(client.width() + left + right, client.height() + top + bottom));
        const QRect frame = client.adjusted(-left, -top, right, bottom);
        QVERIFY2(sameShare(uploaded, before.copy(frame)) > 0.98,
                 qPrintable(QString::number(sameShare(uploaded, before.copy(frame)))));
    }

    void regionAnnotatedWithARectangleUploadedFromTheEditor()
    {
        const QRect area = pictureArea();
        QVERIFY(capture(annotateKey, "--annotate"));
        QTest::qWait(1500);
        const QRect region(area.topLeft() + QPoint(20, 20), QSize(400, 260));
        drag(region.topLeft(), region.bottomRight());
        QVERIFY(QTest::qWaitFor(
            [this] {
                for (const QString &w : windows()) {
                    const QRect r = geometry(w);
                    if (r.width() >= 400 && r.height() >= 260)
                        return true;
                }
                return false;
            },
            20000));
        QTest::qWait(1000);
        QString editor;
        for (const QString &w : windows()) {
            const QRect r = geometry(w);
            if (r.width() >= 400 && r.height() >= 260)
                editor = w;
        }
        tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", editor});
        QTest::qWait(300);
        QVERIFY(key("s")); // the shape tool: a rectangle
        const QRect frame = geometry(editor);
        const QPoint centre = frame.center();
        drag(centre - QPoint(80, 50), centre + QPoint(80, 50));
        QTest::qWait(500);
        shot(QStringLiteral("editor-rectangle"));
        QVERIFY(key("ctrl+s")); // "Save to Nimbo"
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        shot(QStringLiteral("editor-link"));
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        QVERIFY(qAbs(uploaded.width() - region.width()) <= 2);
        QVERIFY(qAbs(uploaded.height() - region.height()) <= 2);
    }

    void twoFilesDropped()
    {
        const QRect icon = trayIcon();
        QVERIFY(icon.isValid());
        QList<QUrl> urls;
        for (const char *name : {"notes.txt", "plan.txt"}) {
            QFile file(home.path() + QStringLiteral("/home/") + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("the file ") + name + "\n");
            urls << QUrl::fromLocalFile(file.fileName());
        }
        DragSource source;
        QVERIFY(source.start(urls, QString(), QPoint(icon.left() - 400, 200)));
        const QPoint frame(icon.left() + 1, icon.center().y());
        source.dragAlong({frame - QPoint(80, 0), frame - QPoint(10, 0), frame, icon.center()},
                         std::function<void(int)>(), 400);
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        shot(QStringLiteral("files-dropped-link"));
        const QByteArray archive = ReferenceService::download(link);
        QVERIFY(archive.startsWith("PK"));
        QFile zip(home.path() + QStringLiteral("/dropped.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(archive);
        zip.close();
        const Output listing = runTool(QStringLiteral("unzip"), {"-l", zip.fileName()});
        QVERIFY(listing.out.contains("notes.txt"));
        QVERIFY(listing.out.contains("plan.txt"));
    }

    void shortScreencast()
    {
        const QRect area = pictureArea();
        QVERIFY(capture(screencastKey, "--record"));
        QTest::qWait(1500);
        drag(area.topLeft() + QPoint(20, 20), area.topLeft() + QPoint(340, 260));
        QTest::qWait(2500);
        shot(QStringLiteral("screencast-recording"));
        // Stopped the way a desktop key binding does it.
        QCOMPARE(launch({QStringLiteral("--record")}), 0);
        const QString link = waitForNewLink(120000);
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        shot(QStringLiteral("screencast-link"));
        QFile video(home.path() + QStringLiteral("/screencast.flv"));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write(ReferenceService::download(link));
        video.close();
        const Output probe =
            runTool(QStringLiteral("ffprobe"),
                    {"-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of",
                     "default=noprint_wrappers=1", video.fileName()});
        QVERIFY2(probe.out.contains("codec_type=video"), probe.out.constData());
        const double seconds = QRegularExpression(QStringLiteral("duration=([0-9.]+)"))
                                   .match(QString::fromUtf8(probe.out))
                                   .captured(1)
                                   .toDouble();
        QVERIFY2(seconds >= 1.0, probe.out.constData());
    }

    void recentMenu()
    {
        const QRect icon = trayIcon();
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())});
        QTest::qWait(300);
        tool(QStringLiteral("xdotool"), {"click", "3"});
        QTest::qWait(1000);
        shot(QStringLiteral("tray-menu"));
        // The newest upload is the menu's first entry: Down, Return opens its link.
        QVERIFY(key("Down"));
        QVERIFY(key("Return"));
        QFile opened(home.path() + QStringLiteral("/opened.txt"));
        QVERIFY(QTest::qWaitFor([&] { return opened.exists() && opened.size() > 0; }, 15000));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), links.last());
    }

    void quitWithAnUploadRunningWaitAndQuit()
    {
        // The service takes its time to answer this upload: it is still running when the user
        // quits, and the program waits for it.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 8000));
        const QString path = home.path() + QStringLiteral("/home/last words.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("uploaded while quitting\n");
        file.close();
        QCOMPARE(launch({path}), 0);
        QTest::qWait(1500);

        // Quit is the tray menu's last entry.
        const QRect icon = trayIcon();
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())});
        tool(QStringLiteral("xdotool"), {"click", "3"});
        QTest::qWait(800);
        QVERIFY(key("Up"));
        QVERIFY(key("Return"));
        QVERIFY(QTest::qWaitFor([this] { return !titledWindows().isEmpty(); }, 15000));
        QTest::qWait(500);
        shot(QStringLiteral("quit-question"));
        const QString box = titledWindows().first();
        tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", box});
        // The buttons: "Wait and Quit", "Force Quit", "Continue working" (the default).
        QVERIFY(key("shift+Tab"));
        QVERIFY(key("shift+Tab"));
        QTest::qWait(300);
        shot(QStringLiteral("quit-wait-and-quit"));
        QVERIFY(key("space"));
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The upload was not cut off: the service has the whole file.
        QVERIFY(service->lastUploadBody().contains("uploaded while quitting\n"));
        shot(QStringLiteral("after-quit"));
    }

    void cleanupTestCase()
    {
        if (program.state() != QProcess::NotRunning) {
            launch({QStringLiteral("--quit")});
            if (!program.waitForFinished(10000))
                program.kill();
        }
        picture.kill();
        picture.waitForFinished(5000);
    }
};

QTEST_MAIN(TestUserDay)
#include "tst_userday.moc"

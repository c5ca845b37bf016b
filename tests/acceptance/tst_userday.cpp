// SPDX-License-Identifier: GPL-3.0-or-later
// A user's day with the built program, driven only from outside as a person would: the program
// runs as its own process in the test command's desktop (Xvfb, openbox, a tray host, a
// notification service), keys and pointer come from xdotool, the clipboard is read with xclip,
// files are dragged from another X client, and what arrived is read from the reference service.
// A picture of the screen is kept at each step in <build>/acceptance/ (or
// $SNAPVALE_ACCEPTANCE_DIR).
//
// The slots run in order and build on each other, like the day they describe.
#include "DesktopUser.h"
#include "DragSource.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace Desktop;

class TestUserDay : public DesktopUser
{
    Q_OBJECT

private:
    // Opens the tray icon's menu with a right click; where it shows, invalid when it did not.
    QRect openTrayMenu()
    {
        const QRect icon = trayIcon();
        if (!icon.isValid())
            return QRect();
        const QStringList before = windows();
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())});
        tool(QStringLiteral("xdotool"), {"click", "3"});
        QRect menu;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &window : windows()) {
                    const QRect r = geometry(window);
                    if (!before.contains(window) && r.height() > menu.height())
                        menu = r;
                }
                return menu.height() > 100;
            },
            10000);
        return menu;
    }

    // Clicks a menu entry. The pointer, unlike keys, reaches a menu as soon as it shows; keys
    // typed before it has taken the keyboard would go to the window behind it.
    void clickAt(const QPoint &at)
    {
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(100); // the entry under the pointer lights up
        tool(QStringLiteral("xdotool"), {"click", "1"});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startDesktop(QStringLiteral("userday"), ReferenceService::Options()));
    }

    void signInThroughTheWindow() { QVERIFY(DesktopUser::signInThroughTheWindow()); }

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
        QVERIFY(QTest::qWaitFor([this] { return overlayShown(); }, 20000));
        QTest::qWait(300); // its first paint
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
        // The active window is what is captured: the picture, once the window manager says so.
        QVERIFY(activate(pictureWindow()));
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
        const QRect region(area.topLeft() + QPoint(20, 20), QSize(400, 260));
        QVERIFY(dragRegion(annotateKey, "--annotate", region));
        const QString editor = waitForEditor(region.size());
        QVERIFY2(!editor.isEmpty(), "no editor");
        // Keys go to the editor only once it has the focus.
        QVERIFY(activate(editor));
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
        QVERIFY(
            dragRegion(screencastKey, "--record",
                       QRect(area.topLeft() + QPoint(20, 20), area.topLeft() + QPoint(340, 260))));
        QTest::qWait(2500); // what is recorded: two and a half seconds of the picture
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
        const QRect menu = openTrayMenu();
        QVERIFY(menu.isValid());
        shot(QStringLiteral("tray-menu"));
        // The newest upload is the menu's first entry: it opens a submenu whose first entry,
        // "Open", opens its link.
        const QStringList before = windows();
        clickAt(QPoint(menu.left() + 80, menu.top() + 12));
        QRect submenu;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QString &window : windows()) {
                    const QRect r = geometry(window);
                    if (!before.contains(window) && r.height() > 30)
                        submenu = r;
                }
                return submenu.isValid();
            },
            10000));
        shot(QStringLiteral("recent-submenu"));
        clickAt(QPoint(submenu.left() + 40, submenu.top() + 12));
        QFile opened(home.path() + QStringLiteral("/opened.txt"));
        QVERIFY(QTest::qWaitFor([&] { return opened.exists() && opened.size() > 0; }, 15000));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), links.last());
    }

    void quitWithAnUploadRunningWaitAndQuit()
    {
        // The service takes its time to answer this upload: it is still running when the user
        // quits, and the program waits for it.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 15000));
        const QString path = home.path() + QStringLiteral("/home/last words.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("uploaded while quitting\n");
        file.close();
        QCOMPARE(launch({path}), 0);
        // The service has the whole body and holds its answer back: the upload is on its way.
        QVERIFY(QTest::qWaitFor(
            [this] { return service->lastUploadBody().contains("uploaded while quitting\n"); },
            30000));

        // Quit is the tray menu's last entry.
        const QRect menu = openTrayMenu();
        QVERIFY(menu.isValid());
        clickAt(QPoint(menu.left() + 80, menu.bottom() - 12));
        QVERIFY(QTest::qWaitFor([this] { return !titledWindows().isEmpty(); }, 15000));
        shot(QStringLiteral("quit-question"));
        const QString box = titledWindows().first();
        QVERIFY(activate(box));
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

    void cleanupTestCase() { stopDesktop(); }
};

QTEST_MAIN(TestUserDay)
#include "tst_userday.moc"

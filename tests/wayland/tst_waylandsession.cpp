// SPDX-License-Identifier: GPL-3.0-or-later
// The built program in a Wayland session (scripts/with-wayland.sh: headless sway with XWayland,
// the Screenshot portal, a bar with a StatusNotifierItem tray), driven only from outside: sway
// runs its key bindings and moves its pointer (`swaymsg`), wtype presses keys, the tray icon is
// reached through its D-Bus interfaces, grim takes the reference picture of the same screen, and
// every capture must end as a link on the reference service whose picture is grim's.
//
// A headless compositor has no pointer device, so its clients get no pointer at all; the region
// overlay is dragged through its test hook instead (SNAPVALE_TEST_REGION), which feeds the drag
// to the overlay's windows as pointer events once they are all on screen.
//
// The slots run in order and build on each other.
#include "ImageShare.h"
#include "NimNet.h"
#include "NotificationRecorder.h"
#include "ReferenceService.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

struct Output
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Output run(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Output result;
    if (!process.waitForStarted(5000))
        return result;
    // The event loop keeps running: the program may ask this process for nothing, but the
    // picture window must keep answering the compositor.
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray swaymsg(const QStringList &arguments)
{
    return run(QStringLiteral("swaymsg"), arguments).out;
}

// Something worth capturing, with detail everywhere: bands of colour, a grid and a label.
class PictureWindow : public QWidget
{
public:
    PictureWindow() { setWindowTitle(QStringLiteral("wayland-picture")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (int x = 0; x < width(); x += 40)
            painter.fillRect(x, 0, 40, height(), QColor::fromHsv((x / 40 * 37) % 360, 200, 230));
        painter.setPen(QPen(Qt::black, 1));
        for (int y = 0; y < height(); y += 25)
            painter.drawLine(0, y, width(), y);
        QFont font = painter.font();
        font.setPixelSize(48);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Snapvale on Wayland"));
    }
};

QJsonObject findNode(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &test)
{
    if (test(node))
        return node;
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            const QJsonObject found = findNode(child.toObject(), test);
            if (!found.isEmpty())
                return found;
        }
    }
    return QJsonObject();
}

QRect rectOf(const QJsonObject &node)
{
    const QJsonObject r = node.value(QLatin1String("rect")).toObject();
    return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                 r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

} // namespace

class TestWaylandSession : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    QTemporaryDir home;
    QProcess program;
    PictureWindow picture;
    QString artifacts;
    // From the first output into the second one, when there is one.
    const QRect dragged{1800, 100, 300, 200};

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString base = home.path();
        env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        env.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
        // The session's XDG_RUNTIME_DIR stays: a command that sway runs for a key binding finds
        // the running instance there, as on a real desktop.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Every region overlay is dragged over this rectangle (stopping at the desktop's edge).
        env.insert(QStringLiteral("SNAPVALE_TEST_REGION"), QStringLiteral("%1,%2,%3,%4")
                                                               .arg(dragged.x())
                                                               .arg(dragged.y())
                                                               .arg(dragged.width())
                                                               .arg(dragged.height()));
        return env;
    }

    int launch(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment())
    {
        return run(QStringLiteral(SNAPVALE_PATH), arguments, env.isEmpty() ? environment() : env,
                   30000)
            .code;
    }

    QImage grim(const QStringList &arguments = QStringList())
    {
        const QString path = home.path() + QStringLiteral("/grim.png");
        QFile::remove(path);
        if (run(QStringLiteral("grim"), arguments + QStringList{path}).code != 0)
            return QImage();
        return QImage(path);
    }

    QImage grimRect(const QRect &r)
    {
        return grim(
            {QStringLiteral("-g"),
             QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())});
    }

    // The completion notices' links since notice `from`.
    QString waitForLink(int from, int timeoutMs = 60000)
    {
        QString link;
        (void)QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> records = notices.records();
                for (int i = from; i < records.size(); ++i) {
                    const QJsonObject record = records.at(i);
                    if (record.value(QLatin1String("summary")).toString() !=
                        QLatin1String("Upload complete"))
                        continue;
                    const QRegularExpressionMatch match =
                        QRegularExpression(QStringLiteral("URL (https?://\\S+)"))
                            .match(record.value(QLatin1String("body")).toString());
                    if (match.hasMatch()) {
                        link = match.captured(1);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return link;
    }

    QImage uploadedPicture(const QString &link, const QString &name)
    {
        const QImage image = QImage::fromData(ReferenceService::download(link));
        image.save(QStringLiteral("%1/uploaded-%2.png").arg(artifacts, name));
        return image;
    }

    void keep(const QImage &image, const QString &name)
    {
        image.save(QStringLiteral("%1/grim-%2.png").arg(artifacts, name));
    }

    QJsonObject tree() { return QJsonDocument::fromJson(swaymsg({"-t", "get_tree"})).object(); }

    QJsonObject focusedWindow()
    {
        return findNode(tree(), [](const QJsonObject &node) {
            return node.value(QLatin1String("focused")).toBool() &&
                   node.contains(QLatin1String("pid"));
        });
    }

    // The program's windows that sway shows full screen (the region overlay).
    int overlayWindows()
    {
        int count = 0;
        const qint64 pid = program.processId();
        std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
            if (node.value(QLatin1String("pid")).toInt() == pid &&
                node.value(QLatin1String("fullscreen_mode")).toInt() != 0 &&
                node.value(QLatin1String("visible")).toBool())
                ++count;
            for (const char *children : {"nodes", "floating_nodes"})
                for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject());
        };
        walk(tree());
        return count;
    }

    // The program's windows that sway shows at all.
    int visibleProgramWindows()
    {
        int count = 0;
        const qint64 pid = program.processId();
        std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
            if (node.value(QLatin1String("pid")).toInt() == pid &&
                node.value(QLatin1String("visible")).toBool())
                ++count;
            for (const char *children : {"nodes", "floating_nodes"})
                for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject());
        };
        walk(tree());
        return count;
    }

    bool pictureFocused()
    {
        return focusedWindow().value(QLatin1String("pid")).toInt() ==
               QCoreApplication::applicationPid();
    }

    // Runs a D-Bus call through gdbus and returns its printed answer.
    QString gdbus(const QStringList &arguments)
    {
        return QString::fromUtf8(
            run(QStringLiteral("gdbus"), QStringList{"call", "--session"} + arguments).out);
    }

    QStringList trayItems()
    {
        const QString reply =
            gdbus({"--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                   "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                   "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
        QStringList items;
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("'([^']+)'")).globalMatch(reply);
        while (it.hasNext())
            items << it.next().captured(1);
        return items;
    }

    // The output other than HEADLESS-1 (sway numbers the ones it creates on from the last one
    // made, also after it was unplugged); empty when there is none.
    QString secondOutputName()
    {
        for (const QJsonValue &output :
             QJsonDocument::fromJson(swaymsg({"-t", "get_outputs"})).array()) {
            const QString name = output.toObject().value(QLatin1String("name")).toString();
            if (name != QLatin1String("HEADLESS-1"))
                return name;
        }
        return QString();
    }

    // What the session's clipboard holds as text, read as any other client would read it.
    QString clipboardText()
    {
        const Output pasted = run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        return pasted.code == 0 ? QString::fromUtf8(pasted.out) : QString();
    }

    // The link reaches the clipboard, although the program never had the keyboard or the
    // pointer (a background client's own request for the selection is ignored by sway).
    void linkIsOnTheClipboard(const QString &link)
    {
        QString held;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         held = clipboardText();
                         return held == link;
                     },
                     10000),
                 qPrintable(QStringLiteral("the clipboard holds \"%1\", not %2").arg(held, link)));
    }

    // The full-screen capture as `trigger` starts it compared with grim's picture afterwards.
    void captureMatchesGrim(const std::function<bool()> &trigger, const QString &name)
    {
        const int from = notices.records().size();
        QVERIFY(trigger());
        const QString link = waitForLink(from);
        QVERIFY2(!link.isEmpty(), "no link arrived");
        linkIsOnTheClipboard(link);
        if (QTest::currentTestFailed())
            return;
        const QImage uploaded = uploadedPicture(link, name);
        const QImage reference = grim();
        keep(reference, name);
        QCOMPARE(uploaded.size(), reference.size());
        QVERIFY2(sameShare(uploaded, reference) > 0.995,
                 qPrintable(QString::number(sameShare(uploaded, reference))));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("SWAYSOCK"),
                 "run inside scripts/with-wayland.sh (CTest does)");
        QVERIFY(home.isValid());
        artifacts = qEnvironmentVariable("SNAPVALE_ACCEPTANCE_DIR",
                                         home.path() + QStringLiteral("/artifacts"));
        QVERIFY(QDir().mkpath(artifacts));
        for (const char *sub : {"/home/Desktop", "/config", "/data", "/tmp"})
            QVERIFY(QDir().mkpath(home.path() + QLatin1String(sub)));

        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());

        // The settings of a user of this service, and a stored session of the demo account:
        // the program starts signed in, as on any day after the first.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
        {
            QSettings settings;
            service->writeClientSettings(settings);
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

        picture.resize(800, 600);
        picture.show();
        QVERIFY(QTest::qWaitFor([this] { return pictureFocused(); }, 20000));

        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(SNAPVALE_PATH), QStringList());
        QVERIFY(program.waitForStarted());
        // Its window shows at start and closes once the stored session is signed in, which
        // over a kept connection can come before sway maps it. Wait for the sign-in notice and
        // an empty screen, so that the window does not come or go in the middle of a later step.
        QVERIFY(notices.waitForBody(QStringLiteral("Login Successful"), 30000));
        QVERIFY(QTest::qWaitFor([this] { return visibleProgramWindows() == 0; }, 10000));
    }

    void trayIconIsRegistered()
    {
        QVERIFY(QTest::qWaitFor([this] { return !trayItems().isEmpty(); }, 20000));
        // The item belongs to the program: its bus name's process is the program.
        const QString item = trayItems().first();
        const QString owner = item.section(QLatin1Char('/'), 0, 0);
        const QString pid =
            gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                   "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", owner});
        QVERIFY2(pid.contains(QString::number(program.processId())), qPrintable(pid + item));
    }

    void fullVerbEndsAsLinkEqualToGrim()
    {
        captureMatchesGrim([this] { return launch({QStringLiteral("--full")}) == 0; },
                           QStringLiteral("full-verb"));
        // The program's window left the screen for the capture and stays away.
        QCOMPARE(visibleProgramWindows(), 0);
        QVERIFY(QTest::qWaitFor([this] { return pictureFocused(); }, 10000));
    }

    void hotkeyBoundInSwayEndsAsLinkEqualToGrim()
    {
        swaymsg({"bindsym", "Mod1+Shift+3", "exec",
                 QStringLiteral("'%1' --full").arg(QStringLiteral(SNAPVALE_PATH))});
        captureMatchesGrim(
            [] {
                return run(QStringLiteral("wtype"),
                           {"-M", "alt", "-M", "shift", "-k", "3", "-m", "shift", "-m", "alt"})
                           .code == 0;
            },
            QStringLiteral("full-hotkey"));
    }

    void windowCaptureGivesTheFocusedWindow()
    {
        QVERIFY(QTest::qWaitFor([this] { return pictureFocused(); }, 10000));
        const QRect window = rectOf(focusedWindow());
        QVERIFY(window.isValid());
        const int from = notices.records().size();
        QCOMPARE(launch({QStringLiteral("--window")}), 0);
        const QString link = waitForLink(from);
        QVERIFY2(!link.isEmpty(), "no link arrived");
        const QImage uploaded = uploadedPicture(link, QStringLiteral("window"));
        const QImage reference = grimRect(window);
        keep(reference, QStringLiteral("window"));
        QCOMPARE(uploaded.size(), window.size());
        QVERIFY2(sameShare(uploaded, reference) > 0.995,
                 qPrintable(QString::number(sameShare(uploaded, reference))));
    }

    void regionDrawnInTheOverlay()
    {
        const int from = notices.records().size();
        QCOMPARE(launch({QStringLiteral("--region")}), 0);
        QVERIFY(QTest::qWaitFor([this] { return overlayWindows() == 1; }, 20000));
        // One output: the drag stops at its right edge.
        const QRect expected(dragged.x(), dragged.y(), 1920 - dragged.x(), dragged.height());
        const QString link = waitForLink(from);
        QVERIFY2(!link.isEmpty(), "no link arrived");
        QVERIFY(QTest::qWaitFor([this] { return overlayWindows() == 0; }, 10000));
        const QImage uploaded = uploadedPicture(link, QStringLiteral("region"));
        const QImage reference = grimRect(expected);
        keep(reference, QStringLiteral("region"));
        QCOMPARE(uploaded.size(), expected.size());
        QVERIFY2(sameShare(uploaded, reference) > 0.995,
                 qPrintable(QString::number(sameShare(uploaded, reference))));
    }

    void trayMenuFullScreenEntryWorks()
    {
        const QStringList items = trayItems();
        QVERIFY(!items.isEmpty());
        const QString owner = items.first().section(QLatin1Char('/'), 0, 0);
        const QString itemPath = QLatin1Char('/') + items.first().section(QLatin1Char('/'), 1);
        const QString menuReply = gdbus(
            {"--dest", owner, "--object-path",
             itemPath == QLatin1String("/") ? QStringLiteral("/StatusNotifierItem") : itemPath,
             "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
             "Menu"});
        const QString menuPath =
            QRegularExpression(QStringLiteral("'(/[^']*)'")).match(menuReply).captured(1);
        QVERIFY2(!menuPath.isEmpty(), qPrintable(menuReply));
        gdbus({"--dest", owner, "--object-path", menuPath, "--method",
               "com.canonical.dbusmenu.AboutToShow", "0"});
        const QString layout = gdbus({"--dest", owner, "--object-path", menuPath, "--method",
                                      "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
        const QRegularExpressionMatch entry =
            QRegularExpression(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'Grab full screen'>"))
                .match(layout);
        QVERIFY2(entry.hasMatch(), qPrintable(layout));

        captureMatchesGrim(
            [&] {
                gdbus({"--dest", owner, "--object-path", menuPath, "--method",
                       "com.canonical.dbusmenu.Event", entry.captured(1), "clicked", "<0>", "0"});
                return true;
            },
            QStringLiteral("tray-menu"));
    }

    void secondOutputGivesEachOutputsPicture()
    {
        swaymsg({"create_output"});
        QVERIFY(QTest::qWaitFor(
            [] {
                return QJsonDocument::fromJson(swaymsg({"-t", "get_outputs"})).array().size() == 2;
            },
            10000));
        swaymsg({"output", "HEADLESS-2", "resolution", "1280x1024", "position", "1920", "0"});
        // The program learns of the output from the compositor; a full-screen grab shows both.
        QVERIFY(QTest::qWaitFor([this] { return grim().size() == QSize(3200, 1080); }, 10000));
        QTest::qWait(500);
        captureMatchesGrim([this] { return launch({QStringLiteral("--full")}) == 0; },
                           QStringLiteral("two-outputs"));
        const QImage whole = QImage(QStringLiteral("%1/uploaded-two-outputs.png").arg(artifacts));
        for (const char *output : {"HEADLESS-1", "HEADLESS-2"}) {
            const QImage own = grim({QStringLiteral("-o"), QLatin1String(output)});
            const QRect place = QLatin1String(output) == QLatin1String("HEADLESS-1")
                                    ? QRect(0, 0, 1920, 1080)
                                    : QRect(1920, 0, 1280, 1024);
            QCOMPARE(own.size(), place.size());
            QVERIFY2(sameShare(whole.copy(place), own) > 0.995, output);
        }

        // A region across both outputs, drawn on the overlay's two windows.
        const int from = notices.records().size();
        QCOMPARE(launch({QStringLiteral("--region")}), 0);
        QVERIFY(QTest::qWaitFor([this] { return overlayWindows() == 2; }, 20000));
        const QRect expected = dragged;
        const QString link = waitForLink(from);
        QVERIFY2(!link.isEmpty(), "no link arrived");
        QVERIFY(QTest::qWaitFor([this] { return overlayWindows() == 0; }, 10000));
        const QImage uploaded = uploadedPicture(link, QStringLiteral("region-two-outputs"));
        const QImage reference = grimRect(expected);
        keep(reference, QStringLiteral("region-two-outputs"));
        QCOMPARE(uploaded.size(), expected.size());
        QVERIFY2(sameShare(uploaded, reference) > 0.995,
                 qPrintable(QString::number(sameShare(uploaded, reference))));
        swaymsg({"output", "HEADLESS-2", "unplug"});
    }

    void scaledOutputsGiveTheirPixels_data()
    {
        // Both outputs' modes and scales and the second one's place (to the right of the
        // first), and the region the drag (always the same rectangle) gives, in logical
        // coordinates. sway 1.7 cannot remove an output it made, so the second one stays.
        QTest::addColumn<QString>("firstMode");
        QTest::addColumn<int>("firstScale");
        QTest::addColumn<QString>("secondMode");
        QTest::addColumn<int>("secondScale");
        QTest::addColumn<int>("secondX");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("both outputs at scale 2, the region across both")
            << "3840x2160" << 2 << "2560x2048" << 2 << 1920 << dragged;
        QTest::newRow("scale 2 beside scale 1, the region across both")
            << "3840x2160" << 2 << "1280x1024" << 1 << 1920 << dragged;
        QTest::newRow("scale 2 beside scale 1, the region on the scale 1 output")
            << "3200x2160" << 2 << "1280x1024" << 1 << 1600 << dragged;
    }

    void scaledOutputsGiveTheirPixels()
    {
        QFETCH(QString, firstMode);
        QFETCH(int, firstScale);
        QFETCH(QString, secondMode);
        QFETCH(int, secondScale);
        QFETCH(int, secondX);
        QFETCH(QRect, expected);
        const QString second = secondOutputName();
        QVERIFY2(!second.isEmpty(), "runs after the second output was made");
        swaymsg({"output", "HEADLESS-1", "resolution", firstMode, "position", "0", "0", "scale",
                 QString::number(firstScale)});
        swaymsg({"output", second, "resolution", secondMode, "position", QString::number(secondX),
                 "0", "scale", QString::number(secondScale)});
        const auto modeSize = [](const QString &mode) {
            return QSize(mode.section(QLatin1Char('x'), 0, 0).toInt(),
                         mode.section(QLatin1Char('x'), 1, 1).toInt());
        };
        const QSize first = modeSize(firstMode) / firstScale;
        const QSize other = modeSize(secondMode) / secondScale;
        const int scale = qMax(firstScale, secondScale);
        const QSize whole((secondX + other.width()) * scale,
                          qMax(first.height(), other.height()) * scale);
        // The compositor's picture has the new layout; the program learns of it from the same
        // compositor, which the full-screen capture below waits for as well.
        QVERIFY(QTest::qWaitFor([&] { return grim().size() == whole; }, 10000));
        captureMatchesGrim([this] { return launch({QStringLiteral("--full")}) == 0; },
                           QStringLiteral("scaled-full-%1").arg(QTest::currentDataTag()));
        if (QTest::currentTestFailed())
            return;

        const int from = notices.records().size();
        QCOMPARE(launch({QStringLiteral("--region")}), 0);
        QVERIFY(QTest::qWaitFor([&] { return overlayWindows() == 2; }, 20000));
        const QString link = waitForLink(from);
        QVERIFY2(!link.isEmpty(), "no link arrived");
        QVERIFY(QTest::qWaitFor([this] { return overlayWindows() == 0; }, 10000));
        const QString name = QStringLiteral("scaled-region-%1").arg(QTest::currentDataTag());
        const QImage uploaded = uploadedPicture(link, name);
        // grim renders a part of the layout at the largest scale of the outputs it meets.
        const QImage reference = grimRect(expected);
        keep(reference, name);
        QVERIFY(!reference.isNull());
        QCOMPARE(uploaded.size(), reference.size());
        QVERIFY2(sameShare(uploaded, reference) > 0.995,
                 qPrintable(QString::number(sameShare(uploaded, reference))));
    }

    void backToScale1()
    {
        swaymsg({"output", "HEADLESS-1", "resolution", "1920x1080", "position", "0", "0", "scale",
                 "1"});
        swaymsg({"output", secondOutputName(), "resolution", "1280x1024", "position", "1920", "0",
                 "scale", "1"});
        QVERIFY(QTest::qWaitFor([this] { return grim().size() == QSize(3200, 1080); }, 10000));
    }

    void x11PathUnderXWaylandRefusesTheBlackPicture()
    {
        // Another instance, made to read the screen as on X11 through XWayland.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("SNAPVALE_SCREEN_BACKEND"), QStringLiteral("x11"));
        QVERIFY(!env.value(QStringLiteral("DISPLAY")).isEmpty());
        const QStringList before =
            QDir(home.path() + QStringLiteral("/home/Desktop")).entryList(QDir::Files);

        const int from = notices.records().size();
        QProcess x11;
        x11.setProcessEnvironment(env);
        x11.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        x11.start(QStringLiteral(SNAPVALE_PATH), {QStringLiteral("--full")});
        QVERIFY(x11.waitForStarted());
        QString refusal;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> records = notices.records();
                for (int i = from; i < records.size(); ++i) {
                    const QString body = records.at(i).value(QLatin1String("body")).toString();
                    if (body.contains(QLatin1String("all black")))
                        refusal = body;
                }
                return !refusal.isEmpty();
            },
            30000));
        QVERIFY(refusal.contains(QLatin1String("nothing was captured or uploaded")));
        QVERIFY(refusal.contains(QLatin1String("portal")));
        // It is still running (X errors do not end it), and nothing was saved or uploaded.
        QCOMPARE(x11.state(), QProcess::Running);
        QCOMPARE(run(QStringLiteral(SNAPVALE_PATH), {QStringLiteral("--quit")}, env).code, 0);
        QVERIFY(x11.waitForFinished(20000));
        QCOMPARE(QDir(home.path() + QStringLiteral("/home/Desktop")).entryList(QDir::Files),
                 before);
        for (int i = from; i < notices.records().size(); ++i)
            QVERIFY(notices.records().at(i).value(QLatin1String("summary")).toString() !=
                    QLatin1String("Upload complete"));
    }

    void cleanupTestCase()
    {
        if (program.state() == QProcess::Running) {
            launch({QStringLiteral("--quit")});
            if (!program.waitForFinished(20000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
        notices.stop();
        service.reset();
    }
};

QTEST_MAIN(TestWaylandSession)
#include "tst_waylandsession.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Captures that cannot go the usual way: a window grab where the desktop names no window turns
// into a region the user draws, in the same overlay as a region capture (shown, never run in a
// loop of its own); a screencast with no place for its file records nothing and says why.
//
// The program reads the screen through the Screenshot portal here (as in a Wayland session
// without sway), on a session bus of its own that starts no services (CTest runs this test
// under dbus-run-session): the portal is missing, so every grab fails at once, and no compositor
// tells the focused window.
#include "ControllerFixture.h"
#include "RegionSelect.h"
#include "ScreenBackend.h"
#include "UserInput.h"
#include "UserPrivateDir.h"

#include <QApplication>

namespace {

RegionSelect *visibleOverlay()
{
    RegionSelect *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *overlay = qobject_cast<RegionSelect *>(widget); overlay && overlay->isVisible())
            found = overlay;
    return found;
}

int visibleOverlays()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<RegionSelect *>(widget) && widget->isVisible())
            ++count;
    return count;
}

} // namespace

class TestCaptureFallbacks : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    std::unique_ptr<PreferencesWidget> controller;
    QTimer closer;

    bool noticeSince(int from, const QString &text)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &notice : ControllerFixture::noticesSince(notices, from))
                    if (notice.contains(text))
                        return true;
                return false;
            },
            10000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(ScreenBackend::current(), ScreenBackend::Kind::Portal);
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
        ControllerFixture::configure(
            *service, {{QStringLiteral("automaticUpload"), true}, {QStringLiteral("mute"), true}});
        controller = std::make_unique<PreferencesWidget>();
        // An overlay that a blocking call would wait in is closed after a while, so that such a
        // call returns and the test fails instead of hanging.
        closer.setInterval(15000);
        connect(&closer, &QTimer::timeout, this, [] {
            if (RegionSelect *overlay = visibleOverlay())
                overlay->reject();
        });
        closer.start();
    }

    void windowGrabWithoutAWindowOpensTheRegionOverlayAndReturns()
    {
        QAction *window = ControllerFixture::action(*controller, "actionWindow");
        QVERIFY(window);
        const int from = notices.records().size();
        window->trigger();
        // Back from the command with the overlay on the screen: it waits for the user through
        // its own signal, not in a loop inside the command.
        RegionSelect *overlay = visibleOverlay();
        QVERIFY2(overlay, "the overlay was run to its end inside the command");
        QCOMPARE(overlay->windowModality(), Qt::ApplicationModal);
        QVERIFY(noticeSince(from, QStringLiteral("draw the window as a region")));

        // While it is open, a second window command opens no second overlay.
        window->trigger();
        QTest::qWait(300);
        QCOMPARE(visibleOverlays(), 1);

        // Cancelled with the right button, as a region is.
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        UserInput::xdotool({"mousemove", "200", "200", "click", "3"});
        QVERIFY(QTest::qWaitFor([] { return visibleOverlays() == 0; }, 10000));

        // The capture guard is free again: the next window command opens the overlay anew.
        window->trigger();
        QVERIFY(visibleOverlay());
        visibleOverlay()->reject();
        QVERIFY(QTest::qWaitFor([] { return visibleOverlays() == 0; }, 10000));
    }

    void screencastWithNowhereToWriteRecordsNothingAndSaysWhy()
    {
        // The private temporary folder can be made nowhere: a plain file stands in its place,
        // and the temporary folder it would move to takes no new folder (not even from root).
        const QString folder = UserPrivateDir::temporaryFolder();
        QVERIFY(!folder.isEmpty());
        const QString kept = folder + QStringLiteral("-kept");
        QVERIFY(QDir().rename(folder, kept));
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
        const QByteArray temporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/proc");
        const QStringList rootBefore =
            QDir(QStringLiteral("/")).entryList({QStringLiteral("Screencast*")}, QDir::Files);
        const int from = notices.records().size();

        QAction *video = ControllerFixture::action(*controller, "actionVideo");
        QVERIFY(video);
        video->trigger();
        const bool shown = QTest::qWaitFor([] { return visibleOverlay() != nullptr; }, 10000) &&
                           QTest::qWaitForWindowExposed(visibleOverlay());
        QTest::qWait(100);
        const bool dragged = shown && UserInput::drag(QPoint(50, 60), QPoint(131, 160));
        const bool closed = QTest::qWaitFor([] { return visibleOverlays() == 0; }, 10000);
        const bool said = noticeSince(from, QStringLiteral("can't start video capture"));

        qputenv("TMPDIR", temporary);
        QFile::remove(folder);
        QVERIFY(QDir().rename(kept, folder));
        QVERIFY(shown && dragged && closed);
        QVERIFY2(said, qPrintable(ControllerFixture::noticesSince(notices, from).join(';')));
        QCOMPARE(video->text(), QStringLiteral("Record video"));
        QCOMPARE(QDir(QStringLiteral("/")).entryList({QStringLiteral("Screencast*")}, QDir::Files),
                 rootBefore);
        QVERIFY(QDir(fixture.desktop()).entryList({QStringLiteral("Screencast*")}).isEmpty());
    }

    void cleanupTestCase()
    {
        closer.stop();
        controller.reset();
        notices.stop();
        service.reset();
    }
};

int main(int argc, char *argv[])
{
    qputenv("SNAPVALE_SCREEN_BACKEND", "portal");
    qunsetenv("SWAYSOCK");
    QApplication app(argc, argv);
    TestCaptureFallbacks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_capturefallbacks.moc"

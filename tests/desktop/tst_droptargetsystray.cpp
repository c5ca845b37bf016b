// SPDX-License-Identifier: GPL-3.0-or-later
// The drop window over the tray icon, on the test command's tray host, with real drags started
// by another X client.
#include "DragSource.h"
#include "DropTargetSysTray.h"
#include "SystemTrayIcon.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

namespace {
// The tray host docks a new icon when it gets to it; on a busy machine that takes a while.
constexpr int dockTimeoutMs = 20000;

// Filled whole because a new QPixmap holds undefined pixels, and
// windowLeavesTheIconLookingAsBefore() compares pictures of such an icon pixel by pixel.
QIcon squareIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// The X server's word on whether the window is on the screen ("IsViewable").
QString mapState(WId window)
{
    // Runs xwininfo as a separate process and waits at most 5 s for it. If the tool is missing, is
    // too slow or prints no such line, the result is an empty string, so a comparison with
    // "IsViewable" fails instead of hanging.
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    xwininfo.waitForFinished(5000);
    const QString out = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
    const int at = out.indexOf(QLatin1String("Map State: "));
    // The searched text is 11 characters long: from "Map State: IsViewable\n", mid(at + 11) starts
    // at "IsViewable", and section() cuts at the line's end.
    return at < 0 ? QString() : out.mid(at + 11).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Compared for equality with QToolTip::text(), so it has to match the tip to the letter.
const QString uploadTip = QStringLiteral("Upload with Snapvale");
} // namespace

// The tests share one icon and one drop window, made in initTestCase(). A test that changes them
// has to put them back, also when it fails halfway; cleanup() does no more than show the icon
// again.
class TestDropTargetSysTray : public QObject
{
    Q_OBJECT

private:
    // Owns the context menu as well. Members are destroyed before the QObject base deletes its
    // children, so the menu is gone before the icon, which is given the test object as its parent.
    QWidget controller; // the drop window's parent, as in the program
    SystemTrayIcon *icon = nullptr;
    DropTargetSysTray *target = nullptr;
    QTemporaryDir files;

    QString makeFile(const QString &name)
    {
        // Several tests and data rows ask for the same name, such as one.png. WriteOnly truncates,
        // so a file made again simply has the same content as before.
        const QString path = files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("content");
        return path;
    }

    // A way in from the left: onto the left frame, then into the middle of the icon.
    QList<QPoint> pathOntoTheIcon() const
    {
        // In screen coordinates, and read at the moment of the call, so wait until the window has
        // settled on the icon first. For a 22 x 22 window at (100, 0) the points are (61, 10),
        // (91, 10), (101, 10) and (110, 10): two outside, one in the 4-pixel frame, one in the
        // hole that the mask leaves.
        const QRect rect = target->geometry();
        const QPoint frame(rect.left() + 1, rect.center().y());
        return {frame - QPoint(40, 0), frame - QPoint(10, 0), frame, rect.center()};
    }
    static constexpr int onTheFrame = 2; // the step of pathOntoTheIcon() that enters the frame

    // Before the pointer goes on into the middle, the window must have taken the drag in
    // through the frame (and lifted its mask), however busy the machine is.
    void waitForTheWholeIcon(int step)
    {
        // An empty mask means no mask, so the whole window takes part. qWaitFor() keeps the event
        // loop running, which lets the window handle the drag while we wait. A timeout is not
        // reported here; the checks after the drag have to notice it.
        if (step == onTheFrame)
            (void)QTest::qWaitFor([this] { return target->mask().isEmpty(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        // Any value that is not empty skips, even "0". A skip here skips every test of the class,
        // so none of them meets the null icon and target.
        if (!qEnvironmentVariableIsEmpty("SNAPVALE_NO_TRAY"))
            QSKIP("no tray host (SNAPVALE_NO_TRAY)");
        QTRY_VERIFY_WITH_TIMEOUT(SystemTrayIcon::isSystemTrayAvailable(), 10000);
        QVERIFY(files.isValid());
        icon = new SystemTrayIcon(squareIcon(), this);
        icon->setContextMenu(new QMenu(&controller));
        icon->show();
        target = new DropTargetSysTray(icon, &controller);
    }

    // Runs after every test and every data row. followsTheIconAndHidesWithIt() hides the icon, and
    // a check failing there returns before the icon is shown again; without this the following
    // tests would wait for a window that does not come.
    void cleanup() { icon->show(); }

    void windowIsAQuietToolWindow()
    {
        const Qt::WindowFlags flags = target->windowFlags();
        // Qt::Tool is made of several bits that it shares with other window types, so the type is
        // masked out and compared whole; testing the bits alone would also let other types pass.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
        QCOMPARE(target->focusPolicy(), Qt::NoFocus);
        // Qt keeps the opacity in steps of 1/255, so 0.02 reads back as 5/255, about 0.0196. An
        // exact comparison would fail.
        QVERIFY(qAbs(target->windowOpacity() - 0.02) < 0.005);
        QVERIFY(target->acceptDrops());
        QCOMPARE(target->menu(), icon->contextMenu());
    }

    void followsTheIconAndHidesWithIt()
    {
        // The waits go in the order things happen: the icon gets a place in the tray, the window
        // appears, then it takes on the icon's rectangle. The mask is compared last because it
        // depends on the final size.
        QTRY_VERIFY_WITH_TIMEOUT(icon->geometry().isValid(), dockTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        QTRY_COMPARE(target->geometry(), icon->geometry());
        QCOMPARE(target->mask(), DropTargetSysTray::frameMask(target->size()));

        icon->hide();
        QTRY_VERIFY(!target->isVisible());
        // The host may dock the icon in another place this time, so the geometry is compared with
        // the icon's present one and not with the earlier rectangle.
        icon->show();
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        QTRY_COMPARE(target->geometry(), icon->geometry());
    }

    void windowLeavesTheIconLookingAsBefore()
    {
        // The test display has no compositor, so the window's opacity does not hide it there.
        SystemTrayIcon other(squareIcon());
        // An icon of its own, since the shared one already has a drop window over it, and the
        // first picture must be taken without one.
        other.show();
        QTRY_VERIFY_WITH_TIMEOUT(other.geometry().isValid(), dockTimeoutMs);
        QTest::qWait(300); // the host paints the new icon
        const QRect rect = other.geometry();
        QScreen *screen = QGuiApplication::primaryScreen();
        // Window 0 stands for the whole screen, so the picture shows whatever lies on top at that
        // place, the drop window included.
        const QImage before =
            screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
        QWidget parent;
        // Declared after its parent and the icon, so it is destroyed before both: the parent does
        // not delete it a second time, and the icon outlives it.
        DropTargetSysTray window(&other, &parent);
        QTRY_VERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Gives the window time to paint. A picture taken too early would equal the first one
        // whatever the window draws.
        QTest::qWait(200);
        const QImage after =
            screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
        QCOMPARE(after, before);
    }

    // Window managers may take a tool window down with the window it belongs to.
    void staysWhileTheParentWindowIsMinimized()
    {
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        controller.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controller));
        controller.showMinimized();
        QTRY_VERIFY(controller.isMinimized());
        // Several follow intervals, so that the state read below is the settled one and not that
        // of the moment of minimizing.
        QTest::qWait(5 * DropTargetSysTray::followIntervalMs);
        const bool minimized = target->isMinimized();
        const QString state = mapState(target->winId());
        // The controller is put back before anything is checked, because a failing check returns
        // at once and would leave it minimized for the tests that follow. Both states were saved
        // above: Qt's own view of the window and the X server's.
        controller.showNormal();
        controller.hide();
        QVERIFY2(!minimized, qPrintable(state));
        QCOMPARE(state, QStringLiteral("IsViewable"));
    }

    void withoutIconTheWindowStaysHidden()
    {
        QWidget parent;
        DropTargetSysTray orphan(nullptr, &parent);
        // That something does not happen can only be checked after a while; three intervals give
        // the window several chances to appear.
        QTest::qWait(3 * DropTargetSysTray::followIntervalMs);
        QVERIFY(!orphan.isVisible());
        QCOMPARE(orphan.menu(), nullptr);
    }

    void frameMask_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("area");
        // The area is the whole less the hole, which is 8 pixels smaller each way: 484 - 196 = 288
        // here, 800 - 384 = 416 for the wide icon. At 8 x 8 the hole shrinks to nothing, and at 5
        // x 5 it would be negative, so the frame covers everything.
        QTest::newRow("22 x 22 icon: a 4-pixel frame") << QSize(22, 22) << 22 * 22 - 14 * 14;
        QTest::newRow("wide icon") << QSize(40, 20) << 40 * 20 - 32 * 12;
        QTest::newRow("8 x 8: the frame fills it") << QSize(8, 8) << 64;
        QTest::newRow("5 x 5: the frame fills it") << QSize(5, 5) << 25;
        QTest::newRow("no width: no mask") << QSize(0, 22) << 0;
        QTest::newRow("no height: no mask") << QSize(22, 0) << 0;
    }

    void frameMask()
    {
        QFETCH(QSize, size);
        QFETCH(int, area);
        const QRegion mask = DropTargetSysTray::frameMask(size);
        int covered = 0;
        // The rectangles of a QRegion do not overlap, so their areas add up to the area of the
        // region.
        for (const QRect &rect : mask)
            covered += rect.width() * rect.height();
        QCOMPARE(covered, area);
        if (area > 0) {
            const QRect whole(QPoint(0, 0), size);
            QVERIFY(mask.contains(whole.topLeft()));
            QVERIFY(mask.contains(whole.bottomRight()));
            // The innermost corner pixel of a 4-pixel frame, which covers 0 to 3; in a 22 x 22
            // icon the hole starts at (4, 4).
            QVERIFY(mask.contains(QPoint(3, 3)));
            QVERIFY(QRegion(whole).contains(mask.boundingRect()));
        }
    }

    void aDraggedFileArrives_data()
    {
        QTest::addColumn<bool>("proposeMove");
        QTest::newRow("copy proposed") << false;
        // A move would have the source delete the user's files once dropped.
        QTest::newRow("move proposed: taken as a copy") << true;
    }

    void aDraggedFileArrives()
    {
        QFETCH(bool, proposeMove);
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        QTRY_COMPARE(target->geometry(), icon->geometry());
        // The space in the second name is encoded in the URL and has to arrive as a plain space in
        // the path.
        const QStringList paths{makeFile(QStringLiteral("one.png")),
                                makeFile(QStringLiteral("two words.txt"))};
        QSignalSpy dropped(target, &AbstractDropTargetWidget::filesDropped);
        DragSource source;
        QVERIFY(source.start({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])},
                             QString(), QPoint(200, 200), proposeMove));

        bool tipShown = false;
        bool maskLifted = false;
        const QList<QPoint> path = pathOntoTheIcon();
        const QString result = source.dragAlong(path, [&](int step) {
            waitForTheWholeIcon(step);
            if (step >= onTheFrame) {
                // Both flags stay set once they were true at the frame or the middle, since the
                // tip and the lifted mask need not last until the final step.
                tipShown = tipShown || (QToolTip::isVisible() && QToolTip::text() == uploadTip);
                maskLifted = maskLifted || target->mask().isEmpty();
            }
        });
        QVERIFY(tipShown);
        QVERIFY(maskLifted);
        QCOMPARE(result, QStringLiteral("copy"));
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.constFirst().constFirst().toStringList(), paths);
        // Also in the row where a move is proposed: the source must be told "copy", and the files
        // must still be there.
        for (const QString &path : paths)
            QVERIFY(QFile::exists(path));
        QTRY_VERIFY(!QToolTip::isVisible());
        QCOMPARE(target->mask(), DropTargetSysTray::frameMask(target->size()));
    }

    void draggedTextIsRefused()
    {
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        QSignalSpy dropped(target, &AbstractDropTargetWidget::filesDropped);
        DragSource source;
        QVERIFY(source.start({}, QStringLiteral("just some text")));
        bool tipShown = false;
        // Does not call waitForTheWholeIcon(), which would use up its 10 s if a refused drag
        // leaves the mask on. The tip is looked for at every step, as it must not show at all.
        const QString result = source.dragAlong(pathOntoTheIcon(), [&](int) {
            tipShown = tipShown || (QToolTip::isVisible() && QToolTip::text() == uploadTip);
        });
        QCOMPARE(result, QStringLiteral("ignore"));
        QVERIFY(!tipShown);
        QCOMPARE(dropped.count(), 0);
        QCOMPARE(target->mask(), DropTargetSysTray::frameMask(target->size()));
    }

    void onlyLocalFilesArrive_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("names"); // of the files expected, in order
        QTest::newRow("web address among files")
            << QStringList{"file:one.png", "https://example.org/two.png", "file:three.txt"}
            << QStringList{"one.png", "three.txt"};
        QTest::newRow("only web addresses: nothing")
            << QStringList{"https://example.org/a.png", "ftp://example.org/b"} << QStringList();
        QTest::newRow("file of another machine: nothing")
            << QStringList{"file://fileserver.example.org/one.png"} << QStringList();
        QTest::newRow("file of localhost")
            << QStringList{"file://localhost/one.png"} << QStringList{"one.png"};
    }

    void onlyLocalFilesArrive()
    {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, names);
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        QTRY_COMPARE(target->geometry(), icon->geometry());
        QList<QUrl> offered;
        for (const QString &url : qAsConst(urls)) {
            if (url.startsWith(QLatin1String("file:")) && !url.startsWith(QLatin1String("file://")))
                offered.append(QUrl::fromLocalFile(makeFile(url.mid(5))));
            else if (url.startsWith(QLatin1String("file://localhost/")))
                offered.append(QUrl(QStringLiteral("file://localhost") +
                                    makeFile(url.mid(int(qstrlen("file://localhost/"))))));
            else
                offered.append(QUrl(url));
        }
        QStringList expected;
        for (const QString &name : qAsConst(names))
            expected.append(files.filePath(name));

        QSignalSpy dropped(target, &AbstractDropTargetWidget::filesDropped);
        DragSource source;
        QVERIFY(source.start(offered));
        const QString result =
            source.dragAlong(pathOntoTheIcon(), [this](int step) { waitForTheWholeIcon(step); });
        // Only says that the drag came to an end. Whether the source hears of a copy or a refusal
        // is left open; what counts is which files are announced.
        QVERIFY(!result.isEmpty());
        if (expected.isEmpty()) {
            // With nothing usable the signal must not come at all, not even with an empty list.
            QCOMPARE(dropped.count(), 0);
        } else {
            QCOMPARE(dropped.count(), 1);
            QCOMPARE(dropped.constFirst().constFirst().toStringList(), expected);
        }
        QCOMPARE(target->mask(), DropTargetSysTray::frameMask(target->size()));
    }

    void doubleClickOnTheFrameIsPassedOn()
    {
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        QSignalSpy doubleClicked(target, &AbstractDropTargetWidget::doubleClicked);
        // Position (1, 1) lies in the frame, the part of the window that its mask keeps.
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        QCOMPARE(doubleClicked.count(), 1);
    }

    void contextMenuOnTheFrameIsTheTrayMenu()
    {
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), dockTimeoutMs);
        QMenu *menu = target->menu();
        QVERIFY(menu);
        // The menu was made empty in initTestCase(), so it gets an entry to show. It is the shared
        // menu, and the entry stays in it for the rest of the run.
        menu->addAction(QStringLiteral("Quit"));
        // Calls the slot directly with a position inside the window, in place of a right click
        // from the X server.
        target->onCustomContextMenuRequested(QPoint(1, 1));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    }
};

// Creates the QApplication and runs the private slots in the order of their declaration; the _data
// slots supply rows to the test of the same name and do not run as tests.
QTEST_MAIN(TestDropTargetSysTray)
#include "tst_droptargetsystray.moc"

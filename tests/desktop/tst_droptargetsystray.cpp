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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

namespace {
QIcon squareIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

const QString uploadTip = QStringLiteral("Upload with Snapvale");
} // namespace

class TestDropTargetSysTray : public QObject
{
    Q_OBJECT

private:
    QWidget controller; // the drop window's parent, as in the program
    SystemTrayIcon *icon = nullptr;
    DropTargetSysTray *target = nullptr;
    QTemporaryDir files;

    QString makeFile(const QString &name)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("content");
        return path;
    }

    // A way in from the left: onto the left frame, then into the middle of the icon.
    QList<QPoint> pathOntoTheIcon() const
    {
        const QRect rect = target->geometry();
        const QPoint frame(rect.left() + 1, rect.center().y());
        return {frame - QPoint(40, 0), frame - QPoint(10, 0), frame, rect.center()};
    }

private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsEmpty("SNAPVALE_NO_TRAY"))
            QSKIP("no tray host (SNAPVALE_NO_TRAY)");
        QTRY_VERIFY_WITH_TIMEOUT(SystemTrayIcon::isSystemTrayAvailable(), 10000);
        QVERIFY(files.isValid());
        icon = new SystemTrayIcon(squareIcon(), this);
        icon->setContextMenu(new QMenu(&controller));
        icon->show();
        target = new DropTargetSysTray(icon, &controller);
    }

    void cleanup() { icon->show(); }

    void windowIsAQuietToolWindow()
    {
        const Qt::WindowFlags flags = target->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
        QCOMPARE(target->focusPolicy(), Qt::NoFocus);
        QVERIFY(qAbs(target->windowOpacity() - 0.02) < 0.005);
        QVERIFY(target->acceptDrops());
        QCOMPARE(target->menu(), icon->contextMenu());
    }

    void followsTheIconAndHidesWithIt()
    {
        QTRY_VERIFY(icon->geometry().isValid());
        QTRY_VERIFY(target->isVisible());
        QTRY_COMPARE(target->geometry(), icon->geometry());
        QCOMPARE(target->mask(), DropTargetSysTray::frameMask(target->size()));

        icon->hide();
        QTRY_VERIFY(!target->isVisible());
        icon->show();
        QTRY_VERIFY(target->isVisible());
        QTRY_COMPARE(target->geometry(), icon->geometry());
    }

    void withoutIconTheWindowStaysHidden()
    {
        QWidget parent;
        DropTargetSysTray orphan(nullptr, &parent);
        QTest::qWait(3 * DropTargetSysTray::followIntervalMs);
        QVERIFY(!orphan.isVisible());
        QCOMPARE(orphan.menu(), nullptr);
    }

    void frameMask_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("area");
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
        for (const QRect &rect : mask)
            covered += rect.width() * rect.height();
        QCOMPARE(covered, area);
        if (area > 0) {
            const QRect whole(QPoint(0, 0), size);
            QVERIFY(mask.contains(whole.topLeft()));
            QVERIFY(mask.contains(whole.bottomRight()));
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
        QTRY_VERIFY(target->isVisible());
        QTRY_COMPARE(target->geometry(), icon->geometry());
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
            if (step >= 2) {
                tipShown = tipShown || (QToolTip::isVisible() && QToolTip::text() == uploadTip);
                maskLifted = maskLifted || target->mask().isEmpty();
            }
        });
        QVERIFY(tipShown);
        QVERIFY(maskLifted);
        QCOMPARE(result, QStringLiteral("copy"));
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.constFirst().constFirst().toStringList(), paths);
        for (const QString &path : paths)
            QVERIFY(QFile::exists(path));
        QTRY_VERIFY(!QToolTip::isVisible());
        QCOMPARE(target->mask(), DropTargetSysTray::frameMask(target->size()));
    }

    void draggedTextIsRefused()
    {
        QTRY_VERIFY(target->isVisible());
        QSignalSpy dropped(target, &AbstractDropTargetWidget::filesDropped);
        DragSource source;
        QVERIFY(source.start({}, QStringLiteral("just some text")));
        bool tipShown = false;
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
        QTRY_VERIFY(target->isVisible());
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
        const QString result = source.dragAlong(pathOntoTheIcon());
        QVERIFY(!result.isEmpty());
        if (expected.isEmpty()) {
            QCOMPARE(dropped.count(), 0);
        } else {
            QCOMPARE(dropped.count(), 1);
            QCOMPARE(dropped.constFirst().constFirst().toStringList(), expected);
        }
        QCOMPARE(target->mask(), DropTargetSysTray::frameMask(target->size()));
    }

    void doubleClickOnTheFrameIsPassedOn()
    {
        QTRY_VERIFY(target->isVisible());
        QSignalSpy doubleClicked(target, &AbstractDropTargetWidget::doubleClicked);
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        QCOMPARE(doubleClicked.count(), 1);
    }

    void contextMenuOnTheFrameIsTheTrayMenu()
    {
        QTRY_VERIFY(target->isVisible());
        QMenu *menu = target->menu();
        QVERIFY(menu);
        menu->addAction(QStringLiteral("Quit"));
        target->onCustomContextMenuRequested(QPoint(1, 1));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    }
};

QTEST_MAIN(TestDropTargetSysTray)
#include "tst_droptargetsystray.moc"

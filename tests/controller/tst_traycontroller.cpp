// SPDX-License-Identifier: GPL-3.0-or-later
// The tray program's main job, end to end: a capture or a file becomes a link on the clipboard,
// a recent entry and a notice; quitting with uploads still queued.
#include "ControllerFixture.h"
#include "DragSource.h"
#include "DropTargetSysTray.h"
#include "LaunchMessage.h"
#include "SystemTrayIcon.h"

#include <QClipboard>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>

class TestTrayController : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;

    std::unique_ptr<PreferencesWidget> startController(QVariantMap options = {})
    {
        if (!options.contains(QStringLiteral("automaticUpload")))
            options.insert(QStringLiteral("automaticUpload"), true);
        ControllerFixture::configure(*service, options);
        auto controller = std::make_unique<PreferencesWidget>();
        return controller;
    }

    QStringList desktopFiles() const
    {
        return QDir(fixture.desktop()).entryList(QDir::Files, QDir::Name);
    }

    // Notices shown since `from`, as "summary|body".
    QStringList noticesSince(int from) const
    {
        QStringList texts;
        const QList<QJsonObject> records = notices.records();
        for (int i = from; i < records.size(); ++i)
            texts << records.at(i).value(QStringLiteral("summary")).toString() + QLatin1Char('|') +
                         records.at(i).value(QStringLiteral("body")).toString();
        return texts;
    }

    // Files the service holds, by name, across all accounts and folders.
    QStringList storedNames() const
    {
        QStringList names;
        QDirIterator it(service->dataPath(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QFileInfo(it.next()).fileName();
        return names;
    }

    QString waitForLinkOnClipboard(const QString &before)
    {
        QString link;
        ControllerFixture::waitFor(
            [&] {
                link = QGuiApplication::clipboard()->text();
                return link != before && link.startsWith(QLatin1String("https://"));
            },
            20000);
        return link;
    }

private slots:
    void initTestCase()
    {
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
        QVERIFY(SystemTrayIcon::isSystemTrayAvailable());
    }

    void init() { QGuiApplication::clipboard()->clear(); }

    void fullScreenGrabEndsAsLinkOnTheClipboard_data()
    {
        QTest::addColumn<bool>("deleteScreenshots");
        QTest::newRow("screenshot kept") << false;
        QTest::newRow("screenshot deleted after upload") << true;
    }
    void fullScreenGrabEndsAsLinkOnTheClipboard()
    {
        QFETCH(bool, deleteScreenshots);
        auto controller = startController({{QStringLiteral("delete_file"), deleteScreenshots},
                                           {QStringLiteral("automaticUpload"), true}});
        QVERIFY(ControllerFixture::signIn(*controller));
        const QStringList before = desktopFiles();
        const int noticesBefore = notices.records().size();

        ControllerFixture::action(*controller, "actionFullScreen")->trigger();
        const QString link = waitForLinkOnClipboard(QString());
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        // What another program reads from the clipboard is the same text.
        QCOMPARE(QString::fromUtf8(ControllerFixture::clipboard()), link);

        // The file behind the link is the screenshot.
        const QByteArray stored = ControllerFixture::fetch(link);
        QImage image;
        QVERIFY(image.loadFromData(stored, "PNG"));
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->virtualGeometry().size());
        QStringList made = desktopFiles();
        for (const QString &name : before)
            made.removeAll(name);
        if (deleteScreenshots) {
            QVERIFY2(ControllerFixture::waitFor([&] { return desktopFiles() == before; }, 5000),
                     qPrintable(desktopFiles().join(QLatin1Char(','))));
        } else {
            QCOMPARE(made.size(), 1);
            QVERIFY(made.first().startsWith(QLatin1String("Screen shot ")));
            QFile saved(fixture.desktop() + QLatin1Char('/') + made.first());
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), stored);
        }

        // The recent menu's first entry is this upload, with the image icon.
        const QList<QAction *> recent = controller->recentMenuActions();
        QVERIFY(!recent.isEmpty());
        QCOMPARE(recent.first()->property("link").toString(), link);
        QVERIFY(recent.first()->text().startsWith(QLatin1String("Screen shot ")));
        QCOMPARE(recent.first()->icon().cacheKey(),
                 controller->cloudClient()->fileTypeIcon(1)->cacheKey());

        // The notice, as the user reads it.
        QVERIFY(notices.waitForCount(noticesBefore + 1));
        QString notice;
        QVERIFY(ControllerFixture::waitFor([&] {
            for (const QString &text : noticesSince(noticesBefore))
                if (text.startsWith(QLatin1String("Upload complete|")))
                    notice = text;
            return !notice.isEmpty();
        }));
        QCOMPARE(notice, QStringLiteral("Upload complete|File \"%1\" uploaded\nURL %2 has been "
                                        "pasted to your clipboard")
                             .arg(recent.first()->text(), link));
    }

    void withoutAutomaticUploadsTheImageGoesToTheClipboard()
    {
        auto controller = startController({{QStringLiteral("automaticUpload"), true}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QAction *uploads = ControllerFixture::action(*controller, "actionUploads");
        QCOMPARE(uploads->text(), QStringLiteral("Disable uploads"));

        // Turned off from the tray: grey icon, the entry offers to turn them on, saved at once.
        uploads->trigger();
        QCOMPARE(uploads->text(), QStringLiteral("Enable uploads"));
        QCOMPARE(QSettings().value(QStringLiteral("options/automaticUpload")).toBool(), false);
        const QImage tray = controller->systemTrayIcon()->icon().pixmap(32, 32).toImage();
        QCOMPARE(tray.convertToFormat(QImage::Format_ARGB32),
                 QImage(QStringLiteral(":/res/nointernet_grey.png"))
                     .convertToFormat(QImage::Format_ARGB32));

        const QStringList storedBefore = storedNames();
        const QStringList desktopBefore = desktopFiles();
        const int noticesBefore = notices.records().size();
        QSignalSpy started(controller->cloudClient(), &NimNet::startUploadSignal);
        ControllerFixture::action(*controller, "actionFullScreen")->trigger();

        QVERIFY(notices.waitForCount(noticesBefore + 1));
        QCOMPARE(noticesSince(noticesBefore).last(),
                 QStringLiteral("Screenshot|screenshot copied to your clipboard"));
        const QByteArray png = ControllerFixture::clipboard(QStringLiteral("image/png"));
        QImage image;
        QVERIFY(image.loadFromData(png, "PNG"));
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->virtualGeometry().size());

        QTest::qWait(1000);
        QCOMPARE(started.count(), 0);
        QCOMPARE(storedNames(), storedBefore);
        QCOMPARE(desktopFiles(), desktopBefore);

        uploads->trigger(); // on again for the tests that follow
        QCOMPARE(uploads->text(), QStringLiteral("Disable uploads"));
    }

    void twoGrabsInOneSecondGetDistinctNames()
    {
        auto controller = startController({{QStringLiteral("delete_file"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QStringList made;
        // Two grabs right after each other; should a second boundary fall between them, try
        // again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QStringList before = desktopFiles();
            const int finished = controller->currentOptions().recent.size();
            controller->grabFullscreen();
            controller->grabFullscreen();
            made = desktopFiles();
            for (const QString &name : before)
                made.removeAll(name);
            QCOMPARE(made.size(), 2);
            QVERIFY(ControllerFixture::waitFor(
                [&] { return controller->currentOptions().recent.size() >= finished + 2; }, 30000));
            const QString first = QFileInfo(made.at(0)).completeBaseName();
            const QString second = QFileInfo(made.at(1)).completeBaseName();
            if (second == first + QStringLiteral("-1") || first == second + QStringLiteral("-1"))
                return;
        }
        QFAIL(qPrintable(QStringLiteral("no pair in the same second: ") +
                         made.join(QLatin1Char(','))));
    }

    void aMessageWithAFileUploadsIt()
    {
        auto controller = startController({{QStringLiteral("delete_other_files"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString path = fixture.homePath() + QStringLiteral("/given <one>.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("handed over by a second launch\n");
        file.close();

        controller->handleMessage(LaunchMessage::encode({path}, QDir::currentPath()));
        const QString link = waitForLinkOnClipboard(QString());
        QVERIFY(!link.isEmpty());
        QCOMPARE(ControllerFixture::fetch(link), QByteArray("handed over by a second launch\n"));
        QVERIFY(QFile::exists(path)); // other files are kept unless asked
        QCOMPARE(controller->recentMenuActions().first()->text(),
                 QStringLiteral("given <one>.txt"));
    }

    void recentMenuKeepsTheLastThreeNewestFirst()
    {
        auto controller = startController();
        QVERIFY(ControllerFixture::signIn(*controller));
        NimNet *client = controller->cloudClient();
        // Four uploads' share links as the client reports them.
        for (int i = 1; i <= 4; ++i) {
            const QString name = QStringLiteral("file%1.%2").arg(i).arg(i == 4 ? "XLSX" : "txt");
            const QString link = QStringLiteral("https://127.0.0.1/shared/n%1").arg(i);
            emit client->addUploadToLog(name, link);
            emit client->shareSucceded(name, link);
        }
        QStringList texts;
        for (QAction *action : controller->recentMenuActions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{"file4.XLSX", "file3.txt", "file2.txt"}));
        QCOMPARE(controller->recentMenuActions().first()->icon().cacheKey(),
                 client->fileTypeIcon(7)->cacheKey());
        QCOMPARE(controller->recentMenuActions().at(1)->icon().cacheKey(),
                 client->fileTypeIcon(0)->cacheKey());

        // The same link again keeps one entry for it, on top.
        emit client->addUploadToLog(QStringLiteral("file3.txt"),
                                    QStringLiteral("https://127.0.0.1/shared/n3"));
        emit client->shareSucceded(QStringLiteral("file3.txt"),
                                   QStringLiteral("https://127.0.0.1/shared/n3"));
        texts.clear();
        for (QAction *action : controller->recentMenuActions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{"file3.txt", "file4.XLSX", "file2.txt"}));

        // Choosing an entry opens its link in the browser; a link that is no web link is not.
        fixture.opened.clear();
        controller->recentMenuActions().first()->trigger();
        QCOMPARE(fixture.opened, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1/shared/n3"))});
        emit client->addUploadToLog(QStringLiteral("evil.txt"),
                                    QStringLiteral("file:///etc/passwd"));
        emit client->shareSucceded(QStringLiteral("evil.txt"),
                                   QStringLiteral("file:///etc/passwd"));
        controller->recentMenuActions().first()->trigger();
        QCOMPARE(fixture.opened.size(), 1);

        // A restart shows the same three from the stored list.
        controller.reset();
        controller = startController();
        texts.clear();
        for (QAction *action : controller->recentMenuActions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{"evil.txt", "file3.txt", "file4.XLSX"}));
    }

    void waitAndQuitEndsRightAfterTheQueueEmpties()
    {
        auto controller = startController({{QStringLiteral("delete_other_files"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QStringList paths;
        for (const char *name : {"slow-a.txt", "slow-b.txt"}) {
            const QString path = fixture.homePath() + QLatin1Char('/') + QLatin1String(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
            paths << path;
        }
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 1500));
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 1500));
        for (const QString &path : paths)
            controller->uploadFiles({path});

        fixture.answerNextMessage(QStringLiteral("Wait and Quit"));
        QTimer::singleShot(0, controller.get(), &PreferencesWidget::onQuit);
        QVERIFY(ControllerFixture::runUntilQuit(30000));
        QVERIFY2(fixture.answered.contains(QStringLiteral("About to Quit")),
                 qPrintable(fixture.answered));
        // Both arrived, and their links with them, before the program ended.
        QVERIFY(storedNames().contains(QStringLiteral("slow-a.txt")));
        QVERIFY(storedNames().contains(QStringLiteral("slow-b.txt")));
        QCOMPARE(controller->currentOptions().recent.first().name, QStringLiteral("slow-b.txt"));
    }

    void quitFromASecondLaunchEndsAtOnce()
    {
        auto controller = startController();
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString path = fixture.homePath() + QStringLiteral("/queued.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("queued");
        file.close();
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 5000));
        controller->uploadFiles({path});
        QVERIFY(
            ControllerFixture::waitFor([&] { return controller->cloudClient()->isUploading(); }));

        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, controller.get(),
                           [&controller] { controller->handleMessage(QStringLiteral("--quit")); });
        QVERIFY(ControllerFixture::runUntilQuit(3000));
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!QApplication::activeModalWidget());
        controller.reset();
        QVERIFY(service->clearFaults());
    }

    void aFileDroppedOnTheTrayIconArrives()
    {
        auto controller = startController({{QStringLiteral("delete_other_files"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        auto *drop = controller->findChild<DropTargetSysTray *>();
        QVERIFY(drop);
        QVERIFY(ControllerFixture::waitFor([drop] { return drop->isVisible(); }, 10000));
        const QRect target = drop->geometry();

        const QString path = fixture.homePath() + QStringLiteral("/dropped.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("dropped on the tray icon\n");
        file.close();

        DragSource source;
        QVERIFY(source.start({QUrl::fromLocalFile(path)}, QString(), QPoint(300, 300)));
        const QPoint start = source.grabPoint();
        const QPoint end = target.center();
        QList<QPoint> pathPoints;
        for (int i = 1; i <= 8; ++i)
            pathPoints << start + (end - start) * i / 8;
        pathPoints << end << end;
        source.dragAlong(pathPoints);

        const QString link = waitForLinkOnClipboard(QString());
        QVERIFY(!link.isEmpty());
        QCOMPARE(ControllerFixture::fetch(link), QByteArray("dropped on the tray icon\n"));
    }
};

QTEST_MAIN(TestTrayController)
#include "tst_traycontroller.moc"

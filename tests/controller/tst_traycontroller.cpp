// SPDX-License-Identifier: GPL-3.0-or-later
// The tray program's main job, end to end: a capture or a file becomes a link on the clipboard,
// a recent entry and a notice; quitting with uploads still queued.
#include "BasicUpdater.h"
#include "ControllerFixture.h"
#include "DragSource.h"
#include "DropTargetSysTray.h"
#include "ImageEditor.h"
#include "LaunchMessage.h"
#include "SystemTrayIcon.h"

#include <QClipboard>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>

// Drives a PreferencesWidget against a ReferenceService and checks the results where a user would
// meet them: clipboard, recent menu, notices, message windows and desktop folder. The service, the
// fixture and the notice recorder live for the whole run, while each test builds its own
// controller and signs in when it needs uploads. Files and stored options can outlast a test, so
// checks mostly compare with a state noted beforehand. Answers to message windows are lined up
// before the step that raises the window, and steps that may block or quit are started from the
// event loop.
class TestTrayController : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    // Null until initTestCase fills it; when that function fails, Qt Test runs none of the tests
    // that dereference it.
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;

    // Sets the options first and builds the controller afterwards, so that it starts with them.
    // Signing in is left to the caller, since the update and restart checks do without it.
    std::unique_ptr<PreferencesWidget> startController(QVariantMap options = {})
    {
        // Uploads are on unless the caller names the option itself, so a test passing only
        // delete_file still gets its link.
        if (!options.contains(QStringLiteral("automaticUpload")))
            options.insert(QStringLiteral("automaticUpload"), true);
        ControllerFixture::configure(*service, options);
        auto controller = std::make_unique<PreferencesWidget>();
        return controller;
    }

    // Sorted by name, so two listings of an unchanged folder compare equal.
    QStringList desktopFiles() const
    {
        return QDir(fixture.desktop()).entryList(QDir::Files, QDir::Name);
    }

    // Here `from` is the number of records noted earlier, so it is also the index of the first
    // record that came after.
    QStringList noticesSince(int from) const
    {
        return ControllerFixture::noticesSince(notices, from);
    }

    // Every visible pixel of the tray icon is grey.
    static bool isGrey(const QIcon &icon)
    {
        // In this format the colours are not multiplied by alpha. In a premultiplied one a
        // half-transparent colour would have smaller channel values and could pass for grey.
        const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
        int visible = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Pixels less than about half opaque, such as soft edges, do not count as visible.
                if (qAlpha(pixel) < 128)
                    continue;
                ++visible;
                // Red and green are each measured against blue with a tolerance of 24: (120, 100,
                // 100) passes with a difference of 20, (140, 100, 100) fails with 40.
                if (qAbs(qRed(pixel) - qBlue(pixel)) > 24 ||
                    qAbs(qGreen(pixel) - qBlue(pixel)) > 24)
                    return false;
            }
        // An icon without a visible pixel, or one that gives an empty image, is not grey;
        // otherwise a blank icon would pass.
        return visible > 0;
    }

    // Files the service keeps, across all accounts and folders.
    // The files the service stores; its database, uploads still arriving and folder-tree
    // archives come and go beside them.
    QStringList storedFiles() const
    {
        // Holds bare names without folders. A name stored in two folders appears twice, so a
        // further copy still changes the list.
        QStringList names;
        QDirIterator it(service->dataPath() + QStringLiteral("/files"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QFileInfo(it.next()).fileName();
        return names;
    }

private slots:
    void initTestCase()
    {
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
        QVERIFY(SystemTrayIcon::isSystemTrayAvailable());
    }

    // Runs before each test and each data row. The tests pass an empty text to waitForLink as the
    // earlier clipboard content, so a link left by the test before must not be there.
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
        // The option delete_file concerns captures; files the user hands over follow
        // delete_other_files, which other tests set.
        auto controller = startController({{QStringLiteral("delete_file"), deleteScreenshots},
                                           {QStringLiteral("automaticUpload"), true}});
        QVERIFY(ControllerFixture::signIn(*controller));
        const QStringList before = desktopFiles();
        // A late notice from signing in can still land after this count, which is why the upload's
        // notice is later searched for by its title and not taken by position.
        const int noticesBefore = notices.records().size();

        ControllerFixture::action(*controller, "actionFullScreen")->trigger();
        const QString link = ControllerFixture::waitForLink(QString());
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        // What another program reads from the clipboard is the same text.
        QCOMPARE(QString::fromUtf8(ControllerFixture::clipboard()), link);

        // The file behind the link is the screenshot.
        const QByteArray stored = ReferenceService::download(link);
        QImage image;
        QVERIFY(image.loadFromData(stored, "PNG"));
        // The virtual geometry spans all screens of the desktop, so the grab must cover more than
        // the primary screen where there are several.
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->virtualGeometry().size());
        // What remains after removing the earlier names is what this grab made; files left by
        // other tests do not disturb the count.
        QStringList made = desktopFiles();
        for (const QString &name : before)
            made.removeAll(name);
        if (deleteScreenshots) {
            // The link can be on the clipboard before the file is gone, so the deletion gets up to
            // five seconds. Comparing with the whole earlier listing also shows that no other file
            // was removed.
            QVERIFY2(ControllerFixture::waitFor([&] { return desktopFiles() == before; }, 5000),
                     qPrintable(desktopFiles().join(QLatin1Char(','))));
        } else {
            QCOMPARE(made.size(), 1);
            QVERIFY(made.first().startsWith(QLatin1String("Screen shot ")));
            QFile saved(fixture.desktop() + QLatin1Char('/') + made.first());
            QVERIFY(saved.open(QIODevice::ReadOnly));
            // Byte for byte the same file went up, not merely the same picture encoded again.
            QCOMPARE(saved.readAll(), stored);
        }

        // The recent menu's first entry is this upload, with the image icon.
        const QList<QAction *> recent = controller->recentMenuActions();
        QVERIFY(!recent.isEmpty());
        QCOMPARE(recent.first()->property("link").toString(), link);
        QVERIFY(recent.first()->text().startsWith(QLatin1String("Screen shot ")));
        // Copies of a QIcon share their cache key, so equal keys prove that the entry uses the
        // client's own icon for this type and not a lookalike.
        QCOMPARE(recent.first()->icon().cacheKey(),
                 controller->cloudClient()->fileTypeIcon(1)->cacheKey());

        // The notice, as the user reads it.
        QVERIFY(notices.waitForCount(noticesBefore + 1));
        QString notice;
        // Searches all notices since the count on every round, because others may arrive before or
        // between.
        QVERIFY(ControllerFixture::waitFor([&] {
            for (const QString &text : noticesSince(noticesBefore))
                if (text.startsWith(QLatin1String("Upload complete|")))
                    notice = text;
            return !notice.isEmpty();
        }));
        // Passing both values in one arg() call replaces the markers in a single pass, so a
        // percent sign in the name or link is not taken for a marker.
        QCOMPARE(notice, QStringLiteral("Upload complete|File \"%1\" uploaded\nURL %2 has been "
                                        "pasted to your clipboard")
                             .arg(recent.first()->text(), link));
    }

    void withoutAutomaticUploadsTheImageGoesToTheClipboard()
    {
        // Starts with uploads on, so that the first trigger below is certain to turn them off.
        auto controller = startController({{QStringLiteral("automaticUpload"), true}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QAction *uploads = ControllerFixture::action(*controller, "actionUploads");
        QCOMPARE(uploads->text(), QStringLiteral("Disable uploads"));

        // Turned off from the tray: grey icon, the entry offers to turn them on, saved at once.
        uploads->trigger();
        QCOMPARE(uploads->text(), QStringLiteral("Enable uploads"));
        QCOMPARE(QSettings().value(QStringLiteral("options/automaticUpload")).toBool(), false);
        QVERIFY(isGrey(controller->systemTrayIcon()->icon()));

        const QStringList storedBefore = storedFiles();
        const QStringList desktopBefore = desktopFiles();
        const int noticesBefore = notices.records().size();
        // Attached before the grab, so an upload that starts at once is counted too.
        QSignalSpy started(controller->cloudClient(), &NimNet::startUploadSignal);
        ControllerFixture::action(*controller, "actionFullScreen")->trigger();

        // Notices travel asynchronously: the sign-in's own may still arrive after the count.
        const QString copied = QStringLiteral("Screenshot|screenshot copied to your clipboard");
        QVERIFY2(
            QTest::qWaitFor([&] { return noticesSince(noticesBefore).contains(copied); }, 10000),
            qPrintable(noticesSince(noticesBefore).join(QLatin1Char(';'))));
        // Asks for the PNG data by its MIME type, as a program pasting the picture would, instead
        // of using this process's own clipboard object.
        const QByteArray png = ControllerFixture::clipboard(QStringLiteral("image/png"));
        QImage image;
        QVERIFY(image.loadFromData(png, "PNG"));
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->virtualGeometry().size());

        // Something that must not happen cannot be waited for, so a wrongly started upload gets
        // one second to show itself. After that the signal, the service's files and the desktop
        // must all be unchanged.
        QTest::qWait(1000);
        QCOMPARE(started.count(), 0);
        QCOMPARE(storedFiles(), storedBefore);
        QCOMPARE(desktopFiles(), desktopBefore);

        uploads->trigger(); // on again for the tests that follow
        QCOMPARE(uploads->text(), QStringLiteral("Disable uploads"));
        QVERIFY(!isGrey(controller->systemTrayIcon()->icon()));
    }

    void twoGrabsInOneSecondGetDistinctNames()
    {
        auto controller = startController({{QStringLiteral("delete_file"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QStringList made;
        // Two grabs right after each other; should a second boundary fall between them, try
        // again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Taken anew for each attempt, since the pair from a failed attempt stays on the
            // desktop.
            const QStringList before = desktopFiles();
            // Despite its name this is the length of the recent list; with 1 entry now, the wait
            // below ends at 3, when both uploads are recorded.
            const int finished = controller->currentOptions().recent.size();
            controller->grabFullscreen();
            controller->grabFullscreen();
            // Read without waiting: both captures must be on disk by the time grabFullscreen
            // returns.
            made = desktopFiles();
            for (const QString &name : before)
                made.removeAll(name);
            // Two new files show that the second grab did not overwrite the first.
            QCOMPARE(made.size(), 2);
            QVERIFY(ControllerFixture::waitFor(
                [&] { return controller->currentOptions().recent.size() >= finished + 2; }, 30000));
            // Only the last suffix is cut off, so further dots in the name stay in the comparison.
            const QString first = QFileInfo(made.at(0)).completeBaseName();
            const QString second = QFileInfo(made.at(1)).completeBaseName();
            // Either order is possible in principle, and by character code the hyphen sorts before
            // the dot: "a-1.png" comes ahead of "a.png", so the numbered file can be the first of
            // the two.
            if (second == first + QStringLiteral("-1") || first == second + QStringLiteral("-1"))
                return;
        }
        QFAIL(qPrintable(QStringLiteral("no pair in the same second: ") +
                         made.join(QLatin1Char(','))));
    }

    // "Save to Nimbo" with a name typed in the editor that a file of the user's already has.
    void theEditorNamingAnExistingDesktopFileKeepsIt()
    {
        auto controller = startController({{QStringLiteral("delete_file"), true}});
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString own = fixture.desktop() + QStringLiteral("/report.png");
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own report, not a picture");
        file.close();
        // Taken after the user's file was written, so the final comparison demands that this file
        // is still there and the capture is not.
        const QStringList before = desktopFiles();

        // The unequal sides make the capture recognizable in the download and would reveal swapped
        // dimensions.
        QPixmap capture(64, 48);
        capture.fill(Qt::darkCyan);
        controller->runEditor(capture, QString());
        ImageEditor *editor = nullptr;
        // The editor is looked up among the program's top-level windows and counts only once
        // visible; a hidden one sets the pointer back to null and the wait goes on.
        QVERIFY(ControllerFixture::waitFor([&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *found = qobject_cast<ImageEditor *>(window))
                    editor = found->isVisible() ? found : nullptr;
            return editor != nullptr;
        }));
        // As the name field leaves it when the user typed "report".
        editor->setImageName(own);
        editor->onSaveToNimbo();

        const QString link = ControllerFixture::waitForLink(QString());
        QVERIFY(!link.isEmpty());
        QImage uploaded;
        QVERIFY(uploaded.loadFromData(ReferenceService::download(link), "PNG"));
        QCOMPARE(uploaded.size(), QSize(64, 48));
        // As report.png is taken, the capture gets "-1" before the suffix, and the menu shows the
        // name it was really uploaded under.
        QCOMPARE(controller->recentMenuActions().first()->text(), QStringLiteral("report-1.png"));
        // The capture went up under a free name and was deleted; the user's file is untouched.
        QVERIFY2(ControllerFixture::waitFor([&] { return desktopFiles() == before; }, 5000),
                 qPrintable(desktopFiles().join(QLatin1Char(','))));
        // The same QFile was closed after writing, so opening it again reads the content now on
        // disk from the start.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own report, not a picture"));
    }

    void aCaptureNamedWithoutAFolderLandsOnTheDesktop()
    {
        auto controller = startController({{QStringLiteral("delete_file"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        // A bare name treated as a relative path would land in the working folder, so that folder
        // is watched as well.
        const QStringList workingFolderBefore = QDir::current().entryList(QDir::Files);
        QPixmap capture(32, 32);
        capture.fill(Qt::red);
        controller->previewNotClicked(capture, QStringLiteral("bare name.png"));
        QVERIFY(!ControllerFixture::waitForLink(QString()).isEmpty());
        // With delete_file off the capture stays after its upload, so it can still be looked for
        // once the link has arrived.
        QVERIFY(desktopFiles().contains(QStringLiteral("bare name.png")));
        QCOMPARE(QDir::current().entryList(QDir::Files), workingFolderBefore);
    }

    // A desktop folder without room: the capture is reported, nothing of it stays anywhere, and
    // the next capture once there is room again reaches its link.
    void aCaptureOntoAFullDesktopLeavesNothingAndIsReported()
    {
        const QString desktop = fixture.desktop();
        // Mounts a tiny file system over the desktop folder, hiding the files already there until
        // it is unmounted. This needs privileges, so a refusal skips the test.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), desktop}) != 0)
            QSKIP("mounting a small file system is not permitted here");
        bool mounted = true;
        // A failed check returns from the test early, and this guard then still unmounts. It is
        // declared before the controller and so runs after the controller is destroyed. The flag
        // keeps it from unmounting a second time after the explicit umount below.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {desktop});
        });
        // Filled up to the last block.
        {
            QFile filler(desktop + QStringLiteral("/filler.bin"));
            // Unbuffered, so each write reports at once whether it found room; with a buffer the
            // loops could run on past the point where the disk is full.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            // Whole blocks first, at most 16 of them in 64k; the loop ends at the first write that
            // falls short.
            while (filler.write(block) == block.size()) {
            }
            // Single bytes then use up any remainder smaller than a block.
            while (filler.write(block.constData(), 1) == 1) {
            }
        }
        const QStringList workingFolderBefore = QDir::current().entryList(QDir::Files);

        auto controller = startController({{QStringLiteral("delete_file"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QSignalSpy started(controller->cloudClient(), &NimNet::startUploadSignal);
        fixture.answered.clear();
        // Lined up before the grab, so the answer is ready when the message window opens.
        fixture.answerNextMessage(QStringLiteral("OK"));
        // Started from the event loop, so the test is already in waitFor when the grab fails and
        // reports.
        QTimer::singleShot(0, controller.get(), [&] { controller->grabFullscreen(); });
        QVERIFY(ControllerFixture::waitFor([&] { return !fixture.answered.isEmpty(); }));
        // The message must name the full path that could not be written, not only say that saving
        // failed.
        QVERIFY2(fixture.answered.first().contains(QStringLiteral("Error saving temp file to") +
                                                   desktop + QStringLiteral("/Screen shot ")),
                 qPrintable(fixture.answered.first()));

        // Hidden entries are listed too, so a leftover temporary file or an empty picture would
        // show up beside the filler.
        QCOMPARE(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"filler.bin"});
        QCOMPARE(QDir::current().entryList(QDir::Files), workingFolderBefore);
        // Gives an upload of the failed capture half a second to start before the count is
        // checked.
        QTest::qWait(500);
        QCOMPARE(started.count(), 0);

        // Room again: the next capture goes all the way.
        QCOMPARE(QProcess::execute(QStringLiteral("umount"), {desktop}), 0);
        // Set only after the umount succeeded, so that the guard leaves the folder alone from here
        // on.
        mounted = false;
        controller->grabFullscreen();
        QVERIFY(!ControllerFixture::waitForLink(QString()).isEmpty());
    }

    void aMessageWithAFileUploadsIt()
    {
        auto controller = startController({{QStringLiteral("delete_other_files"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        // The space and angle brackets must survive encoding, upload and menu: the name has to
        // come out exactly as it went in.
        const QString path = fixture.homePath() + QStringLiteral("/given <one>.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("handed over by a second launch\n");
        file.close();

        // Calls the handler directly with the encoded text, without a socket or a second process.
        controller->handleMessage(LaunchMessage::encode({path}, QDir::currentPath()));
        const QString link = ControllerFixture::waitForLink(QString());
        QVERIFY(!link.isEmpty());
        QCOMPARE(ReferenceService::download(link), QByteArray("handed over by a second launch\n"));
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
            // Only the fourth name has an upper-case suffix, which must still lead to the
            // spreadsheet icon checked below.
            const QString name = QStringLiteral("file%1.%2").arg(i).arg(i == 4 ? "XLSX" : "txt");
            const QString link = QStringLiteral("https://127.0.0.1/shared/n%1").arg(i);
            emit client->addUploadToLog(name, link);
            emit client->shareSucceded(name, link);
        }
        QStringList texts;
        for (QAction *action : controller->recentMenuActions())
            texts << action->text();
        // Four were reported and three remain: file1.txt, the oldest, has dropped out.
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
        // Here file3.txt moves from second place to the top and the other two keep their order, so
        // a repeated link neither adds an entry nor pushes one out.
        QCOMPARE(texts, (QStringList{"file3.txt", "file4.XLSX", "file2.txt"}));

        // Choosing an entry opens its link in the browser; a link that is no web link is not.
        fixture.opened.clear();
        // Each recent entry carries a submenu, and its first action opens the link.
        controller->recentMenuActions().first()->menu()->actions().first()->trigger();
        QCOMPARE(fixture.opened, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1/shared/n3"))});
        // The entry is still listed under its name; only opening its link is refused, so the
        // number of opened addresses stays at 1.
        emit client->addUploadToLog(QStringLiteral("evil.txt"),
                                    QStringLiteral("file:///etc/passwd"));
        emit client->shareSucceded(QStringLiteral("evil.txt"),
                                   QStringLiteral("file:///etc/passwd"));
        controller->recentMenuActions().first()->menu()->actions().first()->trigger();
        QCOMPARE(fixture.opened.size(), 1);

        // A restart shows the same three from the stored list.
        controller.reset();
        controller = startController();
        texts.clear();
        for (QAction *action : controller->recentMenuActions())
            texts << action->text();
        // The entry file2.txt is gone because evil.txt pushed it out before the restart. The list
        // also has to survive the configure call that startController makes again.
        QCOMPARE(texts, (QStringList{"evil.txt", "file3.txt", "file4.XLSX"}));
    }

    void aFileDroppedOnTheTrayIconArrives()
    {
        auto controller = startController({{QStringLiteral("delete_other_files"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        auto *drop = controller->findChild<DropTargetSysTray *>();
        QVERIFY(drop);
        // The drop window's position is read only once it is visible, because the drag is aimed at
        // those coordinates.
        QVERIFY(ControllerFixture::waitFor([drop] { return drop->isVisible(); }, 10000));
        const QRect target = drop->geometry();

        const QString path = fixture.homePath() + QStringLiteral("/dropped.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("dropped on the tray icon\n");
        file.close();

        DragSource source;
        QVERIFY(source.start({QUrl::fromLocalFile(path)}, QString(), QPoint(300, 300)));
        // As a hand does it: across the drop window's thin frame into the icon. The window takes
        // the drag at its frame and then opens up as a whole.
        const QPoint frame(target.left() + 1, target.center().y());
        // Steps count from 0: two points 60 and 10 pixels left of the frame, then the frame, then
        // the centre. With the window's left edge at 100, the first three lie at x = 41, 91 and
        // 101.
        const QList<QPoint> pathPoints{frame - QPoint(60, 0), frame - QPoint(10, 0), frame,
                                       target.center()};
        source.dragAlong(pathPoints, [drop](int step) {
            // Step 2 is the point on the frame. An empty mask means that the window takes the
            // pointer over its whole area; moving on sooner could miss it at the centre. The
            // result is ignored, as a failed drop shows up as a missing link.
            if (step == 2)
                (void)QTest::qWaitFor([drop] { return drop->mask().isEmpty(); }, 10000);
        });

        const QString link = ControllerFixture::waitForLink(QString());
        QVERIFY(!link.isEmpty());
        QCOMPARE(ReferenceService::download(link), QByteArray("dropped on the tray icon\n"));
    }

    void updateNoticeForANewerRelease_data()
    {
        QTest::addColumn<QString>("versionFile");
        QTest::addColumn<bool>("notice");
        // The address expected to be opened; empty when none may be, whether or not a notice is
        // due.
        QTest::addColumn<QString>("opened");
        QTest::newRow("newer last number")
            << "1.0.43->https://downloads.example.org/snapvale-1.0.43.deb\n"
            << true << "https://downloads.example.org/snapvale-1.0.43.deb";
        QTest::newRow("same number") << "1.0.42->https://downloads.example.org/x\n" << false << "";
        QTest::newRow("a link that is no web link is never opened")
            << "1.0.50->file:///etc/passwd\n"
            << true << "";
    }
    void updateNoticeForANewerRelease()
    {
        QFETCH(QString, versionFile);
        QFETCH(bool, notice);
        QFETCH(QString, opened);
        // Set before the controller exists, because the controller starts the check by itself and
        // nothing below asks for it.
        QVERIFY(service->setVersionFile(versionFile.toUtf8()));
        fixture.opened.clear();
        fixture.answered.clear();
        // Answers are queued in the order the windows appear: first the update notice, then, for a
        // link that must not be opened, the warning about it.
        if (notice) {
            fixture.answerNextMessage(QStringLiteral("Update now"));
            if (opened.isEmpty())
                fixture.answerNextMessage(QStringLiteral("OK"));
        }
        auto controller = startController();
        auto *updater = controller->findChild<BasicUpdater *>();
        QVERIFY(updater);
        // A spy misses signals sent before it was attached; this works as long as the check
        // finishes from the event loop and not within the constructor.
        QSignalSpy finished(updater, &BasicUpdater::checkFinished);
        QVERIFY(finished.wait(15000));
        if (!notice) {
            // Allows a wrongly shown window a moment to appear before its absence is checked.
            QTest::qWait(300);
            QVERIFY(fixture.answered.isEmpty());
            QVERIFY(fixture.opened.isEmpty());
        } else if (!opened.isEmpty()) {
            QVERIFY(ControllerFixture::waitFor([&] { return !fixture.opened.isEmpty(); }));
            QCOMPARE(fixture.answered.size(), 1);
            QVERIFY(fixture.answered.first().contains(
                QStringLiteral("Nimbo Snapvale update available")));
            QVERIFY(fixture.answered.first().contains(
                QStringLiteral("A newer version 1.0.43 of this application is available for "
                               "download.\ncurrent version is 1.0.42")));
            QCOMPARE(fixture.opened, QList<QUrl>{QUrl(opened)});
        } else {
            // Two answers mean that both windows came: the update notice and then the refusal of
            // its link.
            QVERIFY(ControllerFixture::waitFor([&] { return fixture.answered.size() == 2; }));
            QVERIFY(fixture.answered.at(1).contains(
                QStringLiteral("Invalid update link received from server")));
            QVERIFY(fixture.opened.isEmpty());
        }
        // Removes this row's release line, so that controllers in later tests do not find a newer
        // version.
        QVERIFY(service->setVersionFile(QByteArray()));
    }

    void waitAndQuitEndsRightAfterTheQueueEmpties()
    {
        auto controller = startController({{QStringLiteral("delete_other_files"), false}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QStringList paths;
        for (const char *name : {"slow-a.txt", "slow-b.txt"}) {
            const QString path = fixture.homePath() + QLatin1Char('/') + QLatin1String(name);
            // The file object ends with each round of the loop, which closes and flushes it before
            // the uploads begin.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file contains its own name, so the downloads at the end prove that no link
            // leads to the other file.
            file.write(name);
            paths << path;
        }
        // Injected once for each of the two files, so that uploads are still pending when quitting
        // is asked for.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 1500));
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 1500));
        for (const QString &path : paths)
            controller->uploadFiles({path});

        fixture.answered.clear();
        fixture.answerNextMessage(QStringLiteral("Wait and Quit"));
        // Posted to the event loop that runUntilQuit is about to run, since asking a Qt
        // application to quit has no effect before its loop is running.
        QTimer::singleShot(0, controller.get(), &PreferencesWidget::onQuit);
        QVERIFY(ControllerFixture::runUntilQuit(30000));
        QCOMPARE(fixture.answered.size(), 1);
        QVERIFY2(fixture.answered.first().contains(QStringLiteral("About to Quit")),
                 qPrintable(fixture.answered.first()));
        // Both arrived, and their links with them, before the program ended.
        const QList<RecentUpload> recent = controller->currentOptions().recent;
        QVERIFY(recent.size() >= 2);
        // The list is newest first, so the file queued last stands at the top; this also shows
        // that the queue kept its order.
        QCOMPARE(recent.at(0).name, QStringLiteral("slow-b.txt"));
        QCOMPARE(recent.at(1).name, QStringLiteral("slow-a.txt"));
        QCOMPARE(ReferenceService::download(recent.at(1).link), QByteArray("slow-a.txt"));
        QCOMPARE(ReferenceService::download(recent.at(0).link), QByteArray("slow-b.txt"));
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
        // Longer than the 3000 ms allowed below, so a program that waited for this upload to end
        // would fail the test.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 5000));
        controller->uploadFiles({path});
        // Quitting must happen while an upload is really under way, not before it has started.
        QVERIFY(
            ControllerFixture::waitFor([&] { return controller->cloudClient()->isUploading(); }));

        QElapsedTimer clock;
        clock.start();
        // The switch is passed as plain text, unlike a file list, which goes through
        // LaunchMessage::encode.
        QTimer::singleShot(0, controller.get(),
                           [&controller] { controller->handleMessage(QStringLiteral("--quit")); });
        QVERIFY(ControllerFixture::runUntilQuit(3000));
        QVERIFY(clock.elapsed() < 3000);
        // No question about pending uploads may be left on the screen: this way of quitting does
        // not ask.
        QVERIFY(!QApplication::activeModalWidget());
        // The controller goes first, and with it the upload it still had under way; only then are
        // the injected faults cleared.
        controller.reset();
        QVERIFY(service->clearFaults());
    }
};

QTEST_MAIN(TestTrayController)
#include "tst_traycontroller.moc"

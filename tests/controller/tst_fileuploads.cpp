// SPDX-License-Identifier: GPL-3.0-or-later
// Files handed to the tray program, end to end against the service: several files or a folder as
// one archive, a folder named on the command line file by file, what is deleted afterwards, and
// what the upload hotkey takes (copied files, an office window's document, else the dialog).
#include "ControllerFixture.h"
#include "GlobalShortcut.h"
#include "LaunchMessage.h"
#include "RecentDocumentsProfile.h"
#include "UserPrivateDir.h"
#include "WindowLocator.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFileDialog>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFileUploads : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    int folderCount = 0;

    std::unique_ptr<PreferencesWidget> startController(bool deleteOtherFiles)
    {
        ControllerFixture::configure(*service,
                                     {{QStringLiteral("automaticUpload"), true},
                                      {QStringLiteral("delete_other_files"), deleteOtherFiles}});
        return std::make_unique<PreferencesWidget>();
    }

    // A fresh folder of the user's with `files` (name -> content).
    QString makeFolder(const QString &name, const QMap<QString, QByteArray> &files)
    {
        const QString folder =
            fixture.homePath() + QStringLiteral("/case%1/").arg(++folderCount) + name;
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            const QString path = folder + QLatin1Char('/') + it.key();
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return QString();
            file.write(it.value());
        }
        return folder;
    }

    // Contents of every file the service stores (the tests' files are small); not its database
    // or uploads still arriving.
    QList<QByteArray> stored() const
    {
        QList<QByteArray> contents;
        QDirIterator it(service->dataPath() + QStringLiteral("/files"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                contents << file.readAll();
        }
        return contents;
    }

    // Names of the uploads finished from `from` on (the controller's recent list grows at the
    // front).
    static QStringList finishedSince(const PreferencesWidget &controller, int before)
    {
        QStringList names;
        const QList<RecentUpload> recent = controller.currentOptions().recent;
        for (int i = 0; i < recent.size() - before; ++i)
            names.prepend(recent.at(i).name);
        return names;
    }

    static bool waitForFinished(const PreferencesWidget &controller, int before, int count)
    {
        return ControllerFixture::waitFor(
            [&] { return controller.currentOptions().recent.size() >= before + count; }, 30000);
    }

    // The entries of the archive behind `link`, as unzip lists them.
    QStringList archiveEntries(const QString &link)
    {
        const QByteArray data = ReferenceService::download(link);
        const QString path = fixture.homePath() + QStringLiteral("/fetched.zip");
        QFile file(path);
        if (data.isEmpty() || !file.open(QIODevice::WriteOnly))
            return {};
        file.write(data);
        file.close();
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
        unzip.waitForFinished(10000);
        QStringList entries =
            QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'));
        entries.removeAll(QString());
        entries.sort();
        return entries;
    }

    static QStringList tempArchives()
    {
        return QDir(UserPrivateDir::temporaryFolder())
            .entryList({QStringLiteral("*.zip")}, QDir::Files);
    }

    // Shows a window with `title` and waits until it is the active one.
    static bool showActive(QWidget &window, const QString &title)
    {
        window.setWindowTitle(title);
        window.resize(320, 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        for (int i = 0; i < 100 && WindowLocator::activeWindow() != window.winId(); ++i) {
            window.activateWindow();
            // The window manager may keep the focus where a user's input went last; a
            // pager's request is always honoured.
            if (i % 10 == 5)
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"),
                                                              QString::number(window.winId())});
            QTest::qWait(50);
        }
        return WindowLocator::activeWindow() == window.winId();
    }

    // Presses the upload hotkey (its default, Alt+Shift+U) as a user does and returns once the
    // program has acted on it; a file dialog it opens is closed and counted.
    static int runUploadHotkey(PreferencesWidget &controller)
    {
        auto *hotkey = controller.findChild<GlobalShortcut *>(QStringLiteral("uploadShortcut"));
        if (!hotkey)
            return -1;
        int dialogs = 0;
        const auto closeDialog = [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                ++dialogs;
                dialog->reject();
            }
        };
        QTimer closer;
        closer.setInterval(50);
        QObject::connect(&closer, &QTimer::timeout, closeDialog);
        closer.start();
        // Connected after the controller: when this counts, the controller's handler has run.
        QSignalSpy pressed(hotkey, &GlobalShortcut::activated);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("alt+shift+u")});
        // A loaded machine can take seconds to hand the key to the program.
        if (!ControllerFixture::waitFor([&] { return pressed.count() > 0; }, 20000))
            return -1;
        // A dialog opened without a loop of its own is still up now.
        closeDialog();
        return dialogs;
    }

private slots:
    void initTestCase()
    {
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
    }

    void init() { QGuiApplication::clipboard()->clear(); }

    void threeFilesFromASecondLaunchArriveAsOneArchive_data()
    {
        QTest::addColumn<bool>("deleteOtherFiles");
        QTest::newRow("other files kept") << false;
        QTest::newRow("other files deleted") << true;
    }
    void threeFilesFromASecondLaunchArriveAsOneArchive()
    {
        QFETCH(bool, deleteOtherFiles);
        auto controller = startController(deleteOtherFiles);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder =
            makeFolder(QStringLiteral("notes"),
                       {{"a.txt", "first"}, {"b b.txt", "second"}, {"c<d>.txt", "third"}});
        QVERIFY(!folder.isEmpty());
        const QStringList paths{folder + "/a.txt", folder + "/b b.txt", folder + "/c<d>.txt"};
        const int before = controller->currentOptions().recent.size();

        // Relative to the second launch's working folder, as a shell passes them.
        controller->handleMessage(
            LaunchMessage::encode({"a.txt", "b b.txt", folder + "/c<d>.txt"}, folder));
        QVERIFY(waitForFinished(*controller, before, 1));
        QTest::qWait(300);
        const QStringList names = finishedSince(*controller, before);
        QCOMPARE(names.size(), 1);
        QVERIFY2(names.first().startsWith(QLatin1String("Archive ")), qPrintable(names.first()));
        QVERIFY(names.first().endsWith(QLatin1String(".zip")));
        QCOMPARE(archiveEntries(controller->currentOptions().recent.first().link),
                 (QStringList{"a.txt", "b b.txt", "c<d>.txt"}));

        // The archive itself always goes; the sources only when asked for.
        QVERIFY(ControllerFixture::waitFor([] { return tempArchives().isEmpty(); }, 5000));
        for (const QString &path : paths)
            QCOMPARE(QFileInfo::exists(path), !deleteOtherFiles);
        QVERIFY(QFileInfo(folder).isDir()); // a folder holding given files is not theirs to take
    }

    void aDroppedFolderIsOneArchiveAndTheCommandLineSendsItFileByFile()
    {
        auto controller = startController(false);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder =
            makeFolder(QStringLiteral("holiday"), {{"one.txt", "1"}, {"deeper/two.txt", "2"}});
        int before = controller->currentOptions().recent.size();

        controller->uploadFiles({folder}); // as a drop hands it over
        QVERIFY(waitForFinished(*controller, before, 1));
        QTest::qWait(300);
        QStringList names = finishedSince(*controller, before);
        QCOMPARE(names.size(), 1);
        QVERIFY2(names.first().startsWith(QLatin1String("holiday ")), qPrintable(names.first()));
        const QStringList entries =
            archiveEntries(controller->currentOptions().recent.first().link);
        QVERIFY2(entries.contains("holiday/deeper/two.txt"), qPrintable(entries.join(',')));
        QVERIFY(entries.contains("holiday/one.txt"));

        before = controller->currentOptions().recent.size();
        controller->handleMessage(LaunchMessage::encode({folder}, fixture.homePath()));
        QVERIFY(waitForFinished(*controller, before, 2));
        QTest::qWait(300);
        names = finishedSince(*controller, before);
        names.sort();
        QCOMPARE(names, (QStringList{"one.txt", "two.txt"}));
        QVERIFY(stored().contains("2"));
        QVERIFY(QFileInfo::exists(folder + "/deeper/two.txt"));
    }

    void aMissingEntryAmongSeveralIsReportedAndTheRestArrives()
    {
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder = makeFolder(QStringLiteral("partly"), {{"here.txt", "here"}});
        const int before = controller->currentOptions().recent.size();
        fixture.answered.clear();
        fixture.answerNextMessage(QStringLiteral("OK"));
        QTimer::singleShot(0, controller.get(), [&] {
            controller->handleMessage(LaunchMessage::encode({"here.txt", "gone.txt"}, folder));
        });
        QVERIFY(ControllerFixture::waitFor([&] { return !fixture.answered.isEmpty(); }));
        QVERIFY2(fixture.answered.first().contains(QStringLiteral("File not found: ") + folder +
                                                   QStringLiteral("/gone.txt")),
                 qPrintable(fixture.answered.first()));
        QVERIFY(waitForFinished(*controller, before, 1));
        QTest::qWait(300);
        QCOMPARE(archiveEntries(controller->currentOptions().recent.first().link),
                 QStringList{"here.txt"});
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/here.txt")));
    }

    void aMissingFileIsReported()
    {
        auto controller = startController(false);
        fixture.answered.clear();
        fixture.answerNextMessage(QStringLiteral("OK"));
        QTimer::singleShot(0, controller.get(), [&] {
            controller->handleMessage(
                LaunchMessage::encode({QStringLiteral("no-such-file.txt")}, fixture.homePath()));
        });
        QVERIFY(ControllerFixture::waitFor([&] { return !fixture.answered.isEmpty(); }));
        QVERIFY2(fixture.answered.first().contains(QStringLiteral("File not found: ")),
                 qPrintable(fixture.answered.first()));
        QVERIFY(fixture.answered.first().contains(QStringLiteral("no-such-file.txt")));
    }

    // Two files of one name from two folders, both to be deleted after their uploads: each
    // upload takes its own file only, and only once the service holds it.
    void sameNameFromTwoFoldersEachUploadDeletesItsOwnFile()
    {
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString first = makeFolder(QStringLiteral("a"), {{"report.txt", "from a"}}) +
                              QStringLiteral("/report.txt");
        const QString second = makeFolder(QStringLiteral("b"), {{"report.txt", "from b"}}) +
                               QStringLiteral("/report.txt");
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 1000));
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 1000));
        const int before = controller->currentOptions().recent.size();
        controller->uploadFiles({first});
        controller->uploadFiles({second});

        // Watched all along: a file is gone only once its own content is on the service.
        QList<QByteArray> storedWhenGone[2];
        bool seenGone[2] = {false, false};
        const QString paths[2] = {first, second};
        const QByteArray contents[2] = {"from a", "from b"};
        QVERIFY(ControllerFixture::waitFor(
            [&] {
                for (int i = 0; i < 2; ++i) {
                    if (!seenGone[i] && !QFileInfo::exists(paths[i])) {
                        seenGone[i] = true;
                        storedWhenGone[i] = stored();
                    }
                }
                return seenGone[0] && seenGone[1];
            },
            30000));
        QVERIFY(storedWhenGone[0].contains(contents[0]));
        QVERIFY(storedWhenGone[1].contains(contents[1]));
        // The first went before the second arrived: it was the first upload's own file.
        QVERIFY(!storedWhenGone[0].contains(contents[1]));
        QVERIFY(waitForFinished(*controller, before, 2));
        QVERIFY(service->clearFaults());
    }

    // Two files packed together, deletion on: the one edited while the other was still being
    // packed stays, with its new paragraph; the archive holds it as it was read.
    void aFileEditedWhilePackingStaysTheOtherGoes()
    {
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        QByteArray big(48 * 1024 * 1024, Qt::Uninitialized);
        quint32 seed = 1;
        for (char &byte : big) {
            seed = seed * 1103515245u + 12345u;
            byte = char(seed >> 24);
        }
        const QString folder = makeFolder(QStringLiteral("paper"),
                                          {{"draft.txt", "first paragraph\n"}, {"data.bin", big}});
        QVERIFY(!folder.isEmpty());
        const QString draft = folder + QStringLiteral("/draft.txt");
        const QString data = folder + QStringLiteral("/data.bin");
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 1000));
        const int before = controller->currentOptions().recent.size();
        const QStringList archivesBefore = tempArchives();

        controller->uploadFiles({draft, data});
        // The archive holds the draft once it has grown past it: the big file is being packed.
        QVERIFY(ControllerFixture::waitFor(
            [&] {
                QStringList now = tempArchives();
                for (const QString &name : archivesBefore)
                    now.removeAll(name);
                return !now.isEmpty() &&
                       QFileInfo(UserPrivateDir::temporaryFolder() + QLatin1Char('/') + now.first())
                               .size() > 1024 * 1024;
            },
            30000));
        {
            QFile file(draft);
            QVERIFY(file.open(QIODevice::Append));
            file.write("a second paragraph, written while packing\n");
        }

        QVERIFY(waitForFinished(*controller, before, 1));
        QVERIFY(ControllerFixture::waitFor([&] { return !QFileInfo::exists(data); }, 5000));
        QTest::qWait(300);
        QFile file(draft);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 QByteArray("first paragraph\na second paragraph, written while packing\n"));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(service->clearFaults());
    }

    // A single file, deletion on, appended to while the service had it but had not answered.
    void aFileAppendedToDuringItsUploadStays()
    {
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString path =
            makeFolder(QStringLiteral("log"), {{"journal.txt", "monday\n"}}) + "/journal.txt";
        const QByteArray unique = "monday\n";
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 3000));
        const int before = controller->currentOptions().recent.size();
        const int storedBefore = stored().count(unique);
        controller->uploadFiles({path});
        QVERIFY(ControllerFixture::waitFor([&] { return stored().count(unique) > storedBefore; },
                                           30000));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("tuesday\n");
        }
        QVERIFY(waitForFinished(*controller, before, 1));
        QTest::qWait(500);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("monday\ntuesday\n"));
        QCOMPARE(ReferenceService::download(controller->currentOptions().recent.first().link),
                 unique);
        QVERIFY(service->clearFaults());
    }

    // A FIFO handed over as a file: nothing waits on it, and no empty archive goes up.
    void aFifoIsReportedAndNothingGoesUp()
    {
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder = makeFolder(QStringLiteral("pipes"), {});
        QVERIFY(QDir().mkpath(folder));
        const QString fifo = folder + QStringLiteral("/pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int noticesBefore = notices.records().size();
        QSignalSpy started(controller->cloudClient(), &NimNet::startUploadSignal);

        controller->uploadFiles({fifo});
        // Notices travel asynchronously: the sign-in's own may still arrive after the count.
        const QString refused = QStringLiteral("Nothing uploaded|Could not be read: pipe");
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    return ControllerFixture::noticesSince(notices, noticesBefore)
                        .contains(refused);
                },
                10000),
            qPrintable(
                ControllerFixture::noticesSince(notices, noticesBefore).join(QLatin1Char(';'))));
        QTest::qWait(500);
        QCOMPARE(started.count(), 0);
        QVERIFY(tempArchives().isEmpty());
        QVERIFY(QFileInfo::exists(fifo));

        // The program goes on: the next file arrives.
        const QString next = makeFolder(QStringLiteral("next"), {{"next.txt", "next"}});
        controller->uploadFiles({next + QStringLiteral("/next.txt")});
        QVERIFY(!ControllerFixture::waitForLink(QString()).isEmpty());
    }

    // What a folder's archive or a folder sent file by file leaves out is named.
    void entriesLeftOutOfAFolderAreNamed_data()
    {
        QTest::addColumn<bool>("asArchive");
        QTest::newRow("dropped folder, one archive") << true;
        QTest::newRow("folder on the command line, file by file") << false;
    }
    void entriesLeftOutOfAFolderAreNamed()
    {
        QFETCH(bool, asArchive);
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder = makeFolder(QStringLiteral("mixed"), {{"ok.txt", "fine"}});
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600),
                 0);
        // "caf\xe9.txt" in Latin-1: not a name in the file system's encoding.
        const QByteArray odd = QFile::encodeName(folder) + "/caf\xe9.txt";
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "latin", 5), ssize_t(5));
        ::close(fd);
        const int before = controller->currentOptions().recent.size();
        const int noticesBefore = notices.records().size();

        if (asArchive)
            controller->uploadFiles({folder});
        else
            controller->handleMessage(LaunchMessage::encode({folder}, fixture.homePath()));
        QVERIFY(waitForFinished(*controller, before, 1));
        QTest::qWait(300);
        QString leftOut;
        for (const QString &notice : ControllerFixture::noticesSince(notices, noticesBefore))
            if (notice.contains(QLatin1String("Left out of mixed")))
                leftOut = notice;
        QVERIFY2(leftOut.contains(QLatin1String("pipe")), qPrintable(leftOut));
        QVERIFY2(leftOut.contains(QLatin1String("caf")), qPrintable(leftOut));
        if (asArchive) {
            QCOMPARE(archiveEntries(controller->currentOptions().recent.first().link),
                     QStringList{"mixed/ok.txt"});
            // Not everything went into the archive: every original stays.
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/ok.txt")));
        } else {
            QCOMPARE(finishedSince(*controller, before), QStringList{"ok.txt"});
        }
        QCOMPARE(::access(odd.constData(), F_OK), 0);
        ::unlink(odd.constData()); // the toolkit cannot remove a name it cannot spell
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/pipe")));
    }

    void copiedFilesGoUpAsOneArchiveWithTheUploadHotkey()
    {
        auto controller = startController(false);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder =
            makeFolder(QStringLiteral("copied"), {{"x.txt", "x"}, {"y z.txt", "y"}});
        const QByteArray list = "copy\n" + QUrl::fromLocalFile(folder + "/x.txt").toEncoded() +
                                '\n' + QUrl::fromLocalFile(folder + "/y z.txt").toEncoded();
        QProcess owner;
        owner.start(QStringLiteral(CLIPBOARDOWNER_PATH),
                    {QStringLiteral("x-special/gnome-copied-files"), QString::fromUtf8(list)});
        QVERIFY(owner.waitForReadyRead(10000));
        QCOMPARE(owner.readLine().trimmed(), QByteArray("ready"));
        const int before = controller->currentOptions().recent.size();

        QCOMPARE(runUploadHotkey(*controller), 0);
        QVERIFY(waitForFinished(*controller, before, 1));
        owner.kill();
        owner.waitForFinished();
        QTest::qWait(300);
        const QStringList names = finishedSince(*controller, before);
        QCOMPARE(names.size(), 1);
        QVERIFY(names.first().startsWith(QLatin1String("Archive ")));
        // The clipboard now holds the link, which the program never reads as a selection.
        QCOMPARE(archiveEntries(controller->currentOptions().recent.first().link),
                 (QStringList{"x.txt", "y z.txt"}));
    }

    void withNothingCopiedAnOrdinaryWindowGetsTheDialog()
    {
        auto controller = startController(false);
        QWidget window;
        QVERIFY(showActive(window, QStringLiteral("Notes - Text Editor")));
        QCOMPARE(runUploadHotkey(*controller), 1);
    }

    void theWriterDocumentInFrontArrivesAndIsNeverDeleted()
    {
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString document =
            makeFolder(QStringLiteral("Documents"), {{"minutes.odt", "PK office"}}) +
            QStringLiteral("/minutes.odt");
        const QString profile =
            fixture.homePath() +
            QStringLiteral("/config/libreoffice/4/user/registrymodifications.xcu");
        QDir().mkpath(QFileInfo(profile).path());
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            recentDocumentsProfile({QUrl::fromLocalFile(document).toString(QUrl::FullyEncoded)}));
        file.close();
        QWidget window;
        QVERIFY(showActive(window, QStringLiteral("minutes.odt - LibreOffice Writer")));
        const int before = controller->currentOptions().recent.size();

        QCOMPARE(runUploadHotkey(*controller), 0);
        QVERIFY(waitForFinished(*controller, before, 1));
        QCOMPARE(finishedSince(*controller, before), QStringList{"minutes.odt"});
        QCOMPARE(ReferenceService::download(controller->currentOptions().recent.first().link),
                 QByteArray("PK office"));
        QTest::qWait(500);
        QVERIFY(QFileInfo::exists(document));

        // A Writer window whose document is in no list uploads nothing and asks nothing.
        window.setWindowTitle(QStringLiteral("Untitled 1 - LibreOffice Writer"));
        QVERIFY(ControllerFixture::waitFor([&] {
            return WindowLocator::title(window.winId()) ==
                   QLatin1String("Untitled 1 - LibreOffice Writer");
        }));
        QSignalSpy started(controller->cloudClient(), &NimNet::startUploadSignal);
        QCOMPARE(runUploadHotkey(*controller), 0);
        QTest::qWait(500);
        QCOMPARE(started.count(), 0);
    }

    // The recent-documents list names a path; what is there now may be no document at all.
    void anOfficeDocumentThatIsNoRegularFileIsNeitherOpenedNorUploaded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO in the document's place") << "fifo";
        QTest::newRow("a folder in the document's place") << "folder";
    }

    void anOfficeDocumentThatIsNoRegularFileIsNeitherOpenedNorUploaded()
    {
        QFETCH(QString, kind);
        auto controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder = makeFolder(QStringLiteral("Documents"), {});
        QVERIFY(QDir().mkpath(folder));
        const QString document = folder + QStringLiteral("/budget.ods");
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(document).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(document + QStringLiteral("/inside")));
        const QString profile =
            fixture.homePath() +
            QStringLiteral("/config/libreoffice/4/user/registrymodifications.xcu");
        QDir().mkpath(QFileInfo(profile).path());
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            recentDocumentsProfile({QUrl::fromLocalFile(document).toString(QUrl::FullyEncoded)}));
        file.close();
        QWidget window;
        QVERIFY(showActive(window, QStringLiteral("budget.ods - LibreOffice Calc")));
        QSignalSpy started(controller->cloudClient(), &NimNet::startUploadSignal);
        QSignalSpy failed(controller->cloudClient(), &NimNet::uploadFailed);

        // As a document that is not found: nothing goes up and no dialog opens, and the program
        // returns at once (a FIFO opened for reading would wait for a writer).
        QCOMPARE(runUploadHotkey(*controller), 0);
        QTest::qWait(500);
        QCOMPARE(started.count(), 0);
        QCOMPARE(failed.count(), 0);
        QVERIFY(QFileInfo::exists(document));

        // The program goes on: the next file arrives.
        const QString next = makeFolder(QStringLiteral("next"), {{"after.txt", "after"}});
        controller->uploadFiles({next + QStringLiteral("/after.txt")});
        QVERIFY(!ControllerFixture::waitForLink(QString()).isEmpty());
    }

    // A file queued for upload and replaced by a FIFO before its turn is never opened.
    void aQueuedFileSwappedForAFifoIsNotOpened()
    {
        auto controller = startController(false);
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder = makeFolder(QStringLiteral("swapped"), {{"swap.txt", "swap"}});
        const QString path = folder + QStringLiteral("/swap.txt");
        QSignalSpy failed(controller->cloudClient(), &NimNet::uploadFailed);
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        controller->cloudClient()->addFileToUploadQueue(path);
        QVERIFY(QTest::qWaitFor([&] { return failed.count() > 0; }, 10000));
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(failed.first().at(0).toString(), path);

        const QString next = makeFolder(QStringLiteral("after-swap"), {{"later.txt", "later"}});
        controller->uploadFiles({next + QStringLiteral("/later.txt")});
        QVERIFY(!ControllerFixture::waitForLink(QString()).isEmpty());
    }
};

QTEST_MAIN(TestFileUploads)
#include "tst_fileuploads.moc"

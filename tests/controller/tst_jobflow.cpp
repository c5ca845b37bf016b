// SPDX-License-Identifier: GPL-3.0-or-later
// Every upload is a job that outlives the program: quitting asks the jobs, a failure while the
// program waits to quit is offered at the next start, network failures are tried again by
// themselves without storing a file twice, and the jobs of an earlier run are taken up.
#include "ControllerFixture.h"
#include "HistoryWindow.h"
#include "JobJournal.h"
#include "UserPrivateDir.h"

#include <QClipboard>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTreeWidget>

// Runs a tray controller against one local service that all tests share, and checks that each
// upload's job survives failures, quitting and restarts. Files go in through uploadFiles, faults
// are injected into the service beforehand, and results are read back from the job list, the
// clipboard, the stored files, the notices and the answered dialogs. Restart tests destroy one
// controller before they create the next and start the later one with keepJobs true. The expected
// dialog answer has to be registered before the action that raises the question.
class TestJobFlow : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the notice recorder and the service go before the
    // fixture.
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;

    // Tests that expect jobs from an earlier run pass keepJobs as true; the others start with the
    // default.
    std::unique_ptr<PreferencesWidget> startController(bool keepJobs = false)
    {
        ControllerFixture::configure(*service,
                                     {{QStringLiteral("automaticUpload"), true},
                                      {QStringLiteral("delete_other_files"), false}},
                                     keepJobs);
        return std::make_unique<PreferencesWidget>();
    }

    // The name may contain subfolders, which are created. Returns an empty string if the file
    // cannot be opened or is written short, so callers can check isEmpty().
    QString makeFile(const QString &name, const QByteArray &content) const
    {
        const QString path = fixture.homePath() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    // The size is also the seed, so equal sizes give equal bytes on every run. Whole 32-bit words
    // are filled, so size must be a multiple of 4: 4096 bytes are 1024 words.
    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(size);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    }

    // Files the service keeps, across all accounts and folders.
    int storedCount() const
    {
        int count = 0;
        QDirIterator it(service->dataPath() + QStringLiteral("/files"), QDir::Files);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    static QStringList privateArchives()
    {
        return QDir(UserPrivateDir::temporaryFolder())
            .entryList({QStringLiteral("*.zip")}, QDir::Files);
    }

    // The first job with this path, or null. Tests look the job up again for each check instead of
    // keeping the pointer across a wait, during which the list may change.
    static const UploadJobs::Job *jobOf(const PreferencesWidget &controller, const QString &path)
    {
        for (const UploadJobs::Job &job : controller.uploadJobs().all())
            if (job.path == path)
                return &job;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Retries within the test's patience; the schedule's shape is the model's test.
        qputenv("SNAPVALE_RETRY_DELAYS_MS", "300,600,1000");
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
    }

    void init()
    {
        // A finished upload puts its link on the clipboard, so one left by an earlier test could
        // pass for a new one.
        QGuiApplication::clipboard()->clear();
        fixture.answered.clear();
        // A failed QVERIFY leaves its test at once, so faults that test injected may still be
        // pending here.
        QVERIFY(service->clearFaults());
    }

    void quitWhilePackingWaitsForTheArchive()
    {
        auto controller = startController();
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString folder = fixture.homePath() + QStringLiteral("/big folder");
        // Four parts of 12 << 20 bytes make 48 MiB, enough to keep the packing going while the
        // checks below run.
        for (int i = 0; i < 4; ++i)
            QVERIFY(!makeFile(QStringLiteral("big folder/part%1.bin").arg(i), randomBytes(12 << 20))
                         .isEmpty());
        controller->uploadFiles({folder});
        QVERIFY(controller->uploadJobs().anyPacking());
        // With the client's queue empty and nothing uploading, only the packing job can make the
        // program wait. Without this check the test might cover an ordinary upload instead.
        QVERIFY(controller->cloudClient()->queueSize() == 0 &&
                !controller->cloudClient()->isUploading());

        fixture.answerNextMessage(QStringLiteral("Wait and Quit"));
        // Posted instead of called, so that onQuit runs from the event loop and not before it has
        // started.
        QTimer::singleShot(0, controller.get(), &PreferencesWidget::onQuit);
        QVERIFY(ControllerFixture::runUntilQuit(180000));
        QCOMPARE(fixture.answered.size(), 1);
        QVERIFY2(fixture.answered.first().contains(QStringLiteral("About to Quit")),
                 qPrintable(fixture.answered.first()));

        // Packed, uploaded and linked before the end; nothing left in the private folder.
        const QVector<UploadJobs::Job> done = controller->uploadJobs().history(1, true);
        QCOMPARE(done.size(), 1);
        QVERIFY2(done.first().name().startsWith(QLatin1String("big folder ")) &&
                     done.first().name().endsWith(QLatin1String(".zip")),
                 qPrintable(done.first().name()));
        QVERIFY(!controller->uploadJobs().anyUnfinished());
        QCOMPARE(privateArchives(), QStringList());
        QCOMPARE(QGuiApplication::clipboard()->text(), done.first().link);
        // The service holds the whole archive.
        bool whole = false;
        QDirIterator it(service->dataPath() + QStringLiteral("/files"), QDir::Files);
        while (it.hasNext()) {
            QFile stored(it.next());
            // The archive is recognised by the size recorded in its job and by the four bytes that
            // open a zip file's first entry; its contents are not unpacked here.
            if (stored.size() == done.first().size && stored.open(QIODevice::ReadOnly) &&
                stored.read(4) == QByteArray("PK\x03\x04"))
                whole = true;
        }
        QVERIFY(whole);
    }

    void failureWhileWaitingToQuitIsOfferedAtTheNextStart()
    {
        const QByteArray slowContent("slow to answer");
        const QByteArray failingContent("refused by a busy service");
        const QString slow = makeFile(QStringLiteral("slow.txt"), slowContent);
        const QString failing = makeFile(QStringLiteral("busy.txt"), failingContent);
        {
            // This scope ends the first run: its controller is destroyed before the second one is
            // created.
            auto controller = startController();
            QVERIFY(ControllerFixture::signIn(*controller));
            // In this order: the first upload answers late, the second is refused by a busy
            // service once the program waits to quit.
            QVERIFY(service->injectDelay(QStringLiteral("upload"), 5000));
            QVERIFY(service->injectHttpError(QStringLiteral("upload"), 503));
            controller->uploadFiles({slow});
            controller->uploadFiles({failing});
            fixture.answerNextMessage(QStringLiteral("Wait and Quit"));
            QTimer::singleShot(0, controller.get(), &PreferencesWidget::onQuit);
            QVERIFY(ControllerFixture::runUntilQuit(60000));
            // The same 503 is retried without asking while the program stays open, as the next
            // test shows. During a wait to quit the job ends as Failed instead, with offerRetry
            // set for the next start.
            const UploadJobs::Job *job = jobOf(*controller, failing);
            QVERIFY(job);
            QCOMPARE(job->state, UploadJobs::State::Failed);
            QVERIFY(job->offerRetry);
            QCOMPARE(jobOf(*controller, slow)->state, UploadJobs::State::Done);
        }
        QVERIFY(service->clearFaults());
        // Forgets the quit question, so that the count of one further down covers the second run
        // alone.
        fixture.answered.clear();

        // The next start offers it; accepting finishes the job.
        const QString before = QGuiApplication::clipboard()->text();
        auto controller = startController(true);
        // Registered before signing in, since the offer may appear while signIn is still running.
        fixture.answerNextMessage(QStringLiteral("Retry"));
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString link = ControllerFixture::waitForLink(before, 30000);
        QVERIFY2(!link.isEmpty(), "the offered retry brought no link");
        QCOMPARE(ReferenceService::download(link), failingContent);
        QCOMPARE(fixture.answered.size(), 1);
        QVERIFY2(fixture.answered.first().contains(QStringLiteral("busy.txt")),
                 qPrintable(fixture.answered.first()));
        // The link reaching the clipboard does not prove that the job is already marked Done, so
        // the state is polled.
        QVERIFY(ControllerFixture::waitFor(
            [&] { return jobOf(*controller, failing)->state == UploadJobs::State::Done; }));
        QVERIFY(!jobOf(*controller, failing)->offerRetry);
    }

    void networkFailuresAreTriedAgainWithoutStoringTwice_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a busy service (503)") << "busy";
        QTest::newRow("connection cut in the middle") << "cut";
        QTest::newRow("stored, then the connection closed unanswered") << "stored";
    }
    void networkFailuresAreTriedAgainWithoutStoringTwice()
    {
        QFETCH(QString, fault);
        auto controller = startController();
        QVERIFY(ControllerFixture::signIn(*controller));
        // The cut comes after 1 << 20 bytes, so that case needs a far larger body: 32 << 20 bytes
        // is 32 times as much, while 4096 bytes would never reach it.
        const QByteArray content = randomBytes(fault == QLatin1String("cut") ? 32 << 20 : 4096);
        const QString path = makeFile(QStringLiteral("retried-%1.bin").arg(fault), content);
        if (fault == QLatin1String("busy"))
            QVERIFY(service->injectHttpError(QStringLiteral("upload"), 503));
        else if (fault == QLatin1String("cut"))
            QVERIFY(service->injectCloseMidUpload(1 << 20));
        else
            QVERIFY(service->injectFault(QStringLiteral("upload"),
                                         ReferenceService::Fault::CloseAfterUpload));
        // Counted before the upload so that exactly one more file is expected. In the "stored"
        // case the service already has the file when the connection closes, and a retry that
        // stored it again would give before + 2.
        const int before = storedCount();
        controller->uploadFiles({path});
        const QString link = ControllerFixture::waitForLink(QString(), 60000);
        QVERIFY2(!link.isEmpty(), "the file did not arrive by itself");
        QCOMPARE(ReferenceService::download(link, 60000), content);
        QCOMPARE(storedCount(), before + 1);
        // Without a window to answer.
        QCOMPARE(fixture.answered, QStringList());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void jobsOfAnEarlierRunAreTakenUp()
    {
        const QByteArray content("left behind by a crash");
        const QString resumed = makeFile(QStringLiteral("resumed.txt"), content);
        const QString gone = fixture.homePath() + QStringLiteral("/gone.txt");
        const QString stray = UserPrivateDir::temporaryFolder() + QStringLiteral("/stray.zip");
        {
            QFile file(stray);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        {
            // What a program killed in the middle of an upload leaves in its journal.
            UploadJobs jobs;
            const QDateTime now = QDateTime::currentDateTime();
            // Job a passes through add, queue and startUpload and so is saved as being uploaded;
            // job b stops at queued. The file for b is never created, so its size of 10 is
            // arbitrary.
            const int a = jobs.add(UploadJobs::Kind::Given, UploadJobs::State::Given, resumed, now);
            jobs.queue(a, now, content.size());
            jobs.startUpload(a, now);
            const int b = jobs.add(UploadJobs::Kind::Given, UploadJobs::State::Given, gone, now);
            jobs.queue(b, now, 10);
            // The journal has to be on disk before startController(true) runs, and this temporary
            // model is gone by then.
            QVERIFY(JobJournal().save(jobs));
        }
        const int noticesBefore = notices.records().size();
        auto controller = startController(true);
        // Nothing owns the stray archive: gone at start.
        QVERIFY(!QFile::exists(stray));
        QVERIFY(ControllerFixture::signIn(*controller));
        const QString link = ControllerFixture::waitForLink(QString(), 30000);
        QVERIFY2(!link.isEmpty(), "the interrupted upload was not taken up");
        QCOMPARE(ReferenceService::download(link), content);
        QVERIFY(notices.waitForCount(noticesBefore + 1, 10000));
        // The first notice to arrive may be another one, such as the sign-in's, so the wait goes
        // on until this text appears.
        QVERIFY(ControllerFixture::waitFor([&] {
            return ControllerFixture::noticesSince(notices, noticesBefore)
                .contains(QStringLiteral("Not uploaded|No longer there: gone.txt"));
        }));
        QCOMPARE(jobOf(*controller, gone)->state, UploadJobs::State::Failed);

        // The history shows both; Ctrl+C copies the link, Delete removes the entry.
        ControllerFixture::action(*controller, "actionHistory")->trigger();
        HistoryWindow *history = controller->history();
        QVERIFY(history);
        QVERIFY(QTest::qWaitForWindowExposed(history));
        QTreeWidget *list = history->list();
        QCOMPARE(list->topLevelItemCount(), 2);
        // Selected by name, so the test does not depend on the order of the entries.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == QLatin1String("resumed.txt"))
                list->setCurrentItem(list->topLevelItem(i));
        QCOMPARE(list->currentItem()->text(3), QStringLiteral("Uploaded"));
        // The clipboard already holds this link from the upload. Unless it is cleared, the check
        // would pass even if Ctrl+C did nothing.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(history, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(ControllerFixture::waitFor(
            [&] { return QGuiApplication::clipboard()->text() == link; }, 5000));
        QTest::keyClick(history, Qt::Key_Return);
        QVERIFY(ControllerFixture::waitFor([&] { return fixture.opened.contains(QUrl(link)); }));
        // The selected entry is resumed.txt, so the list goes from two entries to one and the job
        // itself disappears from the model.
        QTest::keyClick(history, Qt::Key_Delete);
        QCOMPARE(list->topLevelItemCount(), 1);
        QVERIFY(!jobOf(*controller, resumed));
        history->close();
        // Assigning a new controller directly would construct it while the old one still existed;
        // the reset makes the old one finish first.
        controller.reset();

        // Said once: the next start keeps quiet about the gone file.
        const int noticesAfter = notices.records().size();
        controller = startController(true);
        QVERIFY(ControllerFixture::signIn(*controller));
        // The absence of a notice cannot be waited for, so a late one gets a fixed second to show
        // up.
        QTest::qWait(1000);
        QVERIFY(!ControllerFixture::noticesSince(notices, noticesAfter)
                     .join(QLatin1Char('\n'))
                     .contains(QStringLiteral("gone.txt")));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included at the end of that
// same file.
QTEST_MAIN(TestJobFlow)
#include "tst_jobflow.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The life of a job, and what the rest of the program reads from the jobs.
#include "UploadJobs.h"

#include <QtTest>

using State = UploadJobs::State;
using Kind = UploadJobs::Kind;
using Failure = UploadJobs::Failure;

// Walks the UploadJobs table through its state changes without sending anything: each slot builds
// its own table, passes in every time itself and reads the outcome through the queries. The usual
// path is add, queue, startUpload, uploaded and shared, with fail, retry, cancel and remove
// branching off it. Jobs are addressed by the id that add returns, and local paths or remote names
// lead back to that id. The slots ending in _data supply rows to the slot of the same name.
class TestUploadJobs : public QObject
{
    Q_OBJECT

    const QDateTime start = QDateTime(QDate(2026, 12, 15), QTime(9, 0));

private slots:
    // The lookup key changes along the way: the job is found by its local path once queued, by
    // idUploading during the transfer, and by its remote name while it waits for its link.
    void aCaptureRunsToItsLink()
    {
        UploadJobs jobs;
        QVERIFY(!jobs.anyUnfinished());
        const int id = jobs.add(Kind::Capture, State::Saved, QStringLiteral("/d/shot.png"), start);
        QVERIFY(jobs.anyUnfinished());
        QVERIFY(jobs.anyInProgress());
        QVERIFY(jobs.queue(id, start, 1234));
        QCOMPARE(jobs.idOfPath(QStringLiteral("/d/shot.png")), id);
        QVERIFY(jobs.startUpload(id, start));
        QCOMPARE(jobs.idUploading(), id);
        // The remote name differs from the local one on purpose. From here the job is looked up as
        // "shot (2).png", while name() must still give "shot.png" from the path.
        QVERIFY(jobs.uploaded(id, QStringLiteral("shot (2).png"), start));
        QCOMPARE(jobs.idSharing(QStringLiteral("shot (2).png")), id);
        // Having uploaded the file is not the end: the job counts as in progress until shared()
        // brings the link.
        QVERIFY(jobs.anyInProgress());
        QVERIFY(jobs.shared(id, QStringLiteral("https://s/x"), start.addSecs(1)));
        QVERIFY(!jobs.anyUnfinished());
        QCOMPARE(jobs.find(id)->state, State::Done);
        QCOMPARE(jobs.find(id)->size, 1234);
        QCOMPARE(jobs.find(id)->name(), QStringLiteral("shot.png"));
        // Steps out of order change nothing.
        QVERIFY(!jobs.startUpload(id, start));
        // A different link is offered here, so that a late call overwriting the first one would
        // show in the comparison below.
        QVERIFY(!jobs.shared(id, QStringLiteral("https://s/y"), start));
        QCOMPARE(jobs.find(id)->link, QStringLiteral("https://s/x"));
    }

    // A path alone does not identify a job. With two jobs for one path, idSending has to pass over
    // the one already uploaded, and idSharing tells them apart by remote name.
    void theSameFileAgainIsAJobOfItsOwn()
    {
        UploadJobs jobs;
        const QString path = QStringLiteral("/d/again.txt");
        const int first = jobs.add(Kind::Given, State::Given, path, start);
        jobs.queue(first, start);
        jobs.startUpload(first, start);
        jobs.uploaded(first, QStringLiteral("again.txt"), start);
        // Queued again while the first one gets its link.
        const int second = jobs.add(Kind::Given, State::Given, path, start);
        jobs.queue(second, start);
        QCOMPARE(jobs.idSending(path), second);
        jobs.startUpload(jobs.idSending(path), start);
        // The answer is the same before and after startUpload, so idSending covers a job that is
        // queued as well as one that is uploading.
        QCOMPARE(jobs.idSending(path), second);
        QVERIFY(jobs.uploaded(jobs.idSending(path), QStringLiteral("again (2).txt"), start));
        QCOMPARE(jobs.idSharing(QStringLiteral("again.txt")), first);
        QCOMPARE(jobs.idSharing(QStringLiteral("again (2).txt")), second);
    }

    void packingCountsAsRunning()
    {
        UploadJobs jobs;
        const int id = jobs.add(Kind::Archive, State::Packing, QStringLiteral("/t/Archive.zip"),
                                start, {QStringLiteral("/a"), QStringLiteral("/b")});
        QVERIFY(jobs.anyPacking());
        QVERIFY(jobs.anyUnfinished());
        QVERIFY(jobs.anyInProgress());
        // Not yet something the client sends.
        QCOMPARE(jobs.idOfPath(QStringLiteral("/t/Archive.zip")), 0);
        // Once packed, the archive goes through the same queue step as any other file, and the job
        // stops counting as packing.
        QVERIFY(jobs.queue(id, start));
        QVERIFY(!jobs.anyPacking());
    }

    void failuresRetryOrEnd_data()
    {
        // The enums travel as int, which needs no metatype declaration; the test casts them back
        // or compares them as int.
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("quitting");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("waitedFor");
        QTest::newRow("network failure: tried again later, not waited for at quit")
            << int(Failure::Network) << false << int(State::Queued) << false << false;
        QTest::newRow("refused for good: failed at once")
            << int(Failure::Final) << false << int(State::Failed) << false << false;
        QTest::newRow("network failure while waiting to quit: offered at next start")
            << int(Failure::Network) << true << int(State::Failed) << true << false;
        QTest::newRow("refused while waiting to quit: offered too")
            << int(Failure::Final) << true << int(State::Failed) << true << false;
    }
    // The failure is reported at the very time the upload started. In the first row the job is
    // Queued again, yet a start at that same moment has to be refused because its retry is still
    // ahead.
    void failuresRetryOrEnd()
    {
        QFETCH(int, failure);
        QFETCH(bool, quitting);
        QFETCH(int, state);
        QFETCH(bool, offered);
        QFETCH(bool, waitedFor);
        UploadJobs jobs;
        const int id = jobs.add(Kind::Given, State::Given, QStringLiteral("/f"), start);
        jobs.queue(id, start);
        jobs.startUpload(id, start);
        jobs.fail(id, Failure(failure), QStringLiteral("why"), start, quitting);
        QCOMPARE(int(jobs.find(id)->state), state);
        // The client's last word about the failed try does not take it back.
        QVERIFY(!jobs.startUpload(id, start));
        QCOMPARE(jobs.find(id)->offerRetry, offered);
        QCOMPARE(jobs.offeredForRetry().contains(id), offered);
        // In the first row the job is Queued and still not in progress: one that merely waits for
        // its retry time must not hold up quitting.
        QCOMPARE(jobs.anyInProgress(), waitedFor);
        QCOMPARE(jobs.find(id)->error, QStringLiteral("why"));
    }

    // Each row lists six delays, more than either schedule has steps, so that the repetition of
    // the last step is seen too.
    void networkRetriesBackOff_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QList<qint64>>("delays");
        QTest::newRow("default: 5 s, 30 s, 2 min, then every 10 min")
            << QString() << QList<qint64>{5000, 30000, 120000, 600000, 600000, 600000};
        QTest::newRow("a schedule set for tests, last step repeats")
            << QStringLiteral("100, 200") << QList<qint64>{100, 200, 200, 200, 200, 200};
        // One unreadable entry discards the whole text: the leading 1 is not kept as a first step.
        QTest::newRow("a schedule that does not read is the default")
            << QStringLiteral("1,x") << QList<qint64>{5000, 30000, 120000, 600000, 600000, 600000};
    }
    // The clock is moved by hand to each retry time. With the default schedule the failures fall
    // at 0 s, 5 s, 35 s, 155 s, 755 s and 1355 s after the start.
    void networkRetriesBackOff()
    {
        QFETCH(QString, schedule);
        QFETCH(QList<qint64>, delays);
        const QVector<qint64> steps = UploadJobs::scheduleFromText(schedule);
        UploadJobs jobs;
        const int id = jobs.add(Kind::Capture, State::Saved, QStringLiteral("/s.png"), start);
        QDateTime now = start;
        // In the first round the job is still Saved and in the later ones it waits after a
        // failure; retry has to accept both.
        for (qint64 delay : delays) {
            // Tried again by itself: the count goes on.
            QVERIFY(jobs.retry(id, now, false));
            jobs.startUpload(id, now);
            jobs.fail(id, Failure::Network, QStringLiteral("cut"), now, false, steps);
            QCOMPARE(jobs.nextRetry(), now.addMSecs(delay));
            // One millisecond early nothing is due, and at the exact time the job is, so the limit
            // itself counts as due.
            QVERIFY(jobs.dueForRetry(now.addMSecs(delay - 1)).isEmpty());
            QCOMPARE(jobs.dueForRetry(now.addMSecs(delay)), QVector<int>{id});
            now = now.addMSecs(delay);
        }
        // A success starts the count again.
        jobs.queue(id, now);
        jobs.startUpload(id, now);
        jobs.uploaded(id, QStringLiteral("s.png"), now);
        QCOMPARE(jobs.find(id)->networkFailures, 0);
    }

    // Of the 60 jobs, number 30 stays queued, the six whose number ends in 9 fail, and the other
    // 53 get a link. That makes 59 ended jobs, more than the history holds.
    void historyKeepsTheNewestFifty()
    {
        UploadJobs jobs;
        int running = 0;
        for (int i = 0; i < 60; ++i) {
            const QDateTime at = start.addSecs(i);
            const int id = jobs.add(Kind::Given, State::Given, QStringLiteral("/f%1").arg(i), at);
            jobs.queue(id, at);
            if (i == 30) {
                running = id; // still running: never pruned
                continue;
            }
            jobs.startUpload(id, at);
            if (i % 10 == 9) {
                jobs.fail(id, Failure::Final, QStringLiteral("no"), at, false);
                continue;
            }
            jobs.uploaded(id, QStringLiteral("f%1").arg(i), at);
            jobs.shared(id, QStringLiteral("https://s/%1").arg(i), at);
        }
        jobs.prune();
        // A count of -1 does not shorten the list, so its size is the history limit. With fifty
        // places these are jobs 59 down to 9, without 30.
        const QVector<UploadJobs::Job> history = jobs.history(-1);
        QCOMPARE(history.size(), UploadJobs::historyLimit);
        QCOMPARE(history.first().path, QStringLiteral("/f59"));
        QVERIFY(jobs.find(running));
        // The second argument keeps only jobs that have a link: 59 failed and drops out, so the
        // three are 58, 57 and 56.
        const QVector<UploadJobs::Job> links = jobs.history(3, true);
        QCOMPARE(links.size(), 3);
        QCOMPARE(links.at(0).link, QStringLiteral("https://s/58")); // 59 failed
        QCOMPARE(links.at(1).link, QStringLiteral("https://s/57"));
    }

    void userRetryAndCancel()
    {
        UploadJobs jobs;
        const int id = jobs.add(Kind::Given, State::Given, QStringLiteral("/f"), start);
        jobs.queue(id, start);
        // The job fails while quitting, straight from the queue, which marks it as offered for
        // retry; the retry below has to clear both that mark and the error text.
        jobs.fail(id, Failure::Final, QStringLiteral("gone"), start, true);
        QVERIFY(jobs.retry(id, start));
        QCOMPARE(jobs.find(id)->state, State::Queued);
        QVERIFY(!jobs.find(id)->offerRetry);
        QVERIFY(jobs.find(id)->error.isEmpty());
        // Cancelling is enough to end a queued job; after remove its id must no longer find
        // anything.
        jobs.cancel(id, start);
        QVERIFY(!jobs.anyUnfinished());
        jobs.remove(id);
        QVERIFY(!jobs.find(id));
    }

    // Two unfinished jobs make the round trip, one still packing with its sources and one waiting
    // after a network failure, so that the optional fields have values to lose. The second path
    // has a space and accented letters.
    void readsBackWhatItWrote()
    {
        UploadJobs jobs;
        const int a = jobs.add(Kind::Archive, State::Packing, QStringLiteral("/t/A.zip"), start,
                               {QStringLiteral("/x"), QStringLiteral("/y")});
        const int b = jobs.add(Kind::Shell, State::Given, QStringLiteral("/d/é ü.odt"), start);
        jobs.queue(b, start, 77);
        jobs.startUpload(b, start);
        // This sets the retry time and a failure count of 1, both of which have to survive, or the
        // back-off would start over after a restart.
        jobs.fail(b, Failure::Network, QStringLiteral("cut"), start, false);
        const UploadJobs back = UploadJobs::fromJson(jobs.toJson());
        QCOMPARE(back.all().size(), 2);
        QCOMPARE(back.find(a)->sources, (QStringList{QStringLiteral("/x"), QStringLiteral("/y")}));
        QCOMPARE(back.find(a)->state, State::Packing);
        QCOMPARE(back.find(b)->kind, Kind::Shell);
        QCOMPARE(back.find(b)->path, QStringLiteral("/d/é ü.odt"));
        QCOMPARE(back.find(b)->size, 77);
        QCOMPARE(back.find(b)->retryAt, jobs.find(b)->retryAt);
        QCOMPARE(back.find(b)->networkFailures, 1);
        // A job cut off while packing and one waiting for a retry both count as interrupted,
        // listed in the order they were added.
        QCOMPARE(back.interrupted(), (QVector<int>{a, b}));
        // New jobs never take an id read back.
        UploadJobs more = back;
        QVERIFY(more.add(Kind::Given, State::Given, QStringLiteral("/n"), start) > b);
    }

    // One bad entry must not cost the others. Only the first is kept; the rest have an unknown
    // kind, an unknown state, an id already taken, no path, or are not objects at all.
    void entriesThatDoNotReadAreSkipped()
    {
        QJsonArray array;
        array.append(
            QJsonObject{{"id", 1}, {"kind", "capture"}, {"state", "queued"}, {"path", "/a"}});
        array.append(
            QJsonObject{{"id", 2}, {"kind", "spaceship"}, {"state", "queued"}, {"path", "/b"}});
        array.append(QJsonObject{{"id", 3}, {"kind", "given"}, {"state", "lost"}, {"path", "/c"}});
        // The id 1 is already in use by the first entry, and the earlier one wins, since ids must
        // stay unique for find to be unambiguous.
        array.append(QJsonObject{{"id", 1}, {"kind", "given"}, {"state", "done"}, {"path", "/d"}});
        array.append(QJsonObject{{"id", 4}, {"kind", "given"}, {"state", "done"}});
        array.append(QStringLiteral("junk"));
        const UploadJobs jobs = UploadJobs::fromJson(array);
        QCOMPARE(jobs.all().size(), 1);
        QCOMPARE(jobs.all().first().path, QStringLiteral("/a"));
    }
};

// No application object is created: the jobs get their times as arguments and need no event loop
// here.
QTEST_APPLESS_MAIN(TestUploadJobs)
#include "tst_uploadjobs.moc"

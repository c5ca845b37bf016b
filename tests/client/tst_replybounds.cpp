// SPDX-License-Identifier: GPL-3.0-or-later
// Every answer of the service is read within a size and a time: one that never ends, at full
// speed or as a trickle, fails its exchange with a network error, and memory and the disk hold
// no more than the bound.
#include "ClientSession.h"
#include "NimNet.h"
#include "ReferenceService.h"
#include "UploadEvents.h"
#include "UserPrivateDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Resident memory of this process in kibibytes.
qint64 residentKiB()
{
    // Linux lists the figure in this file. The result is 0 if the file cannot be opened or has no
    // such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // From a line such as "VmRSS:   12345 kB", cutting 6 characters and trimming leaves "12345
        // kB", and the part before the blank is the number.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A trickle: a few bytes, often enough that no pause looks like a dead connection.
constexpr int tricklePauseMs = 100;
// 16 bytes each 100 ms make about 240 bytes by the 1500 ms deadline. That is far below the 8 MiB
// allowed for a tree, so there only the deadline can end a trickle.
constexpr qint64 tricklePiece = 16;
constexpr int shortDeadlineMs = 1500;

} // namespace

// Each test starts its own ReferenceService, tells it to answer one action without end, and lets a
// NimNet client run into that answer. A fast answer is paired with a long deadline and a trickle
// with a short one, so that the bound under test is the one that acts. Sign-in, share and upload
// are judged by the events they raise, the account tree by the temporary file it is streamed into.
class TestReplyBounds : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir files;

    // Gives bare file names, not paths. A name in the list means a tree is still being received,
    // which the tree test uses to see both the start and the end of a download.
    QStringList treeFiles() const
    {
        return QDir(UserPrivateDir::temporaryFolder())
            .entryList({QStringLiteral("nimbotree*")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid() && files.isValid());
        ClientSession::isolate(home);
    }

    void answerThatNeverEndsFailsItsExchange_data()
    {
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<QString>("failure"); // the exchange's failure event
        QTest::addColumn<int>("networkError");
        // The error code tells which bound ended the exchange: one stands for the size, the other
        // for the time. A row that failed for the wrong reason would not match.
        const int tooLarge = int(QNetworkReply::UnknownContentError);
        const int tooSlow = int(QNetworkReply::TimeoutError);
        QTest::newRow("sign-in, endless") << "sign-in" << false << "authError 31" << tooLarge;
        QTest::newRow("sign-in, trickling past the deadline")
            << "sign-in" << true << "authError 31" << tooSlow;
        QTest::newRow("share, endless") << "share" << false << "shareFailed 31" << tooLarge;
        QTest::newRow("share, trickling past the deadline")
            << "share" << true << "shareFailed 31" << tooSlow;
        // An upload answer over its size is reported with a different code from the other two
        // exchanges, and its event is matched without a status number.
        QTest::newRow("upload answer, endless")
            << "upload" << false << "uploadFailed" << int(QNetworkReply::ProtocolFailure);
    }
    void answerThatNeverEndsFailsItsExchange()
    {
        QFETCH(QString, exchange);
        QFETCH(bool, trickle);
        QFETCH(QString, failure);
        QFETCH(int, networkError);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        NimNet *client = session.client.get();
        // Set before any request goes out. In the endless rows the 60 s deadline lies beyond the
        // 30 s wait below, so only the size bound can make them pass.
        client->setReplyBounds({ReplyLimit::common.bytes, trickle ? shortDeadlineMs : 60000},
                               ReplyLimit::tree);
        UploadEvents events(client);
        connect(client, &NimNet::authError, &events, [&events](NimNet::RESPONSE_STATUS status) {
            events.events.append("authError " + QString::number(int(status)));
        });
        const QString action = exchange == "sign-in" ? QStringLiteral("authorization")
                               : exchange == "share" ? QStringLiteral("public_share")
                                                     : QStringLiteral("upload");
        // Share and upload need a signed-in client. The sign-in row must skip this, as its own
        // sign-in is the exchange that has to fail.
        if (exchange != "sign-in")
            QVERIFY(session.signIn());
        QVERIFY(trickle ? service.injectEndless(action, tricklePauseMs, tricklePiece)
                        : service.injectEndless(action));

        const qint64 before = residentKiB();
        QElapsedTimer clock;
        clock.start();
        if (exchange == "sign-in") {
            const ReferenceService::Account account = ReferenceService::demoAccount();
            client->directLogin(account.login, account.password);
            QTRY_VERIFY_WITH_TIMEOUT(!events.starting("authError").isEmpty(), 30000);
        } else {
            // Share and upload start the same way, by queueing a 7-byte file. In the share row the
            // upload itself is answered normally and the request that follows it meets the endless
            // answer.
            const QString path = files.filePath(QStringLiteral("endless.txt"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("endless") == 7);
            file.close();
            client->addFileToUploadQueue(path);
            QVERIFY(events.waitFor(failure, 30000));
        }
        // Exactly one failure event and one network error are allowed, so a retry that fails again
        // or a second report of the same abort would be caught.
        QVERIFY2(events.starting(failure).size() == 1, qPrintable(events.events.join('|')));
        QCOMPARE(events.starting("networkError"),
                 QStringList{"networkError " + QString::number(networkError)});
        QCOMPARE(events.starting("shareSucceded"), QStringList());
        // The clock starts before the request, so a cut at the deadline cannot show less than 1500
        // ms; 100 ms are allowed for timer inaccuracy.
        if (trickle)
            QVERIFY2(clock.elapsed() >= shortDeadlineMs - 100,
                     qPrintable(QString::number(clock.elapsed())));
        // The answer went up to its bound at most, not on with the time it took.
        const qint64 grownKiB = residentKiB() - before;
        // The limit is 64 MiB of growth for the whole process.
        QVERIFY2(grownKiB < 64 * 1024, qPrintable(QString::number(grownKiB)));
    }

    void treeThatNeverEndsStopsAtItsBound_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("endless, cut at its size") << false;
        QTest::newRow("trickling, cut at its deadline") << true;
    }
    void treeThatNeverEndsStopsAtItsBound()
    {
        QFETCH(bool, trickle);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        NimNet *client = session.client.get();
        const ReplyLimit::Bounds tree{qint64(8) << 20, trickle ? shortDeadlineMs : 60000};
        client->setReplyBounds(ReplyLimit::common, tree);
        QVERIFY(session.signIn());
        QVERIFY(trickle ? service.injectEndless(QStringLiteral("get_account_tree"), tricklePauseMs,
                                                tricklePiece)
                        : service.injectEndless(QStringLiteral("get_account_tree")));
        QSignalSpy finished(client, &NimNet::treeFinished);

        QElapsedTimer clock;
        clock.start();
        client->readTree(0, true, true);
        // The file exists as soon as readTree returns, before the event loop runs again. Its path
        // is taken now because the name is gone once the download is cut.
        QCOMPARE(treeFiles().size(), 1);
        const QString path = UserPrivateDir::temporaryFolder() + '/' + treeFiles().first();
        // The file the answer streams into grows up to the bound, then goes with the answer.
        qint64 largest = 0;
        // qWait runs the event loop, without which the download would stand still. Sizes are
        // sampled about every 10 ms, so the largest one seen may be below the real peak; a file
        // that has just vanished counts as 0 and does not lower it.
        while (!treeFiles().isEmpty() && clock.elapsed() < 60000) {
            largest = qMax(largest, QFileInfo(path).size());
            QTest::qWait(10);
        }
        QVERIFY2(treeFiles().isEmpty(), "the endless tree is still being written");
        QVERIFY2(largest <= tree.bytes, qPrintable(QString::number(largest)));
        // A trickle must last until its deadline. A fast answer must have been seen above 4 MiB,
        // half its bound, which shows that it was really streaming and was not dropped at the
        // start.
        if (trickle)
            QVERIFY(clock.elapsed() >= shortDeadlineMs - 100);
        else
            QVERIFY2(largest > tree.bytes / 2, qPrintable(QString::number(largest)));
        QCOMPARE(finished.count(), 0);

        // The client goes on: the next tree is read as usual.
        client->readTree(0, true, true);
        QVERIFY(finished.wait(15000));
        // The file may be removed slightly after the signal, so this polls instead of checking
        // once.
        QTRY_COMPARE(treeFiles(), QStringList());
    }
};

QTEST_MAIN(TestReplyBounds)
#include "tst_replybounds.moc"

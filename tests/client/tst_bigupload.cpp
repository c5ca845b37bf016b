// SPDX-License-Identifier: GPL-3.0-or-later
// A 1 GiB file goes up streamed: the client's memory stays flat, progress comes steadily and
// the service stores every byte.
#include "ClientSession.h"
#include "NimNet.h"
#include "ReferenceService.h"
#include "UploadEvents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 gib = qint64(1) << 30;

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

class TestBigUpload : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        ClientSession::isolate(home);
    }

    void oneGibibyteStreamsWithFlatMemoryAndSteadyProgress_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("over http") << false;
        QTest::newRow("over https") << true;
    }
    void oneGibibyteStreamsWithFlatMemoryAndSteadyProgress()
    {
        QFETCH(bool, https);
        ReferenceService::Options options;
        ReferenceService::Account account = ReferenceService::demoAccount();
        account.quota = 4 * gib;
        account.fileLimit = 2 * gib;
        options.accounts = {account};
        options.record = false; // the service would otherwise keep a second copy of the body
        ReferenceService service(options);
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, https);
        QVERIFY(session.signIn(account));

        // Sparse: takes no disk space and no time to write; the tail marks the end.
        const QString path = home.path() + QStringLiteral("/big.bin");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(gib - 4));
            QVERIFY(file.seek(gib - 4));
            QCOMPARE(file.write("TAIL"), qint64(4));
        }

        UploadEvents events(session.client.get());
        QList<int> percentages;
        QList<qint64> sent;
        qint64 total = -1;
        bool totalSteady = true;
        const qint64 before = residentBytes();
        qint64 peak = before;
        connect(session.client.get(), &NimNet::uploadProgressSignal, this,
                [&](int percentage, qint64 uploaded, qint64 bytes) {
                    percentages.append(percentage);
                    sent.append(uploaded);
                    if (total != -1 && total != bytes)
                        totalSteady = false;
                    total = bytes;
                    if (percentages.size() < 2 || percentage != percentages[percentages.size() - 2])
                        peak = qMax(peak, residentBytes());
                });
        session.client->addFileToUploadQueue(path);
        QVERIFY(events.waitFor("shareSucceded", 800000));
        QVERIFY(events.starting("uploadFailed").isEmpty());

        QVERIFY2(peak - before < (qint64(32) << 20),
                 qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(peak - before)));
        QVERIFY(totalSteady);
        QVERIFY(total > gib);
        // Progress comes at every whole percent (and every tenth of a second in between), each
        // report a step forward.
        QVERIFY2(percentages.size() >= 100, qPrintable(QString::number(percentages.size())));
        QVERIFY(percentages.first() < 100);
        QCOMPARE(percentages.last(), 100);
        QCOMPARE(sent.last(), total);
        for (int i = 1; i < percentages.size(); ++i) {
            QVERIFY(percentages[i] >= percentages[i - 1]);
            QVERIFY(sent[i] >= sent[i - 1]);
        }

        const QFileInfoList stored =
            QDir(service.dataPath() + QStringLiteral("/files")).entryInfoList(QDir::Files);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().size(), gib);
        QFile copy(stored.first().filePath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.seek(gib - 8));
        QCOMPARE(copy.read(8), QByteArray("\0\0\0\0TAIL", 8));
    }
};

int main(int argc, char **argv)
{
    // The service stores the whole gibibyte; on a very busy machine that can outlast the test
    // library's five-minute limit for one test function.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "840000");
    QApplication app(argc, argv);
    TestBigUpload test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_bigupload.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Sleep and resume as the application object announces them: an upload cut by the sleep is
// queued again and arrives whole after waking.
#include "ApplicationEx.h"
#include "ClientSession.h"
#include "NimNet.h"
#include "ReferenceService.h"
#include "UploadEvents.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives the client's upload queue through powerSleep and powerResume, which the tests emit
// themselves on the application object, so no real suspend is needed.
class TestPower : public QObject
{
    Q_OBJECT

public:
    explicit TestPower(ApplicationEx *app) : app(app) {}

private:
    // A failed or short write ends the run through qFatal, since QVERIFY expands to a plain return
    // and cannot be used in a function that returns a value. The QFile closes on return, so the
    // content is flushed before the path is queued.
    QString makeFile(const QString &name, const QByteArray &content)
    {
        const QString path = QDir::tempPath() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Not owned: main() creates it before this object and destroys it afterwards.
    ApplicationEx *app;

private slots:
    void sleepDuringUploadQueuesTheFileAgainAndResumeSendsItWhole()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        NimNet *client = session.client.get();
        UploadEvents events(client);

        QByteArray content(32 << 20, Qt::Uninitialized);
        // The product wraps modulo 2^32 and its top byte is kept: i = 1 gives 0x9E, i = 2 gives
        // 0x3C. Bytes thus depend on their position, so a resumed upload that lost or shifted a
        // part would not compare equal.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char((i * 2654435761u) >> 24);
        const QString cut = makeFile(QStringLiteral("cut by sleep.bin"), content);
        const QString other = makeFile(QStringLiteral("other.txt"), "other");

        bool slept = false;
        // Both start at values the later checks reject, so these pass only if the slot below has
        // really run.
        bool uploadingAfterSleep = true;
        int queuedAfterSleep = -1;
        // Sleep is announced from inside a progress report, which guarantees that the upload is
        // under way. The flag is set before the emit, so a progress report arriving during it
        // cannot announce sleep twice. The state is read as soon as the emit returns, before the
        // event loop can change it.
        connect(client, &NimNet::uploadProgressSignal, this, [&](int percentage, qint64, qint64) {
            if (slept || percentage >= 100)
                return;
            slept = true;
            emit app->powerSleep();
            uploadingAfterSleep = client->isUploading();
            queuedAfterSleep = client->queueSize();
        });
        client->addFileToUploadQueue(cut);
        client->addFileToUploadQueue(other);
        QTRY_VERIFY_WITH_TIMEOUT(slept, 30000);
        QVERIFY(!uploadingAfterSleep);
        // Two entries: the interrupted file, put back, and other.txt, which was still waiting.
        QCOMPARE(queuedAfterSleep, 2);
        emit app->powerResume();

        QTRY_COMPARE_WITH_TIMEOUT(events.starting("shareSucceded").size(), 2, 60000);
        // The cut file went to the back of the queue; nothing was reported as failed.
        const QStringList completed = events.starting("uploadComplete");
        QCOMPARE(completed,
                 (QStringList{"uploadComplete other.txt", "uploadComplete cut by sleep.bin"}));
        QVERIFY(events.starting("uploadFailed").isEmpty());
        QVERIFY(events.starting("networkError").isEmpty());

        const QFileInfoList stored =
            QDir(service.dataPath() + QStringLiteral("/files")).entryInfoList(QDir::Files);
        QCOMPARE(stored.size(), 2);
        bool whole = false;
        // Stored files are matched by size and content, not by name. Only the 32 MiB file can have
        // the size of content, as other.txt holds 5 bytes.
        for (const QFileInfo &info : stored) {
            QFile file(info.filePath());
            if (info.size() == content.size() && file.open(QIODevice::ReadOnly))
                whole = file.readAll() == content;
        }
        QVERIFY(whole);
    }

    void sleepWithoutUploadMakesTheNextTransportErrorRequeueTheFile()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        NimNet *client = session.client.get();
        UploadEvents events(client);
        // Nothing is uploading, so this sleep has no file to put back and the queue stays empty.
        // No powerResume follows in this test.
        emit app->powerSleep();
        QCOMPARE(client->queueSize(), 0);

        // The first attempt is cut; the file is queued again instead of being reported, and the
        // next attempt gets through.
        QVERIFY(service.injectCloseMidUpload(1 << 20));
        const QString path = makeFile(QStringLiteral("later.bin"), QByteArray(64 << 20, 'l'));
        client->addFileToUploadQueue(path);
        QTRY_COMPARE_WITH_TIMEOUT(events.starting("shareSucceded").size(), 1, 30000);
        QVERIFY(events.starting("uploadFailed").isEmpty());
        QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete later.bin"});
    }
};

int main(int argc, char **argv)
{
    // Declared before the application, so the directory outlives it. The isolation and the runtime
    // directory are set up before ApplicationEx is constructed, so that its constructor already
    // sees them.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    ClientSession::isolate(home);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    ApplicationEx app(argc, argv);
    TestPower test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_power.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads outlive the built program, driven only from outside: killed (SIGKILL) in the middle of
// a 50 MB upload and started again, the service restarted in the middle of one, the service gone
// for 40 seconds, Quit while a 200 MB folder is being packed, and an upload that fails while the
// program waits to quit. Each time the file ends on the service exactly once, with its bytes.
//
// The slots run in order on one program. The program's retries are shortened (1 s, 2 s, then
// every 5 s instead of 5 s, 30 s, 2 min, 10 min): what shows is that the job finishes by itself,
// not how long the standard schedule waits.
#include "DesktopUser.h"
#include "JournalReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

using namespace Desktop;

namespace {

QByteArray randomBytes(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()),
                                          data.size() / int(sizeof(quint32)));
    return data;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestJobSurvive : public DesktopUser
{
    Q_OBJECT

private:
    // Files the service holds.
    int storedCount() const
    {
        return QDir(service->dataPath() + QStringLiteral("/files")).entryList(QDir::Files).size();
    }

    // Sizes of the files the service holds.
    QList<qint64> storedSizes() const
    {
        QList<qint64> sizes;
        for (const QFileInfo &file :
             QDir(service->dataPath() + QStringLiteral("/files")).entryInfoList(QDir::Files))
            sizes << file.size();
        return sizes;
    }

    bool uploadArriving() const
    {
        return !QDir(service->dataPath() + QStringLiteral("/incoming"))
                    .entryList({QStringLiteral("*.part")}, QDir::Files)
                    .isEmpty();
    }

    // The jobs of the program's journal, as it wrote them last.
    QJsonArray journalJobs() const
    {
        return JournalReader::jobs(home.path() + QStringLiteral("/state/snapvale/jobs.json"));
    }

    QJsonObject journalJob(const QString &path) const
    {
        for (const QJsonValue &job : journalJobs())
            if (job.toObject().value(QStringLiteral("path")).toString() == path)
                return job.toObject();
        return QJsonObject();
    }

    QStringList privateArchives() const
    {
        return QDir(privateFolder()).entryList({QStringLiteral("*.zip")}, QDir::Files);
    }

    // Starts the program again after it ended, and waits for its tray icon.
    bool startAgain()
    {
        if (!startProgram())
            return false;
        return QTest::qWaitFor([this] { return trayIcon().isValid(); }, 30000);
    }

    // Opens the tray icon's menu with a right click; where it shows, invalid when it did not.
    QRect openTrayMenu()
    {
        const QRect icon = trayIcon();
        if (!icon.isValid())
            return QRect();
        const QStringList before = windows();
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())});
        tool(QStringLiteral("xdotool"), {"click", "3"});
        QRect menu;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &window : windows()) {
                    const QRect r = geometry(window);
                    if (!before.contains(window) && r.height() > menu.height())
                        menu = r;
                }
                return menu.height() > 100;
            },
            10000);
        return menu;
    }

    void clickAt(const QPoint &at)
    {
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(100); // the entry under the pointer lights up
        tool(QStringLiteral("xdotool"), {"click", "1"});
    }

    // "Quit" from the tray menu, answered "Wait and Quit"; true once the question was shown
    // and answered.
    bool quitWaiting(const QString &shotName)
    {
        const QRect menu = openTrayMenu();
        if (!menu.isValid())
            return false;
        clickAt(QPoint(menu.left() + 80, menu.bottom() - 12));
        if (!QTest::qWaitFor([this] { return !titledWindows().isEmpty(); }, 15000))
            return false;
        shot(shotName);
        const QString box = titledWindows().first();
        if (!activate(box))
            return false;
        // Keys typed before the window has taken the keyboard would go elsewhere.
        QTest::qWait(500);
        // The buttons, left to right: "Force Quit", "Wait and Quit", "Continue working" (the
        // default, which has the focus).
        if (!key("shift+Tab"))
            return false;
        QTest::qWait(300);
        shot(shotName + QStringLiteral("-answer"));
        return key("space");
    }

    // Checks that `link` gives `content`, the file is held once more than `before`, and the
    // journal has the job done with that link.
    void arrivedOnce(const QString &path, const QByteArray &content, const QString &link,
                     int before)
    {
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        const QByteArray arrived = ReferenceService::download(link, 120000);
        QVERIFY2(
            arrived.size() == content.size() && arrived == content,
            qPrintable(QStringLiteral("%1 bytes of %2").arg(arrived.size()).arg(content.size())));
        QCOMPARE(storedCount(), before + 1);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QJsonObject job = journalJob(path);
                return job.value(QStringLiteral("state")).toString() == QLatin1String("done") &&
                       job.value(QStringLiteral("link")).toString() == link;
            },
            10000));
    }

private slots:
    void initTestCase()
    {
        qputenv("SNAPVALE_RETRY_DELAYS_MS", "1000,2000,5000");
        // Room for a 200 MB archive.
        ReferenceService::Options serviceOptions;
        ReferenceService::Account account = ReferenceService::demoAccount();
        account.quota = 4LL << 30;
        account.fileLimit = 512LL << 20;
        serviceOptions.accounts = {account};
        QVERIFY(startDesktop(QStringLiteral("jobsurvive"), serviceOptions,
                             "lastUserName=demo@example.com\ndelete_other_files=false\n"));
    }

    void signInThroughTheWindow() { QVERIFY(DesktopUser::signInThroughTheWindow(true)); }

    void init()
    {
        QVERIFY(service->clearFaults());
        if (program.state() == QProcess::NotRunning)
            QVERIFY(startAgain());
    }

    void killedInTheMiddleOfAnUploadFinishesAfterAStart()
    {
        const QByteArray content = randomBytes(50 << 20);
        const QString path = userHome() + QStringLiteral("/fifty.bin");
        QVERIFY(writeFile(path, content));
        const int before = storedCount();
        // The answer is held back: the upload is on its way, whichever part of it arrived.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 60000));
        QCOMPARE(launch({path}), 0);
        QVERIFY(QTest::qWaitFor([&] { return uploadArriving() || storedCount() > before; }, 60000));
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        shot(QStringLiteral("killed"));
        QVERIFY(service->clearFaults());

        QVERIFY(startAgain());
        const QString link = waitForNewLink(180000);
        shot(QStringLiteral("after-start"));
        arrivedOnce(path, content, link, before);
    }

    void serviceRestartedInTheMiddleOfAnUpload()
    {
        const QByteArray content = randomBytes(50 << 20);
        const QString path = userHome() + QStringLiteral("/restarted.bin");
        QVERIFY(writeFile(path, content));
        const int before = storedCount();
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 60000));
        QCOMPARE(launch({path}), 0);
        QVERIFY(QTest::qWaitFor([&] { return uploadArriving() || storedCount() > before; }, 60000));
        QVERIFY2(service->restart(), qPrintable(service->errorString()));
        const QString link = waitForNewLink(180000);
        arrivedOnce(path, content, link, before);
        QVERIFY2(titledWindows().isEmpty(), "a window waits for an answer");
    }

    void serviceGoneFortySecondsFinishesByItself()
    {
        const QByteArray content = randomBytes(8 << 20);
        const QString path = userHome() + QStringLiteral("/outage.bin");
        QVERIFY(writeFile(path, content));
        const int before = storedCount();
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 60000));
        QCOMPARE(launch({path}), 0);
        QVERIFY(QTest::qWaitFor([&] { return uploadArriving() || storedCount() > before; }, 60000));
        service->stop();
        QTest::qWait(40000); // the outage itself: what the program must sit out
        shot(QStringLiteral("during-outage"));
        QVERIFY(service->start());
        const QString link = waitForNewLink(180000);
        arrivedOnce(path, content, link, before);
        QVERIFY2(titledWindows().isEmpty(), "a window waits for an answer");
    }

    void quitWhileAFolderIsPackedWaitsForIt()
    {
        const QString folder = userHome() + QStringLiteral("/two hundred");
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 10; ++i)
            QVERIFY(
                writeFile(folder + QStringLiteral("/part%1.bin").arg(i), randomBytes(20 << 20)));
        const QString note = userHome() + QStringLiteral("/note.txt");
        QVERIFY(writeFile(note, "goes with the folder\n"));
        const int before = storedCount();
        // Two entries: packed into one archive.
        QCOMPARE(launch({folder, note}), 0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QJsonValue &job : journalJobs())
                    if (job.toObject().value(QStringLiteral("state")).toString() ==
                        QLatin1String("packing"))
                        return true;
                return false;
            },
            30000));
        QVERIFY(quitWaiting(QStringLiteral("quit-while-packing")));
        QVERIFY(program.waitForFinished(300000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(storedCount(), before + 1);
        qint64 largest = 0;
        for (qint64 size : storedSizes())
            largest = std::max(largest, size);
        QVERIFY2(largest > 200LL * 1000 * 1000, qPrintable(QString::number(largest)));
        QCOMPARE(privateArchives(), QStringList());
    }

    void failureWhileWaitingToQuitIsOfferedAtTheNextStart()
    {
        const QByteArray content("refused while the program waited to quit\n");
        const QString slow = userHome() + QStringLiteral("/slow.txt");
        const QString busy = userHome() + QStringLiteral("/busy.txt");
        QVERIFY(writeFile(slow, "answered late\n"));
        QVERIFY(writeFile(busy, content));
        const int before = storedCount();
        // The first upload is answered late; the next is refused by a busy service.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 15000));
        QVERIFY(service->injectHttpError(QStringLiteral("upload"), 503));
        QCOMPARE(launch({slow}), 0);
        QCOMPARE(launch({busy}), 0);
        QVERIFY(QTest::qWaitFor([&] { return service->lastUploadBody().contains("answered late"); },
                                30000));
        QVERIFY(quitWaiting(QStringLiteral("quit-with-a-failure-coming")));
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(storedCount(), before + 1); // only the slow one
        QCOMPARE(journalJob(busy).value(QStringLiteral("state")).toString(),
                 QStringLiteral("failed"));

        // The next start offers it; the default answer is to retry.
        QVERIFY(service->clearFaults());
        QVERIFY(startAgain());
        QVERIFY(QTest::qWaitFor(
            [this] {
                for (const QString &window : titledWindows())
                    if (geometry(window).width() > 100)
                        return true;
                return false;
            },
            60000));
        shot(QStringLiteral("retry-offered"));
        QVERIFY(activate(titledWindows().first()));
        QVERIFY(key("Return"));
        const QString link = waitForNewLink(60000);
        arrivedOnce(busy, content, link, before + 1);
    }

    void cleanupTestCase() { stopDesktop(); }
};

QTEST_MAIN(TestJobSurvive)
#include "tst_jobsurvive.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs on disk: written whole or not at all, damage recognised.
#include "JobJournal.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestJobJournal : public QObject
{
    Q_OBJECT

    static UploadJobs someJobs(int count)
    {
        UploadJobs jobs;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i) {
            const int id = jobs.add(UploadJobs::Kind::Given, UploadJobs::State::Given,
                                    QStringLiteral("/home/u/file %1.bin").arg(i), now);
            jobs.queue(id, now, i);
        }
        return jobs;
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Snapvale")); }

    void stateFolderFollowsTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_STATE_HOME set")
            << QByteArray("/s/state") << "/s/state/snapvale/jobs.json";
        QTest::newRow("unset: ~/.local/state")
            << QByteArray() << "/h/.local/state/snapvale/jobs.json";
        QTest::newRow("relative: ignored")
            << QByteArray("rel") << "/h/.local/state/snapvale/jobs.json";
    }
    void stateFolderFollowsTheEnvironment()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, expected);
        const QByteArray home = qgetenv("HOME");
        const QByteArray old = qgetenv("XDG_STATE_HOME");
        qputenv("HOME", "/h");
        if (state.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", state);
        QCOMPARE(JobJournal::defaultPath(), expected);
        qputenv("HOME", home);
        qputenv("XDG_STATE_HOME", old);
    }

    void writesAndReadsBack()
    {
        QTemporaryDir dir;
        const JobJournal journal(dir.path() + QStringLiteral("/deep/er/jobs.json"));
        QVERIFY(journal.load().all().isEmpty()); // no journal yet: no jobs
        const UploadJobs jobs = someJobs(3);
        QVERIFY(journal.save(jobs));
        QCOMPARE(journal.load().toJson(), jobs.toJson());
        // Only the user reads it: it names the user's files.
        QCOMPARE(QFileInfo(journal.path()).permissions() &
                     (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // No temporary file is left beside it.
        QCOMPARE(QDir(QFileInfo(journal.path()).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("jobs.json")});
    }

    void damageIsRecognisedAndSetAside_data()
    {
        QTest::addColumn<int>("cut"); // bytes kept of a good journal; -1: one byte changed
        QTest::newRow("torn after the first line") << 80;
        QTest::newRow("torn in the middle") << 200;
        QTest::newRow("one byte less") << -2;
        QTest::newRow("a byte changed") << -1;
        QTest::newRow("empty") << 0;
    }
    void damageIsRecognisedAndSetAside()
    {
        QFETCH(int, cut);
        QTemporaryDir dir;
        const JobJournal journal(dir.path() + QStringLiteral("/jobs.json"));
        QByteArray bytes = JobJournal::encode(someJobs(5));
        if (cut == -1)
            bytes[bytes.size() - 10] = bytes[bytes.size() - 10] ^ 1;
        else if (cut == -2)
            bytes.chop(1);
        else
            bytes.truncate(cut);
        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QString problem;
        QVERIFY(journal.load(&problem).all().isEmpty());
        QVERIFY(!problem.isEmpty());
        QVERIFY(QFile::exists(journal.path() + QStringLiteral(".damaged")));
        QVERIFY(!QFile::exists(journal.path()));
        // The next write starts a good journal again.
        QVERIFY(journal.save(someJobs(1)));
        QCOMPARE(journal.load().all().size(), 1);
    }

    // A writer killed at any moment leaves the old journal or the new one, never a mixture: a
    // child process writes growing journals as fast as it can and is killed (SIGKILL) while
    // doing so, again and again.
    void killedWriterLeavesAWholeJournal()
    {
        if (qEnvironmentVariableIsSet("JOBJOURNAL_WRITER")) {
            const JobJournal journal(QString::fromLocal8Bit(qgetenv("JOBJOURNAL_WRITER")));
            for (int i = 1;; ++i)
                journal.save(someJobs(i % 200 + 1));
        }
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/jobs.json");
        for (int round = 0; round < 10; ++round) {
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("JOBJOURNAL_WRITER"), path);
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("killedWriterLeavesAWholeJournal")});
            QVERIFY(writer.waitForStarted());
            QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, 10000));
            QTest::qWait(20 + 13 * round);
            writer.kill();
            writer.waitForFinished();
            QString problem;
            const UploadJobs jobs = JobJournal(path).load(&problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QVERIFY(!jobs.all().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestJobJournal)
#include "tst_jobjournal.moc"

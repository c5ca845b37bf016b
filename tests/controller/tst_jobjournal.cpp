// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs on disk: full copies written whole or not at all, changes appended line by line, a
// line cut short by a kill left out, damage recognised.
#include "JobJournal.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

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

    static int lineCount(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
    }

    // Every step of a few uploads, as the program takes them, with the journal written after
    // each; `check` runs after every write.
    static void uploadSteps(UploadJobs &jobs, JobJournal &journal, int uploads,
                            const std::function<void()> &check)
    {
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < uploads; ++i) {
            const int id = jobs.add(UploadJobs::Kind::Capture, UploadJobs::State::Saved,
                                    QStringLiteral("/home/u/Desktop/shot %1.png").arg(i), now);
            const std::function<bool()> steps[] = {
                [&] { return jobs.queue(id, now, 1000 + i); },
                [&] { return jobs.startUpload(id, now); },
                [&] { return jobs.uploaded(id, QStringLiteral("shot %1.png").arg(i), now); },
                [&] {
                    return jobs.shared(id, QStringLiteral("https://n.example/s/%1").arg(i), now);
                },
                [&] {
                    jobs.prune();
                    return true;
                },
            };
            QVERIFY(journal.write(jobs));
            check();
            for (const auto &step : steps) {
                QVERIFY(step());
                QVERIFY(journal.write(jobs));
                check();
            }
        }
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
        QTest::newRow("the list's last byte gone") << -2;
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
            bytes.remove(bytes.size() - 2, 1); // the byte before the closing line break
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

    // Between full copies the changes are appended: what is read back is the list as it was
    // after every write, removals by the history's limit included; every so many lines a full
    // copy replaces them.
    void appendedChangesReadBack()
    {
        QTemporaryDir dir;
        JobJournal journal(dir.path() + QStringLiteral("/jobs.json"));
        UploadJobs jobs = someJobs(2);
        int longest = 0;
        int copies = 0;
        int lastLines = 0;
        uploadSteps(jobs, journal, UploadJobs::historyLimit + 40, [&] {
            QString problem;
            const UploadJobs read = journal.load(&problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(read.toJson(), jobs.toJson());
            const int lines = lineCount(journal.path());
            longest = std::max(longest, lines);
            if (lines < lastLines)
                ++copies;
            lastLines = lines;
        });
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(jobs.all().size(), UploadJobs::historyLimit + 2); // two still queued
        // A full copy is two lines; the lines after it never grow past the limit.
        QVERIFY2(longest <= 2 + JobJournal::linesPerCopy, qPrintable(QString::number(longest)));
        QVERIFY(copies >= 1);
        // A journal read back and written on by a new run starts with a full copy.
        UploadJobs again = journal.load();
        JobJournal next(journal.path());
        again.cancel(again.interrupted().first(), QDateTime::currentDateTime());
        QVERIFY(next.write(again));
        QCOMPARE(lineCount(journal.path()), 2);
        QCOMPARE(next.load().toJson(), again.toJson());
    }

    // A kill while a line is appended leaves it short, and it can only be the last one: it is
    // left out and the job stays as the line before left it. A line that does not check before
    // the last one is damage.
    void shortLastLineIsLeftOut_data()
    {
        QTest::addColumn<int>("kept"); // bytes of the last line kept; -1: all but its line break,
                                       // -2: half of it
        QTest::addColumn<bool>("damagedBefore"); // a byte changed in the line before the last
        // Whole and checking, only the line break missing: it counts.
        QTest::newRow("line break missing") << -1 << false;
        QTest::newRow("half a line") << -2 << false;
        QTest::newRow("only its first bytes") << 10 << false;
        QTest::newRow("a damaged line before the last") << -1 << true;
    }
    void shortLastLineIsLeftOut()
    {
        QFETCH(int, kept);
        QFETCH(bool, damagedBefore);
        QTemporaryDir dir;
        JobJournal journal(dir.path() + QStringLiteral("/jobs.json"));
        UploadJobs jobs = someJobs(3);
        QVERIFY(journal.write(jobs));
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(jobs.startUpload(1, now));
        QVERIFY(journal.write(jobs));
        const QByteArray before = jobs.toJson().at(0).toObject().value("state").toString().toUtf8();
        QVERIFY(jobs.uploaded(1, QStringLiteral("file 0.bin"), now));
        QVERIFY(journal.write(jobs));

        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 5); // the copy's two lines, two changes, the end
        const int lastLine = lines.at(3).size();
        if (damagedBefore) {
            const int at = bytes.indexOf(lines.at(2)) + lines.at(2).size() - 5;
            bytes[at] = char(bytes.at(at) ^ 1);
            bytes.chop(1); // and the last line cut: only one of them may be forgiven
        } else {
            bytes.chop(1 + lastLine - (kept == -1 ? lastLine : kept == -2 ? lastLine / 2 : kept));
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        QString problem;
        const UploadJobs read = journal.load(&problem);
        if (damagedBefore) {
            QVERIFY(!problem.isEmpty());
            QVERIFY(read.all().isEmpty());
            QVERIFY(QFile::exists(journal.path() + QStringLiteral(".damaged")));
            return;
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(read.all().size(), 3);
        if (kept == -1) {
            QCOMPARE(read.toJson(), jobs.toJson());
            return;
        }
        QCOMPARE(read.toJson().at(0).toObject().value("state").toString().toUtf8(), before);
        QVERIFY(read.find(1)->storedName.isEmpty());
    }

    // A writer killed at any moment leaves a journal that reads, never a mixture: a child
    // process writes full copies and appends changes as fast as it can and is killed (SIGKILL)
    // while doing so, again and again.
    void killedWriterLeavesAWholeJournal()
    {
        if (qEnvironmentVariableIsSet("JOBJOURNAL_WRITER")) {
            // Full copies of growing lists, and uploads written step by step in between.
            const QString path = QString::fromLocal8Bit(qgetenv("JOBJOURNAL_WRITER"));
            for (int i = 1;; ++i) {
                JobJournal(path).save(someJobs(i % 200 + 1));
                JobJournal journal(path);
                UploadJobs jobs = someJobs(i % 7 + 1);
                uploadSteps(jobs, journal, 30, [] {});
            }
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

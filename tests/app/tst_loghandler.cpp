// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Runs the logprobe program as a process of its own and then judges the log file it left behind:
// its lines, its permissions and what happens at a fatal message. init() deletes the file before
// each test and data row, which is what allows exact line counts.
class TestLogHandler : public QObject
{
    Q_OBJECT

private:
    TestEnvironment env;

    QString logPath() const { return TestFiles::logPath(env.tempPath()); }

    // Blocks until the probe ends, for at most 60 seconds, and leaves it to the caller to look at
    // the exit status. The probe inherits this process's environment and umask. It belongs to the
    // test object, so callers do not delete it.
    QProcess *runProbe(const QStringList &args)
    {
        auto *probe = new QProcess(this);
        probe->setProgram(QStringLiteral(LOGPROBE_PATH));
        probe->setArguments(args);
        probe->start();
        probe->waitForFinished(60000);
        return probe;
    }

    // Splits at "\r\n", so a line ended by "\n" alone would stay joined to the next. "a\r\nb\r\n"
    // gives "a", "b" and an empty piece, which is dropped. A file that cannot be opened counts as
    // no lines.
    QStringList lines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = file.readAll();
        QStringList result = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
        // The file ends with a line end, so the last piece is empty.
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

private slots:
    void init() { QFile::remove(logPath()); }

    void linesFromManyThreadsStayWholeAndCarryTheirLevel()
    {
        QProcess *probe =
            runProbe({QStringLiteral("threads"), QStringLiteral("8"), QStringLiteral("300")});
        QCOMPARE(probe->exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe->exitCode(), 0);

        // The anchors and the exact 300 filler characters make a line fail when another thread's
        // text is mixed in or a part is missing. One digit is enough for the thread, as the eight
        // are numbered 0 to 7.
        const QRegularExpression shape(QStringLiteral(
            "^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d (Debug|Warning|Critical):"
            "thread (\\d) line (\\d+) x{300}$"));
        const QStringList all = lines();
        // The probe also writes one info line at its end; if that reached the log there would be
        // 2401 lines.
        QCOMPARE(all.size(), 8 * 300);
        QSet<QString> seen;
        for (const QString &line : all) {
            const QRegularExpressionMatch m = shape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line.left(120)));
            const int i = m.captured(3).toInt();
            const char *expected[] = {"Debug", "Warning", "Critical"};
            QCOMPARE(m.captured(1), QLatin1String(expected[i % 3]));
            seen.insert(m.captured(2) + QLatin1Char('/') + m.captured(3));
        }
        // The total alone would not notice one line lost and another doubled; the distinct pairs
        // of thread and line number do.
        QCOMPARE(seen.size(), 8 * 300);
    }

    void runsOfOneDayShareOneFileInAPrivateFolder()
    {
        runProbe({QStringLiteral("threads"), QStringLiteral("1"), QStringLiteral("2")});
        runProbe({QStringLiteral("threads"), QStringLiteral("1"), QStringLiteral("3")});
        // Two lines from the first run and three from the second: the second appends instead of
        // starting the file anew.
        QCOMPARE(lines().size(), 5);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(logPath()).absolutePath()).constData(), &st),
                 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }

    void logFileIsOwnerOnly_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("made fresh under a umask that lets everyone read") << "nothing";
        QTest::newRow("left readable for everyone by an older run") << "readable";
    }
    void logFileIsOwnerOnly()
    {
        QFETCH(QString, before);
        const QString folder = QFileInfo(logPath()).absolutePath();
        if (before == QLatin1String("readable")) {
            QVERIFY(QDir().mkpath(folder));
            QFile old(logPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            // One line in the log's own format, counted again at the end to show that tightening
            // the permissions kept the content.
            old.write("00.00.0000 00:00:00 Debug:older line\r\n");
            old.close();
            QVERIFY(::chmod(QFile::encodeName(logPath()).constData(), 0644) == 0);
        }
        // The probe inherits this umask. With 0 nothing is masked out, so the owner-only mode has
        // to come from the log handler itself. The old value is put back as soon as the probe has
        // ended.
        const mode_t saved = ::umask(0);
        runProbe({QStringLiteral("threads"), QStringLiteral("1"), QStringLiteral("2")});
        ::umask(saved);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(logPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // The row with an older file expects its one line plus the two new ones.
        QCOMPARE(lines().size(), before == QLatin1String("readable") ? 3 : 2);
    }

    void linkAtTheLogsNameIsNotFollowed()
    {
        const QString folder = QFileInfo(logPath()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const QString elsewhere = env.path() + QStringLiteral("/elsewhere.txt");
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.close();
        // init() has removed the log, so its name is free for the symbolic link.
        QVERIFY(QFile::link(elsewhere, logPath()));
        QProcess *probe =
            runProbe({QStringLiteral("threads"), QStringLiteral("1"), QStringLiteral("2")});
        // The probe runs to its normal end although its log cannot be written through the link.
        QCOMPARE(probe->exitCode(), 0);
        QCOMPARE(QFileInfo(elsewhere).size(), qint64(0));
        // Removes the link, not the file it points to.
        QFile::remove(logPath());
    }

    void fatalMessageIsWrittenThenEndsTheProcess()
    {
        QProcess *probe = runProbe({QStringLiteral("fatal")});
        // qFatal() aborts the process, which QProcess reports as a crash; the probe's line after
        // it must therefore not appear on standard output.
        QCOMPARE(probe->exitStatus(), QProcess::CrashExit);
        QVERIFY(!probe->readAllStandardOutput().contains("still running"));
        const QStringList all = lines();
        // Both lines are in the file although the process ended without closing its log.
        QCOMPARE(all.size(), 2);
        QVERIFY(all.at(0).endsWith(QStringLiteral(" Debug:before the end")));
        QVERIFY(all.at(1).endsWith(QStringLiteral(" Fatal:the end")));
    }
};

QTEST_GUILESS_MAIN(TestLogHandler)
#include "tst_loghandler.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real program several times and checks how the launches find each other.
#include "TestFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Runs real processes that share one private home, and watches them through their exit codes, the
// socket files in the runtime folder and the common log. The log is not cleared between tests, so
// a text checked for absence must not be used by an earlier one. A test that leaves an instance
// running has to end it with "--quit", because the next one may rely on there being none.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    // Holds the folders the launches are pointed to, so an instance the user has running is not
    // found by them.
    QTemporaryDir home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Returns without waiting, as some launches are meant to keep running. The process belongs to
    // the test object, so callers do not delete it.
    QProcess *launch(const QStringList &args,
                     const QProcessEnvironment &env = QProcessEnvironment(),
                     const QString &program = QStringLiteral(SNAPVALE_PATH))
    {
        auto *process = new QProcess(this);
        // An empty environment stands for "not given", so a launch with no variables at all cannot
        // be asked for.
        process->setProcessEnvironment(env.isEmpty() ? environment() : env);
        process->setProgram(program);
        process->setArguments(args);
        process->start();
        return process;
    }

    // An unreadable file gives an empty string, which would also satisfy a check that some text is
    // absent.
    QString log() const
    {
        QFile file(TestFiles::logPath(home.path() + QStringLiteral("/tmp")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    QStringList sockets() const
    {
        // Qt lists sockets under QDir::System; a filter for plain files would leave them out.
        return QDir(home.path() + QStringLiteral("/runtime"))
            .entryList({QStringLiteral("snapvale-*.socket")}, QDir::System);
    }

private slots:
    void initTestCase()
    {
        for (const char *sub : {"/config", "/data", "/runtime", "/tmp"})
            QVERIFY(QDir().mkpath(home.path() + QLatin1String(sub)));
        // Set explicitly because mkpath() follows the umask, which commonly lets others read.
        QVERIFY(::chmod(QFile::encodeName(home.path() + QStringLiteral("/runtime")).constData(),
                        0700) == 0);
    }

    void quitWithoutRunningInstanceEndsAtOnce()
    {
        QProcess *p = launch({QStringLiteral("--quit")});
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("want to quit, but no running instances found")));
        // The launch ended without leaving a socket behind.
        QVERIFY(sockets().isEmpty());
    }

    void logoutWithoutRunningInstanceOpensNothing()
    {
        // The option stands after a file name on purpose: it still has to be recognised, and the
        // file must not make the launch stay as an instance.
        QProcess *p = launch({QStringLiteral("some-file"), QStringLiteral("--logout")});
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(sockets().isEmpty());
    }

    void secondLaunchHandsItsArgumentsToTheFirst()
    {
        QProcess *first = launch({});
        // The socket file is the sign that the first launch has become the instance; a second one
        // started earlier could take that place itself.
        QTRY_VERIFY_WITH_TIMEOUT(!sockets().isEmpty(), 20000);

        // The socket is reachable by its owner only.
        struct stat st;
        const QString socket = home.path() + QStringLiteral("/runtime/") + sockets().first();
        QCOMPARE(::stat(QFile::encodeName(socket).constData(), &st), 0);
        // The mask covers all rights of group and others; the owner's bits are not looked at.
        QCOMPARE(st.st_mode & 0077, mode_t(0));
        QCOMPARE(st.st_uid, ::geteuid());

        // The arriving text is waited for in the log rather than read once, since it is the first
        // process that writes it, not the one that exits here.
        QProcess *second = launch({QStringLiteral("/tmp/a<b"), QStringLiteral("/tmp/c d.png")});
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 0);
        // Paths travel whole: a "<" inside one is escaped, the join stays "<".
        QTRY_VERIFY_WITH_TIMEOUT(
            log().contains(QStringLiteral("message received: \"/tmp/a%3Cb</tmp/c d.png\"")), 10000);
        // A message with files leaves the first instance running; the "--quit" sent next is what
        // ends it.
        QCOMPARE(first->state(), QProcess::Running);

        // "--quit" counts wherever it stands, and reaches the first instance as part of the text.
        QProcess *third = launch({QStringLiteral("x"), QStringLiteral("--quit")});
        QVERIFY(third->waitForFinished(20000));
        QCOMPARE(third->exitCode(), 0);
        QVERIFY(first->waitForFinished(20000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        // A relative path means the sender's working folder.
        QVERIFY(log().contains(QStringLiteral("message received: \"") + QDir::currentPath() +
                               QStringLiteral("/x<--quit\"")));
    }

    void withoutDisplayTheWindowlessCommandsWork_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // For out and err an empty text means that the stream must stay empty; any other text is
        // the beginning the stream must have, so the rest of the help can change freely.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Holds the version number, so this row has to be changed together with it.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "snapvale 1.0.42\n"
                                 << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: snapvale " << QString();
        QTest::newRow("quit") << QStringList{"--quit"} << 0 << QString() << QString();
        QTest::newRow("logout") << QStringList{"--logout"} << 0 << QString() << QString();
        // A mistaken option gives exit code 2, a missing display 1 in the last row.
        QTest::newRow("unknown option")
            << QStringList{"--fulscreen"} << 2 << QString()
            << "snapvale: unknown option '--fulscreen'\nTry 'snapvale --help'";
        QTest::newRow("the tray needs a display")
            << QStringList{} << 1 << QString() << "snapvale: no graphical session";
    }

    void withoutDisplayTheWindowlessCommandsWork()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // environment() asks for the offscreen platform, which needs no display; it has to go as
        // well, or the tray row would not meet the missing display.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess *p = launch(arguments, env);
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit); // no abort, no core
        QCOMPARE(p->exitCode(), exitCode);
        const QString stdOut = QString::fromLocal8Bit(p->readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p->readAllStandardError());
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        // Debug lines stay in the log: nothing else reaches the terminal.
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
        QVERIFY(sockets().isEmpty());
    }

    void anUnknownOptionIsNotHandedOn()
    {
        QProcess *first = launch({});
        QTRY_VERIFY_WITH_TIMEOUT(!sockets().isEmpty(), 20000);
        QProcess *second = launch({QStringLiteral("--frobnicate"), QStringLiteral("a.png")});
        QVERIFY(second->waitForFinished(20000));
        // The same code as for an unknown option with no instance running: the valid file name
        // beside it does not change the outcome.
        QCOMPARE(second->exitCode(), 2);
        QProcess *third = launch({QStringLiteral("--quit")});
        QVERIFY(third->waitForFinished(20000));
        QVERIFY(first->waitForFinished(20000));
        // Looked at after the first instance has ended, when it can write nothing more. The file
        // name must be missing as well, which shows that no part of the command line was passed
        // on.
        QVERIFY(!log().contains(QStringLiteral("frobnicate")));
        QVERIFY(!log().contains(QStringLiteral("a.png")));
    }

    void theCommandAndTheProgramItRunsAreOneInstance()
    {
        // The program started by its own path, as the command runs it; the command then finds
        // it without starting a second one.
        QProcess *first = launch({}, environment(), QStringLiteral(SNAPVALE_PROGRAM_PATH));
        QTRY_VERIFY_WITH_TIMEOUT(!sockets().isEmpty(), 20000);
        // Without a program argument launch() starts the command, so this one has to find an
        // instance that was started by the program's path.
        QProcess *second = launch({QStringLiteral("/tmp/handed-over.png")});
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            log().contains(QStringLiteral("message received: \"/tmp/handed-over.png\"")), 10000);
        // A single socket shows that both ways of starting use the same address.
        QCOMPARE(sockets().size(), 1);
        QProcess *quit = launch({QStringLiteral("--quit")});
        QVERIFY(quit->waitForFinished(20000));
        QVERIFY(first->waitForFinished(20000));
        QCOMPARE(first->exitCode(), 0);
    }

    void aCommandWithoutItsProgramSaysSo()
    {
        // Copied away from the program it runs, the command cannot run it: it says so and
        // fails, whatever it was asked.
        const QString alone = home.path() + QStringLiteral("/bin/snapvale");
        QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/bin")));
        // The command alone is copied, so the program it looks for under libexec is not beside the
        // copy.
        QVERIFY(QFile::copy(QStringLiteral(SNAPVALE_PATH), alone));
        for (const QString &argument : {QStringLiteral("--version"), QStringLiteral("--full")}) {
            QProcess p;
            p.setProcessEnvironment(environment());
            p.start(alone, {argument});
            QVERIFY(p.waitForFinished(20000));
            // The code shells use for a command that was not found. "--version" is tried too
            // because even that is answered by the program and not by the command.
            QCOMPARE(p.exitCode(), 127);
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QVERIFY2(err.startsWith(QStringLiteral("snapvale: cannot run ")) &&
                         err.contains(QStringLiteral("libexec/snapvale/snapvale")),
                     qPrintable(err));
        }
        QVERIFY(sockets().isEmpty());
    }

    void aCrashedInstanceDoesNotBlockTheNextStart()
    {
        QProcess *first = launch({});
        QTRY_VERIFY_WITH_TIMEOUT(!sockets().isEmpty(), 20000);
        // On Unix this is SIGKILL, which gives the process no chance to clean up, so its socket
        // file stays.
        first->kill();
        QVERIFY(first->waitForFinished(10000));

        QProcess *next = launch({});
        // The stale lock and socket are taken over: the new launch becomes the instance, and a
        // later "--quit" reaches it.
        QTest::qWait(1000);
        // sockets() cannot tell when the new launch is ready, because the killed one's file is
        // already there; hence the fixed wait. A launch that took the old socket for a live
        // instance would have tried to hand over instead of staying.
        QCOMPARE(next->state(), QProcess::Running);
        QProcess *quit = launch({QStringLiteral("--quit")});
        QVERIFY(quit->waitForFinished(20000));
        QVERIFY(next->waitForFinished(20000));
        // Normal end of the new instance after the "--quit" from another launch, so it was
        // reachable at the address the killed one had used.
        QCOMPARE(next->exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("message received: \"--quit\"")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

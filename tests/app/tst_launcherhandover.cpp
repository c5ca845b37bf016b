// SPDX-License-Identifier: GPL-3.0-or-later
// The `snapvale` command hands a command to the running instance by itself, without the toolkit,
// and writes exactly the message the program would; whenever it cannot, the program it runs does.
// A stand-in instance listens at the address, sees which executable connects and what it sends.
#include "CommandLine.h"
#include "InstanceChannel.h"
#include "LaunchMessage.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDate>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace {

// One listening socket at an instance's address, as `SingleApplication` keeps it.
class StandInInstance
{
public:
    // Binds and listens at once, replacing a file already at the path, since bind() fails on a
    // name that exists. A failure is not thrown: listener stays or becomes -1, so a test has to
    // ask isListening() before it starts a launch. The parameter hides the member of the same
    // name, hence this->path in the body.
    explicit StandInInstance(const QString &path) : path(QFile::encodeName(path))
    {
        // Zero-filled because the memcpy() below copies the path without its terminating null; the
        // zeros after it end the string.
        sockaddr_un address{};
        // Equality is refused too, to keep one byte for the terminator: with the 108 bytes
        // sun_path has on Linux, a path of 107 bytes still fits and one of 108 does not.
        if (size_t(this->path.size()) >= sizeof address.sun_path)
            return;
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, this->path.constData(), size_t(this->path.size()));
        ::unlink(this->path.constData());
        // Close-on-exec keeps the launched command from inheriting the listener through QProcess.
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener >= 0 &&
            (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
             ::listen(listener, 4) != 0)) {
            ::close(listener);
            // Makes isListening() false and keeps the destructor from closing the descriptor a
            // second time.
            listener = -1;
        }
    }
    // A peer is still open here when a failed check left the test before answer(); closing it lets
    // the sender see the end of the connection.
    ~StandInInstance()
    {
        if (peer >= 0)
            ::close(peer);
        if (listener >= 0)
            ::close(listener);
        ::unlink(path.constData());
    }
    bool isListening() const { return listener >= 0; }

    // Takes one connection and reads its message; false when none comes in time.
    bool take(int timeoutMs)
    {
        // accept4() would block without limit if nobody connected, so the wait with a timeout
        // comes first.
        if (!ready(listener, timeoutMs))
            return false;
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return false;
        // The kernel fills these in for the connecting process, so the pid does not depend on
        // anything the sender writes. If the call fails, sender stays empty and the comparison in
        // the test fails.
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
            // The sender waits for the answer meanwhile: its executable stays what it is.
            sender =
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(credentials.pid)).canonicalFilePath();
        // A message is a length of four bytes, highest byte first, followed by that many bytes of
        // text. "--region" arrives as 0, 0, 0, 8 and then its 8 characters.
        QByteArray header = read(4, timeoutMs);
        if (header.size() != 4)
            return false;
        // The step through uchar matters where char is signed: a byte of 0x80 or more would
        // otherwise be sign-extended and set all the higher bits.
        const quint32 length = quint32(uchar(header[0])) << 24 | quint32(uchar(header[1])) << 16 |
                               quint32(uchar(header[2])) << 8 | quint32(uchar(header[3]));
        // read() gives back what it has on a timeout or a closed connection, so a message cut
        // short shows as a size that differs from the announced length.
        message = read(int(length), timeoutMs);
        return message.size() == int(length);
    }
    // Ends the exchange take() began, and needs the peer that take() accepted. One byte "1" is the
    // confirmation; without it the sender sees the connection close with no answer.
    void answer(bool confirm)
    {
        if (confirm)
            (void)!::write(peer, "1", 1);
        ::close(peer);
        // Tells the destructor that the peer is already closed.
        peer = -1;
    }
    // Whether another connection is waiting (a message sent twice).
    bool anotherIsWaiting() const { return ready(listener, 0); }

    QByteArray message;
    QString sender; // the executable that connected

private:
    // True also when the other end hung up, because poll() reports that as an event; the recv()
    // that follows then returns 0 and read() stops. A wait interrupted by a signal starts again
    // with the full timeout. A negative descriptor is ignored by poll(), so it ends as false.
    static bool ready(int fd, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        int n;
        do
            n = ::poll(&p, 1, timeoutMs);
        while (n < 0 && errno == EINTR);
        return n > 0;
    }
    // Collects up to size bytes from the peer, however they are split on the way. The timeout
    // applies to each wait for data, not to the whole read, and the result is shorter than size on
    // a timeout, an error or a closed connection.
    QByteArray read(int size, int timeoutMs)
    {
        QByteArray out;
        char buffer[4096];
        while (out.size() < size && ready(peer, timeoutMs)) {
            // Asks for no more than is still missing, so reading the header leaves the text in the
            // socket. For 5000 bytes the first call asks for 4096 and, if it gets them all, the
            // second for 904.
            const ssize_t got = ::recv(peer, buffer, size_t(qMin<int>(size - out.size(), 4096)), 0);
            if (got <= 0)
                break;
            out.append(buffer, int(got));
        }
        return out;
    }

    QByteArray path;
    // For both descriptors -1 means not open.
    int listener = -1;
    int peer = -1;
};

} // namespace

// Starts the built command in a private home and plays the running instance for it. A hand-over
// test first listens, then starts the launch, takes the message, answers, and only then waits for
// the exit, because the launch is held up until it gets its answer or the connection closes. The
// paths set in initTestCase() are used by all the tests after it.
class TestLauncherHandOver : public QObject
{
    Q_OBJECT

private:
    // Configuration, data, runtime folder and temporary files of the launches all lie in here,
    // which keeps them away from the user's own; the folder is deleted with the test object.
    QTemporaryDir home;
    QString launcher;
    QString program;
    QString work; // the launches' working folder

    QString runtime() const { return home.path() + QStringLiteral("/runtime"); }

    // Builds on the environment of the test so that things such as PATH remain, and redirects the
    // folders into home.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // File names are UTF-8 for the program as for this test.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // A value set in the tester's shell must not reach the launches.
        env.remove(QStringLiteral("SNAPVALE_DEBUG"));
        return env;
    }

    // Where the instance of the program listens: its runtime folder, named after its path.
    QString address() const
    {
        // The hash is taken over the path of the program, not of the command that is launched, so
        // both have to arrive at the same name. SHA-1 gives 40 hex digits, of which the first 16
        // are kept. If the naming changes in the program, this has to follow.
        return runtime() + QStringLiteral("/snapvale-") +
               QCryptographicHash::hash(program.toUtf8(), QCryptographicHash::Sha1)
                   .toHex()
                   .left(16) +
               QStringLiteral(".socket");
    }

    // Returns without waiting; the timeout of take() then covers both the start of the process and
    // its connection.
    void start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        // The same folder goes into expectedMessage(), since relative arguments are resolved
        // against it.
        process.setWorkingDirectory(work);
        process.start(launcher, arguments);
    }

    QString expectedMessage(const QStringList &arguments) const
    {
        // Built with the CommandLine and LaunchMessage code this test links, so the command is
        // held to that code's result rather than to texts written out here.
        return LaunchMessage::encode(CommandLine::forwarded(arguments, work), work);
    }

    // Reads the file anew at each call. One that cannot be opened gives an empty string, so a
    // contains() check on it fails.
    QString log() const
    {
        QFile file(TestFiles::logPath(home.path() + QStringLiteral("/tmp")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void initTestCase()
    {
        // The arguments reach the command as UTF-8, whatever this test's own locale.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        QVERIFY(home.isValid());
        for (const char *sub : {"/config", "/data", "/runtime", "/tmp", "/work/sub"})
            QVERIFY(QDir().mkpath(home.path() + QLatin1String(sub)));
        // The runtime folder is made private to its owner, as XDG_RUNTIME_DIR is required to be.
        QCOMPARE(::chmod(QFile::encodeName(runtime()).constData(), 0700), 0);
        // Canonical because the sender read from /proc is a resolved path too and is compared with
        // these as text. canonicalFilePath() is empty for a file that does not exist, which the
        // check below catches.
        launcher = QFileInfo(QStringLiteral(SNAPVALE_PATH)).canonicalFilePath();
        program = QFileInfo(QStringLiteral(SNAPVALE_PROGRAM_PATH)).canonicalFilePath();
        // Must come after mkpath(), as the folder has to exist to be resolved. Being two levels
        // down, it keeps ".." and "../up" from the test rows within home.
        work = QFileInfo(home.path() + QStringLiteral("/work/sub")).canonicalFilePath();
        QVERIFY(!launcher.isEmpty() && !program.isEmpty() && !work.isEmpty());
    }

    // Reads the libraries named in the dynamic section of the command, those it asks the loader
    // for directly.
    void needsNothingOfTheToolkit()
    {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), launcher});
        if (!readelf.waitForStarted(10000))
            QSKIP("readelf is not installed");
        QVERIFY(readelf.waitForFinished(20000));
        QCOMPARE(readelf.exitCode(), 0);
        QStringList needed;
        const QStringList lines =
            QString::fromLocal8Bit(readelf.readAllStandardOutput()).split(QLatin1Char('\n'));
        // A line such as "(NEEDED) Shared library: [libc.so.6]" is cut after "[" to "libc.so.6]"
        // and then before "]" to "libc.so.6".
        for (const QString &line : lines)
            if (line.contains(QLatin1String("(NEEDED)")))
                needed << line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
        // Guards the loop below: with an empty list, say after a change in readelf's output, it
        // would check nothing and pass.
        QVERIFY2(needed.contains(QStringLiteral("libc.so.6")), qPrintable(needed.join(' ')));
        for (const QString &library : qAsConst(needed))
            QVERIFY2(!library.startsWith(QLatin1String("libQt")) &&
                         !library.startsWith(QLatin1String("libstdc++")) &&
                         !library.startsWith(QLatin1String("libgcc_s")) &&
                         !library.startsWith(QLatin1String("libicu")),
                     qPrintable(library));
    }

    void handsOverTheProgramsMessageItself_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a capture verb") << QStringList{"--full"};
        QTest::newRow("nothing: the window") << QStringList{};
        QTest::newRow("quit after a relative file") << QStringList{"x", "--quit"};
        // The message joins its parts with "<" and writes a "<" inside a path as %3C, so a name
        // that already holds "%3C" has to stay distinguishable from an escaped one.
        QTest::newRow("files with < and %, dot-dot and relative parts")
            << QStringList{"a<b.png", "../up/100%3C.txt", "./d/../e", "/abs//x/./y/", "..", "-"};
        // Behind "--" the words "--odd" and "-x" are names although they begin with a dash; an
        // empty argument ends the row.
        QTest::newRow("paths after the end of options")
            << QStringList{"a", "--", "--odd", "-x", "rel/../z", ""};
        QTest::newRow("non-ASCII names") << QStringList{QStringLiteral("caf\u00e9 <\u00fcber>.png"),
                                                        QStringLiteral("/tmp/\u65e5\u672c.txt")};
    }
    void handsOverTheProgramsMessageItself()
    {
        QFETCH(QStringList, arguments);
        // Listening has to begin before the launch, or the command finds nobody at the address.
        StandInInstance instance(address());
        QVERIFY(instance.isListening());
        QProcess launch;
        start(launch, arguments, environment());
        QVERIFY(instance.take(20000));
        QCOMPARE(instance.sender, launcher); // no program was run to send it
        QCOMPARE(QString::fromUtf8(instance.message), expectedMessage(arguments));
        instance.answer(true);
        QVERIFY(launch.waitForFinished(20000));
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(launch.readAllStandardError(), QByteArray());
        // Asked after the launch has ended, when it can no longer connect; a second connection
        // would be waiting in the listener's queue.
        QVERIFY(!instance.anotherIsWaiting());
    }

    void withoutRuntimeVariableTheProgramHandsOver()
    {
        // Without XDG_RUNTIME_DIR the program decides where its instance listens; the command
        // leaves the hand-over to it.
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // socketPath() runs inside this test process, so the process takes on the launch's
        // variables for that call and gets its own back right after.
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemporary = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(env.value(QStringLiteral("TMPDIR"))));
        const QString where = InstanceChannel::socketPath(InstanceChannel::basePath(program));
        qputenv("TMPDIR", savedTemporary);
        // qgetenv() gives a null array for a variable that was not set; it is then left unset
        // instead of being put back as an empty one.
        if (!savedRuntime.isNull())
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        QVERIFY2(where.startsWith(home.path() + QStringLiteral("/tmp/")), qPrintable(where));

        const QStringList arguments{QStringLiteral("shot <1>.png"), QStringLiteral("../a%b")};
        StandInInstance instance(where);
        QVERIFY(instance.isListening());
        QProcess launch;
        start(launch, arguments, env);
        QVERIFY(instance.take(20000));
        // Here the program itself connects, while with the runtime variable set it is the command.
        QCOMPARE(instance.sender, program);
        QCOMPARE(QString::fromUtf8(instance.message), expectedMessage(arguments));
        instance.answer(true);
        QVERIFY(launch.waitForFinished(20000));
        QCOMPARE(launch.exitCode(), 0);
        QVERIFY(!instance.anotherIsWaiting());
    }

    void anUnconfirmedMessageIsReportedNotSentAgain()
    {
        StandInInstance instance(address());
        QVERIFY(instance.isListening());
        QProcess launch;
        start(launch, {QStringLiteral("--region")}, environment());
        QVERIFY(instance.take(20000));
        QCOMPARE(instance.sender, launcher);
        // An option travels as it was typed, without the working folder that a relative path gets
        // in front.
        QCOMPARE(instance.message, QByteArray("--region"));
        instance.answer(false); // took it, and went away without a word

        QVERIFY(launch.waitForFinished(20000));
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        // The lack of an answer is reported on standard error and in the log, but does not turn
        // into a failing exit code.
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(launch.readAllStandardError()),
                 QStringLiteral("snapvale: the running instance did not answer\n"));
        QVERIFY(log().contains(QStringLiteral("can't sendMessage to running copy of application")));
        // Reported by the program, which sent nothing itself.
        QVERIFY(!instance.anotherIsWaiting());
    }
};

// A QCoreApplication is enough for this test, so it runs without a display. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLauncherHandOver)
#include "tst_launcherhandover.moc"

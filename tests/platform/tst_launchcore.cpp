// SPDX-License-Identifier: GPL-3.0-or-later
// The plain launch core, which the `snapvale` command uses without Qt, reads and writes what the
// program's Qt classes do: the same command from a line, the same paths, the same message, the
// same instance address, the same verdict on a private folder.
#include "CommandGrammar.h"
#include "CommandLine.h"
#include "CommandLineRows.h"
#include "HandOverMessage.h"
#include "InstanceChannel.h"
#include "InstanceSocket.h"
#include "LaunchMessage.h"
#include "PlainPath.h"
#include "PrivateFolder.h"
#include "ProgramCommand.h"
#include "ProgramLayout.h"
#include "Sha1.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "UserPrivateDir.h"
#include "Utf8Strings.h"

#include <QCryptographicHash>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Feeds the same input to the plain std::string classes and to their Qt counterparts, and compares
// the results with each other or with a written expectation, so that a change on one side alone
// shows up. It goes from reading a command line, through resolving paths and finding the program,
// to the socket name and the message sent to a running instance. Those tests mostly work on
// strings, while the last one creates real files and folders and changes their modes. Test
// functions ending in _data supply the rows that the function of the same name fetches.
Q_DECLARE_METATYPE(CommandGrammar::Action)

class TestLaunchCore : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole class: its runtime path is where the instance address is expected, and
    // the folder verdicts create their entries below its path.
    TestEnvironment env;

private slots:
    void readsALineAsTheProgramDoes_data()
    {
        QTest::addColumn<int>("row");
        // The column holds only the row's index, because an int needs no metatype registration;
        // the test looks the row up again in the same table.
        const auto &rows = CommandLineRows::rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i].name) << int(i);
    }
    void readsALineAsTheProgramDoes()
    {
        QFETCH(int, row);
        const CommandLineRows::Row &r = CommandLineRows::rows()[std::size_t(row)];
        const std::vector<std::string> arguments(r.arguments.begin(), r.arguments.end());
        const CommandGrammar line = CommandGrammar::parse(arguments);
        QCOMPARE(line.action(), r.action);
        std::vector<std::string> files;
        // files() yields positions in the argument list, not the words, so they are turned back
        // into words before comparing. at() throws if a position is out of range.
        for (const std::size_t index : line.files())
            files.push_back(arguments.at(index));
        QCOMPARE(files, std::vector<std::string>(r.files.begin(), r.files.end()));
        QCOMPARE(line.error(), std::string(r.error));
        QCOMPARE(line.asksToQuit(), r.asksToQuit);
    }

    void onlyInstanceCommandsAreHandedOver()
    {
        using A = CommandGrammar::Action;
        // Both loops name the actions one by one, so a new action is not covered until it is added
        // to one of the lists.
        for (const A local : {A::Help, A::Version, A::InstallKeybindings, A::Invalid})
            QVERIFY(!CommandGrammar::handedOver(local));
        for (const A handed :
             {A::ShowPreferences, A::UploadFiles, A::CaptureFullScreen, A::CaptureRegion,
              A::CaptureWindow, A::CaptureAnnotated, A::ToggleRecording, A::Quit, A::Logout})
            QVERIFY(CommandGrammar::handedOver(handed));
    }

    void pathsResolveAsTheToolkitResolvesThem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("resolved");
        const QString work = QStringLiteral("/home/u/work");
        QTest::newRow("relative file") << "shot.png" << work << "/home/u/work/shot.png";
        QTest::newRow("absolute path as it is") << "/tmp/a.png" << work << "/tmp/a.png";
        QTest::newRow("doubled slashes") << "//tmp//a///b" << work << "/tmp/a/b";
        QTest::newRow("dot parts") << "./a/./b/." << work << "/home/u/work/a/b";
        // The dot-dot removes the last part of the base: /home/u/work loses work, then up/x.txt is
        // added.
        QTest::newRow("dot-dot parts") << "../up/x.txt" << work << "/home/u/up/x.txt";
        QTest::newRow("dot-dot after a name") << "a/b/../../c" << work << "/home/u/work/c";
        QTest::newRow("trailing slash") << "dir/" << work << "/home/u/work/dir";
        QTest::newRow("the root") << "/" << work << "/";
        QTest::newRow("dot alone") << "." << work << "/home/u/work";
        // Only parts that are exactly one or two dots are special. Three dots, or dots in front of
        // a letter, are ordinary names; just the doubled slash collapses.
        QTest::newRow("names made of dots") << "...//..x/.y" << work << "/home/u/work/.../..x/.y";
        QTest::newRow("a dash name") << "-" << work << "/home/u/work/-";
        // Expanding a tilde is the shell's work, so one that arrives here is a plain folder name.
        QTest::newRow("a tilde is a name") << "~/x" << work << "/home/u/work/~/x";
        // Nothing is escaped or decoded at this stage: %3C stays three characters. Escaping
        // belongs to the message encoding.
        QTest::newRow("special characters") << "a<b/100%3C" << work << "/home/u/work/a<b/100%3C";
        QTest::newRow("base with a trailing slash") << "x"
                                                    << "/home/u/"
                                                    << "/home/u/x";
        // The base is cleaned as well, not just the path appended to it.
        QTest::newRow("base with dot-dot") << "x"
                                           << "/home/u/../v"
                                           << "/home/v/x";
        QTest::newRow("base is the root") << "x"
                                          << "/"
                                          << "/x";
        QTest::newRow("non-ASCII names") << QStringLiteral("caf\u00e9/../\u00fcber") << work
                                         << QStringLiteral("/home/u/work/\u00fcber");
    }
    void pathsResolveAsTheToolkitResolvesThem()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(QString, resolved);
        // Qt is held to the expected value first, so a wrong row fails here and not as a fault of
        // the plain version.
        QCOMPARE(QDir::cleanPath(QDir(base).absoluteFilePath(path)), resolved);
        QCOMPARE(
            QString::fromStdString(PlainPath::absolute(path.toStdString(), base.toStdString())),
            resolved);
    }

    void aboveTheRootIsTheRoot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("the root's parent") << "/.."
                                           << "/";
        // The base is three folders deep, so three of the five dot-dot parts reach the root and
        // the other two have no further effect.
        QTest::newRow("up past the root") << "../../../../../tmp"
                                          << "/tmp";
        QTest::newRow("down from above the root") << "/../../tmp/."
                                                  << "/tmp";
    }
    void aboveTheRootIsTheRoot()
    {
        // The toolkit keeps ".." parts above the root ("/.."); the file system reads them as
        // the root, and so does the plain resolution: the same file, written plainly.
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        const QString base = QStringLiteral("/home/u/work");
        const QString plainPath =
            QString::fromStdString(PlainPath::absolute(path.toStdString(), base.toStdString()));
        QCOMPARE(plainPath, resolved);
        // canonicalFilePath() returns an empty string for a file that does not exist, and two
        // empty strings would compare equal. The rows therefore lead to / and /tmp, which can be
        // expected to exist.
        QCOMPARE(QFileInfo(QDir::cleanPath(QDir(base).absoluteFilePath(path))).canonicalFilePath(),
                 QFileInfo(plainPath).canonicalFilePath());
    }

    void relativePathsCleanAsTheToolkitCleansThem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("dot parts") << "./a/./b";
        QTest::newRow("dot-dot that resolves") << "a/../b";
        // A relative path has no root to stop at, so leading dot-dot parts must be kept; dropping
        // them would name another file.
        QTest::newRow("dot-dot that cannot resolve") << "../../a";
        // Only the part a is cancelled by the dot-dot behind it, which leaves ../../b.
        QTest::newRow("dot-dot after a dot-dot") << "../a/../../b";
        QTest::newRow("trailing slash") << "a/b/";
    }
    void relativePathsCleanAsTheToolkitCleansThem()
    {
        QFETCH(QString, path);
        QCOMPARE(QString::fromStdString(PlainPath::clean(path.toStdString())),
                 QDir::cleanPath(path));
    }

    void theProgramIsFoundBesideItsLauncher_data()
    {
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QString>("program");
        QTest::newRow("installed") << "/usr/bin/snapvale"
                                   << "/usr/libexec/snapvale/snapvale";
        // The launcher's name and its folder are dropped and libexec/snapvale/snapvale is added:
        // /src/build/app/snapvale gives /src/build, whatever the folder is called.
        QTest::newRow("build tree") << "/src/build/app/snapvale"
                                    << "/src/build/libexec/snapvale/snapvale";
        // There is no second folder to drop here; the root stays the root, and no doubled slash
        // may appear.
        QTest::newRow("right below the root") << "/snapvale"
                                              << "/libexec/snapvale/snapvale";
    }
    void theProgramIsFoundBesideItsLauncher()
    {
        QFETCH(QString, launcher);
        QFETCH(QString, program);
        QCOMPARE(QString::fromStdString(ProgramLayout::programFor(launcher.toStdString())),
                 program);
        QCOMPARE(ProgramCommand::programFor(launcher), program);
    }

    void sha1AsTheToolkitComputesIt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("known"); // a published digest, where one is at hand
        QTest::newRow("empty") << QByteArray()
                               << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
        QTest::newRow("two blocks of the standard")
            << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
            << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
        // The sizes lie around the padding limits. SHA-1 works on 64-byte blocks and appends at
        // least 9 bytes, one marker byte and an 8-byte length: 55 + 9 = 64 fills one block
        // exactly, while 56 needs a second. In the same way 119 fills two blocks and 120 needs a
        // third.
        for (const int size : {55, 56, 63, 64, 65, 119, 120, 128, 1000})
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(size)))
                << QByteArray(size, 'x') << QByteArray();
        QTest::newRow("a million bytes")
            << QByteArray(1000000, 'a') << QByteArray("34aa973cd4c4daa4f61eeb2bdbad27316534016f");
        // Covers the zero byte, which would cut the input short if it were treated as a C string,
        // and values above 127, which go wrong if a signed char is widened.
        QTest::newRow("every byte value") << [] {
            QByteArray all;
            for (int i = 0; i < 256; ++i)
                all += char(i);
            return all;
        }() << QByteArray();
        QTest::newRow("a program path")
            << QByteArray("/usr/libexec/snapvale/snapvale") << QByteArray();
    }
    void sha1AsTheToolkitComputesIt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, known);
        const QByteArray ours = QByteArray::fromStdString(Sha1::hex(bytes.toStdString()));
        QCOMPARE(ours, QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        // Rows without a published digest leave this column empty and rely on the comparison with
        // Qt alone.
        if (!known.isEmpty())
            QCOMPARE(ours, known);
    }

    // Launcher and program must derive the same address independently, or a second launch would
    // not find the running instance. The path with a non-ASCII letter shows that both hash its
    // UTF-8 bytes.
    void theInstanceAddressIsTheProgramsOwn()
    {
        for (const QString &program :
             {QStringLiteral("/usr/libexec/snapvale/snapvale"),
              QStringLiteral("/home/u/b\u00fcild/libexec/snapvale/snapvale")}) {
            const QString base = InstanceChannel::basePath(program);
            QCOMPARE(base,
                     env.runtimePath() + QLatin1Char('/') +
                         QString::fromStdString(InstanceSocket::baseName(program.toStdString())));
            // The name carries the first 16 hex digits of the digest, which are 8 of its 20 bytes,
            // so its length does not grow with the program's path.
            QCOMPARE(QFileInfo(base).fileName(),
                     QStringLiteral("snapvale-") +
                         QCryptographicHash::hash(program.toUtf8(), QCryptographicHash::Sha1)
                             .toHex()
                             .left(16));
            QCOMPARE(InstanceChannel::socketPath(base), base + QStringLiteral(".socket"));
        }
    }

    void messagesAsTheToolkitWritesThem_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("a capture verb") << QStringList{"--full"} << "--full";
        QTest::newRow("nothing") << QStringList{} << "";
        // Words are joined with <, so a < inside a path becomes %3C, and % itself becomes %25 to
        // keep the two apart: 100%3C.png is sent as 100%253C.png.
        QTest::newRow("relative and odd paths")
            << QStringList{"shot.png", "../up/a<b", "100%3C.png", "./d/../e", "/abs//x/./y/"}
            << "/home/u/work/shot.png</home/u/up/a%3Cb</home/u/work/100%253C.png"
               "</home/u/work/e</abs/x/y";
        // Behind the -- a word that starts with a dash is a file name, so --odd is made absolute
        // like the others. The -- itself is sent along.
        QTest::newRow("after the end of options")
            << QStringList{"a", "--", "--odd", "-", "rel/..", ".."}
            << "/home/u/work/a<--</home/u/work/--odd</home/u/work/-</home/u/work</home/u";
        // An empty word is not resolved to the working folder. Three words still need two
        // separators, so the message begins and ends with <.
        QTest::newRow("empty words stay") << QStringList{"", "x", ""} << "</home/u/work/x<";
        QTest::newRow("options anywhere") << QStringList{"x", "--quit"} << "/home/u/work/x<--quit";
        QTest::newRow("a lone dash is a path") << QStringList{"-"} << "/home/u/work/-";
        // Only the separator needs hiding here: the > and the accented letters travel unescaped.
        QTest::newRow("non-ASCII names")
            << QStringList{QStringLiteral("caf\u00e9 <\u00fcber>.png")}
            << QStringLiteral("/home/u/work/caf\u00e9 %3C\u00fcber>.png");
    }
    void messagesAsTheToolkitWritesThem()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const QString work = QStringLiteral("/home/u/work");
        const QString qt = LaunchMessage::encode(CommandLine::forwarded(arguments, work), work);
        QCOMPARE(qt, message);
        // The plain side takes the same two steps as the Qt side, first choosing the words to
        // forward and then encoding them, both with the sender's folder.
        const std::string core = HandOverMessage::encode(
            HandOverMessage::forwarded(Utf8Strings::from(arguments), work.toStdString()),
            work.toStdString());
        // Compared as bytes, because the plain core holds UTF-8 while the Qt side holds a QString.
        QCOMPARE(QByteArray::fromStdString(core), message.toUtf8());
        // The number of words must survive, empty ones included. An empty message has to decode to
        // no words at all, where a plain split would give one empty word.
        QCOMPARE(LaunchMessage::decode(message).size(), arguments.isEmpty() ? 0 : arguments.size());
    }

    void privateFolderVerdicts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ensured"); // ensure() accepts it
        QTest::addColumn<bool>("checked"); // check() accepts it, as it stands before
        QTest::addColumn<QString>("ensureSays");
        QTest::newRow("our private folder") << "private" << true << true << "";
        QTest::newRow("a missing folder is made by ensure only")
            << "missing" << true << false << "";
        QTest::newRow("our open folder is tightened by ensure only")
            << "open" << true << false << "";
        QTest::newRow("a link to our folder") << "link" << false << false << "is a symbolic link";
        QTest::newRow("a plain file") << "file" << false << false << "is not a directory";
        QTest::newRow("a folder of another user")
            << "foreign" << false << false << "belongs to another user";
        // Only the last folder of a path is created. With its parent missing, ensure() fails and
        // passes on the system's error text.
        QTest::newRow("below a missing folder")
            << "orphan" << false << false << "No such file or directory";
    }
    void privateFolderVerdicts()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ensured);
        QFETCH(bool, checked);
        QFETCH(QString, ensureSays);
        // Each kind gets its own name, so rows do not meet each other's leftovers in the shared
        // environment. The orphan row adds /x and leaves the parent out.
        const QString path = env.path() + QStringLiteral("/verdict-") + kind +
                             (kind == QLatin1String("orphan") ? QStringLiteral("/x") : QString());
        if (kind == QLatin1String("private") || kind == QLatin1String("open")) {
            QVERIFY(QDir().mkpath(path));
            // The mode is set explicitly because the one mkpath() gives depends on the umask of
            // whoever runs the test.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(),
                             kind == QLatin1String("open") ? 0755 : 0700),
                     0);
        } else if (kind == QLatin1String("link")) {
            // The target is itself a private folder of ours, so being a link is the only ground
            // for refusal.
            const QString target = env.path() + QStringLiteral("/verdict-target");
            QVERIFY(QDir().mkpath(target));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("file")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("foreign")) {
            // Giving a folder away takes root rights, so an ordinary run skips this row and goes
            // on with the others.
            if (::geteuid() != 0)
                QSKIP("only root can plant a folder of another user");
            QVERIFY(QDir().mkpath(path));
            // The mode is already right, which leaves the owner as the only thing to object to.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        const std::string native = QFile::encodeName(path).toStdString();
        // Taken before the first look, to show that check() does not tighten an open folder.
        const mode_t before = TestFiles::modeOf(path);

        // Looking changes nothing.
        QCOMPARE(PrivateFolder::check(native).empty(), checked);
        QCOMPARE(TestFiles::modeOf(path), before);

        // The program's wrapper gives the same verdict, with the path in front of the reason.
        QString error;
        // From here on the state may change, so this has to come after the check of the untouched
        // folder.
        QCOMPARE(UserPrivateDir::ensure(path, &error), ensured);
        if (ensured) {
            QVERIFY(error.isEmpty());
            // The open folder goes from 0755 to 0700 here, and a missing one is created with 0700.
            QCOMPARE(TestFiles::modeOf(path), mode_t(0700));
            // Once ensured, the folder satisfies check() too, and ensuring it a second time
            // succeeds.
            QVERIFY(PrivateFolder::check(native).empty());
            QVERIFY(PrivateFolder::ensure(native).empty());
        } else {
            QCOMPARE(error, path + QStringLiteral(": ") + ensureSays);
            // The plain version returns the bare reason, and an empty string means success.
            // Running it after the wrapper also shows that the failed attempt did not turn the
            // path into something acceptable.
            QCOMPARE(QString::fromStdString(PrivateFolder::ensure(native)), ensureSays);
        }
    }
};

QTEST_GUILESS_MAIN(TestLaunchCore)
#include "tst_launchcore.moc"

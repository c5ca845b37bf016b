// SPDX-License-Identifier: GPL-3.0-or-later
// How a command line is read: the same reading serves a fresh launch and the running instance.
#include "CommandLine.h"

#include <QtTest>

using Action = CommandLine::Action;
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("files");

        const QStringList none;
        QTest::newRow("nothing shows the window") << none << Action::ShowPreferences << none;
        QTest::newRow("empty words are skipped")
            << QStringList{QString()} << Action::ShowPreferences << none;
        QTest::newRow("files") << QStringList{"a.png", "/tmp/b c"} << Action::UploadFiles
                               << QStringList{"a.png", "/tmp/b c"};
        QTest::newRow("full") << QStringList{"--full"} << Action::CaptureFullScreen << none;
        QTest::newRow("region") << QStringList{"--region"} << Action::CaptureRegion << none;
        QTest::newRow("window") << QStringList{"--window"} << Action::CaptureWindow << none;
        QTest::newRow("annotate") << QStringList{"--annotate"} << Action::CaptureAnnotated << none;
        QTest::newRow("record") << QStringList{"--record"} << Action::ToggleRecording << none;
        QTest::newRow("a verb twice is once")
            << QStringList{"--full", "--full"} << Action::CaptureFullScreen << none;
        QTest::newRow("quit after a file") << QStringList{"x", "--quit"} << Action::Quit << none;
        QTest::newRow("logout before quit")
            << QStringList{"--quit", "some-file", "--logout"} << Action::Logout << none;
        QTest::newRow("quit beats a verb")
            << QStringList{"--region", "--quit"} << Action::Quit << none;
        QTest::newRow("help") << QStringList{"--help"} << Action::Help << none;
        QTest::newRow("short help") << QStringList{"-h"} << Action::Help << none;
        QTest::newRow("help beats a fault")
            << QStringList{"--nope", "--help"} << Action::Help << none;
        QTest::newRow("version") << QStringList{"--version"} << Action::Version << none;
        QTest::newRow("short version") << QStringList{"-v"} << Action::Version << none;
        QTest::newRow("after -- a dash name is a file")
            << QStringList{"--", "--full", "-x"} << Action::UploadFiles
            << QStringList{"--full", "-x"};
        QTest::newRow("a lone dash is a file")
            << QStringList{"-"} << Action::UploadFiles << QStringList{"-"};
    }

    void readsTheCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QStringList, files);
        const CommandLine line = CommandLine::parse(arguments);
        QCOMPARE(line.action(), action);
        QCOMPARE(line.files(), files);
        QVERIFY(line.error().isEmpty());
    }

    void quitIsNotedBesideLogout_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asksToQuit");
        QTest::newRow("quit alone") << QStringList{"--quit"} << true;
        QTest::newRow("logout alone") << QStringList{"--logout"} << false;
        QTest::newRow("logout then quit") << QStringList{"--logout", "--quit"} << true;
        QTest::newRow("quit then logout") << QStringList{"--quit", "--logout"} << true;
        QTest::newRow("files") << QStringList{"a.png"} << false;
        QTest::newRow("help beside quit") << QStringList{"--quit", "--help"} << false;
        QTest::newRow("a fault beside quit") << QStringList{"--quit", "--nope"} << false;
    }

    void quitIsNotedBesideLogout()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, asksToQuit);
        QCOMPARE(CommandLine::parse(arguments).asksToQuit(), asksToQuit);
    }

    void faultsAreReportedNeverUploaded_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");

        QTest::newRow("unknown first option")
            << QStringList{"--fullscreen"} << "unknown option '--fullscreen'";
        QTest::newRow("unknown option among files")
            << QStringList{"a.png", "--frobnicate", "b.png"} << "unknown option '--frobnicate'";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "unknown option '-x'";
        QTest::newRow("unknown option with quit")
            << QStringList{"--bogus", "--quit"} << "unknown option '--bogus'";
        QTest::newRow("two verbs") << QStringList{"--full", "--window"}
                                   << "'--full' and '--window' cannot be given together";
        QTest::newRow("a verb with files")
            << QStringList{"--region", "a.png"} << "'--region' takes no files";
    }

    void faultsAreReportedNeverUploaded()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const CommandLine line = CommandLine::parse(arguments);
        QCOMPARE(line.action(), Action::Invalid);
        QCOMPARE(line.error(), error);
        QVERIFY(line.files().isEmpty());
    }

    void pathsAfterTheEndOfOptionsTravelAbsolute()
    {
        const QStringList sent = CommandLine::forwarded({"rel", "--", "--odd", "/abs", "sub/x"},
                                                        QStringLiteral("/home/u/work"));
        QCOMPARE(sent,
                 (QStringList{"rel", "--", "/home/u/work/--odd", "/abs", "/home/u/work/sub/x"}));
        // What the running instance reads from them is the same command.
        QCOMPARE(CommandLine::parse(sent).files(),
                 (QStringList{"rel", "/home/u/work/--odd", "/abs", "/home/u/work/sub/x"}));
    }

    void helpNamesEveryVerb()
    {
        const QString help = CommandLine::helpText(QStringLiteral("snapvale"));
        QVERIFY(help.startsWith(QLatin1String("Usage: snapvale ")));
        for (const char *word : {"--full", "--region", "--window", "--annotate", "--record",
                                 "--quit", "--logout", "--help", "--version"})
            QVERIFY2(help.contains(QLatin1String(word)), word);
        // As the program does it: a folder alone goes file by file, several paths as one zip.
        QVERIFY(help.contains(QLatin1String("one folder alone goes up file by file")));
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

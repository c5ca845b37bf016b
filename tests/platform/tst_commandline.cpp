// SPDX-License-Identifier: GPL-3.0-or-later
// How a command line is read: the same reading serves a fresh launch and the running instance.
#include "CommandLine.h"
#include "CommandLineRows.h"

#include <QtTest>

using Action = CommandLine::Action;
// Feeds argument lists to CommandLine::parse and compares the action, files, error and quit
// request it reads from them. The table in CommandLineRows is split between two tests by its error
// text: rows without one must parse, rows with one must be refused. Other tests cover quitting
// beside other options, the rewriting of paths before they are forwarded, and the help text.
// Action is declared as a metatype so that it can be a column of test data.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

    static QStringList list(const std::vector<const char *> &words)
    {
        // The words are decoded as UTF-8, so a row may hold file names beyond ASCII.
        QStringList out;
        for (const char *word : words)
            out << QString::fromUtf8(word);
        return out;
    }

private slots:
    void readsTheCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("asksToQuit");
        // A row counts as valid when the first character of its error is the terminator, so the
        // error must be an empty string there, not null. faultsAreReportedNeverUploaded_data takes
        // the rows left out here.
        for (const CommandLineRows::Row &row : CommandLineRows::rows())
            if (!*row.error)
                QTest::newRow(row.name)
                    << list(row.arguments) << row.action << list(row.files) << row.asksToQuit;
    }

    void readsTheCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QStringList, files);
        QFETCH(bool, asksToQuit);
        const CommandLine line = CommandLine::parse(arguments);
        QCOMPARE(line.action(), action);
        QCOMPARE(line.files(), files);
        QVERIFY(line.error().isEmpty());
        QCOMPARE(line.asksToQuit(), asksToQuit);
    }

    void quitIsNotedBesideLogout_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asksToQuit");
        QTest::newRow("quit alone") << QStringList{"--quit"} << true;
        QTest::newRow("logout alone") << QStringList{"--logout"} << false;
        // Both orders of the pair are tested, since the quit request must not depend on which
        // option comes last.
        QTest::newRow("logout then quit") << QStringList{"--logout", "--quit"} << true;
        QTest::newRow("quit then logout") << QStringList{"--quit", "--logout"} << true;
        QTest::newRow("files") << QStringList{"a.png"} << false;
        // Help and a fault each cancel the quit request, even though --quit was read first.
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
        for (const CommandLineRows::Row &row : CommandLineRows::rows())
            if (*row.error)
                QTest::newRow(row.name) << list(row.arguments) << QString::fromUtf8(row.error);
    }

    void faultsAreReportedNeverUploaded()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const CommandLine line = CommandLine::parse(arguments);
        QCOMPARE(line.action(), Action::Invalid);
        QCOMPARE(line.error(), error);
        // The refusal must also leave no files and no quit request behind, so nothing from a
        // faulty line can be acted on.
        QVERIFY(line.files().isEmpty());
        QVERIFY(!line.asksToQuit());
    }

    void pathsAfterTheEndOfOptionsTravelAbsolute()
    {
        // Only words after "--" are resolved against the folder: "rel" stays as it is, "/abs" is
        // already absolute, and "--odd" becomes "/home/u/work/--odd", which no longer looks like
        // an option.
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
        // The word is also the failure message, so a failing run names the option that is absent.
        for (const char *word : {"--full", "--region", "--window", "--annotate", "--record",
                                 "--quit", "--logout", "--help", "--version"})
            QVERIFY2(help.contains(QLatin1String(word)), word);
        // As the program does it: a folder alone goes file by file, several paths as one zip.
        QVERIFY(help.contains(QLatin1String("one folder alone goes up file by file")));
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

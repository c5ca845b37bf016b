// SPDX-License-Identifier: GPL-3.0-or-later
// The version file of the update check on plain text: which fields count, how the release
// numbers compare and the debug line each outcome without an update leaves.
#include "VersionFile.h"

#include <QTest>

// Runs VersionFile over tables of literal text, with no network or files involved. parse() takes
// the text and the local version and returns an object that holds the outcome, version, link and
// log line; textOf() cuts a raw body down to its text. Qt Test calls a _data slot first and then
// the slot of the same name once per row. Declaring Outcome as a metatype lets the tables carry
// it, since column values travel inside QVariants.
Q_DECLARE_METATYPE(VersionFile::Outcome)

class TestVersionFile : public QObject
{
    Q_OBJECT

private slots:
    // Rows list their values in column order. Version and link are expected to be empty for both
    // outcomes without an update.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("local");
        QTest::addColumn<VersionFile::Outcome>("outcome");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("link");
        using O = VersionFile::Outcome;
        const QString link = QStringLiteral("http://example.org/download");

        QTest::newRow("newer release") << "1.0.14->http://example.org/download"
                                       << "1.0.13" << O::Newer << "1.0.14" << link;
        QTest::newRow("same release") << "1.0.14->http://example.org/download"
                                      << "1.0.14" << O::NotNewer << ""
                                      << "";
        QTest::newRow("older release") << "1.0.12->http://example.org/download"
                                       << "1.0.13" << O::NotNewer << ""
                                       << "";
        // The newline must be gone from the link, or it would not equal the bare address in the
        // last column.
        QTest::newRow("link with trailing newline") << "1.0.14->http://example.org/download\n"
                                                    << "1.0.13" << O::Newer << "1.0.14" << link;
        QTest::newRow("link with surrounding blanks")
            << "1.0.14->  http://example.org/download \r\n"
            << "1.0.13" << O::Newer << "1.0.14" << link;
        // Fields are split at "->" and a blank does not count as a separator, so this is one field
        // and gives TooFewFields although 14 is above 13.
        QTest::newRow("no separator") << "1.0.14 http://example.org/download\n"
                                      << "1.0.13" << O::TooFewFields << ""
                                      << "";
        QTest::newRow("empty file") << ""
                                    << "1.0.13" << O::TooFewFields << ""
                                    << "";
        QTest::newRow("error page") << "<html><body>404 Not Found</body></html>"
                                    << "1.0.13" << O::TooFewFields << ""
                                    << "";
        // Only the last dotted components count, whatever the components before them say.
        QTest::newRow("higher major, lower release number") << "2.0.9->http://example.org/download"
                                                            << "1.5.10" << O::NotNewer << ""
                                                            << "";
        // 11 is above 10, so this is an update although the major number drops from 2 to 1.
        QTest::newRow("lower major, higher release number")
            << "1.0.11->http://example.org/download"
            << "2.0.10" << O::Newer << "1.0.11" << link;
        // As text, "100" sorts before "99"; comparing the two as numbers is what makes this row
        // Newer.
        QTest::newRow("release numbers compared as numbers")
            << "1.0.100->http://example.org/download"
            << "1.0.99" << O::Newer << "1.0.100" << link;
        // The link ends at the second separator, and the third field shows up in none of the
        // results.
        QTest::newRow("three fields keep the first as version")
            << "1.0.14->http://example.org/download->x86_64\n"
            << "1.0.13" << O::Newer << "1.0.14" << link;
        // The fourth field is reported as the version, blanks inside it included and the trailing
        // newline removed.
        QTest::newRow("fourth field replaces the version")
            << "1.0.14->http://example.org/download->x86_64->Snapvale 1.0.14 beta\n"
            << "1.0.13" << O::Newer << "Snapvale 1.0.14 beta" << link;
        // A remote number that cannot be read must not announce an update; here it counts as no
        // higher than 13.
        QTest::newRow("remote number not a number") << "1.0.beta->http://example.org/download"
                                                    << "1.0.13" << O::NotNewer << ""
                                                    << "";
        // An unreadable local number ranks below 1, so even release 1 is offered.
        QTest::newRow("local number not a number") << "1.0.1->http://example.org/download"
                                                   << "1.0.dev" << O::Newer << "1.0.1" << link;
        // The separator alone makes two fields, the second of them blank. The outcome is still
        // Newer, so code using the link has to allow for an empty one.
        QTest::newRow("empty link") << "1.0.14->\n"
                                    << "1.0.13" << O::Newer << "1.0.14"
                                    << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, local);
        QFETCH(VersionFile::Outcome, outcome);
        QFETCH(QString, version);
        QFETCH(QString, link);

        const VersionFile file = VersionFile::parse(text, local);
        QCOMPARE(file.outcome(), outcome);
        QCOMPARE(file.version(), version);
        QCOMPARE(file.link(), link);
    }

    // The local version is fixed at 1.0.13 in the test body, so the remote text alone selects the
    // outcome. The lines are compared to the letter, and an update must leave an empty one.
    void logLineSaysWhyThereIsNoUpdate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("no separator") << "1.0.14"
                                      << "after split the list size is less then 2";
        QTest::newRow("same release") << "1.0.13->http://example.org/"
                                      << "no need to upgrade";
        QTest::newRow("update") << "1.0.14->http://example.org/"
                                << "";
    }

    void logLineSaysWhyThereIsNoUpdate()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(VersionFile::parse(text, QStringLiteral("1.0.13")).logLine(), line);
    }

    void textEndsAtTheFirstZeroByte_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("no zero byte") << QByteArray("1.0.14->http://h/\n") << "1.0.14->http://h/\n";
        // The explicit length keeps the bytes after the zero, which a plain C string would lose:
        // 18 bytes of text, the zero byte and 11 bytes of junk make 30.
        QTest::newRow("zero byte then junk")
            << QByteArray("1.0.14->http://h/\n\0junk->9.9.99", 30) << "1.0.14->http://h/\n";
        // The literal is split because "\01" would be read as one octal escape. One zero byte and
        // 17 characters make 18.
        QTest::newRow("zero byte first") << QByteArray("\0"
                                                       "1.0.14->http://h/",
                                                       18)
                                         << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void textEndsAtTheFirstZeroByte()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(VersionFile::textOf(body), text);
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestVersionFile)
#include "tst_versionfile.moc"

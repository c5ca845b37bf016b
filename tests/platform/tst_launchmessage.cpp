// SPDX-License-Identifier: GPL-3.0-or-later
// What a second launch sends to the running instance, and what the instance reads from it.
#include "LaunchMessage.h"

#include <QtTest>

// Encodes a list of arguments into the one string passed between two launches, and decodes it
// again. Each row gives the arguments, the exact message and the list that comes out, so both
// directions are pinned separately and a matching mistake in both cannot hide. The last test
// decodes hand-written messages that contain stray percent signs and empty words.
class TestLaunchMessage : public QObject
{
    Q_OBJECT

private slots:
    void argumentsSurviveTheTrip_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("received");
        QTest::newRow("ordinary paths are a plain join")
            << QStringList{"/tmp/a.png", "/tmp/c d.png"} << "/tmp/a.png</tmp/c d.png"
            << QStringList{"/tmp/a.png", "/tmp/c d.png"};
        // The receiver may run in another folder, so paths are made absolute before sending and do
        // not come back as they were typed.
        QTest::newRow("relative paths mean the sender's folder")
            << QStringList{"shot.png", "../up/x.txt", "./y"}
            << "/home/u/work/shot.png</home/u/up/x.txt</home/u/work/y"
            << QStringList{"/home/u/work/shot.png", "/home/u/up/x.txt", "/home/u/work/y"};
        QTest::newRow("a path with < arrives whole")
            << QStringList{"/tmp/a<b", "/tmp/c"} << "/tmp/a%3Cb</tmp/c"
            << QStringList{"/tmp/a<b", "/tmp/c"};
        // Without escaping the % itself, the receiver would decode the file name 100%3C.txt to
        // 100<.txt.
        QTest::newRow("a path with % and a code-like text")
            << QStringList{"/tmp/100%3C.txt"} << "/tmp/100%253C.txt"
            << QStringList{"/tmp/100%3C.txt"};
        QTest::newRow("options stay as they are anywhere")
            << QStringList{"x", "--quit"} << "/home/u/work/x<--quit"
            << QStringList{"/home/u/work/x", "--quit"};
        QTest::newRow("nothing") << QStringList{} << "" << QStringList{};
    }
    void argumentsSurviveTheTrip()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(QStringList, received);
        const QString sent = LaunchMessage::encode(arguments, QStringLiteral("/home/u/work"));
        QCOMPARE(sent, message);
        QCOMPARE(LaunchMessage::decode(sent), received);
    }

    // Two separators in a row enclose an empty word, which must be kept.
    void plainMessagesOfOlderSendersStillRead()
    {
        // A stray "%" that is no escape is kept as it is.
        QCOMPARE(LaunchMessage::decode(QStringLiteral("/a/50%.png</b<<--logout")),
                 (QStringList{"/a/50%.png", "/b", "", "--logout"}));
        // A % at the very end has no two digits behind it, so the decoder must not look past the
        // end of the text.
        QCOMPARE(LaunchMessage::decode(QStringLiteral("/x%")), QStringList{"/x%"});
    }
};

QTEST_GUILESS_MAIN(TestLaunchMessage)
#include "tst_launchmessage.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Notices through a recording notification service on the test command's private session bus:
// bodies are never markup to a service that may read it, and a service that is slow to tell
// its capabilities never holds up the program.
#include "DesktopNotifications.h"
#include "NotificationRecorder.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using Answer = NotificationRecorder::Answer;
using Answers = NotificationRecorder::Answers;
// Sends notices through DesktopNotifications to a NotificationRecorder that plays the service,
// then checks what was recorded and which signals came back. The recorder is told how to answer
// the capabilities and Notify calls: promptly, late or with a refusal. Sending returns a handle at
// once, while the service's id, its capabilities and failures arrive later through the event loop,
// so the tests wait on counts and signals before looking. The recorder has to be started before
// the first notice, as it must own the service's name by then.
Q_DECLARE_METATYPE(NotificationRecorder::Answer)
Q_DECLARE_METATYPE(NotificationRecorder::Answers)

namespace {
// The two lists differ in two ways that the tests use: this one offers markup but no actions, the
// other offers actions but no markup.
const QString markupCapable = QStringLiteral("body,body-markup,body-hyperlinks,body-images");
const QString plain = QStringLiteral("body,actions");
// Longer than any test waits: the answer never comes while the test looks.
constexpr int neverMs = 60000;

// Only the body varies between notices. The result is the program's own handle, which the signals
// carry, and not the id the service gives.
uint notice(DesktopNotifications &notifications, const QString &body)
{
    return notifications.notify(QStringLiteral("Snapvale"), QStringLiteral("Upload"), body,
                                QString(), QImage(), 2000);
}

QString bodyOf(const NotificationRecorder &recorder, int index)
{
    // An index past the end gives an empty object and so an empty body, which fails the comparison
    // instead of crashing.
    return recorder.records().value(index).value(QStringLiteral("body")).toString();
}
} // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip here skips the whole class, since every test needs the bus.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run the tests through scripts/test.sh)");
        // Another owner of the name would receive the notices in the recorder's place.
        QVERIFY(!NotificationRecorder::serviceIsOwned());
    }

    void bodyIsEscapedUnlessTheServiceSaidItReadsNoMarkup_data()
    {
        QTest::addColumn<QString>("capabilities");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("plainOnceAnswered");

        // Only a service that has answered and left out body-markup may get a plain body. A
        // refusal or a missing answer counts as if markup were read, whatever the capabilities
        // column holds.
        const struct
        {
            const char *name;
            QString capabilities;
            Answer answer;
            bool plainOnceAnswered;
        } servers[] = {
            {"markup-capable service", markupCapable, Answer::Prompt, false},
            {"plain service", plain, Answer::Prompt, true},
            {"service refusing its capabilities", markupCapable, Answer::Refused, false},
            {"markup-capable service that has not answered", markupCapable, Answer::Late, false},
            {"plain service that has not answered", plain, Answer::Late, false},
        };
        // The last body holds both a bare ampersand and a ready-made entity. Escaping must treat
        // both as text: "&" becomes "&amp;" and "&amp;" becomes "&amp;amp;", so that the reader
        // sees the name as it was.
        const struct
        {
            const char *name;
            QString text;
        } bodies[] = {
            {"a link to a local file",
             QStringLiteral("<a href=\"file:///etc/passwd\">Screen shot.png</a> uploaded")},
            {"a picture", QStringLiteral("<img src=\"file:///etc/passwd\" alt=\"x\"/> uploaded")},
            {"ampersands and an entity", QStringLiteral("Tom & Jerry &amp; <b>co</b>.png")},
        };
        // Five services times three bodies make fifteen rows, each named after its pair.
        for (const auto &server : servers) {
            for (const auto &body : bodies) {
                QTest::addRow("%s, %s", server.name, body.name)
                    << server.capabilities << server.answer << body.text
                    << server.plainOnceAnswered;
            }
        }
    }
    void bodyIsEscapedUnlessTheServiceSaidItReadsNoMarkup()
    {
        QFETCH(QString, capabilities);
        QFETCH(Answer, answer);
        QFETCH(QString, body);
        QFETCH(bool, plainOnceAnswered);
        NotificationRecorder recorder;
        QVERIFY(recorder.start(capabilities, {answer, neverMs}));
        DesktopNotifications notifications;
        const QString escaped = body.toHtmlEscaped();
        // Guards the comparison below: an escaped text that still held a tag would prove nothing.
        QVERIFY(!escaped.contains(QLatin1Char('<')));

        // Sent before any answer can have been read: escaped whatever the service is.
        QVERIFY(notice(notifications, body) != 0);
        QVERIFY(recorder.waitForCount(1));
        QCOMPARE(bodyOf(recorder, 0), escaped);

        // The answer is taken in while QTRY_VERIFY runs the event loop. Without this wait the
        // second notice could leave before the plain service is known as such, and would still be
        // escaped.
        if (answer == Answer::Prompt) {
            QTRY_VERIFY(notifications.bodyMarkup() != DesktopNotifications::BodyMarkup::Unknown);
        }
        // Otherwise the answer is a refusal or still outstanding: the body stays escaped.
        QVERIFY(notice(notifications, body) != 0);
        QVERIFY(recorder.waitForCount(2));
        // For the plain service the second body must arrive unchanged, so the tags and entities
        // show as typed; for the others it must equal the first.
        QCOMPARE(bodyOf(recorder, 1), plainOnceAnswered ? body : escaped);
    }

    void aSlowServiceNeverHoldsUpTheProgram_data()
    {
        QTest::addColumn<Answers>("answers");
        QTest::newRow("capabilities not answered")
            << Answers{Answer::Late, neverMs, Answer::Prompt, 0};
        // Here Notify itself stays unanswered too, so sending must not wait for the id of the
        // notice either.
        QTest::newRow("capabilities and notices not answered")
            << Answers{Answer::Late, neverMs, Answer::Late, neverMs};
    }
    void aSlowServiceNeverHoldsUpTheProgram()
    {
        QFETCH(Answers, answers);
        NotificationRecorder recorder;
        QVERIFY(recorder.start(markupCapable, answers));
        // The event loop's heartbeat: the longest pause between two ticks is how long the
        // program stood still.
        QElapsedTimer sinceTick;
        qint64 longestPause = 0;
        QTimer heartbeat;
        // Each tick measures the time since the one before: ticks at 20, 40 and 900 ms give a
        // longest pause of 860 ms. A blocked event loop delays the next tick and so shows up as a
        // long pause.
        heartbeat.setInterval(20);
        connect(&heartbeat, &QTimer::timeout, this,
                [&] { longestPause = qMax(longestPause, sinceTick.restart()); });
        // Started before the timer, so that the first tick has a valid time to measure from.
        sinceTick.start();
        heartbeat.start();

        DesktopNotifications notifications;
        const QString body = QStringLiteral("<a href=\"file:///etc/passwd\">x</a> & y");
        for (int i = 0; i < 3; ++i) {
            // This clock covers the call alone, while the heartbeat also covers whatever runs from
            // the event loop between calls.
            QElapsedTimer call;
            call.start();
            QVERIFY(notice(notifications, body) != 0);
            // Waiting for an answer would take the whole call timeout of 3 s.
            QVERIFY2(call.elapsed() < 1500, qPrintable(QString::number(call.elapsed())));
            QVERIFY(recorder.waitForCount(i + 1));
        }
        // A pause is counted only when a later tick ends it, so the loop has to run on for a stall
        // near the end to be seen.
        QTest::qWait(100); // a few more ticks after the last notice
        heartbeat.stop();
        QVERIFY2(longestPause < 2500, qPrintable(QString::number(longestPause)));
        QCOMPARE(notifications.bodyMarkup(), DesktopNotifications::BodyMarkup::Unknown);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bodyOf(recorder, i), body.toHtmlEscaped());
    }

    void aPlainServiceGetsPlainBodiesOnceItHasAnswered()
    {
        NotificationRecorder recorder;
        // The one second delay lets the first notice go out while the capabilities are still
        // unknown, yet ends within the test.
        QVERIFY(recorder.start(plain, {Answer::Late, 1000}));
        DesktopNotifications notifications;
        QSignalSpy known(&notifications, &DesktopNotifications::bodyMarkupKnown);
        const QString body = QStringLiteral("a & <b>");
        QVERIFY(notice(notifications, body) != 0);
        QVERIFY(recorder.waitForCount(1));
        QCOMPARE(bodyOf(recorder, 0), QStringLiteral("a &amp; &lt;b&gt;"));
        // The signal may already have come during waitForCount. The count is looked at first
        // because wait() returns only for a new signal and would then run into its timeout.
        QVERIFY(known.count() == 1 || known.wait(15000));
        QCOMPARE(notifications.bodyMarkup(), DesktopNotifications::BodyMarkup::NotRead);
        QVERIFY(notice(notifications, body) != 0);
        QVERIFY(recorder.waitForCount(2));
        QCOMPARE(bodyOf(recorder, 1), body);
    }

    void aNewServiceIsAskedAgain()
    {
        // Declared outside the inner scope, so the same object lives through the change of service
        // and could carry over what it learned from the first.
        DesktopNotifications notifications;
        {
            NotificationRecorder first;
            QVERIFY(first.start(plain));
            QVERIFY(notice(notifications, QStringLiteral("one")) != 0);
            // The first service must be known as plain before it goes away; otherwise the test
            // would not show that this knowledge is dropped.
            QTRY_COMPARE(notifications.bodyMarkup(), DesktopNotifications::BodyMarkup::NotRead);
        }
        // Another program takes the name; until it tells, it may read markup.
        NotificationRecorder second;
        QVERIFY(second.start(markupCapable, {Answer::Late, neverMs}));
        QVERIFY(notice(notifications, QStringLiteral("<i>two</i>")) != 0);
        QVERIFY(second.waitForCount(1));
        // With the first service's answer still in force, the tags would have gone out raw.
        QCOMPARE(bodyOf(second, 0), QStringLiteral("&lt;i&gt;two&lt;/i&gt;"));
        QCOMPARE(notifications.bodyMarkup(), DesktopNotifications::BodyMarkup::Unknown);
    }

    void actionButtonsOnlyWhereTheServiceShowsThem_data()
    {
        QTest::addColumn<QString>("capabilities");
        QTest::addColumn<QStringList>("sent");
        // Actions are a flat list of key and label in turn. The pair "default" with an empty label
        // leads the list for both services; ours follow only where actions are offered.
        const QStringList ours{"open", "Open", "copy", "Copy link"};
        QTest::newRow("service with actions") << plain << (QStringList{"default", ""} + ours);
        QTest::newRow("service without actions") << markupCapable << QStringList{"default", ""};
    }
    void actionButtonsOnlyWhereTheServiceShowsThem()
    {
        QFETCH(QString, capabilities);
        QFETCH(QStringList, sent);
        NotificationRecorder recorder;
        QVERIFY(recorder.start(capabilities));
        DesktopNotifications notifications;
        QSignalSpy known(&notifications, &DesktopNotifications::bodyMarkupKnown);
        // The first notice asks for the capabilities; buttons go out once they are known.
        QVERIFY(notice(notifications, QStringLiteral("first")) != 0);
        QVERIFY(known.count() == 1 || known.wait(15000));
        // The 0 is the place of the handle to replace, so this is a notice of its own.
        const uint handle = notifications.notify(
            QStringLiteral("Snapvale"), QStringLiteral("Upload"), QStringLiteral("done"), QString(),
            QImage(), 2000, 0, {"open", "Open", "copy", "Copy link"});
        QVERIFY(handle != 0);
        QVERIFY(recorder.waitForCount(2));
        const QJsonObject record = recorder.records().value(1);
        QStringList actions;
        for (const QJsonValue &value : record.value(QStringLiteral("actions")).toArray())
            actions << value.toString();
        QCOMPARE(actions, sent);

        // Two entries are the default pair alone, so there is no button left to press.
        if (sent.size() == 2)
            return;
        // The user's choice comes back as the key, for our handle. A choice that arrives before
        // the answer to Notify names no notice of ours yet: the user chooses again.
        QSignalSpy invoked(&notifications, &DesktopNotifications::actionInvoked);
        QSignalSpy clicked(&notifications, &DesktopNotifications::clicked);
        const uint id = uint(record.value(QStringLiteral("id")).toInt());
        // Stops at the first signal that arrives, and gives up after ten clicks with up to a
        // second of waiting for each.
        for (int attempt = 0; attempt < 10 && invoked.isEmpty(); ++attempt) {
            QVERIFY(recorder.click(id, QStringLiteral("copy")));
            (void)invoked.wait(1000);
        }
        QVERIFY(!invoked.isEmpty());
        QCOMPARE(invoked.constFirst().at(0).toUInt(), handle);
        QCOMPARE(invoked.constFirst().at(1).toString(), QStringLiteral("copy"));
        // Choosing a named button must not be reported as a click on the notice as well.
        QCOMPARE(clicked.count(), 0);
    }

    void aNoticeTheServiceRefusesFails()
    {
        NotificationRecorder recorder;
        // The capabilities are answered normally and only Notify is refused, so the failure
        // belongs to the notice itself.
        QVERIFY(recorder.start(markupCapable, {Answer::Prompt, 0, Answer::Refused}));
        DesktopNotifications notifications;
        QSignalSpy failed(&notifications, &DesktopNotifications::failed);
        const uint handle = notice(notifications, QStringLiteral("refused"));
        // The call has returned before the refusal is known, so the handle is valid and the
        // failure follows as a signal that carries it.
        QVERIFY(handle != 0);
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.constFirst().constFirst().toUInt(), handle);
    }

    void aReplacementWaitsForTheIdOfTheNoticeItReplaces()
    {
        NotificationRecorder recorder;
        // Notify is answered after a second, so the second and third notices are asked for while
        // the first has no id yet.
        QVERIFY(recorder.start(markupCapable, {Answer::Prompt, 0, Answer::Late, 1000}));
        DesktopNotifications notifications;
        QSignalSpy clicked(&notifications, &DesktopNotifications::clicked);
        QSignalSpy closed(&notifications, &DesktopNotifications::closed);
        const uint first = notice(notifications, QStringLiteral("one"));
        const uint second =
            notifications.notify(QStringLiteral("Snapvale"), QStringLiteral("t"),
                                 QStringLiteral("two"), QString(), QImage(), 2000, first);
        const uint third =
            notifications.notify(QStringLiteral("Snapvale"), QStringLiteral("t"),
                                 QStringLiteral("three"), QString(), QImage(), 2000, second);
        QVERIFY(first != 0 && second != 0 && third != 0);
        // Three calls lead to two records, "one" and "three".
        QVERIFY(recorder.waitForCount(2, 15000));
        const auto records = recorder.records();
        // The second never went out: the third replaced it before the first was answered.
        QCOMPARE(records.at(1).value("body").toString(), QStringLiteral("three"));
        const uint id = uint(records.at(0).value("id").toInt());
        // The replacement names the id the service gave the first notice, although the caller
        // passed the handle of the second, which never had an id.
        QCOMPARE(uint(records.at(1).value("replaces_id").toInt()), id);

        // Once the third is answered, the service's id stands for it (until then, for the
        // first): clicked until the click reaches the third.
        const auto clickReachesThird = [&] {
            // The count is taken before the click, so an earlier click cannot pass for this one. A
            // click that still names the first notice makes the result false, and the outer loop
            // tries again.
            const int before = clicked.count();
            return recorder.click(id) &&
                   QTest::qWaitFor([&] { return clicked.count() > before; }, 2000) &&
                   clicked.constLast().constFirst().toUInt() == third;
        };
        QTRY_VERIFY_WITH_TIMEOUT(clickReachesThird(), 15000);
        // The service shows a single notice for the three handles, so closing it gives one signal,
        // for the handle that holds the id now.
        QVERIFY(recorder.close(id));
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.constFirst().constFirst().toUInt(), third);
    }
};

// No window system is needed, but the core application is: its event loop delivers the bus answers
// and the timer ticks.
QTEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"

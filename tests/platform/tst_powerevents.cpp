// SPDX-License-Identifier: GPL-3.0-or-later
// Sleep and resume cannot be triggered on a test machine, so a stand-in for logind answers on the
// private session bus of the test run, speaking logind's interface.
#include "PowerEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <poll.h>
#include <unistd.h>

namespace {
// Plays logind's part towards PowerEvents and follows one sleep and resume. FakeLogind, registered
// under logind's name and path, hands out one end of a pipe as the inhibitor, and the test sends
// PrepareForSleep itself. The lock must be there after construction, last through the aboutToSleep
// handlers, be dropped afterwards and be taken again on resume. The name and object must be on the
// bus before PowerEvents is built. A second test builds PowerEvents on a connection that does not
// exist.
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Kept in call order: index 0 is what is inhibited, index 3 the mode.
    QStringList lastInhibit;
    int inhibitCalls = 0;
    int readEnd = -1; // hangs up once every copy of the handed-out end is closed

    ~FakeLogind() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

    bool inhibitorReleased() const
    {
        // Returns at once. POLLHUP is reported without being asked for, and poll skips a negative
        // descriptor, so before the first Inhibit the answer is false.
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        ++inhibitCalls;
        lastInhibit = QStringList{what, who, why, mode};
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        // A second call replaces the first pipe, so inhibitorReleased() speaks of the newest lock
        // only.
        if (readEnd >= 0)
            ::close(readEnd);
        readEnd = fds[0];
        // The original write end is closed right after; left open, it would keep the pipe alive
        // and the hang-up would never come.
        QDBusUnixFileDescriptor handedOut(fds[1]); // keeps a duplicate
        ::close(fds[1]);
        return handedOut;
    }
};

class TestPowerEvents : public QObject
{
    Q_OBJECT

private:
    static void announce(QDBusConnection &bus, bool sleeping)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, interface, QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QVERIFY(bus.send(signal));
    }

private slots:
    void sleepIsAnnouncedWhileTheInhibitorHoldsThenReleased()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run the tests through scripts/test.sh)");
        // A second, named connection, so that service and client are separate peers on the bus.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("fake-logind"));
        // On a thread of its own, as logind is a process of its own: our blocking calls to it
        // must find it answering.
        QThread thread;
        thread.start();
        FakeLogind logind;
        logind.moveToThread(&thread);
        // Declared after logind, so it runs first on every way out: the thread has stopped before
        // the object living on it is destroyed.
        auto stopThread = qScopeGuard([&] {
            thread.quit();
            thread.wait();
        });
        QVERIFY(bus.registerObject(path, &logind, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(service));

        PowerEvents power(QDBusConnection::sessionBus());
        QVERIFY(power.isAvailable());
        QVERIFY(power.holdsInhibitor());
        QCOMPARE(logind.lastInhibit.value(0), QStringLiteral("sleep"));
        QCOMPARE(logind.lastInhibit.value(3), QStringLiteral("delay"));
        QVERIFY(!logind.inhibitorReleased());

        int sleeps = 0, resumes = 0;
        bool heldDuringHandler = false;
        connect(&power, &PowerEvents::aboutToSleep, this, [&] {
            ++sleeps;
            // Recorded inside the handler, because the lock is gone again by the time the test
            // could look.
            heldDuringHandler = power.holdsInhibitor() && !logind.inhibitorReleased();
        });
        connect(&power, &PowerEvents::resumed, this, [&] { ++resumes; });

        announce(bus, true);
        QTRY_COMPARE(sleeps, 1);
        QVERIFY(heldDuringHandler);
        QVERIFY(!power.holdsInhibitor());
        // The pipe hangs up only when the last copy of the descriptor is closed, which may come a
        // little after PowerEvents lets go, hence the waiting check.
        QTRY_VERIFY(logind.inhibitorReleased());
        QCOMPARE(resumes, 0);

        announce(bus, false);
        QTRY_COMPARE(resumes, 1);
        // One call at construction and one on resume; going to sleep adds none.
        QCOMPARE(logind.inhibitCalls, 2);
        QVERIFY(power.holdsInhibitor());
        QCOMPARE(sleeps, 1);

        bus.unregisterService(service);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

    void withoutABusTheProgramRunsOn()
    {
        // No connection was ever opened under this name, so the object stands for an unconnected
        // bus.
        PowerEvents power(QDBusConnection(QStringLiteral("not connected")));
        QVERIFY(!power.isAvailable());
        QVERIFY(!power.holdsInhibitor());
    }
};

QTEST_GUILESS_MAIN(TestPowerEvents)
#include "tst_powerevents.moc"

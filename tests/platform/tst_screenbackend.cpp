// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenBackend.h"

#include <QtTest>

// Checks how the screen backend is picked from an override, a Wayland display name and a session
// type. The table passes the values straight to choose(): a known override wins, then either sign
// of Wayland gives the portal, and anything else gives x11. The last test goes through current(),
// which reads the environment and keeps its first answer, so no earlier test may call it.
class TestScreenBackend : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain X11 session")
            << QByteArray() << QByteArray() << QByteArray("x11") << "x11";
        QTest::newRow("no session variables at all")
            << QByteArray() << QByteArray() << QByteArray() << "x11";
        QTest::newRow("Wayland socket named")
            << QByteArray() << QByteArray("wayland-0") << QByteArray() << "portal";
        QTest::newRow("session type wayland without a socket name")
            << QByteArray() << QByteArray() << QByteArray("wayland") << "portal";
        QTest::newRow("session type in capitals")
            << QByteArray() << QByteArray() << QByteArray("Wayland") << "portal";
        QTest::newRow("override x11 inside a Wayland session")
            << QByteArray("x11") << QByteArray("wayland-1") << QByteArray("wayland") << "x11";
        QTest::newRow("override portal on X11")
            << QByteArray("portal") << QByteArray() << QByteArray("x11") << "portal";
        // Blanks are trimmed and case is ignored: " Portal\n" counts as "portal". All else is
        // empty, so without the override the answer would be x11.
        QTest::newRow("override with blanks and capitals")
            << QByteArray(" Portal\n") << QByteArray() << QByteArray() << "portal";
        // "gdi" is passed over and wayland-0 decides.
        QTest::newRow("unknown override is ignored")
            << QByteArray("gdi") << QByteArray("wayland-0") << QByteArray() << "portal";
    }

    void choice()
    {
        QFETCH(QByteArray, override);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(QString, expected);
        // Comparing names rather than enum values covers name() too and makes a failure readable.
        QCOMPARE(ScreenBackend::name(ScreenBackend::choose(override, waylandDisplay, sessionType)),
                 expected);
    }

    void currentFollowsTheEnvironmentOnce()
    {
        // Has to be set before the first call of current() in this process.
        qputenv("SNAPVALE_SCREEN_BACKEND", "portal");
        QCOMPARE(ScreenBackend::current(), ScreenBackend::Kind::Portal);
        // Chosen once per run: a later change of the environment does not switch mid-way.
        qputenv("SNAPVALE_SCREEN_BACKEND", "x11");
        QCOMPARE(ScreenBackend::current(), ScreenBackend::Kind::Portal);
    }
};

QTEST_GUILESS_MAIN(TestScreenBackend)
#include "tst_screenbackend.moc"

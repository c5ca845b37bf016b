// SPDX-License-Identifier: GPL-3.0-or-later
// The ScreenCast portal's calls as the program makes them (PortalScreenCast), against the real
// xdg-desktop-portal with its -wlr backend in the Wayland test session, so that the calls are
// known to be what a real portal accepts.
//
// A headless sway cannot go further than SelectSources: -wlr's Start needs a DMA-BUF format,
// which a compositor without a GPU never offers, and refuses (response 2). Start is still made,
// to see that it fails there and not earlier; where it does give a stream, the stream is read.
#include "PipeWireStream.h"
#include "PortalScreenCast.h"

#include <QtTest>

class TestScreenCastPortal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("SWAYSOCK"),
                 "run inside scripts/with-wayland.sh (CTest does)");
        qunsetenv("SNAPVALE_SCREENCAST_PORTAL");
    }

    void realPortalAcceptsTheSessionUpToSelectSources_data()
    {
        QTest::addColumn<QString>("restoreToken");
        QTest::newRow("first session") << QString();
        // A token the portal never gave is ignored: the user is asked as without one.
        QTest::newRow("unknown restore token")
            << QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
        // The portal refuses anything but a UUID; such a token is not sent at all.
        QTest::newRow("restore token that is no UUID") << QStringLiteral("0123456789abcdef");
    }

    void realPortalAcceptsTheSessionUpToSelectSources()
    {
        QFETCH(QString, restoreToken);
        PortalScreenCast portal;
        QVERIFY2(portal.open(restoreToken, 20000, 20000, PortalScreenCast::Step::SelectSources),
                 qPrintable(portal.error()));
        QCOMPARE(portal.reachedStep(), PortalScreenCast::Step::Done);
        QVERIFY(portal.version() >= 4);
        // -wlr draws the pointer into the frames.
        QCOMPARE(portal.cursorMode(), uint(PortalScreenCast::CursorEmbedded));
        portal.close();
    }

    void startFailsOnlyWhereTheHeadlessBackendCannot()
    {
        PortalScreenCast portal;
        if (portal.open(QString(), 20000, 20000)) {
            // A backend that can start here: its stream must bring pictures.
            QVERIFY(!portal.streams().isEmpty());
            PipeWireStream stream;
            QString error;
            QVERIFY2(stream.open(portal.takePipeWireFd(), portal.streams().first().node, &error),
                     qPrintable(error));
            QVERIFY2(stream.waitForFrame(10000), qPrintable(stream.error()));
            return;
        }
        QCOMPARE(portal.reachedStep(), PortalScreenCast::Step::Start);
        QCOMPARE(portal.failure(), PortalScreenCast::Failure::Refused);
        QVERIFY(PortalScreenCast::failureText(portal.failure(), portal.error())
                    .contains(QLatin1String("refused")));
    }

    void missingPortalIsToldApart()
    {
        PortalScreenCast portal(QStringLiteral("org.snapvale.test.NoSuchPortal"));
        QVERIFY(!portal.open(QString(), 5000, 5000));
        QCOMPARE(portal.failure(), PortalScreenCast::Failure::NoPortal);
        QCOMPARE(portal.reachedStep(), PortalScreenCast::Step::Connect);
    }
};

QTEST_MAIN(TestScreenCastPortal)
#include "tst_screencastportal.moc"

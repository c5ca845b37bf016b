// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program puts a link or a picture on the clipboard. The wl-copy way itself is proven
// in the Wayland session (tst_waylandsession reads the link back with wl-paste); here, on the
// test command's X display, a Wayland session whose compositor cannot be reached makes wl-copy
// fail, and the clipboard must still get the data, read back from outside with xclip.
#include "SessionClipboard.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

Q_DECLARE_METATYPE(SessionClipboard::Way)

namespace {

QByteArray xclipOut(const QString &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-o"), QStringLiteral("-t"), target});
    // The answer comes from this process's own event loop.
    QElapsedTimer clock;
    clock.start();
    while (xclip.state() != QProcess::NotRunning && clock.elapsed() < 5000)
        QTest::qWait(10);
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished(1000);
        return QByteArray();
    }
    return xclip.exitCode() == 0 ? xclip.readAllStandardOutput() : QByteArray();
}

} // namespace

class TestSessionClipboard : public QObject
{
    Q_OBJECT

private slots:
    void wayIsChosenForTheSession_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("wlCopy");
        QTest::addColumn<SessionClipboard::Way>("expected");
        QTest::newRow("X11 session: the toolkit, even with wl-copy installed")
            << false << "/usr/bin/wl-copy" << SessionClipboard::Way::Toolkit;
        QTest::newRow("Wayland session with wl-copy: wl-copy")
            << true << "/usr/bin/wl-copy" << SessionClipboard::Way::WlCopy;
        QTest::newRow("Wayland session without wl-copy: the toolkit")
            << true << "" << SessionClipboard::Way::Toolkit;
    }

    void wayIsChosenForTheSession()
    {
        QFETCH(bool, wayland);
        QFETCH(QString, wlCopy);
        QFETCH(SessionClipboard::Way, expected);
        QCOMPARE(SessionClipboard::choose(wayland, wlCopy), expected);
    }

    void failedWlCopyLeavesTheTextToTheToolkit()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty(),
                 "wl-copy (wl-clipboard) is missing: bash scripts/setup.sh installs it");
        QCOMPARE(SessionClipboard::current(), SessionClipboard::Way::WlCopy);
        const QString link = QStringLiteral("https://example.test/s/Tx7-%C3%A9?a=1&b=2");
        SessionClipboard::setText(link);
        QByteArray held;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         held = xclipOut(QStringLiteral("UTF8_STRING"));
                         return held == link.toUtf8();
                     },
                     10000),
                 held.constData());
    }

    void failedWlCopyLeavesThePictureToTheToolkit()
    {
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QPainter(&picture).fillRect(10, 5, 20, 20, Qt::yellow);
        SessionClipboard::setImage(picture);
        QImage held;
        QVERIFY(QTest::qWaitFor(
            [&] {
                held = QImage::fromData(xclipOut(QStringLiteral("image/png")));
                return !held.isNull();
            },
            10000));
        QCOMPARE(held.convertToFormat(QImage::Format_RGB32), picture);
    }
};

int main(int argc, char *argv[])
{
    // A Wayland session whose compositor is not there: wl-copy cannot connect and fails, on the
    // X display the toolkit uses.
    qputenv("WAYLAND_DISPLAY", "snapvale-no-such-compositor");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestSessionClipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionclipboard.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon on the test command's tray host, and its messages through a recording
// notification service on the private session bus.
#include "DesktopNotifications.h"
#include "NotificationRecorder.h"
#include "SystemTrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The tray host docks a new icon when it gets to it; on a busy machine that takes a while.
constexpr int dockTimeoutMs = 20000;

// Draws the icon in memory, so the tests need no image file or icon theme. QPixmap needs a running
// GUI application, so call this only from inside a test, not from a static initialiser.
QIcon squareIcon(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Looks the balloon up by class name because QBalloonTip is private to Qt and has no public header
// to cast with. Gives null when no balloon is on screen; one that exists but is hidden does not
// count. The toolkit owns the widget, so callers must not delete it.
QWidget *visibleBalloon()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->isVisible() && widget->inherits("QBalloonTip"))
            return widget;
    }
    return nullptr;
}
} // namespace

// Each test builds its own icon, and its own recorder where it needs one, so no message id or
// click carries over to the next. Tests that send messages to a recorder declare it before the
// icon: locals are destroyed in reverse order, so the icon goes first, while the recorder still
// exists.
class TestSystemTrayIcon : public QObject
{
    Q_OBJECT

private:
    // A shown icon; skips when the test command's tray host is missing.
    bool showIcon(SystemTrayIcon &icon)
    {
        // The result goes back to the caller, which wraps it in QVERIFY. True does not mean that
        // the icon is docked yet: tests that depend on its place also wait for geometry() to
        // become valid.
        icon.setIcon(squareIcon(Qt::red));
        icon.show();
        return icon.isVisible();
    }

private slots:
    // A skip or failure here keeps the other tests from running. With SNAPVALE_NO_TRAY set to a
    // non-empty value the wait for a tray host is left out, and the tests that need one skip
    // themselves.
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run the tests through scripts/test.sh)");
        // The private bus of the test command has no notification service of its own.
        QVERIFY(!NotificationRecorder::serviceIsOwned());
        // The test command starts the tray host alongside the tests.
        if (qEnvironmentVariableIsEmpty("SNAPVALE_NO_TRAY"))
            QTRY_VERIFY_WITH_TIMEOUT(SystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    // Follows one icon through its life: no rectangle before it is shown, one inside the panel
    // once docked, and none again straight after hiding.
    void geometryIsTheIconOnTheTrayHost()
    {
        if (!SystemTrayIcon::isSystemTrayAvailable())
            QSKIP("no tray host (SNAPVALE_NO_TRAY)");
        SystemTrayIcon icon;
        QCOMPARE(icon.geometry(), QRect());
        QVERIFY(showIcon(icon));
        QTRY_VERIFY_WITH_TIMEOUT(icon.geometry().isValid(), dockTimeoutMs);
        const QRect rect = icon.geometry();
        // The test command's tray host is a 120 x 24 panel at the screen's top right.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // QRect::right() is left + width - 1, hence 119 and not 120. On a screen 1920 wide
        // starting at 0, right() is 1919, so the panel starts at 1800 and its last column is 1919.
        const QRect panel(screen.right() - 119, screen.top(), 120, 24);
        QVERIFY2(panel.contains(rect), qPrintable(QStringLiteral("icon at %1,%2 %3x%4")
                                                      .arg(rect.x())
                                                      .arg(rect.y())
                                                      .arg(rect.width())
                                                      .arg(rect.height())));
        // Lying inside the panel is not enough, since a tiny rectangle would pass that check too.
        QVERIFY(rect.width() >= 8 && rect.height() >= 8);

        icon.hide();
        QCOMPARE(icon.geometry(), QRect());
    }

    // The first check holds with or without a tray host, as the icon has not been shown. Without a
    // host even a shown icon must have no place; the 300 ms give a late change time to appear
    // before the check.
    void geometryIsNullWithoutTrayHostOrWhileHidden()
    {
        SystemTrayIcon icon(squareIcon(Qt::blue));
        QVERIFY(icon.geometry().isNull());
        if (!SystemTrayIcon::isSystemTrayAvailable()) {
            icon.show();
            QTest::qWait(300);
            QVERIFY(icon.geometry().isNull());
        }
    }

    void toolTipIsCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("kept");
        // 127 is the longest tip kept whole, so the rows test above the limit, exactly on it, and
        // below it.
        QTest::newRow("200 characters keep 127") << 200 << 127;
        QTest::newRow("127 characters stay whole") << 127 << 127;
        QTest::newRow("short tip stays whole") << 12 << 12;
        QTest::newRow("empty tip") << 0 << 0;
    }

    void toolTipIsCut()
    {
        QFETCH(int, length);
        QFETCH(int, kept);
        QString tip;
        // The letters run through the alphabet, so a tip cut at the wrong end would differ. Of 200
        // characters the last one kept is number 126 counting from 0, and 126 % 26 = 22 gives 'w'.
        for (int i = 0; i < length; ++i)
            tip.append(QChar(u'a' + i % 26));
        SystemTrayIcon icon;
        icon.setToolTip(tip);
        QCOMPARE(icon.toolTip(), tip.left(kept));
    }

    void keepsIconAndMenu()
    {
        SystemTrayIcon icon;
        const QIcon red = squareIcon(Qt::red);
        icon.setIcon(red);
        // QIcon has no equality operator. Copies share a cache key, so equal keys show that the
        // same icon came back.
        QCOMPARE(icon.icon().cacheKey(), red.cacheKey());
        auto *menu = new QMenu;
        icon.setContextMenu(menu);
        QCOMPARE(icon.contextMenu(), menu);
        // The menu stays the caller's to delete. The icon must notice the deletion and report null
        // instead of keeping a dangling pointer.
        delete menu;
        QCOMPARE(icon.contextMenu(), nullptr);
    }

    // The same icon is asked before, during and after the service's life, so the answer has to
    // follow the bus and cannot be fixed when the icon is constructed.
    void supportsMessagesWhileAServiceRuns()
    {
        SystemTrayIcon icon;
        QVERIFY(!icon.supportsMessages());
        NotificationRecorder recorder;
        QVERIFY(recorder.start());
        QVERIFY(icon.supportsMessages());
        recorder.stop();
        QVERIFY(!icon.supportsMessages());
    }

    void messageTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        const QString longTitle(100, u'T');
        const QString longText(400, u'x');
        QTest::newRow("title and text") << "Upload"
                                        << "link copied"
                                        << "Upload"
                                        << "link copied";
        // With a title but no text the body becomes a single space. The "neither" row shows that
        // this depends on the title: with both empty, the body stays empty.
        QTest::newRow("title only gets a blank text") << "Screenshot"
                                                      << ""
                                                      << "Screenshot"
                                                      << " ";
        QTest::newRow("text only") << ""
                                   << "just text"
                                   << ""
                                   << "just text";
        QTest::newRow("neither") << ""
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("long title cut to 63") << longTitle << "t" << longTitle.left(63) << "t";
        QTest::newRow("long text cut to 255") << "t" << longText << "t" << longText.left(255);
        // Only the body is escaped. The summary is expected exactly as given, angle brackets
        // included.
        QTest::newRow("markup in the text is shown as text") << "a <b>"
                                                             << "x & <i>y</i>"
                                                             << "a <b>"
                                                             << "x &amp; &lt;i&gt;y&lt;/i&gt;";
    }

    void messageTexts()
    {
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        NotificationRecorder recorder;
        QVERIFY(recorder.start());
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        // Leaves out kind, timeout and picture, so the checks below also pin the defaults: the
        // information icon and no image data.
        icon.showMessage(title, message);
        QVERIFY(recorder.waitForCount(1));
        const QJsonObject record = recorder.records().constFirst();
        QCOMPARE(record.value("summary").toString(), summary);
        QCOMPARE(record.value("body").toString(), body);
        QCOMPARE(record.value("app_icon").toString(), QStringLiteral("dialog-information"));
        QCOMPARE(record.value("has_image").toBool(), false);
        // Actions travel as pairs of key and label. "default" is the key the notification protocol
        // uses for a click on the notification itself, and its label is empty here.
        QCOMPARE(record.value("actions").toArray(), QJsonArray({"default", ""}));
    }

    void bodyIsPlainWhereTheServiceReadsNoMarkup()
    {
        NotificationRecorder recorder;
        // The capability list lacks "body-markup", so this service would show escaped text
        // literally.
        QVERIFY(recorder.start(QStringLiteral("body,actions")));
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        // Until the service has told its capabilities the body is escaped.
        icon.showMessage(QStringLiteral("t"), QStringLiteral("a & <b>"));
        QVERIFY(recorder.waitForCount(1));
        QCOMPARE(recorder.records().at(0).value("body").toString(),
                 QStringLiteral("a &amp; &lt;b&gt;"));
        const auto *notifications = icon.findChild<DesktopNotifications *>();
        QVERIFY(notifications);
        // The capabilities arrive asynchronously. Without this wait the second message could still
        // go out escaped, like the first.
        QTRY_COMPARE(notifications->bodyMarkup(), DesktopNotifications::BodyMarkup::NotRead);
        icon.showMessage(QStringLiteral("t"), QStringLiteral("a & <b>"));
        QVERIFY(recorder.waitForCount(2));
        QCOMPARE(recorder.records().at(1).value("body").toString(), QStringLiteral("a & <b>"));
    }

    void iconKindAndTimeout_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<int>("sentTimeout");
        QTest::newRow("information")
            << int(QSystemTrayIcon::Information) << 2000 << "dialog-information" << 2000;
        QTest::newRow("warning") << int(QSystemTrayIcon::Warning) << 2000 << "dialog-warning"
                                 << 2000;
        QTest::newRow("critical") << int(QSystemTrayIcon::Critical) << 2000 << "dialog-error"
                                  << 2000;
        QTest::newRow("no icon") << int(QSystemTrayIcon::NoIcon) << 2000 << "" << 2000;
        // A negative timeout is replaced by 10000 ms, but zero must pass unchanged: in the
        // notification protocol it means that the message does not expire.
        QTest::newRow("negative timeout becomes 10 s")
            << int(QSystemTrayIcon::Information) << -1 << "dialog-information" << 10000;
        QTest::newRow("zero timeout stays")
            << int(QSystemTrayIcon::Information) << 0 << "dialog-information" << 0;
    }

    void iconKindAndTimeout()
    {
        QFETCH(int, kind);
        QFETCH(int, timeout);
        QFETCH(QString, iconName);
        QFETCH(int, sentTimeout);
        NotificationRecorder recorder;
        QVERIFY(recorder.start());
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        icon.showMessage(QStringLiteral("t"), QStringLiteral("m"),
                         QSystemTrayIcon::MessageIcon(kind), timeout);
        QVERIFY(recorder.waitForCount(1));
        const QJsonObject record = recorder.records().constFirst();
        QCOMPARE(record.value("app_icon").toString(), iconName);
        QCOMPARE(record.value("timeout").toInt(), sentTimeout);
    }

    void pictureTravelsAsImageData_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("small picture as it is") << QSize(48, 32) << QSize(48, 32);
        // The longer side comes down to 128 and the proportions stay: 512 / 4 = 128 and 256 / 4 =
        // 64.
        QTest::newRow("large picture scaled down") << QSize(512, 256) << QSize(128, 64);
    }

    void pictureTravelsAsImageData()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, sent);
        NotificationRecorder recorder;
        QVERIFY(recorder.start());
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        QPixmap picture(size);
        picture.fill(QColor(200, 10, 20));
        icon.showMessage(QStringLiteral("Screenshot"), QStringLiteral("copied"),
                         QSystemTrayIcon::Information, 2000, picture);
        QVERIFY(recorder.waitForCount(1));
        const QJsonObject record = recorder.records().constFirst();
        QVERIFY(record.value("has_image").toBool());
        QVERIFY(record.value("hints").toArray().contains("image-data"));
        const QJsonObject image = record.value("image").toObject();
        QCOMPARE(image.value("width").toInt(), sent.width());
        QCOMPARE(image.value("height").toInt(), sent.height());
        QCOMPARE(image.value("channels").toInt(), 4);
        QCOMPARE(image.value("bits_per_sample").toInt(), 8);
        // Rows may be padded, so the stride is only bounded from below. For the 128 x 64 picture
        // that is at least 512 bytes a row, and the total must be stride times 64.
        QVERIFY(image.value("rowstride").toInt() >= sent.width() * 4);
        QCOMPARE(image.value("bytes").toInt(), image.value("rowstride").toInt() * sent.height());
        // Red, green and blue all differ, so swapped channels would show. The last value is alpha,
        // 255 for an opaque picture.
        QCOMPARE(image.value("first_pixel").toArray(), QJsonArray({200, 10, 20, 255}));
    }

    void nothingWhileHidden()
    {
        NotificationRecorder recorder;
        QVERIFY(recorder.start());
        SystemTrayIcon icon(squareIcon(Qt::red));
        icon.showMessage(QStringLiteral("hidden"), QStringLiteral("icon"));
        // A later message on a shown icon arrives alone.
        QVERIFY(showIcon(icon));
        icon.showMessage(QStringLiteral("shown"), QStringLiteral("icon"));
        QVERIFY(recorder.waitForCount(1));
        // waitForCount(1) can return as soon as one record is there. The pause lets a delayed
        // "hidden" message arrive and be counted.
        QTest::qWait(200);
        QCOMPARE(recorder.records().size(), 1);
        QCOMPARE(recorder.records().constFirst().value("summary").toString(),
                 QStringLiteral("shown"));
    }

    void aNewMessageReplacesThePrevious()
    {
        NotificationRecorder recorder;
        QVERIFY(recorder.start());
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        // Both messages go out with no wait between them, yet the second must carry the id the
        // service gave the first. A replaces_id of 0 marks a new notification.
        icon.showMessage(QStringLiteral("one"), QStringLiteral("1"));
        icon.showMessage(QStringLiteral("two"), QStringLiteral("2"));
        QVERIFY(recorder.waitForCount(2));
        const auto records = recorder.records();
        QCOMPARE(records.at(0).value("replaces_id").toInt(), 0);
        const int first = records.at(0).value("id").toInt();
        QCOMPARE(records.at(1).value("replaces_id").toInt(), first);

        // Once the service has closed it, the next message is a new one.
        QVERIFY(recorder.close(uint(first)));
        // Gives the service's closing signal time to reach the icon, which must then forget the
        // old id.
        QTest::qWait(100);
        icon.showMessage(QStringLiteral("three"), QStringLiteral("3"));
        QVERIFY(recorder.waitForCount(3));
        QCOMPARE(recorder.records().at(2).value("replaces_id").toInt(), 0);
    }

    void clickOnTheNotificationIsMessageClicked()
    {
        NotificationRecorder recorder;
        QVERIFY(recorder.start());
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        QSignalSpy clicked(&icon, &SystemTrayIcon::messageClicked);
        icon.showMessage(QStringLiteral("Upload"), QStringLiteral("done"));
        QVERIFY(recorder.waitForCount(1));
        const uint id = uint(recorder.records().constFirst().value("id").toInt());

        // Another program's notification, and another action on ours, are no click of ours.
        QVERIFY(recorder.click(id + 100));
        QVERIFY(recorder.click(id, QStringLiteral("open")));
        QVERIFY(recorder.click(id));
        QTRY_COMPARE(clicked.count(), 1);
        QTest::qWait(100);
        QCOMPARE(clicked.count(), 1);
    }

    void withoutServiceTheToolkitBalloonShows()
    {
        if (!SystemTrayIcon::isSystemTrayAvailable())
            QSKIP("the toolkit's balloon needs a tray host");
        QVERIFY(!NotificationRecorder::serviceIsOwned());
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        QVERIFY(!icon.supportsMessages());
        // The balloon belongs to a docked icon, so the message waits until the icon has a place on
        // the tray.
        QTRY_VERIFY_WITH_TIMEOUT(icon.geometry().isValid(), dockTimeoutMs);
        QVERIFY(!visibleBalloon());
        icon.showMessage(QStringLiteral("Screenshot"), QString());
        QTRY_VERIFY(visibleBalloon());
        QSignalSpy clicked(&icon, &SystemTrayIcon::messageClicked);
        QWidget *balloon = visibleBalloon();
        // The click goes straight to the balloon widget and must come out as the same
        // messageClicked signal that a click on a service notification gives.
        QTest::mouseClick(balloon, Qt::LeftButton, Qt::NoModifier, balloon->rect().center());
        QTRY_COMPARE(clicked.count(), 1);
    }

    // The service is present, so supportsMessages() is true and the message goes to it first. The
    // refusal is known only from its reply, so the balloon appears later and has to be waited for.
    void aMessageTheServiceRefusesShowsAsBalloon()
    {
        if (!SystemTrayIcon::isSystemTrayAvailable())
            QSKIP("the toolkit's balloon needs a tray host");
        NotificationRecorder recorder;
        NotificationRecorder::Answers answers;
        answers.notify = NotificationRecorder::Answer::Refused;
        QVERIFY(recorder.start(QStringLiteral("body,body-markup,actions"), answers));
        SystemTrayIcon icon;
        QVERIFY(showIcon(icon));
        QVERIFY(icon.supportsMessages());
        QTRY_VERIFY_WITH_TIMEOUT(icon.geometry().isValid(), dockTimeoutMs);
        QVERIFY(!visibleBalloon());
        icon.showMessage(QStringLiteral("Upload"), QStringLiteral("refused <b>notice</b>"));
        QVERIFY(recorder.waitForCount(1));
        QTRY_VERIFY(visibleBalloon());
        // The balloon is the toolkit's, which shows its text as plain text.
        const auto labels = visibleBalloon()->findChildren<QLabel *>();
        // The text must be the caller's original. The escaping applied for the service must not
        // reach the balloon, where the entities would be readable.
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
            return label->text() == QStringLiteral("refused <b>notice</b>");
        }));
    }
};

// The balloon and its labels are widgets, so this test needs the full application object that this
// macro creates.
QTEST_MAIN(TestSystemTrayIcon)
#include "tst_systemtrayicon.moc"

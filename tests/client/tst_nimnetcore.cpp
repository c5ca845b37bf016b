// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientTestSupport.h"
#include "DesktopOpener.h"
#include "LogHandler.h"
#include "NimNet.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace ClientTestSupport;

namespace {

// Receives what the desktop would open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Shared by all tests of the run, so a test that expects certain URLs clears the list first.
    // warningWithoutLogHasOnlyOk() does not clear it and so has to run before
    // showLogOpensTheLogFile().
    QList<QUrl> urls;

public slots:
    // Has to stay a slot with one QUrl argument: setUrlHandler() is given the name "open" and
    // calls it through the meta-object.
    void open(const QUrl &url) { urls << url; }
};

// Runs `inspect` on the next message window once it is up, then presses the button it returns.
void whenMessageBoxShows(const std::function<QAbstractButton *(QMessageBox *)> &inspect)
{
    // The timer has no parent and frees itself after handling a window. The function returns at
    // once and the ticks come from the caller's event loop, so locals that `inspect` captures by
    // reference must live until the window is handled.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the click, so that a tick during the closing of the window cannot handle
        // it twice. The timer is inside its own signal here, hence deleteLater().
        poll->stop();
        poll->deleteLater();
        if (QAbstractButton *button = inspect(box))
            button->click();
        else
            box->reject();
    });
    poll->start();
}

// Mnemonic marks are removed and the list is sorted, so "&OK" compares as "OK" and the platform's
// button order does not matter.
QStringList buttonTexts(QMessageBox *box)
{
    QStringList texts;
    const auto buttons = box->buttons();
    for (QAbstractButton *button : buttons)
        texts << button->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

} // namespace

// Slots run in the order declared here. Each test makes its own NimNet, while the log handler, the
// URL handler and `opened` carry over from one test to the next.
class TestNimNetCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyFileTypeHasItsIcon();
    void unknownFileTypesGetTheGenericIcon_data();
    void unknownFileTypesGetTheGenericIcon();
    void warningWithoutLogHasOnlyOk_data();
    void warningWithoutLogHasOnlyOk();
    void showLogOpensTheLogFile();
    void okLeavesTheLogClosed();
    void warningShowsOutsideTextAsWritten_data();
    void warningShowsOutsideTextAsWritten();

private:
    QTemporaryDir home;
    OpenedUrls opened;
};

void TestNimNetCore::initTestCase()
{
    QVERIFY(home.isValid());
    isolate(home);
    // Opened through the toolkit, so that the handler below sees what the desktop would open.
    DesktopOpener::setUseToolkitOpener(true);
    // From here on QDesktopServices::openUrl() passes file URLs to `opened` and starts no program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
}

void TestNimNetCore::cleanupTestCase()
{
    // The handler refers to `opened`, which goes away with the test object, so it is taken off
    // first.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    LogHandler::install(false);
    LogHandler::closeLogFile();
}

void TestNimNetCore::everyFileTypeHasItsIcon()
{
    NimNet net;
    QSet<qint64> images;
    for (int type = 0; type < NimNet::FILE_TYPE_ICON_COUNT; ++type) {
        QIcon *icon = net.fileTypeIcon(type);
        QVERIFY(icon);
        QVERIFY2(!icon->isNull(), qPrintable(QString::number(type)));
        // The same pointer twice: the icon belongs to `net` and the caller must not delete it.
        QCOMPARE(net.fileTypeIcon(type), icon);
        images.insert(icon->pixmap(48).toImage().cacheKey());
        QVERIFY(!icon->pixmap(16).isNull());
    }
    // Thirteen different pictures, not one placeholder.
    QSet<QByteArray> contents;
    // Compares pixels, since two separately made images have different cache keys even when they
    // look alike. Thirteen copies of one placeholder would leave a set of size 1.
    for (int type = 0; type < NimNet::FILE_TYPE_ICON_COUNT; ++type) {
        const QImage image = net.fileTypeIcon(type)->pixmap(48).toImage();
        contents.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()),
                                   int(image.sizeInBytes())));
    }
    QCOMPARE(contents.size(), NimNet::FILE_TYPE_ICON_COUNT);
}

void TestNimNetCore::unknownFileTypesGetTheGenericIcon_data()
{
    QTest::addColumn<int>("type");
    // Valid types run from 0 to FILE_TYPE_ICON_COUNT - 1, that is 0 to 12, so 13 is the first one
    // outside.
    QTest::newRow("one past the last") << 13;
    QTest::newRow("negative") << -1;
    QTest::newRow("far out") << 1000;
}

void TestNimNetCore::unknownFileTypesGetTheGenericIcon()
{
    QFETCH(int, type);
    NimNet net;
    // Compares pointers: an unknown type gets the very icon of type 0, not a copy.
    QCOMPARE(net.fileTypeIcon(type), net.fileTypeIcon(0));
}

// Each row meets one of the two conditions for the log button and fails the other, so either one
// missing has to hide it.
void TestNimNetCore::warningWithoutLogHasOnlyOk_data()
{
    QTest::addColumn<bool>("logOpen");
    QTest::addColumn<bool>("withLog");
    QTest::newRow("log open, caller wants no log button") << true << false;
    QTest::newRow("no log file, caller wants the log button") << false << true;
}

void TestNimNetCore::warningWithoutLogHasOnlyOk()
{
    QFETCH(bool, logOpen);
    QFETCH(bool, withLog);
    LogHandler::install(logOpen);
    // The row before has switched logging on, and a log file still open would spoil the "no log
    // file" case.
    if (!logOpen)
        LogHandler::closeLogFile();
    NimNet net;
    QStringList texts;
    QString title;
    // Texts and title are copied while the window is up, because it deletes itself after closing.
    whenMessageBoxShows([&](QMessageBox *box) -> QAbstractButton * {
        texts = buttonTexts(box);
        title = box->windowTitle();
        return box->button(QMessageBox::Ok);
    });
    // Opened and returned at once; the answer arrives through the window's finished().
    QPointer<QMessageBox> box = net.warningWithLog(nullptr, QStringLiteral("Upload error"),
                                                   QStringLiteral("It failed"), withLog);
    QVERIFY(box);
    // Early enough although the window is already open: the button is pressed by a timer, which
    // cannot fire before wait() runs the event loop.
    QSignalSpy finished(box.data(), &QDialog::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toInt(), int(QMessageBox::Ok));
    // QPointer turns null when the window is destroyed, so this proves that it frees itself.
    QTRY_VERIFY(!box);
    QCOMPARE(texts, QStringList{QStringLiteral("OK")});
    QCOMPARE(title, QStringLiteral("Upload error"));
    QVERIFY(opened.urls.isEmpty());
}

void TestNimNetCore::showLogOpensTheLogFile()
{
    LogHandler::install(true);
    const QString logPath = LogHandler::logFilePath();
    QVERIFY(!logPath.isEmpty());
    NimNet net;
    QStringList texts;
    QString informative;
    // Starts with a value the test does not expect, so a window that was not inspected fails the
    // comparison.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool okIsDefault = false;
    whenMessageBoxShows([&](QMessageBox *box) -> QAbstractButton * {
        texts = buttonTexts(box);
        informative = box->informativeText();
        icon = box->icon();
        okIsDefault = box->defaultButton() == box->button(QMessageBox::Ok);
        // The log button is found by its text, mnemonic included: "&Show log" would not match. The
        // null returned then rejects the window, and the URL comparison fails.
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QLatin1String("Show log"))
                return button;
        return nullptr;
    });
    opened.urls.clear();

    QPointer<QMessageBox> box = net.warningWithLog(nullptr, QStringLiteral("Error"),
                                                   QStringLiteral("Sign-in failed"), true);
    // Runs the event loop in which the timer presses the button. A null `box` would pass here, but
    // then `texts` stays empty and fails below.
    QTRY_VERIFY(!box);

    QCOMPARE(texts, (QStringList{QStringLiteral("OK"), QStringLiteral("Show log")}));
    QCOMPARE(informative, QStringLiteral("for more information, click the button \"Show log\""));
    QCOMPARE(icon, QMessageBox::Warning);
    QVERIFY(okIsDefault);
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(logPath)});
    // This test has not closed the log, so the line must have reached the file while logging goes
    // on.
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("error message:  \"Sign-in failed\""));
}

void TestNimNetCore::okLeavesTheLogClosed()
{
    LogHandler::install(true);
    NimNet net;
    whenMessageBoxShows([](QMessageBox *box) { return box->button(QMessageBox::Ok); });
    // showLogOpensTheLogFile() leaves its URL in the list.
    opened.urls.clear();
    QPointer<QMessageBox> box =
        net.warningWithLog(nullptr, QStringLiteral("Error"), QStringLiteral("x"), true);
    QVERIFY(box);
    QSignalSpy finished(box.data(), &QDialog::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toInt(), int(QMessageBox::Ok));
    QTRY_VERIFY(!box);
    QVERIFY(opened.urls.isEmpty());
}

// The rows hold markup that a label with automatic format detection would render, turning a file
// name into a clickable link or a loaded image.
void TestNimNetCore::warningShowsOutsideTextAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withLog");
    const QString linkAndImage =
        QStringLiteral("Error opening file to upload <a href=\"file:///etc/passwd\"><img "
                       "src=\"/usr/share/pixmaps/debian-logo.png\"></a>");
    QTest::newRow("file name of a link and an image, with log") << linkAndImage << true;
    QTest::newRow("file name of a link and an image, without log") << linkAndImage << false;
    QTest::newRow("service word with markup")
        << QStringLiteral("File not found: /tmp/<b>bold</b>\n<i>second</i>") << true;
    QTest::newRow("a document") << QStringLiteral("<html><h1>x</h1></html>") << false;
}

void TestNimNetCore::warningShowsOutsideTextAsWritten()
{
    QFETCH(QString, text);
    QFETCH(bool, withLog);
    LogHandler::install(true);
    NimNet net;
    // Stays false if no window was inspected, so the test cannot pass by default.
    bool plain = false;
    whenMessageBoxShows([&](QMessageBox *box) -> QAbstractButton * {
        bool showsIt = false;
        plain = true;
        const QList<QLabel *> labels = box->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            // A label without text, such as one that holds a picture, says nothing about the text
            // format.
            if (label->text().isEmpty())
                continue;
            plain = plain && label->textFormat() == Qt::PlainText && !label->openExternalLinks();
            // One label with exactly the given text is enough, but the plain format is required of
            // all labels with text, the informative one included.
            showsIt = showsIt || label->text() == text;
        }
        plain = plain && showsIt;
        return box->button(QMessageBox::Ok);
    });
    opened.urls.clear();
    QPointer<QMessageBox> box = net.warningWithLog(nullptr, QStringLiteral("Error"), text, withLog);
    QTRY_VERIFY(!box);
    QVERIFY(plain);
    QVERIFY(opened.urls.isEmpty());
}

// The moc file is included below because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestNimNetCore)
#include "tst_nimnetcore.moc"

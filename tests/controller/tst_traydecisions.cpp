// SPDX-License-Identifier: GPL-3.0-or-later
// Decisions of the tray's desktop face on plain values: what a click on the icon runs, how a
// file name reads in a menu, why a network exchange failed and why a link did not open, and the
// end of a log shown where no viewer opens it.
#include "DesktopOpener.h"
#include "LogTail.h"
#include "NetworkFailure.h"
#include "RecentEntryMenu.h"
#include "TrayClickAction.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// QtTest runs the private slots in order. A slot whose name ends in _data fills a table, and the
// slot of the same name without the ending then runs once per row, so the two names must stay in
// step. Enum values travel through the tables as int, which needs no metatype registration.
class TestTrayDecisions : public QObject
{
    Q_OBJECT

private slots:
    void clickActionFromStoredName_data()
    {
        // Column names and types must match the QFETCH lines of the slot that reads them; a
        // mismatch shows up only when the test runs.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("kind");
        using K = TrayClickAction::Kind;
        // A null string stands for a setting that was never stored, and it gives the same kind as
        // an unknown name.
        QTest::newRow("nothing stored is a region") << QString() << int(K::Region);
        QTest::newRow("region") << "region" << int(K::Region);
        QTest::newRow("full screen") << "full" << int(K::FullScreen);
        QTest::newRow("window") << "window" << int(K::Window);
        QTest::newRow("annotate") << "annotate" << int(K::Annotate);
        QTest::newRow("preferences") << "preferences" << int(K::Preferences);
        QTest::newRow("nothing") << "nothing" << int(K::Nothing);
        // Blanks around the name and its case are ignored: " Window " reads as "window" and gives
        // Window.
        QTest::newRow("written by hand, other case and blanks") << " Window " << int(K::Window);
        QTest::newRow("unknown name is a region") << "rm -rf" << int(K::Region);
    }
    void clickActionFromStoredName()
    {
        QFETCH(QString, stored);
        QFETCH(int, kind);
        QCOMPARE(int(TrayClickAction::forName(stored)), kind);
    }

    void clickActionNamesAndLabelsLineUp()
    {
        const QStringList names = TrayClickAction::names();
        // Labels are compared by count only; their wording and order are not checked here.
        QCOMPARE(names.size(), TrayClickAction::labels().size());
        // The preferences field's index is the kind: each name reads back as its own place.
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(int(TrayClickAction::forName(names.at(i))), i);
            // The way back gives the same spelling, so a name written from a kind can be read
            // again without change.
            QCOMPARE(TrayClickAction::name(TrayClickAction::forName(names.at(i))), names.at(i));
        }
        // Index 0 is also the kind that unknown names fall back to.
        QCOMPARE(names.first(), QStringLiteral("region"));
    }

    void fileNameReadsAsWrittenInAMenu_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain name") << "report.png"
                                    << "report.png";
        // Qt takes a single & in an action's text as the mark of a shortcut letter and draws && as
        // one plain ampersand.
        QTest::newRow("ampersand is no shortcut marker") << "Q&A notes.txt"
                                                         << "Q&&A notes.txt";
        // Each ampersand is doubled for itself. A pair already in the name is not taken as
        // escaped, so two become four and the menu shows two again.
        QTest::newRow("two ampersands") << "a&&b"
                                        << "a&&&&b";
        // A Qt menu draws what follows a tab in its shortcut column, so this name would seem to
        // offer Ctrl+Q. The tab becomes a blank.
        QTest::newRow("tab would split off a shortcut") << "a\tCtrl+Q"
                                                        << "a Ctrl+Q";
        QTest::newRow("line break stays on one line") << "two\nlines"
                                                      << "two lines";
    }
    void fileNameReadsAsWrittenInAMenu()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(RecentEntryMenu::menuText(name), text);
    }

    void recentEntryOffersOpenAndCopyLink()
    {
        const QString link = QStringLiteral("https://127.0.0.1/shared/abc");
        auto *entry = RecentEntryMenu::createEntry(QStringLiteral("Q&A.png"), link, QIcon(), this);
        QCOMPARE(entry->text(), QStringLiteral("Q&&A.png"));
        QCOMPARE(entry->property("link").toString(), link);
        auto *menu = qobject_cast<RecentEntryMenu *>(entry->menu());
        // The cast gives null for a missing menu or one of another class; QVERIFY then leaves the
        // slot before the pointer is used.
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        // The whole list is compared, so order counts too, and even a separator would fail this as
        // an extra empty text.
        QCOMPARE(texts, (QStringList{"Open", "Copy link"}));

        // A spy records only what is emitted after it is made, so both stand before the first
        // trigger.
        QSignalSpy open(menu, &RecentEntryMenu::openRequested);
        QSignalSpy copy(menu, &RecentEntryMenu::copyRequested);
        menu->copyAction()->trigger();
        QCOMPARE(copy.count(), 1);
        QCOMPARE(copy.first().first().toString(), link);
        // Copying must not open the link as well.
        QCOMPARE(open.count(), 0);
        menu->openAction()->trigger();
        QCOMPARE(open.count(), 1);

        // The submenu goes with its entry.
        QPointer<RecentEntryMenu> watched(menu);
        // A QAction does not own the menu set on it, so deleting the entry removes the submenu
        // only if that has been arranged for. Neither entry nor menu may be used after this line.
        delete entry;
        // QTRY_VERIFY keeps the event loop running while it waits, so a deferred deletion passes
        // as well as an immediate one.
        QTRY_VERIFY(watched.isNull());
    }

    void networkFailureNamesTheCause_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using K = NetworkFailure::Kind;
        const QString at = QStringLiteral("The service at 127.0.0.1:8443");
        QTest::newRow("no error") << int(QNetworkReply::NoError) << 200 << int(K::None)
                                  << QString();
        QTest::newRow("service down: connection refused")
            << int(QNetworkReply::ConnectionRefusedError) << 0 << int(K::Refused)
            << at + " cannot be reached: it refused the connection (is it running?).";
        QTest::newRow("no answer in time")
            << int(QNetworkReply::TimeoutError) << 0 << int(K::TimedOut)
            << at + " cannot be reached: it did not answer in time.";
        // A cancelled request gives the same kind and text as a timeout, so a reader of the
        // message cannot tell them apart.
        QTest::newRow("stalled transfer cancelled by the client")
            << int(QNetworkReply::OperationCanceledError) << 0 << int(K::TimedOut)
            << at + " cannot be reached: it did not answer in time.";
        QTest::newRow("host name not found")
            << int(QNetworkReply::HostNotFoundError) << 0 << int(K::HostNotFound)
            << at + " cannot be reached: the name of the host was not found.";
        QTest::newRow("certificate refused")
            << int(QNetworkReply::SslHandshakeFailedError) << 0 << int(K::Certificate)
            << at + " cannot be reached securely: its certificate was refused.";
        QTest::newRow("closed before answering")
            << int(QNetworkReply::RemoteHostClosedError) << 0 << int(K::ConnectionLost)
            << at + " closed the connection before it answered.";
        QTest::newRow("proxy refused")
            << int(QNetworkReply::ProxyConnectionRefusedError) << 0 << int(K::Proxy)
            << at + " cannot be reached: the proxy failed or refused "
                    "the connection.";
        // With an HTTP status at hand the service did answer, so the text gives the number and
        // does not say that it cannot be reached.
        QTest::newRow("service answered 503")
            << int(QNetworkReply::ServiceUnavailableError) << 503 << int(K::ServiceError)
            << at + " answered with an error (HTTP 503).";
        QTest::newRow("service answered 404")
            << int(QNetworkReply::ContentNotFoundError) << 404 << int(K::ServiceError)
            << at + " answered with an error (HTTP 404).";
        // The status is judged even when Qt reports no error: 500 is a failure here, while 200 in
        // the first row is not.
        QTest::newRow("error status without a transport error")
            << int(QNetworkReply::NoError) << 500 << int(K::ServiceError)
            << at + " answered with an error (HTTP 500).";
        QTest::newRow("other network failure")
            << int(QNetworkReply::UnknownNetworkError) << 0 << int(K::Other)
            << at + " cannot be reached: the network failed.";
    }
    void networkFailureNamesTheCause()
    {
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const NetworkFailure failure(QNetworkReply::NetworkError(error), status,
                                     QStringLiteral("127.0.0.1:8443"));
        QCOMPARE(int(failure.kind()), kind);
        QCOMPARE(failure.isFailure(), kind != int(NetworkFailure::Kind::None));
        QCOMPARE(failure.text(), text);
    }

    void failedOpenSaysWhy_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QUrl web(QStringLiteral("https://127.0.0.1/shared/abc"));
        const QUrl log = QUrl::fromLocalFile(QStringLiteral("/tmp/x/Snapvale.log"));
        QTest::newRow("no browser") << web << 3 << "No web browser is set up on this desktop.";
        QTest::newRow("no opener at all")
            << web << -1
            << "No web browser could be started: the desktop's opener (xdg-open) is not "
               "installed.";
        QTest::newRow("browser failed") << web << 4 << "The web browser could not open the link.";
        // Code 3 gives different texts by kind of address: a web link lacks a browser, a local
        // file lacks a program. The file appears as a plain path, without the file scheme.
        QTest::newRow("no viewer for the log")
            << log << 3 << "No program is set up on this desktop to open /tmp/x/Snapvale.log.";
        QTest::newRow("log is gone") << log << 2 << "The file /tmp/x/Snapvale.log does not exist.";
        // A code without a text of its own is shown as its number.
        QTest::newRow("unknown code")
            << web << 9 << "The desktop's opener (xdg-open) failed with code 9.";
    }
    void failedOpenSaysWhy()
    {
        QFETCH(QUrl, url);
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(DesktopOpener::failureText(url, code), text);
    }

    void logTailKeepsTheLastLines_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("text");
        // Line breaks come in as CR LF and go out as LF, and the last break is dropped:
        // "a\r\nb\r\n" gives "a\nb", with no empty third line.
        QTest::newRow("fewer lines than asked") << QByteArray("a\r\nb\r\n") << 5 << false << "a\nb";
        QTest::newRow("last two of four")
            << QByteArray("1\r\n2\r\n3\r\n4\r\n") << 2 << false << "3\n4";
        QTest::newRow("last line without a break") << QByteArray("1\r\n2") << 1 << false << "2";
        // The flag says that the data starts inside a line. The first piece is dropped even though
        // five lines were asked for and only one whole line remains.
        QTest::newRow("first line cut by the bound is dropped")
            << QByteArray("ial line\r\nwhole\r\n") << 5 << true << "whole";
        QTest::newRow("empty log") << QByteArray() << 5 << false << QString();
        QTest::newRow("UTF-8 names") << QByteArray("Bild \xc3\xa4.png\r\n") << 1 << false
                                     << QString::fromUtf8("Bild \xc3\xa4.png");
    }
    void logTailKeepsTheLastLines()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        QFETCH(QString, text);
        QCOMPARE(LogTail::lastLines(data, lines, cut), text);
    }

    void logTailOfALargeFileReadsOnlyItsEnd()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("big.log")));
        // Without the Text flag the bytes are written unchanged, so "\r\n" stays two bytes on
        // every platform.
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 20000; ++i)
            file.write(QByteArray::number(i) + "\r\n");
        // Closing flushes the buffer; the file is read by its name next.
        file.close();
        // The last lines take 7 bytes each, five digits and the break, so 1024 bytes hold 146
        // whole lines, well above the three asked for.
        QCOMPARE(LogTail::ofFile(file.fileName(), 3, 1024), QStringLiteral("19997\n19998\n19999"));
        // A file that does not exist gives an empty text.
        QCOMPARE(LogTail::ofFile(dir.filePath(QStringLiteral("missing.log"))), QString());
    }
};

// The submenu is a widget and needs a QApplication, which this macro creates when the target is
// built with Qt Widgets.
QTEST_MAIN(TestTrayDecisions)
#include "tst_traydecisions.moc"

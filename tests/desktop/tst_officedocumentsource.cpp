// SPDX-License-Identifier: GPL-3.0-or-later
// The office source on a real X display: the foreground window's title and a user profile's
// recent documents give the document's path.
#include "OfficeDocumentSource.h"
#include "RecentDocumentsProfile.h"
#include "TestEnvironment.h"
#include "WindowLocator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QWidget>
#include <QtTest>

// Puts a window with an office-like title in the foreground and checks which application and
// document path OfficeDocumentSource derives from it. initTestCase() lays out the documents and
// the profile once, and the tests then only read them. Each test goes through showActive() first,
// because the source looks at whichever window is active at the moment of the call.
class TestOfficeDocumentSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writerDocumentInTheRecentListIsFound();
    void foregroundTitles_data();
    void foregroundTitles();
    void longTitlesAreCut();
    void bothMicrosoftWordsGiveBothApplications();

private:
    // Shows a window with `title` and waits until the window manager made it the active one.
    bool showActive(QWidget &window, const QString &title);
    static void writeFile(const QString &path, const QByteArray &data);

    // Supplies the folders for the test data. It is built with the test object, so it is in place
    // before initTestCase() asks it for paths.
    TestEnvironment environment;
    // Profile that most tests pass to the source explicitly; one test leaves it out so that the
    // source has to find the file itself.
    QString profileFile;
    QString documents;
};

void TestOfficeDocumentSource::initTestCase()
{
    // The active window is looked up on the X display, so another platform stops here; a failure
    // in this slot keeps the tests from running.
    QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb"));
    profileFile = environment.configHome() + "/libreoffice/4/user/registrymodifications.xcu";
    documents = environment.path() + "/Documents";
    // Creates the documents folder along with its subfolder. The second report.odt in there makes
    // the name ambiguous, so the order of the list has to decide.
    QVERIFY(QDir().mkpath(documents + "/old"));
    // The files have to exist for their paths to be found; no test looks at the content.
    writeFile(documents + "/report.odt", "PK");
    writeFile(documents + "/old/report.odt", "PK");
    writeFile(documents + "/budget 2026.ods", "PK");
    // The newer report.odt was moved away since; the list still names it first.
    writeFile(
        profileFile,
        recentDocumentsProfile(
            {QUrl::fromLocalFile(documents + "/moved/report.odt").toString(QUrl::FullyEncoded),
             QUrl::fromLocalFile(documents + "/report.odt").toString(QUrl::FullyEncoded),
             QUrl::fromLocalFile(documents + "/old/report.odt").toString(QUrl::FullyEncoded),
             QUrl::fromLocalFile(documents + "/budget 2026.ods").toString(QUrl::FullyEncoded)}));
}

// A failed check in here returns from this helper only: the test is marked as failed, but the
// caller goes on.
void TestOfficeDocumentSource::writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

bool TestOfficeDocumentSource::showActive(QWidget &window, const QString &title)
{
    window.setWindowTitle(title);
    window.resize(320, 200);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    // Activation is a request to the window manager, so it is repeated until the window is active,
    // for about five seconds at most (100 rounds of 50 ms).
    for (int i = 0; i < 100 && WindowLocator::activeWindow() != window.winId(); ++i) {
        window.activateWindow();
        QTest::qWait(50);
    }
    return WindowLocator::activeWindow() == window.winId();
}

void TestOfficeDocumentSource::writerDocumentInTheRecentListIsFound()
{
    QWidget window;
    QVERIFY(showActive(window, "report.odt - LibreOffice Writer"));
    QCOMPARE(OfficeDocumentSource::foregroundWindowTitle(),
             QStringLiteral("report.odt - LibreOffice Writer"));

    // The profile is found through the user's config folder, as the suite keeps it.
    const auto found = OfficeDocumentSource().foregroundDocuments();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().application, OfficeWindowTitle::Writer);
    // The list names moved/report.odt, report.odt and old/report.odt in that order. The first does
    // not exist and is passed over, the second is the answer, and the third is not reported as
    // well.
    QCOMPARE(found.first().path, documents + "/report.odt");
}

// The application travels as an int so that -1 can stand for a title that no office program uses.
void TestOfficeDocumentSource::foregroundTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("application");
    QTest::addColumn<QString>("path"); // below the documents folder; "" for none

    QTest::newRow("Calc, name with a space") << "budget 2026.ods - LibreOffice Calc"
                                             << int(OfficeWindowTitle::Calc) << "budget 2026.ods";
    // The read-only remark is not part of the file name and has to be removed before the lookup.
    QTest::newRow("read-only Writer document") << "report.odt (read-only) - LibreOffice Writer"
                                               << int(OfficeWindowTitle::Writer) << "report.odt";
    // The application is recognised although no document is found, so one result with an empty
    // path is expected, not an empty list.
    QTest::newRow("never saved: no path")
        << "Untitled 1 - LibreOffice Writer" << int(OfficeWindowTitle::Writer) << "";
    // Documents in Microsoft's programs are looked up in the same LibreOffice list.
    QTest::newRow("Word: looked up by name")
        << "report.odt - Microsoft Word" << int(OfficeWindowTitle::Word) << "report.odt";
    QTest::newRow("Excel, not in the list")
        << "Sheet1.xlsx - Microsoft Excel" << int(OfficeWindowTitle::Excel) << "";
    QTest::newRow("not an office window") << "report.odt - Text Editor" << -1 << "";
}

void TestOfficeDocumentSource::foregroundTitles()
{
    QFETCH(QString, title);
    QFETCH(int, application);
    QFETCH(QString, path);

    QWidget window;
    QVERIFY(showActive(window, title));
    const auto found = OfficeDocumentSource({profileFile}).foregroundDocuments();
    // An unrecognised title gives no result at all, even though report.odt is in the list.
    if (application < 0) {
        QVERIFY(found.isEmpty());
        return;
    }
    QCOMPARE(found.size(), 1);
    QCOMPARE(int(found.first().application), application);
    QCOMPARE(found.first().path, path.isEmpty() ? QString() : documents + "/" + path);
}

void TestOfficeDocumentSource::longTitlesAreCut()
{
    QWidget window;
    const QString name = QString(300, QLatin1Char('x')) + ".odt";
    QVERIFY(showActive(window, name + " - LibreOffice Writer"));
    // The title is cut to 255 characters, which here are all "x": the name alone has 304. The
    // program's name behind it is lost, so the window no longer counts as an office window.
    QCOMPARE(OfficeDocumentSource::foregroundWindowTitle(), name.left(255));
    QVERIFY(OfficeDocumentSource({profileFile}).foregroundDocuments().isEmpty());
}

// Either half of this title could be the program and the other the document, so both readings are
// returned, Word first.
void TestOfficeDocumentSource::bothMicrosoftWordsGiveBothApplications()
{
    QWidget window;
    QVERIFY(showActive(window, "Microsoft Word - Microsoft Excel"));
    const auto found = OfficeDocumentSource({profileFile}).foregroundDocuments();
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0).application, OfficeWindowTitle::Word);
    QCOMPARE(found.at(1).application, OfficeWindowTitle::Excel);
}

QTEST_MAIN(TestOfficeDocumentSource)
#include "tst_officedocumentsource.moc"

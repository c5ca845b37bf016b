// SPDX-License-Identifier: GPL-3.0-or-later
// Which office application and document a window title names.
#include "OfficeWindowTitle.h"

#include <QtTest>

// Checks the title parser with a table. The data function supplies titles and the documents
// expected from each, and the test of the same name runs once per row, turning what the parser
// returns into "number:name" strings so that one list comparison covers application, name and
// order. A separate test pins the name string of each application. The tests share no state and
// work on plain strings, so the main macro at the end creates no application object.
class TestOfficeWindowTitle : public QObject
{
    Q_OBJECT

private slots:
    void titlesNameApplicationsAndDocuments_data();
    void titlesNameApplicationsAndDocuments();
    void applicationNames();
};

void TestOfficeWindowTitle::titlesNameApplicationsAndDocuments_data()
{
    QTest::addColumn<QString>("title");
    // "<application number>:<document name>" for each document, in order.
    QTest::addColumn<QStringList>("documents");

    // The prefixes come from the enum values, so the expected strings follow if the numbers
    // change. A prefix standing alone, as in QStringList{word}, expects an entry with an empty
    // name.
    const QString word = QString::number(OfficeWindowTitle::Word) + QLatin1Char(':');
    const QString excel = QString::number(OfficeWindowTitle::Excel) + QLatin1Char(':');
    const QString writer = QString::number(OfficeWindowTitle::Writer) + QLatin1Char(':');
    const QString calc = QString::number(OfficeWindowTitle::Calc) + QLatin1Char(':');

    QTest::newRow("Word, document first")
        << "Report.docx - Microsoft Word" << QStringList{word + "Report.docx"};
    QTest::newRow("Word, application first")
        << "Microsoft Word - Report.doc" << QStringList{word + "Report.doc"};
    QTest::newRow("Excel") << "Budget.xlsx - Microsoft Excel" << QStringList{excel + "Budget.xlsx"};
    QTest::newRow("the words elsewhere: the application, no document")
        << "Tips for Microsoft Word users - Web Browser" << QStringList{word};
    QTest::newRow("both words: both applications")
        << "Microsoft Word and Microsoft Excel" << QStringList{word, excel};
    QTest::newRow("the words are case-sensitive") << "microsoft word - a.doc" << QStringList{};
    QTest::newRow("Writer") << "report.odt - LibreOffice Writer"
                            << QStringList{writer + "report.odt"};
    // Only the last dash separates the name from the application; the one after "Q3" stays in the
    // name.
    QTest::newRow("Calc, name with a dash")
        << "Q3 - final.ods - LibreOffice Calc" << QStringList{calc + "Q3 - final.ods"};
    QTest::newRow("Writer words not at the end") << "LibreOffice Writer - Help" << QStringList{};
    QTest::newRow("Writer words alone") << " - LibreOffice Writer" << QStringList{};
    QTest::newRow("LibreOffice Impress is not a source")
        << "talk.odp - LibreOffice Impress" << QStringList{};
    // One title can give two entries: the Word words match without naming a document, and the
    // Writer ending takes everything before it as the name.
    QTest::newRow("Writer document named after Word")
        << "Microsoft Word tips.odt - LibreOffice Writer"
        << QStringList{word, writer + "Microsoft Word tips.odt"};
    QTest::newRow("unrelated") << "Terminal" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestOfficeWindowTitle::titlesNameApplicationsAndDocuments()
{
    QFETCH(QString, title);
    QFETCH(QStringList, documents);
    QStringList found;
    for (const OfficeWindowTitle::Document &document : OfficeWindowTitle::documents(title)) {
        found.append(QString::number(document.application) + QLatin1Char(':') + document.name);
    }
    QCOMPARE(found, documents);
}

// Word and Excel go by their COM ProgIDs, the other two by the words that end their window titles.
void TestOfficeWindowTitle::applicationNames()
{
    QCOMPARE(OfficeWindowTitle::applicationName(OfficeWindowTitle::Word),
             QStringLiteral("Word.Application"));
    QCOMPARE(OfficeWindowTitle::applicationName(OfficeWindowTitle::Excel),
             QStringLiteral("Excel.Application"));
    QCOMPARE(OfficeWindowTitle::applicationName(OfficeWindowTitle::Writer),
             QStringLiteral("LibreOffice Writer"));
    QCOMPARE(OfficeWindowTitle::applicationName(OfficeWindowTitle::Calc),
             QStringLiteral("LibreOffice Calc"));
}

QTEST_APPLESS_MAIN(TestOfficeWindowTitle)
#include "tst_officewindowtitle.moc"

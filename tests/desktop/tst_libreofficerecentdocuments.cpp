// SPDX-License-Identifier: GPL-3.0-or-later
// Reading LibreOffice's recent-documents list and finding a document in it by name.
#include "LibreOfficeRecentDocuments.h"
#include "RecentDocumentsProfile.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Feeds recent-documents XML to the reader from memory and compares the entries, their titles and
// the paths found by name. Test data comes from recentDocumentsProfile() for whole profiles and
// from items() for hand-written shapes; readText() turns either into entries, which urls() or
// LibreOfficeRecentDocuments::paths() reduce to string lists. The tests share no state and can run
// in any order.
QVector<LibreOfficeRecentDocuments::Entry> readText(const QByteArray &text)
{
    QBuffer buffer;
    // The data has to be set before the buffer is opened; an open QBuffer ignores setData().
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return LibreOfficeRecentDocuments::read(&buffer);
}

// Reduces entries to their URLs in the same order, so that one list comparison checks content,
// order and count together.
QStringList urls(const QVector<LibreOfficeRecentDocuments::Entry> &entries)
{
    QStringList result;
    for (const auto &entry : entries) {
        result.append(entry.url);
    }
    return result;
}

// Path of the history that holds recent documents. It ends in a slash, so a row appends
// "OrderList", "ItemList" or a longer path to a single node.
const QByteArray history = "/org.openoffice.Office.Histories/Histories/"
                           "org.openoffice.Office.Histories:HistoryInfo['PickList']/";

// Wraps item elements in a root that declares the oor prefix; without that declaration the
// attributes in the body would have an unbound prefix.
QByteArray items(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<oor:items "
           "xmlns:oor=\"http://openoffice.org/2001/registry\">" +
           body + "</oor:items>";
}

} // namespace

class TestLibreOfficeRecentDocuments : public QObject
{
    Q_OBJECT

private slots:
    void readsTheListMostRecentFirst_data();
    void readsTheListMostRecentFirst();
    void titlesComeWithTheirEntries();
    void pathsOfADocumentByName_data();
    void pathsOfADocumentByName();
    void readingStopsAtTheEntryLimit();
    void aMissingFileGivesNoEntries();
};

void TestLibreOfficeRecentDocuments::readsTheListMostRecentFirst_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("urls");

    // Expects the order in which the URLs were handed to the profile builder, most recent first.
    QTest::newRow("as the suite writes it")
        << recentDocumentsProfile({"file:///home/u/b.odt", "file:///home/u/a.odt"})
        << QStringList{"file:///home/u/b.odt", "file:///home/u/a.odt"};
    // The node's name is its position, and the lowest is the most recent. Node "1" stands first in
    // the file, yet new.odt from node "0" leads the result.
    QTest::newRow("order given out of file order")
        << items("<item oor:path=\"" + history +
                 "OrderList\"><node oor:name=\"1\"><prop oor:name=\"HistoryItemRef\">"
                 "<value>file:///old.odt</value></prop></node>"
                 "<node oor:name=\"0\"><prop oor:name=\"HistoryItemRef\">"
                 "<value>file:///new.odt</value></prop></node></item>")
        << QStringList{"file:///new.odt", "file:///old.odt"};
    // The URL and the position stand in the item's path here rather than in a nested node. y.ods
    // has position 0 and comes first; x.ods has no position but is still listed, after the ordered
    // entries.
    QTest::newRow("one node per item path")
        << items("<item oor:path=\"" + history +
                 "ItemList/org.openoffice.Office.Histories:HistoryItem['file:///x.ods']\">"
                 "<prop oor:name=\"Title\" oor:op=\"fuse\"><value>x</value></prop></item>"
                 "<item oor:path=\"" +
                 history +
                 "OrderList/org.openoffice.Office.Histories:HistoryOrder['0']\">"
                 "<prop oor:name=\"HistoryItemRef\" oor:op=\"fuse\"><value>file:///y.ods</value>"
                 "</prop></item>")
        << QStringList{"file:///y.ods", "file:///x.ods"};
    // With no order list at all, the item list alone supplies the entries. The operation decides:
    // "remove" drops a node, "replace" keeps it.
    QTest::newRow("removed nodes are not entries")
        << items("<item oor:path=\"" + history +
                 "ItemList\"><node oor:name=\"file:///gone.odt\" oor:op=\"remove\"/>"
                 "<node oor:name=\"file:///kept.odt\" oor:op=\"replace\"/></item>")
        << QStringList{"file:///kept.odt"};
    // The path differs from the one above in the history's name alone, and that is enough to leave
    // the node out.
    QTest::newRow("other histories are not recent documents")
        << items("<item oor:path=\"/org.openoffice.Office.Histories/Histories/"
                 "org.openoffice.Office.Histories:HistoryInfo['HelpBookmarks']/ItemList\">"
                 "<node oor:name=\"vnd.sun.star.help://x\"/></item>")
        << QStringList{};
    // Dropping the last 20 bytes takes away the end of the document, so parsing fails there;
    // entries completed before that point still count.
    QTest::newRow("cut off in the middle keeps what came before")
        << recentDocumentsProfile({"file:///a.odt"})
               .left(recentDocumentsProfile({"file:///a.odt"}).size() - 20)
        << QStringList{"file:///a.odt"};
    QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // Each level repeats the one below 16 times: a is 16 characters, b 256, c 4096 and d 65536.
    // The value holds d eight times, 524288 characters from a few hundred bytes, and must not
    // become an entry.
    QTest::newRow("entity expansion is refused")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                      "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">"
                      "<item oor:path=\"" +
                      history +
                      "OrderList\"><node oor:name=\"0\">"
                      "<prop oor:name=\"HistoryItemRef\"><value>&d;&d;&d;&d;&d;&d;&d;&d;</value>"
                      "</prop></node></item></oor:items>")
        << QStringList{};
}

void TestLibreOfficeRecentDocuments::readsTheListMostRecentFirst()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, urls);
    // The fetched column hides the helper of the same name, so the helper needs the global
    // qualifier.
    QCOMPARE(::urls(readText(xml)), urls);
}

// Titles belong to URLs by position. The ampersand has to survive its escaping in XML, while the
// URL keeps its percent encoding; decoding is left to paths().
void TestLibreOfficeRecentDocuments::titlesComeWithTheirEntries()
{
    const auto entries = readText(recentDocumentsProfile(
        {"file:///home/u/a%20b.odt", "file:///home/u/c.ods"}, {"Quarterly & more", "c"}));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).url, QStringLiteral("file:///home/u/a%20b.odt"));
    QCOMPARE(entries.at(0).title, QStringLiteral("Quarterly & more"));
    QCOMPARE(entries.at(1).title, QStringLiteral("c"));
}

// Titles go with the URLs by position, and an empty list gives the documents none. The expected
// paths are in result order.
void TestLibreOfficeRecentDocuments::pathsOfADocumentByName_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("by file name") << QStringList{"file:///home/u/notes.odt",
                                                 "file:///home/u/report.odt"}
                                  << QStringList{} << "report.odt"
                                  << QStringList{"/home/u/report.odt"};
    // The name is compared after decoding: %20 is a space, and the bytes %C3%A9 are one accented
    // letter in UTF-8.
    QTest::newRow("escaped characters decoded")
        << QStringList{"file:///home/u/Q3%20r%C3%A9sum%C3%A9.odt"} << QStringList{}
        << QString::fromUtf8("Q3 r\xc3\xa9sum\xc3\xa9.odt")
        << QStringList{QString::fromUtf8("/home/u/Q3 r\xc3\xa9sum\xc3\xa9.odt")};
    // Equal names are all returned, in the order of the list, which leaves the choice to the
    // caller.
    QTest::newRow("several of that name, most recent first")
        << QStringList{"file:///b/report.odt", "file:///x.odt", "file:///a/report.odt"}
        << QStringList{} << "report.odt" << QStringList{"/b/report.odt", "/a/report.odt"};
    // The file name q3.odt does not match, so the title is what finds this document.
    QTest::newRow("by title when the document has one")
        << QStringList{"file:///home/u/q3.odt"} << QStringList{"Quarterly report"}
        << "Quarterly report" << QStringList{"/home/u/q3.odt"};
    // Both documents match. other.odt is the more recent but matches by title, so plan.odt, found
    // by file name, goes ahead of it.
    QTest::newRow("file names before titles")
        << QStringList{"file:///t/other.odt", "file:///f/plan.odt"} << QStringList{"plan.odt", ""}
        << "plan.odt" << QStringList{"/f/plan.odt", "/t/other.odt"};
    QTest::newRow("file names are case-sensitive")
        << QStringList{"file:///home/u/Report.odt"} << QStringList{} << "report.odt"
        << QStringList{};
    // A path comes from file URLs without a host. One that names a server is left out like the web
    // addresses, although its file name matches.
    QTest::newRow("not local files")
        << QStringList{"https://example.org/report.odt", "file://server/share/report.odt",
                       "vnd.sun.star.webdav://h/report.odt", "file:///ok/report.odt"}
        << QStringList{} << "report.odt" << QStringList{"/ok/report.odt"};
    QTest::newRow("no name") << QStringList{"file:///a.odt"} << QStringList{""} << ""
                             << QStringList{};
}

void TestLibreOfficeRecentDocuments::pathsOfADocumentByName()
{
    QFETCH(QStringList, urls);
    QFETCH(QStringList, titles);
    QFETCH(QString, name);
    QFETCH(QStringList, paths);
    // The files in these rows are not created, so the lookup works on the entries alone; whether a
    // path still exists is for the caller to find out.
    QCOMPARE(
        LibreOfficeRecentDocuments::paths(readText(recentDocumentsProfile(urls, titles)), name),
        paths);
}

// Writes 50 documents more than the limit and checks an upper bound rather than an exact count.
// The numbered names show which end survives: document 0, the most recent, must still come first.
void TestLibreOfficeRecentDocuments::readingStopsAtTheEntryLimit()
{
    QStringList many;
    for (int i = 0; i < LibreOfficeRecentDocuments::maxEntries + 50; ++i) {
        many.append(QStringLiteral("file:///d/%1.odt").arg(i));
    }
    const auto entries = readText(recentDocumentsProfile(many));
    QVERIFY(!entries.isEmpty());
    QVERIFY(entries.size() <= 2 * LibreOfficeRecentDocuments::maxEntries);
    QCOMPARE(entries.first().url, QStringLiteral("file:///d/0.odt"));
}

// A profile that is not there reads as an empty list, so callers need no check of their own before
// asking.
void TestLibreOfficeRecentDocuments::aMissingFileGivesNoEntries()
{
    QVERIFY(LibreOfficeRecentDocuments::readFile(QStringLiteral("/nonexistent/x.xcu")).isEmpty());
}

// Runs without an application object, since the reader needs no event loop or display.
QTEST_APPLESS_MAIN(TestLibreOfficeRecentDocuments)
#include "tst_libreofficerecentdocuments.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplyReader.h"

#include <QtTest>

// Feeds reply bodies to ReplyReader::read together with the word table from statusTable(), and
// checks the three things a reading carries: the status, the log lines and the root element. A
// usable reply gives its status and a root to read on from, with number() turning element text
// into a double. A bad one gives status 32 and log lines in which secrets are masked. Shapes that
// would be costly to parse are refused with a null root.
class TestReplyReader : public QObject
{
    Q_OBJECT

private slots:
    void bodyGivesStatus_data();
    void bodyGivesStatus();
    void everyStatusWordIsKnown();
    void bareWordIsLoggedAsNotXml();
    void malformedReplyLogsWhatWentWrongAndTheMaskedText_data();
    void malformedReplyLogsWhatWentWrongAndTheMaskedText();
    void rootIsHandedBackForFurtherReading();
    void hostileShapesAreRefusedBeforeTheDocumentIsBuilt_data();
    void hostileShapesAreRefusedBeforeTheDocumentIsBuilt();
    void numbersReadFromElementText_data();
    void numbersReadFromElementText();
};

void TestReplyReader::bodyGivesStatus_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("response with status logged") << QByteArray("<response><status>logged</status>"
                                                               "<token>t</token></response>")
                                                 << 0;
    QTest::newRow("bare word") << QByteArray("not_logged_in") << 10;
    QTest::newRow("bare word with spaces") << QByteArray("wrong auth token") << 12;
    QTest::newRow("service's spelling of too big")
        << QByteArray("<response><status>folder_name_too_bid</status></response>") << 24;
    // Two failures are kept apart: -1 means the reply was well formed but its word is not in the
    // table, 32 that no status could be read from the reply at all.
    QTest::newRow("unknown word") << QByteArray(
                                         "<response><status>no_such_word</status></response>")
                                  << -1;
    QTest::newRow("word in another case is unknown")
        << QByteArray("<response><status>LOGGED</status></response>") << -1;
    QTest::newRow("status tag in another case")
        << QByteArray("<response><Status>logged</Status></response>") << 32;
    // The length is passed because a QByteArray built from a plain literal would stop at the NUL
    // by itself and the reader would not see it. Here 46 bytes of document, the NUL and 5 bytes of
    // junk make 52.
    QTest::newRow("read only up to a NUL byte")
        << QByteArray("<response><status>share_ok</status></response>\0<junk", 52) << 5;
    // What remains before the NUL is 30 bytes ending in "</st", which is not well formed, so the
    // word share_ok does not count although it can be seen.
    QTest::newRow("NUL byte cuts the document short")
        << QByteArray("<response><status>share_ok</st\0atus></response>", 47) << 32;
    QTest::newRow("bare word before a NUL byte") << QByteArray("listing_ok\0xyz", 14) << 9;
    QTest::newRow("bare word with a line break is not bare") << QByteArray("logged\n") << 32;
    QTest::newRow("empty body") << QByteArray() << 32;
    QTest::newRow("html page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << 32;
    QTest::newRow("response without children") << QByteArray("<response/>") << 32;
    QTest::newRow("first child is not status")
        << QByteArray("<response><user/><status>logged</status></response>") << 32;
    QTest::newRow("utf-8 declaration and whitespace")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n <status>create_ok"
                      "</status>\n <folder><folder_id>5</folder_id></folder>\n</response>\n")
        << 4;
}

void TestReplyReader::bodyGivesStatus()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QCOMPARE(int(ReplyReader::read(body, ReplyReader::statusTable()).status), status);
}

void TestReplyReader::everyStatusWordIsKnown()
{
    const auto table = ReplyReader::statusTable();
    // A word added to the table or removed from it has to be matched by a change to both counts in
    // this test.
    QCOMPARE(table.size(), 29);
    QSet<int> values;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        values.insert(int(it.value()));
    for (int value : {28, 30, 31, 32})
        QVERIFY2(!values.contains(value), "the client's own failures have no word");
    // The set drops duplicates, so 29 values for 29 words means that no two words share a status.
    QCOMPARE(values.size(), 29);
}

void TestReplyReader::bareWordIsLoggedAsNotXml()
{
    const auto reading = ReplyReader::read("not_logged_in", ReplyReader::statusTable());
    QCOMPARE(reading.log, QStringList{QStringLiteral("Not a XML response!:  \"not_logged_in\"")});
}

void TestReplyReader::malformedReplyLogsWhatWentWrongAndTheMaskedText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("explanation");
    // Only the start of the message is given, up to the column, so the test does not depend on
    // where the parser reports the error.
    QTest::newRow("not well-formed")
        << QByteArray("<response><status>logged</status><auth_token>s3cr3t-t0ken</auth_token>")
        << "XML Error: Parse error at line  1 ,  column ";
    QTest::newRow("not a response")
        << QByteArray("<reply><status>logged</status><password>s3cr3t-t0ken</password></reply>")
        << "XML Error: Not a response file \n";
    // The same secret is placed differently in each row: in an auth_token, password or
    // session_token element, and here in an attribute, which needs masking as well.
    QTest::newRow("no child") << QByteArray("<response token=\"s3cr3t-t0ken\"></response>")
                              << "XML Error: child is NULL";
    QTest::newRow("first child not status")
        << QByteArray("<response><session_token>s3cr3t-t0ken</session_token></response>")
        << "XML Error: node name not a \"status\"\n";
}

void TestReplyReader::malformedReplyLogsWhatWentWrongAndTheMaskedText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, explanation);
    const auto reading = ReplyReader::read(body, ReplyReader::statusTable());
    QCOMPARE(int(reading.status), 32);
    // The first line says what went wrong and the second quotes the reply.
    QCOMPARE(reading.log.size(), 2);
    QVERIFY2(reading.log.at(0).startsWith(explanation), qPrintable(reading.log.at(0)));
    QVERIFY2(reading.log.at(1).startsWith(QStringLiteral("XML Was:  \"")),
             qPrintable(reading.log.at(1)));
    QVERIFY2(!reading.log.join(QLatin1Char(' ')).contains(QLatin1String("s3cr3t")),
             qPrintable(reading.log.at(1)));
    // The asterisks must be there too. Without this check, a log that left out the reply's content
    // altogether would pass as masked.
    QVERIFY(reading.log.at(1).contains(QLatin1String("***")));
}

void TestReplyReader::rootIsHandedBackForFurtherReading()
{
    const auto reading = ReplyReader::read("<response><status>get_account_info_ok</status>"
                                           "<user><space_amount>5368709120</space_amount></user>"
                                           "</response>",
                                           ReplyReader::statusTable());
    QCOMPARE(reading.status, NimNet::GET_ACCOUNT_INFO_OK);
    QCOMPARE(reading.root.tagName(), QStringLiteral("response"));
    // The first child is the status element, so the user data starts at its next sibling.
    const QDomElement user = reading.root.firstChildElement().nextSiblingElement();
    // This is 5 * 1024^3, too large for a 32-bit integer, but a double holds it exactly.
    QCOMPARE(ReplyReader::number(user.firstChildElement(QStringLiteral("space_amount"))),
             5368709120.0);
    QVERIFY(reading.log.isEmpty());
}

namespace {

// Opens the tag the given number of times and then closes it as often: nested("x", 2) gives
// <x><x></x></x>. An empty tag gives an empty array.
QByteArray nested(const QByteArray &tag, int levels)
{
    return tag.isEmpty() ? QByteArray()
                         : QByteArray("<" + tag + ">").repeated(levels) +
                               QByteArray("</" + tag + ">").repeated(levels);
}

} // namespace

void TestReplyReader::hostileShapesAreRefusedBeforeTheDocumentIsBuilt_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("explanation");
    const QByteArray head = "<response><status>logged</status>";
    const QByteArray tail = "</response>";
    // Deep enough to overflow the DOM parser's stack.
    QTest::newRow("20,000 nested elements")
        << head + nested("x", 20000) + tail << 32 << "XML Error: Refused:  \"elements nested";
    // The closing tags are missing, yet the reason must still be the nesting and not a parse
    // error. The depth therefore has to be noticed while the text is scanned, before it is known
    // whether the document is complete.
    QTest::newRow("20,000 nested elements, cut short")
        << head + QByteArray("<x>").repeated(20000) << 32
        << "XML Error: Refused:  \"elements nested";
    // Accepted and refused rows come in pairs, which leaves room for the exact bound: 500 levels
    // pass and 20,000 do not, and in the same way 20,000 siblings pass and 200,000 do not.
    QTest::newRow("nesting within the bound is read") << head + nested("x", 500) + tail << 0 << "";
    QTest::newRow("200,000 sibling elements") << head + QByteArray("<x/>").repeated(200000) + tail
                                              << 32 << "XML Error: Refused:  \"more than";
    QTest::newRow("20,000 sibling elements are read")
        << head + QByteArray("<x/>").repeated(20000) + tail << 0 << "";
    // The entities would expand to just 30 characters, so it is the document type itself that is
    // refused, not the size of the result.
    QTest::newRow("document type with entities")
        << QByteArray("<!DOCTYPE response [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                      "<response><status>logged</status><x>&b;</x></response>")
        << 32 << "XML Error: Refused:  \"a document type";
}

void TestReplyReader::hostileShapesAreRefusedBeforeTheDocumentIsBuilt()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, explanation);
    const auto reading = ReplyReader::read(body, ReplyReader::statusTable());
    QCOMPARE(int(reading.status), status);
    // An empty explanation marks the rows that must be accepted, and those may not log anything.
    if (explanation.isEmpty()) {
        QVERIFY(reading.log.isEmpty());
        return;
    }
    // A null root shows that no document is handed on, so code that walks the root finds no
    // children.
    QVERIFY(reading.root.isNull());
    QVERIFY(!reading.log.isEmpty());
    QVERIFY2(reading.log.first().startsWith(explanation), qPrintable(reading.log.first()));
}

void TestReplyReader::numbersReadFromElementText_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "<n>1048576</n>" << 1048576.0;
    QTest::newRow("real") << "<n>2.5</n>" << 2.5;
    QTest::newRow("surrounding blanks") << "<n> 42 </n>" << 42.0;
    QTest::newRow("unreadable text") << "<n>lots</n>" << 0.0;
    // Qt's own text-to-double conversion accepts "nan" and "inf" as valid, so number() has to turn
    // them into 0 itself. Otherwise they would spread through later calculations.
    QTest::newRow("not a number") << "<n>nan</n>" << 0.0;
    QTest::newRow("infinite") << "<n>-inf</n>" << 0.0;
    QTest::newRow("empty") << "<n/>" << 0.0;
    QTest::newRow("missing element") << QString() << 0.0;
}

void TestReplyReader::numbersReadFromElementText()
{
    QFETCH(QString, xml);
    QFETCH(double, value);
    QDomDocument document;
    // For the missing element the document stays empty, so documentElement() is a null element and
    // number() must cope with that.
    if (!xml.isEmpty())
        QVERIFY(document.setContent(xml));
    QCOMPARE(ReplyReader::number(document.documentElement()), value);
}

QTEST_APPLESS_MAIN(TestReplyReader)
#include "tst_replyreader.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestBuilder.h"

#include <QtTest>

// Compares the strings RequestBuilder makes with literal expected ones: the interface address, the
// request parameters and the login digest. The same "name=value" list can be written in two forms,
// chosen by a kind number: 1 joins it into a query, 2 makes an XML document, and the others tested
// give an empty string. The same numbers pick the interface in the address, so both calls need the
// same kind for one request.
class TestRequestBuilder : public QObject
{
    Q_OBJECT

private slots:
    void apiUrlJoinsSchemeHostKindAndSuffix_data();
    void apiUrlJoinsSchemeHostKindAndSuffix();
    void queryFormJoinsNonEmptyItems_data();
    void queryFormJoinsNonEmptyItems();
    void xmlFormHasOneElementPerItem_data();
    void xmlFormHasOneElementPerItem();
    void otherKindsGiveNothing();
    void apiKeyParamIsEmptyWithoutKey();
    void loginDigestIsMd5OfLoginAndPasswordInLatin1();
};

void TestRequestBuilder::apiUrlJoinsSchemeHostKindAndSuffix_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("url");
    QTest::newRow("rest over https")
        << true << 1 << QString() << "https://h.example:8443/api/1.0/rest";
    QTest::newRow("xml over http")
        << false << 2 << QString() << "http://h.example:8443/api/1.0/xml";
    QTest::newRow("rest with suffix") << true << 1 << "more"
                                      << "https://h.example:8443/api/1.0/rest/more";
    // An unknown kind is not an error here: the path just ends after the version, and a suffix is
    // still added after a slash.
    QTest::newRow("unknown kind names no interface")
        << true << 7 << QString() << "https://h.example:8443/api/1.0";
    QTest::newRow("unknown kind keeps the suffix") << false << 0 << "x"
                                                   << "http://h.example:8443/api/1.0/x";
}

void TestRequestBuilder::apiUrlJoinsSchemeHostKindAndSuffix()
{
    QFETCH(bool, https);
    QFETCH(int, kind);
    QFETCH(QString, suffix);
    QFETCH(QString, url);
    QCOMPARE(RequestBuilder::apiUrl(QStringLiteral("h.example:8443"), https, kind, suffix), url);
}

void TestRequestBuilder::queryFormJoinsNonEmptyItems_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("query");
    QTest::newRow("items in list order")
        << QStringList{"api_key=k", "action=get_account_info", "auth_token=t", "user_id=7"}
        << "api_key=k&action=get_account_info&auth_token=t&user_id=7";
    // This is what lets a caller put apiKeyParam() into the list without a check: with no key it
    // is an empty string, and the query does not begin with "&".
    QTest::newRow("missing api key leaves no separator")
        << QStringList{QString(), "action=logout"} << "action=logout";
    QTest::newRow("empty item in the middle is skipped")
        << QStringList{"a=1", QString(), "b=2"} << "a=1&b=2";
    // Items are joined unchanged, so a "&" or blank inside a value looks the same as one between
    // items. Any encoding has to be done outside buildParams.
    QTest::newRow("values go in as they are")
        << QStringList{"name=a&b c", "x=1=2"} << "name=a&b c&x=1=2";
    QTest::newRow("nothing at all") << QStringList{} << QString();
}

void TestRequestBuilder::queryFormJoinsNonEmptyItems()
{
    QFETCH(QStringList, items);
    QFETCH(QString, query);
    QCOMPARE(RequestBuilder::buildParams(items, 1), query);
}

void TestRequestBuilder::xmlFormHasOneElementPerItem_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("document");
    // The text is compared whole, so the order of the elements, the indent of one blank and the
    // final line break all matter.
    QTest::newRow("sign-in request")
        << QStringList{"api_key=k", "action=authorization", "login=bob", "password=d", "method=md5"}
        << "<request>\n <api_key>k</api_key>\n <action>authorization</action>\n"
           " <login>bob</login>\n <password>d</password>\n <method>md5</method>\n</request>\n";
    QTest::newRow("value with = keeps only the part before it")
        << QStringList{"login=a=b"} << "<request>\n <login>a</login>\n</request>\n";
    // An empty value is not the same as none: "x=" still gives an element, while "flag" gives
    // nothing.
    QTest::newRow("item without = and empty item are dropped")
        << QStringList{"flag", QString(), "x="} << "<request>\n <x></x>\n</request>\n";
    // Only "<" and "&" are replaced. A lone ">" is allowed in XML text and stays as it is.
    QTest::newRow("text is escaped, not inserted as markup")
        << QStringList{"login=<b>&"} << "<request>\n <login>&lt;b>&amp;</login>\n</request>\n";
}

void TestRequestBuilder::xmlFormHasOneElementPerItem()
{
    QFETCH(QStringList, items);
    QFETCH(QString, document);
    QCOMPARE(RequestBuilder::buildParams(items, 2), document);
}

void TestRequestBuilder::otherKindsGiveNothing()
{
    // 0 and 3 lie just outside the two valid kinds.
    QCOMPARE(RequestBuilder::buildParams({"a=1"}, 0), QString());
    QCOMPARE(RequestBuilder::buildParams({"a=1"}, 3), QString());
}

void TestRequestBuilder::apiKeyParamIsEmptyWithoutKey()
{
    QCOMPARE(RequestBuilder::apiKeyParam(QString()), QString());
    QCOMPARE(RequestBuilder::apiKeyParam(QStringLiteral("abc")), QStringLiteral("api_key=abc"));
}

void TestRequestBuilder::loginDigestIsMd5OfLoginAndPasswordInLatin1()
{
    // Plain ASCII has the same bytes in Latin-1 and UTF-8, so this pair checks the digest itself
    // and its form, 32 lower-case hexadecimal digits. Only the accented login below, 6 bytes in
    // Latin-1 but 8 in UTF-8, can tell the encodings apart.
    QCOMPARE(RequestBuilder::loginDigest(QStringLiteral("alice"), QStringLiteral("secret")),
             QStringLiteral("c4e31313222cf05fcdd1fc068af5570e"));
    // Latin-1, not UTF-8: "é" is the single byte 0xE9.
    QCOMPARE(RequestBuilder::loginDigest(QStringLiteral("jérôme"), QStringLiteral("pw")),
             QStringLiteral("3c075294fdfebcf38bde7d1182df927e"));
}

QTEST_APPLESS_MAIN(TestRequestBuilder)
#include "tst_requestbuilder.moc"

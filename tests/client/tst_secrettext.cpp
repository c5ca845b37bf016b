// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretText.h"

#include <QtTest>

// Checks that SecretText::masked puts *** in place of secret values in XML and in addresses while
// the text around them survives, and that SecretText::wipe empties a QString or a QByteArray. The
// masking cases are rows of a table, which Qt Test feeds one at a time to the function of the same
// name without _data. The wipe cases need no table, and no state passes from one test to another.
class TestSecretText : public QObject
{
    Q_OBJECT

private slots:
    void maskedHidesSecretsAndKeepsTheRest_data();
    void maskedHidesSecretsAndKeepsTheRest();
    void wipeEmptiesTheTextAndLeavesCopiesAlone();
    void wipeEmptiesBytes();
};

void TestSecretText::maskedHidesSecretsAndKeepsTheRest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    // The text stops before the closing response tag, so masking has to work on a cut-off document
    // too.
    QTest::newRow("token element")
        << "<response><status>logged</status><auth_token>abc</auth_token>"
        << "<response><status>logged</status><auth_token>***</auth_token>";
    QTest::newRow("password element of a request")
        << "<request>\n <login>bob</login>\n <password>0123abcd</password>\n</request>"
        << "<request>\n <login>bob</login>\n <password>***</password>\n</request>";
    QTest::newRow("element name in another case") << "<Token a=\"1\">x</Token>"
                                                  << "<Token a=\"1\">***</Token>";
    // Single quotes around the secret come back as double quotes, while the id attribute keeps its
    // value.
    QTest::newRow("secret attribute") << "<session key='k1' id=\"5\"/>"
                                      << "<session key=\"***\" id=\"5\"/>";
    QTest::newRow("query parameters")
        << "https://h/api/1.0/rest?api_key=K&action=logout&auth_token=T&user_id=9"
        << "https://h/api/1.0/rest?api_key=***&action=logout&auth_token=***&user_id=9";
    // No name marks the token here: it is known by its place, right after upload/.
    QTest::newRow("upload address") << "https://up/api/1.0/upload/T0K3N/55"
                                    << "https://up/api/1.0/upload/***/55";
    QTest::newRow("nothing secret") << "<response><status>share_ok</status></response>"
                                    << "<response><status>share_ok</status></response>";
    QTest::newRow("login name stays readable") << "login=bob&method=md5"
                                               << "login=bob&method=md5";
}

void TestSecretText::maskedHidesSecretsAndKeepsTheRest()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(SecretText::masked(text), masked);
}

void TestSecretText::wipeEmptiesTheTextAndLeavesCopiesAlone()
{
    QString secret = QStringLiteral("session-token");
    // Both strings share one buffer until either is written to, so a wipe that overwrote it
    // without detaching would destroy the copy as well.
    const QString copy = secret;
    SecretText::wipe(secret);
    QVERIFY(secret.isEmpty());
    QCOMPARE(copy, QStringLiteral("session-token"));
}

void TestSecretText::wipeEmptiesBytes()
{
    QByteArray bytes("key material");
    SecretText::wipe(bytes);
    QVERIFY(bytes.isEmpty());
}

QTEST_APPLESS_MAIN(TestSecretText)
#include "tst_secrettext.moc"

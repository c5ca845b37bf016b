// SPDX-License-Identifier: GPL-3.0-or-later
#include "CredentialRecord.h"
#include "RandomText.h"

#include <QRegularExpression>
#include <QtTest>

using CredentialRecord::Session;
// Lets QVariant carry a Session, which addColumn and QFETCH need. It has to stand at global scope
// with the qualified type name.
Q_DECLARE_METATYPE(CredentialRecord::Session)

namespace {

// Anchored at both ends, so a single separator or other foreign character fails the match, and so
// does an empty text.
const QRegularExpression alphanumeric(QStringLiteral("^[A-Za-z0-9]+$"));

} // namespace

// Composes records from a Session with random filler text, then reads them back or inspects their
// shape. Because the filler changes from call to call, the checks go by field counts, lengths and
// character sets instead of fixed record texts.
class TestCredentialRecord : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests, so the random source is seeded before the first record is
    // composed.
    void initTestCase() { RandomText::seedRandom(); }
    void sessionRoundTrips_data();
    void sessionRoundTrips();
    void encodedRecordIsMultipleOfEightBytes_data();
    void encodedRecordIsMultipleOfEightBytes();
    void fillersAreFreshRandomTexts();
    void recordWithoutTokenIs256RandomCharacters();
    void otherShapesAreRejected_data();
    void otherShapesAreRejected();
    void legacyUserRecordGivesItsLines_data();
    void legacyUserRecordGivesItsLines();
};

void TestCredentialRecord::sessionRoundTrips_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<int>("fields");
    // With equal values the record is two fields shorter, and parse must still return the e-mail,
    // equal to the login.
    QTest::newRow("e-mail equal to login: 8 fields")
        << Session{"tok123", "bob@example.org", "bob@example.org", "42"} << 8;
    QTest::newRow("e-mail different: 10 fields")
        << Session{"tok123", "bob", "bob@example.org", "42"} << 10;
    QTest::newRow("non-ascii login") << Session{"t", "jérôme", "jérôme", "7"} << 8;
    // An empty value between two separators still counts as a field, so the record keeps its ten.
    QTest::newRow("empty user id keeps its field") << Session{"t", "a", "b", ""} << 10;
}

void TestCredentialRecord::sessionRoundTrips()
{
    QFETCH(Session, session);
    QFETCH(int, fields);
    // The filler source is passed in as a function, so compose does not depend on a particular
    // generator.
    const QString record = CredentialRecord::compose(session, &RandomText::randomString);
    QCOMPARE(record.split(QLatin1Char('|')).size(), fields);
    Session read;
    QVERIFY(CredentialRecord::parse(record, &read));
    QCOMPARE(read.authToken, session.authToken);
    QCOMPARE(read.userLogin, session.userLogin);
    QCOMPARE(read.email, session.email);
    QCOMPARE(read.userId, session.userId);
}

void TestCredentialRecord::encodedRecordIsMultipleOfEightBytes_data()
{
    QTest::addColumn<QString>("login");
    QTest::newRow("ascii") << "bob";
    // Six letters but eight bytes in UTF-8. These rows fail if the padding is worked out from the
    // QString length instead of the encoded size.
    QTest::newRow("two-byte letters") << "jérôme";
    QTest::newRow("three-byte letters") << "用户名";
    // Each letter is a surrogate pair, so four letters are 8 QChars and 16 bytes.
    QTest::newRow("four-byte letters") << "𝔘𝔰𝔢𝔯";
}

void TestCredentialRecord::encodedRecordIsMultipleOfEightBytes()
{
    QFETCH(QString, login);
    // Many draws: every remainder of the random filler lengths comes up.
    for (int i = 0; i < 64; ++i) {
        const QString record =
            CredentialRecord::compose(Session{"tok", login, "e@x", "1"}, &RandomText::randomString);
        QCOMPARE(record.toUtf8().size() % 8, 0);
        const QString padding = record.section(QLatin1Char('|'), -1);
        // Eight consecutive lengths cover each possible remainder with at least 8 characters of
        // padding. If the rest of the record takes 101 bytes, separator included, 11 more bring it
        // to 112.
        QVERIFY(padding.size() >= 8 && padding.size() <= 15);
    }
}

void TestCredentialRecord::fillersAreFreshRandomTexts()
{
    const QStringList fields =
        CredentialRecord::compose(Session{"tok", "bob", "e@x", "1"}, &RandomText::randomString)
            .split(QLatin1Char('|'));
    QCOMPARE(fields.size(), 10);
    QStringList fillers;
    // In the ten-field form the even positions hold filler, positions 1, 3, 5 and 7 the four
    // session values, and position 9 the padding.
    for (int i : {0, 2, 4, 6, 8}) {
        QVERIFY2(fields.at(i).size() >= 16 && fields.at(i).size() <= 128, qPrintable(fields.at(i)));
        QVERIFY(alphanumeric.match(fields.at(i)).hasMatch());
        fillers << fields.at(i);
    }
    // The count stays at five only if all fillers differ, so one random text reused for several
    // fields would show up here.
    fillers.removeDuplicates();
    QCOMPARE(fillers.size(), 5);
}

// Without a token there is no session to store. The record is then plain random text without a
// separator, which parse refuses.
void TestCredentialRecord::recordWithoutTokenIs256RandomCharacters()
{
    const QString record =
        CredentialRecord::compose(Session{"", "bob", "bob", "1"}, &RandomText::randomString);
    QCOMPARE(record.size(), 256);
    QVERIFY(alphanumeric.match(record).hasMatch());
    Session read;
    QVERIFY(!CredentialRecord::parse(record, &read));
}

void TestCredentialRecord::otherShapesAreRejected_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("empty") << QString();
    // 9 and 11 lie right beside the accepted counts of 8 and 10, so a loose check such as "at
    // least 8" would fail.
    QTest::newRow("9 fields") << "a|b|c|d|e|f|g|h|i";
    QTest::newRow("11 fields") << "a|b|c|d|e|f|g|h|i|j|k";
    // 0xC3 followed by 0x28 is not valid UTF-8, so fromUtf8 puts in replacement characters. The
    // text has one separator and thus two fields.
    QTest::newRow("random bytes of a wrong key") << QString::fromUtf8("\xc3\x28\x9f|\x01\x02");
}

void TestCredentialRecord::otherShapesAreRejected()
{
    QFETCH(QString, record);
    // Filled beforehand to show that a refused record leaves the caller's token as it was.
    Session read{"kept", "kept", "kept", "kept"};
    QVERIFY(!CredentialRecord::parse(record, &read));
    QCOMPARE(read.authToken, QStringLiteral("kept"));
}

void TestCredentialRecord::legacyUserRecordGivesItsLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<double>("space");
    QTest::addColumn<QString>("folderId");
    // The lines go by position: token, login, e-mail, one that is not checked, user id and space
    // amount, and the folder id on the tenth line.
    QTest::newRow("ten lines") << "T\nbob\nb@x\n-\n77\n1000\n250\n50\n-\n123"
                               << "T"
                               << "77" << 1000.0 << "123";
    // Only six lines: the missing tenth one gives the folder id "0" instead of a refusal.
    QTest::newRow("fewer than ten lines") << "T\nbob\nb@x\n-\n77\n1000"
                                          << "T"
                                          << "77" << 1000.0 << "0";
    // The nine line breaks make ten lines with an empty last one, which also gives "0". The "x" in
    // the place of the space amount is not a number and reads as 0.
    QTest::newRow("empty folder line") << "T\nbob\nb@x\n-\n77\nx\n\n\n\n"
                                       << "T"
                                       << "77" << 0.0 << "0";
}

void TestCredentialRecord::legacyUserRecordGivesItsLines()
{
    QFETCH(QString, text);
    QFETCH(QString, token);
    QFETCH(QString, userId);
    QFETCH(double, space);
    QFETCH(QString, folderId);
    CredentialRecord::LegacyUser user;
    QVERIFY(CredentialRecord::parseLegacyUser(text, &user));
    QCOMPARE(user.session.authToken, token);
    QCOMPARE(user.session.userLogin, QStringLiteral("bob"));
    QCOMPARE(user.session.email, QStringLiteral("b@x"));
    QCOMPARE(user.session.userId, userId);
    QCOMPARE(user.spaceAmount, space);
    QCOMPARE(user.uploadFolderId, folderId);
    // Empty text is the one input refused here; short records are accepted.
    QVERIFY(!CredentialRecord::parseLegacyUser(QString(), &user));
}

// No application object is created; these tests work on texts alone and need no event loop.
QTEST_APPLESS_MAIN(TestCredentialRecord)
#include "tst_credentialrecord.moc"

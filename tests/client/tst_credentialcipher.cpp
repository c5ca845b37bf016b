// SPDX-License-Identifier: GPL-3.0-or-later
#include "Blowfish.h"
#include "CredentialCipher.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// CredentialCipher is expected to let the Blowfish message through unchanged, so this text must
// match it exactly.
const char *const lengthMessage =
    "Blowfish requires the input to be a multiple of 8 bytes (64 bits) to work.";

// Used as text and not decoded from hex: the 32 characters give a key of 32 bytes.
const QString machineLikeKey = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

} // namespace

// Checks the credential encryption against Blowfish itself, and the older scrambling with its key
// from the settings. The encryption calls change their arguments, emptying the key and overwriting
// the data, so the tests hand in copies and keep the originals for comparison.
class TestCredentialCipher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void valueRoundTripsThroughOneBase64Line_data();
    void valueRoundTripsThroughOneBase64Line();
    void encryptedValueIsBlowfishUnderTheKeyText();
    void keyTextEndsAtFirstNul();
    void decryptionSkipsCharactersOutsideTheAlphabet();
    void anotherKeyYieldsOtherBytesOfTheSameLength();
    void encryptionRefusesLengthNotMultipleOfEight();
    void decryptionRefusesLengthNotMultipleOfEight();
    void emptyValueStaysEmpty();
    void wipeStringEmptiesTextAndLeavesCopiesAlone();
    void unscrambleLegacyFlipsLowByteOnly_data();
    void unscrambleLegacyFlipsLowByteOnly();
    void legacyScrambleKeyComesFromSettings_data();
    void legacyScrambleKeyComesFromSettings();

private:
    // Removes its folder when the test object is destroyed, and with it the settings written
    // there.
    QTemporaryDir home;
};

// Runs once, before the other tests. The environment has to point into the temporary folder before
// the first QSettings object is built, so that on systems following the XDG convention the tests
// stay away from the user's real settings.
void TestCredentialCipher::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    // A default-constructed QSettings finds its storage through these two names.
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
}

// Runs after each test and each data row, so a scramble key stored by one row cannot reach the row
// that expects none.
void TestCredentialCipher::cleanup()
{
    QSettings().clear();
}

void TestCredentialCipher::valueRoundTripsThroughOneBase64Line_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("key");
    // The text has 42 bytes, and the six added ones bring it to 48, which is six whole blocks.
    QTest::newRow("8-field record under a machine key")
        << QByteArray("Rr1|token|R2|user@example.org|R3|42|R4|pad") + QByteArray(6, 'p')
        << machineLikeKey;
    // Counted in UTF-8: 7 bytes for the name, 12 for the six Cyrillic letters, 3 for the last
    // field and 2 separators make 24.
    QTest::newRow("non-ASCII record, 24 bytes")
        << QStringLiteral("Jürgen|ПРИВЕТ|abc").toUtf8() << machineLikeKey;
    QTest::newRow("non-ASCII key text") << QByteArray(64, 'z') << QStringLiteral("clé secrète");
    QTest::newRow("1 KiB of NUL bytes") << QByteArray(1024, '\0') << machineLikeKey;
}

void TestCredentialCipher::valueRoundTripsThroughOneBase64Line()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, key);
    // Guards the table: a row of another length would be refused by encryptValue and fail for a
    // misleading reason.
    QCOMPARE(plain.size() % 8, 0);

    QByteArray data = plain;
    QString encryptionKey = key;
    // The call leaves the raw cipher text in data, returns the same bytes as base64 and empties
    // the key, including when it succeeds.
    const QByteArray base64 = CredentialCipher::encryptValue(data, encryptionKey);
    QVERIFY(encryptionKey.isEmpty());
    QVERIFY(data != plain);
    QCOMPARE(base64, data.toBase64());
    QVERIFY(!base64.contains('\n'));
    // Base64 turns each started group of three bytes into four characters. The division comes
    // first: 48 bytes give 50 / 3 = 16 groups and 64 characters, 1024 bytes give 342 groups and
    // 1368 characters.
    QCOMPARE(base64.size(), (plain.size() + 2) / 3 * 4);

    // A new copy of the key, since encryptValue emptied the first one.
    QString decryptionKey = key;
    QCOMPARE(CredentialCipher::decryptValue(base64, decryptionKey), plain);
    QVERIFY(decryptionKey.isEmpty());
}

void TestCredentialCipher::encryptedValueIsBlowfishUnderTheKeyText()
{
    const QByteArray plain("sixteen bytes!!!");
    // The expected bytes come straight from Blowfish, so a change of key handling that still
    // round-trips would be noticed here.
    QByteArray expected = plain;
    Blowfish cipher;
    cipher.setKey(machineLikeKey.toUtf8().constData());
    cipher.encrypt(expected.data(), expected.size());

    QByteArray data = plain;
    QString key = machineLikeKey;
    // Undoing the base64 first lets the comparison run on the cipher bytes themselves.
    QCOMPARE(QByteArray::fromBase64(CredentialCipher::encryptValue(data, key)), expected);
}

void TestCredentialCipher::keyTextEndsAtFirstNul()
{
    const QByteArray plain("abcdefgh");
    QByteArray first = plain;
    // The NUL character becomes a zero byte in UTF-8. Key setup must stop there, which makes both
    // keys equal to "machine".
    QString keyWithTail = QStringLiteral("machine") + QChar(0) + QStringLiteral("ignored");
    QByteArray second = plain;
    QString shortKey = QStringLiteral("machine");
    QCOMPARE(CredentialCipher::encryptValue(first, keyWithTail),
             CredentialCipher::encryptValue(second, shortKey));
}

void TestCredentialCipher::decryptionSkipsCharactersOutsideTheAlphabet()
{
    const QByteArray plain("a record of 24 bytes....");
    QByteArray data = plain;
    QString key = machineLikeKey;
    QByteArray base64 = CredentialCipher::encryptValue(data, key);
    // Offset 10 lies inside a group of four base64 characters, so the decoder has to drop the
    // three extra bytes and still join the group correctly.
    base64.insert(10, "\r\n ");
    base64.append("\n");
    key = machineLikeKey;
    QCOMPARE(CredentialCipher::decryptValue(base64, key), plain);
}

void TestCredentialCipher::anotherKeyYieldsOtherBytesOfTheSameLength()
{
    const QByteArray plain("R|token|R|login|R|7|R|padding!!!");
    QCOMPARE(plain.size() % 8, 0);
    QByteArray data = plain;
    QString key = machineLikeKey;
    const QByteArray base64 = CredentialCipher::encryptValue(data, key);

    QString otherKey = QStringLiteral("ffffffffffffffffffffffffffffffff");
    // A wrong key is not reported as an error: the result has the full length and wrong content.
    // Callers have to recognise that from the content.
    const QByteArray decrypted = CredentialCipher::decryptValue(base64, otherKey);
    QCOMPARE(decrypted.size(), plain.size());
    QVERIFY(decrypted != plain);
}

void TestCredentialCipher::encryptionRefusesLengthNotMultipleOfEight()
{
    const QByteArray plain("7 bytes");
    QByteArray data = plain;
    QString key = machineLikeKey;
    QTest::ignoreMessage(QtDebugMsg, lengthMessage);
    QVERIFY(CredentialCipher::encryptValue(data, key).isEmpty());
    // A refused value stays as it was, but the key is emptied on this path too.
    QCOMPARE(data, plain);
    QVERIFY(key.isEmpty());
}

void TestCredentialCipher::decryptionRefusesLengthNotMultipleOfEight()
{
    QString key = machineLikeKey;
    QTest::ignoreMessage(QtDebugMsg, lengthMessage);
    // This is valid base64, but it decodes to 10 bytes, so the refusal comes from the block length
    // and not from the text form.
    QVERIFY(CredentialCipher::decryptValue(QByteArray("plain text").toBase64(), key).isEmpty());
    QVERIFY(key.isEmpty());
}

void TestCredentialCipher::emptyValueStaysEmpty()
{
    QByteArray data;
    QString key = machineLikeKey;
    QVERIFY(CredentialCipher::encryptValue(data, key).isEmpty());
    QVERIFY(key.isEmpty());
    // The key has to be set again because the call above emptied it, even with nothing to encrypt.
    key = machineLikeKey;
    QVERIFY(CredentialCipher::decryptValue(QByteArray(), key).isEmpty());
    QVERIFY(key.isEmpty());
}

void TestCredentialCipher::wipeStringEmptiesTextAndLeavesCopiesAlone()
{
    QString token = QStringLiteral("session-token-0123456789");
    // QString copies share one buffer until one of them is written to. Wiping must therefore
    // detach first, or the copy would be overwritten as well.
    const QString copy = token;
    CredentialCipher::wipeString(token);
    QVERIFY(token.isEmpty());
    QCOMPARE(copy, QStringLiteral("session-token-0123456789"));

    QString empty;
    CredentialCipher::wipeString(empty);
    QVERIFY(empty.isEmpty());
}

void TestCredentialCipher::unscrambleLegacyFlipsLowByteOnly_data()
{
    QTest::addColumn<QString>("scrambled");
    QTest::addColumn<int>("scrambleKey");
    QTest::addColumn<QString>("plain");
    // Each low byte is XORed with the key: 0x3B ^ 0x5A = 0x61, which is "a", and 0x38 and 0x39
    // give "b" and "c".
    QTest::newRow("ASCII under 0x5A")
        << QStringLiteral("\x3B\x38\x39") << 0x5A << QStringLiteral("abc");
    // 0x0441 ^ 0x5A is 0x041B: only the low byte 0x41 changes, to 0x1B, and 0x04 stays.
    QTest::newRow("high byte kept")
        << QString(QChar(0x0441 ^ 0x5A)) << 0x5A << QString(QChar(0x0441));
    QTest::newRow("zero key is identity")
        << QStringLiteral("token") << 0 << QStringLiteral("token");
    QTest::newRow("empty text") << QString() << 0x5A << QString();
}

void TestCredentialCipher::unscrambleLegacyFlipsLowByteOnly()
{
    QFETCH(QString, scrambled);
    QFETCH(int, scrambleKey);
    QFETCH(QString, plain);
    QCOMPARE(CredentialCipher::unscrambleLegacy(scrambled, quint8(scrambleKey)), plain);
    // XOR with the same key undoes itself, so one function serves both directions.
    QCOMPARE(CredentialCipher::unscrambleLegacy(plain, quint8(scrambleKey)), scrambled);
}

void TestCredentialCipher::legacyScrambleKeyComesFromSettings_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("expected");
    QTest::newRow("not set gives the default") << QVariant() << 0x5A;
    QTest::newRow("set to 0x21") << QVariant(0x21) << 0x21;
    // 300 does not fit into a byte. Cutting it down would give 44, so this row tells a range check
    // from a silent truncation.
    QTest::newRow("out of range gives the default") << QVariant(300) << 0x5A;
    QTest::newRow("not a number gives the default") << QVariant(QStringLiteral("abc")) << 0x5A;
}

void TestCredentialCipher::legacyScrambleKeyComesFromSettings()
{
    QFETCH(QVariant, setting);
    QFETCH(int, expected);
    // An invalid variant means that nothing is stored, which is the "not set" case.
    if (setting.isValid())
        QSettings().setValue(QLatin1String(CredentialCipher::legacyScrambleKeySetting), setting);

    QCOMPARE(int(CredentialCipher::legacyScrambleKey()), expected);
    const QString scrambled =
        CredentialCipher::unscrambleLegacy(QStringLiteral("12345"), quint8(expected));
    // The overload without a key has to fetch it from the settings; the text was scrambled with
    // the expected key passed explicitly.
    QCOMPARE(CredentialCipher::unscrambleLegacy(scrambled), QStringLiteral("12345"));
}

QTEST_GUILESS_MAIN(TestCredentialCipher)
#include "tst_credentialcipher.moc"

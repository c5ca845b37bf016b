// SPDX-License-Identifier: GPL-3.0-or-later
#include "Blowfish.h"

#include <QtTest>

#include <algorithm>

namespace {

// QTest::ignoreMessage compares the whole text, so this must equal the cipher's message character
// for character; a message that is announced but does not arrive fails the test.
const char *const lengthMessage =
    "Blowfish requires the input to be a multiple of 8 bytes (64 bits) to work.";

// The published vectors are big-endian; our blocks carry little-endian halves.
QByteArray swapHalves(QByteArray bytes)
{
    // Each group of four bytes is reversed in place: 01 23 45 67 89 AB CD EF becomes 67 45 23 01
    // EF CD AB 89. The bound i + 4 leaves a tail shorter than four bytes as it is. A second call
    // restores the input, so the same helper converts in both directions.
    for (int i = 0; i + 4 <= bytes.size(); i += 4)
        std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
    return bytes;
}

// Gives the reference result from a fresh cipher. The key goes in with its explicit size, so NUL
// bytes inside it count. The data is a by-value copy that is encrypted in place, which leaves the
// caller's bytes alone. The result of encrypt is dropped here, so callers must pass whole 8-byte
// blocks.
QByteArray encrypted(const QByteArray &key, QByteArray data)
{
    Blowfish cipher;
    cipher.setKey(key.constData(), key.size());
    cipher.encrypt(data.data(), data.size());
    return data;
}

// Lives at file level because a Qt message handler is a plain function pointer and cannot carry
// state of its own. A test that uses it must reset it first.
int messageCount = 0;

// Counts messages of every type and passes none of them on, so output is swallowed while this
// handler is installed.
void countMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++messageCount;
}

// The baseline for the tests on empty keys: setKey is not called at all, so the cipher works with
// the tables it was constructed with.
QByteArray encryptedWithoutKey(QByteArray data)
{
    Blowfish cipher;
    cipher.encrypt(data.data(), data.size());
    return data;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row. The tests share no cipher object, so they can run
// in any order or singly.
class TestBlowfish : public QObject
{
    Q_OBJECT

private slots:
    void publishedVectorsMatchWithHalvesByteSwapped_data();
    void publishedVectorsMatchWithHalvesByteSwapped();
    void nulTerminatedKeyEndsAtFirstNul();
    void emptyKeyKeepsInitialTables();
    void everyKeySetupStartsFromInitialTables();
    void decryptRestoresInput_data();
    void decryptRestoresInput();
    void blocksAreEncryptedIndependently();
    void lengthNotMultipleOfEightLeavesDataUnchanged_data();
    void lengthNotMultipleOfEightLeavesDataUnchanged();
    void emptyInputDoesNothing();
};

void TestBlowfish::publishedVectorsMatchWithHalvesByteSwapped_data()
{
    // QFETCH looks columns up by these names and types, and the << operators of a row must follow
    // the order in which the columns are added.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // Eric Young's electronic code book vectors: 8-byte keys, including keys with NUL bytes.
    const char *const ecb[][3] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
        {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
        {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
        {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
        {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
        {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
        {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
        {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
        {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };
    // The row name carries key and plain text, so a failure names the vector that broke.
    for (const auto &row : ecb) {
        QTest::addRow("key %s, plain %s", row[0], row[1])
            << QByteArray::fromHex(row[0]) << QByteArray::fromHex(row[1])
            << QByteArray::fromHex(row[2]);
    }

    // The same author's key-length vectors: prefixes of one 24-byte key, 1 to 24 bytes long.
    const QByteArray longKey =
        QByteArray::fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    // Entry n - 1 is the result for the key made of the first n bytes of longKey; the plain text
    // is the same for all of them.
    const char *const byLength[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    // Length 1 takes the key F0 and length 3 takes F0 E1 D2. The upper bound has to match both the
    // 24 bytes of longKey and the 24 entries of byLength.
    for (int length = 1; length <= 24; ++length) {
        QTest::addRow("%d-byte key", length)
            << longKey.left(length) << QByteArray::fromHex("FEDCBA9876543210")
            << QByteArray::fromHex(byLength[length - 1]);
    }
}

void TestBlowfish::publishedVectorsMatchWithHalvesByteSwapped()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    Blowfish blowfish;
    // The size has to be passed: as a NUL-terminated text, the key 3000000000000000 would shrink
    // to the single byte 30.
    blowfish.setKey(key.constData(), key.size());
    QByteArray block = swapHalves(plain);
    QVERIFY(blowfish.encrypt(block.data(), block.size()));
    // Comparing hex text rather than raw bytes makes a mismatch readable in the test output.
    QCOMPARE(block.toHex().toUpper(), swapHalves(cipher).toHex().toUpper());
    // Decrypts the block that was just compared with the vector, so the way back starts from
    // published cipher text and not merely from this cipher's own output.
    QVERIFY(blowfish.decrypt(block.data(), block.size()));
    QCOMPARE(block, swapHalves(plain));
}

void TestBlowfish::nulTerminatedKeyEndsAtFirstNul()
{
    const QByteArray data("eight by");
    Blowfish withTail;
    // This overload gets no size and can only find the end of the key at the first NUL, after the
    // six bytes of "secret".
    withTail.setKey("secret\0ignored");
    QByteArray block = data;
    withTail.encrypt(block.data(), block.size());
    QCOMPARE(block, encrypted("secret", data));
    // The counter-check: with all 14 bytes counted (6 + 1 + 7) the tail must change the result.
    // Otherwise the comparison above would also pass for a cipher that ignores the tail in both
    // cases.
    QVERIFY(block != encrypted(QByteArray("secret\0ignored", 14), data));
}

void TestBlowfish::emptyKeyKeepsInitialTables()
{
    const QByteArray zeros(8, '\0');
    Blowfish cipher;
    cipher.setKey("");
    QByteArray block = zeros;
    cipher.encrypt(block.data(), block.size());
    QCOMPARE(block, encryptedWithoutKey(zeros));
    // Rules out that both sides agree only because neither cipher touched the block.
    QVERIFY(block != zeros);
}

void TestBlowfish::everyKeySetupStartsFromInitialTables()
{
    const QByteArray data("sixteen bytes...");
    Blowfish cipher;
    // Two setups in a row on one object. If the second one continued from tables already mixed
    // with the first key, the result would differ from that of encrypted(), which keys a fresh
    // object.
    cipher.setKey("first key");
    cipher.setKey("second key");
    QByteArray block = data;
    cipher.encrypt(block.data(), block.size());
    QCOMPARE(block, encrypted("second key", data));

    // The object has been keyed twice by now and must still match a cipher that was never keyed.
    cipher.setKey("");
    block = data;
    cipher.encrypt(block.data(), block.size());
    QCOMPARE(block, encryptedWithoutKey(data));
}

void TestBlowfish::decryptRestoresInput_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("one block") << QByteArray("0123456789abcdef0123456789abcdef")
                               << QByteArray("8 bytes!");
    QTest::newRow("blocks with NUL bytes")
        << QByteArray("k") << QByteArray::fromHex("00000000000000000001020300000000");
    QByteArray large(4096, '\0');
    // 37 is odd, so the low byte runs through all 256 values (11, 48, 85, ...) before the pattern
    // repeats. Neighbouring blocks therefore differ.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 37 + 11);
    // 72 bytes are as many as Blowfish's eighteen 32-bit subkeys take up together.
    QTest::newRow("4096 bytes under a 72-byte key") << QByteArray(72, 'x') << large;
}

void TestBlowfish::decryptRestoresInput()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);

    Blowfish cipher;
    cipher.setKey(key.constData(), key.size());
    QByteArray buffer = data;
    QVERIFY(cipher.encrypt(buffer.data(), buffer.size()));
    // Without this check, an encrypt and a decrypt that both do nothing would pass as a round
    // trip.
    QVERIFY(buffer != data);
    QVERIFY(cipher.decrypt(buffer.data(), buffer.size()));
    QCOMPARE(buffer, data);
}

void TestBlowfish::blocksAreEncryptedIndependently()
{
    const QByteArray first("block A.");
    const QByteArray second("block B.");
    // Three 8-byte blocks, the third equal to the first. Equal cipher text for both shows that
    // neither the position nor the preceding block enters the result.
    const QByteArray joined = encrypted("key", first + second + first);
    QCOMPARE(joined.mid(0, 8), encrypted("key", first));
    QCOMPARE(joined.mid(8, 8), encrypted("key", second));
    QCOMPARE(joined.mid(16, 8), joined.mid(0, 8));
}

void TestBlowfish::lengthNotMultipleOfEightLeavesDataUnchanged_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("1 byte") << 1;
    QTest::newRow("7 bytes") << 7;
    // 9 and 31 bytes contain one and three whole blocks before the odd rest. They catch a cipher
    // that changes the whole blocks and only then refuses the length.
    QTest::newRow("9 bytes") << 9;
    QTest::newRow("one byte short of 32") << 31;
}

void TestBlowfish::lengthNotMultipleOfEightLeavesDataUnchanged()
{
    QFETCH(int, length);
    const QByteArray data(length, 'a');
    Blowfish cipher;
    cipher.setKey("key");
    QByteArray buffer = data;

    // Has to be announced before the call, and each announcement covers one message, which is why
    // it is repeated for decrypt.
    QTest::ignoreMessage(QtDebugMsg, lengthMessage);
    QVERIFY(!cipher.encrypt(buffer.data(), buffer.size()));
    QCOMPARE(buffer, data);

    QTest::ignoreMessage(QtDebugMsg, lengthMessage);
    QVERIFY(!cipher.decrypt(buffer.data(), buffer.size()));
    QCOMPARE(buffer, data);
}

void TestBlowfish::emptyInputDoesNothing()
{
    Blowfish cipher;
    cipher.setKey("key");
    // A real byte behind the pointer makes a stray write visible although the size passed is 0.
    char byte = 'x';
    messageCount = 0;
    // The counting handler is installed for just the two calls. A failing QVERIFY returns from the
    // function at once, so the results are kept in variables and checked after the previous
    // handler is back.
    const QtMessageHandler previous = qInstallMessageHandler(countMessage);
    const bool encrypted = cipher.encrypt(&byte, 0);
    const bool decrypted = cipher.decrypt(&byte, 0);
    qInstallMessageHandler(previous);
    // Empty input gives false like a bad length does, but without the message.
    QVERIFY(!encrypted);
    QVERIFY(!decrypted);
    QCOMPARE(byte, 'x');
    QCOMPARE(messageCount, 0);
}

QTEST_GUILESS_MAIN(TestBlowfish)
#include "tst_blowfish.moc"

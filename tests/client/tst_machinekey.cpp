// SPDX-License-Identifier: GPL-3.0-or-later
#include "MachineKey.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

namespace {

// Baseline for the tests below, which overwrite single fields of their own copy. It has two
// hardware addresses so that their order and separators show in the result.
MachineKey::Pieces examplePieces()
{
    MachineKey::Pieces pieces;
    pieces.domainName = QStringLiteral("example.org");
    pieces.hostName = QStringLiteral("builder");
    pieces.systemVersion = QStringLiteral("debian 12");
    pieces.userName = QStringLiteral("alice");
    pieces.hardwareAddresses =
        QStringList{QStringLiteral("52:54:00:12:34:56"), QStringLiteral("02:42:AC:11:00:02")};
    return pieces;
}

} // namespace

// Checks the machine key in two ways. Fixed example pieces go through description() and
// machineKey() and are compared with known texts and digests, and the pieces and key of the
// running machine are checked against what the system reports and for their form. The fixed rows
// hold on every machine; the last two tests depend on the current account and host.
class TestMachineKey : public QObject
{
    Q_OBJECT

private slots:
    void descriptionJoinsPiecesWithSlashes_data();
    void descriptionJoinsPiecesWithSlashes();
    void keyIsMd5OfLatin1Description_data();
    void keyIsMd5OfLatin1Description();
    void keyChangesWithEveryPiece_data();
    void keyChangesWithEveryPiece();
    void currentPiecesDescribeThisAccountAndHost();
    void currentKeyIsStableHexDigest();
};

void TestMachineKey::descriptionJoinsPiecesWithSlashes_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("expected");
    // The NUL after the user name is part of the description, before any address. QChar(0) appends
    // it as a real character, and QString comparison counts it: the visible text has 35
    // characters, head has 36.
    const QString head = QStringLiteral("example.org/builder/debian 12/alice") + QChar(0);
    QTest::newRow("no active interface") << QStringList() << head;
    QTest::newRow("two interfaces in system order")
        << QStringList{QStringLiteral("52:54:00:12:34:56"), QStringLiteral("02:42:AC:11:00:02")}
        << head + QStringLiteral("/52:54:00:12:34:56/02:42:AC:11:00:02");
    // A list with one empty address differs from an empty list: the address still brings its
    // slash, so the text ends in NUL and "/".
    QTest::newRow("interface without hardware address")
        << QStringList{QString()} << head + QStringLiteral("/");
}

void TestMachineKey::descriptionJoinsPiecesWithSlashes()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, expected);
    MachineKey::Pieces pieces = examplePieces();
    pieces.hardwareAddresses = addresses;
    QCOMPARE(MachineKey::description(pieces), expected);
}

void TestMachineKey::keyIsMd5OfLatin1Description_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("expected");
    // Digests computed independently with Python's hashlib.
    QTest::newRow("two interfaces")
        << QStringLiteral("example.org") << QStringLiteral("builder") << QStringLiteral("alice")
        << examplePieces().hardwareAddresses << QStringLiteral("4e39284baca5d0dea12ba93aa1d2907d");
    // The umlaut tells the encodings apart: it is the single byte FC in Latin-1 but the two bytes
    // C3 BC in UTF-8, which would give another digest.
    QTest::newRow("no domain, Latin-1 user name")
        << QString() << QStringLiteral("host") << QStringLiteral("Jürgen") << QStringList()
        << QStringLiteral("0f2cbb7d1c4f8eeb7b562df09dbbce7a");
}

void TestMachineKey::keyIsMd5OfLatin1Description()
{
    QFETCH(QString, domain);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QStringList, addresses);
    QFETCH(QString, expected);
    // The rows do not set the system version, so "debian 12" from the example goes into both
    // digests.
    MachineKey::Pieces pieces = examplePieces();
    pieces.domainName = domain;
    pieces.hostName = host;
    pieces.userName = user;
    pieces.hardwareAddresses = addresses;
    QCOMPARE(MachineKey::machineKey(pieces), expected);
}

void TestMachineKey::keyChangesWithEveryPiece_data()
{
    // Selects the field to change in the switch of the test function; 4 is handled by its default
    // branch.
    QTest::addColumn<int>("piece");
    QTest::newRow("another domain") << 0;
    QTest::newRow("another host name") << 1;
    QTest::newRow("another system version") << 2;
    QTest::newRow("another user") << 3;
    QTest::newRow("one more active adapter") << 4;
}

void TestMachineKey::keyChangesWithEveryPiece()
{
    QFETCH(int, piece);
    MachineKey::Pieces pieces = examplePieces();
    const QString original = MachineKey::machineKey(pieces);
    switch (piece) {
    case 0:
        pieces.domainName = QStringLiteral("example.net");
        break;
    case 1:
        pieces.hostName = QStringLiteral("laptop");
        break;
    case 2:
        pieces.systemVersion = QStringLiteral("debian 13");
        break;
    case 3:
        pieces.userName = QStringLiteral("bob");
        break;
    default:
        // The two existing addresses stay in place, so the difference comes from the additional
        // third one alone.
        pieces.hardwareAddresses.append(QStringLiteral("AA:BB:CC:DD:EE:FF"));
        break;
    }
    QVERIFY(MachineKey::machineKey(pieces) != original);
}

void TestMachineKey::currentPiecesDescribeThisAccountAndHost()
{
    QProcess id;
    // Asks the system for the effective user's name, which gives a reference that does not come
    // from MachineKey. The output ends in a newline, hence trimmed().
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    // Also fails when the command could not be started, so an empty name is not compared by
    // accident.
    QVERIFY(id.waitForFinished(10000));
    const QString loginName = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();

    const MachineKey::Pieces pieces = MachineKey::currentPieces();
    QCOMPARE(pieces.userName, loginName);
    QCOMPARE(pieces.hostName, QSysInfo::machineHostName());
    // Only the product name and the space after it are compared; the version that follows may be
    // anything.
    QVERIFY(pieces.systemVersion.startsWith(QSysInfo::productType() + QLatin1Char(' ')));
    // The loop-back interface, whose hardware address is all zeros, never takes part.
    QVERIFY(!pieces.hardwareAddresses.contains(QStringLiteral("00:00:00:00:00:00")));
}

void TestMachineKey::currentKeyIsStableHexDigest()
{
    const QString key = MachineKey::machineKey();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch(),
             "the key is not 32 lowercase hexadecimal characters");
    // Compared without QCOMPARE so that a failure does not print this machine's key.
    QVERIFY(MachineKey::machineKey() == key);
    // The overload without arguments has to equal the key of the current pieces. They are gathered
    // anew here, so the order of the adapters must be stable between calls.
    QVERIFY(MachineKey::machineKey(MachineKey::currentPieces()) == key);
}

// Runs with QCoreApplication, as nothing here needs a display.
QTEST_GUILESS_MAIN(TestMachineKey)
#include "tst_machinekey.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// How the file managers' clipboard lists become the library's text.
#include "CopiedFileList.h"

#include <QStringList>
#include <QtTest>

using Format = CopiedFileList::Format;
// Checks the way from a clipboard's raw bytes to the text handed on: paths() splits a list by its
// format, localPath() turns one URI into a path, join() puts paths into one UTF-16 string and
// appendUtf16() decodes strictly. Test data is held as QByteArray, so that bytes which are not
// valid UTF-8 survive, and is converted to std::string at the call. The metatype declaration lets
// Format be a column in the data tables.
Q_DECLARE_METATYPE(CopiedFileList::Format)

namespace {

// Reads the bytes as UTF-8, so it suits expected paths that are valid text; the tests with broken
// bytes compare QByteArray instead.
QStringList toStrings(const std::vector<std::string> &paths)
{
    QStringList result;
    for (const std::string &path : paths) {
        result.append(QString::fromStdString(path));
    }
    return result;
}

// The length is passed along, so the end is not searched for by a terminator.
QString fromUtf16(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

} // namespace

class TestCopiedFileList : public QObject
{
    Q_OBJECT

private slots:
    void listsGiveTheirLocalPathsInOrder_data();
    void listsGiveTheirLocalPathsInOrder();
    void fileUrisBecomePaths_data();
    void fileUrisBecomePaths();
    void joinSeparatesPathsWithSemicolons();
    void joinLeavesOutPathsItCannotCarry_data();
    void joinLeavesOutPathsItCannotCarry();
    void strictUtf8Decoding_data();
    void strictUtf8Decoding();
};

// The same lines mean different things by format, so rows come in pairs: "copy" is an operation in
// a copied-files list but just a useless URI in a URI list.
void TestCopiedFileList::listsGiveTheirLocalPathsInOrder_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("copied files after copy")
        << Format::CopiedFiles << QByteArray("copy\nfile:///a\nfile:///b%20c")
        << QStringList{"/a", "/b c"};
    QTest::newRow("copied files after cut, trailing newline")
        << Format::CopiedFiles << QByteArray("cut\nfile:///home/u/x.txt\n")
        << QStringList{"/home/u/x.txt"};
    QTest::newRow("copied files without the operation line")
        << Format::CopiedFiles << QByteArray("file:///a\nfile:///b") << QStringList{"/a", "/b"};
    QTest::newRow("copied files with only the operation")
        << Format::CopiedFiles << QByteArray("copy") << QStringList{};
    // The escaped semicolon is decoded into the path here. Leaving out such a path is the business
    // of join(), not of reading the list.
    QTest::newRow("uri list with CRLF and a comment")
        << Format::UriList
        << QByteArray("# from the file manager\r\nfile:///a\r\nfile:///b%3Bc\r\n")
        << QStringList{"/a", "/b;c"};
    QTest::newRow("uri list: a line named copy is a URI, not an operation")
        << Format::UriList << QByteArray("copy\r\nfile:///a\r\n") << QStringList{"/a"};
    QTest::newRow("uri list with web links only")
        << Format::UriList << QByteArray("https://example.org/a.png\r\nsmb://server/share/b\r\n")
        << QStringList{};
    // A file URI that names another host is skipped like the sftp one, and the local paths around
    // it keep their order.
    QTest::newRow("non-local uris skipped among local ones")
        << Format::CopiedFiles
        << QByteArray("copy\nsftp://host/etc/passwd\nfile:///a\nfile://otherhost/b\nfile:///c")
        << QStringList{"/a", "/c"};
    QTest::newRow("nautilus text")
        << Format::NautilusText << QByteArray("x-special/nautilus-clipboard\ncopy\nfile:///a\n")
        << QStringList{"/a"};
    // Without the marker line of the row above, the text is only something a user copied, and must
    // not be taken for files.
    QTest::newRow("plain text that only looks like a list")
        << Format::NautilusText << QByteArray("copy\nfile:///a\n") << QStringList{};
    QTest::newRow("empty") << Format::UriList << QByteArray() << QStringList{};
}

// "workstation" stands for this machine's name, against which the host in a file URI is compared.
void TestCopiedFileList::listsGiveTheirLocalPathsInOrder()
{
    QFETCH(Format, format);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, paths);
    QCOMPARE(toStrings(CopiedFileList::paths(format, data.toStdString(), "workstation")), paths);
}

// An empty expected path means that the URI is refused as a whole.
void TestCopiedFileList::fileUrisBecomePaths_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("empty host") << QByteArray("file:///tmp/a.txt") << QByteArray("/tmp/a.txt");
    QTest::newRow("localhost") << QByteArray("file://localhost/tmp/a") << QByteArray("/tmp/a");
    QTest::newRow("this machine's name, any case")
        << QByteArray("file://WorkStation/tmp/a") << QByteArray("/tmp/a");
    QTest::newRow("another machine") << QByteArray("file://server/tmp/a") << QByteArray();
    QTest::newRow("one slash") << QByteArray("file:/tmp/a") << QByteArray("/tmp/a");
    QTest::newRow("scheme in capitals") << QByteArray("FILE:///tmp/a") << QByteArray("/tmp/a");
    // An escaped slash turns into a real separator, and %C3%A9 becomes the two UTF-8 bytes of é.
    QTest::newRow("percent escapes, both cases")
        << QByteArray("file:///tmp/b%20c%2fd%C3%A9") << QByteArray("/tmp/b c/d\xc3\xa9");
    QTest::newRow("broken escape") << QByteArray("file:///tmp/a%2") << QByteArray();
    QTest::newRow("escape that is not hex") << QByteArray("file:///tmp/a%zz") << QByteArray();
    // A zero byte would end the path early in C functions: "/tmp/a" would be used in place of the
    // full name.
    QTest::newRow("escaped zero byte") << QByteArray("file:///tmp/a%00b") << QByteArray();
    // A raw # or ? starts a fragment or query. Cutting it off would give "/tmp/secret", possibly
    // another file, so the URI is refused.
    QTest::newRow("raw fragment") << QByteArray("file:///tmp/secret#x") << QByteArray();
    QTest::newRow("raw query") << QByteArray("file:///tmp/a?b") << QByteArray();
    QTest::newRow("escaped hash is part of the name")
        << QByteArray("file:///tmp/a%23b") << QByteArray("/tmp/a#b");
    QTest::newRow("relative") << QByteArray("file:tmp/a") << QByteArray();
    QTest::newRow("host without path") << QByteArray("file://localhost") << QByteArray();
    QTest::newRow("other scheme") << QByteArray("http:///tmp/a") << QByteArray();
}

void TestCopiedFileList::fileUrisBecomePaths()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, path);
    QCOMPARE(QByteArray::fromStdString(CopiedFileList::localPath(uri.toStdString(), "workstation")),
             path);
}

// The input bytes are UTF-8 and the result is UTF-16, so é shrinks from two bytes to one unit. No
// separator follows the last path.
void TestCopiedFileList::joinSeparatesPathsWithSemicolons()
{
    QCOMPARE(fromUtf16(CopiedFileList::join({"/a", "/b c", "/d\xc3\xa9"})),
             QString::fromUtf8("/a;/b c;/d\xc3\xa9"));
    QCOMPARE(fromUtf16(CopiedFileList::join({"/only"})), QStringLiteral("/only"));
    QVERIFY(CopiedFileList::join({}).empty());
}

void TestCopiedFileList::joinLeavesOutPathsItCannotCarry_data()
{
    QTest::addColumn<QByteArray>("unfit");

    // Split at ";", this would hand the reader two other files.
    QTest::newRow("semicolon in the name") << QByteArray("/tmp/x;/home/u/.ssh/id_rsa");
    // In UTF-8 the byte E9 opens a three-byte sequence, and nothing follows it here, so the name
    // has no exact UTF-16 form.
    QTest::newRow("Latin-1 name") << QByteArray("/tmp/caf\xe9");
}

// The unfit path sits between two good ones, so a leftover separator would show as "/a;;/b". On
// its own it has to give an empty text.
void TestCopiedFileList::joinLeavesOutPathsItCannotCarry()
{
    QFETCH(QByteArray, unfit);
    QCOMPARE(fromUtf16(CopiedFileList::join({"/a", unfit.toStdString(), "/b"})),
             QStringLiteral("/a;/b"));
    QVERIFY(CopiedFileList::join({unfit.toStdString()}).empty());
}

void TestCopiedFileList::strictUtf8Decoding_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("valid");

    QTest::newRow("ascii") << QByteArray("abc") << true;
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << true;
    QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << true;
    // This is U+1F4C4, which takes two UTF-16 units, D83D and DCC4.
    QTest::newRow("four bytes, outside the basic plane") << QByteArray("\xf0\x9f\x93\x84") << true;
    // C0 AF spells "/" (2F) in two bytes where one is enough; accepting it would let a slash slip
    // past checks made on the bytes.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    // ED A0 80 works out to D800, half of a UTF-16 pair and not a character by itself.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    // F4 90 80 80 works out to 110000 hex, one past the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short") << QByteArray("\xe2\x82") << false;
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << false;
}

void TestCopiedFileList::strictUtf8Decoding()
{
    QFETCH(QByteArray, utf8);
    QFETCH(bool, valid);
    // The output starts with a character in it, which shows that decoding appends, and that after
    // a failure the string is as it was before the call.
    std::u16string out = u"x";
    QCOMPARE(CopiedFileList::appendUtf16(utf8.toStdString(), out), valid);
    if (valid) {
        QCOMPARE(fromUtf16(out), QStringLiteral("x") + QString::fromUtf8(utf8));
    } else {
        QCOMPARE(fromUtf16(out), QStringLiteral("x"));
    }
}

QTEST_APPLESS_MAIN(TestCopiedFileList)
#include "tst_copiedfilelist.moc"

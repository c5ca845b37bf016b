// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderTreeReader.h"
#include "ZipWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Entry = FolderTreeReader::Entry;

namespace {

// "D id parent name" for a folder, "F id parent name" for a file.
QStringList describe(const QVector<Entry> &entries)
{
    // One text per entry, in the order reported, so comparing lists checks order as well as
    // content. An empty id or parent leaves its spaces standing, as in "D  0 nameless". The three
    // texts go into a single arg call, so a "%1" inside a name is not replaced again.
    QStringList lines;
    for (const Entry &entry : entries)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(entry.kind == Entry::Folder ? QLatin1Char('D') : QLatin1Char('F'))
                     .arg(entry.id, entry.parentId, entry.name);
    return lines;
}

// Builds an archive in memory, with its entries in the order of the list. Names are handed to the
// writer as given, which lets tests create entries with ".." in them.
QByteArray zipOf(const QList<QPair<QString, QByteArray>> &entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        // The inner block ends the writer's life before the bytes are taken, while the buffer it
        // points to still exists.
        ZipWriter writer(&buffer);
        for (const auto &entry : entries)
            writer.addFile(entry.first, entry.second);
        writer.close();
    }
    return buffer.data();
}

// A file that cannot be opened reads as empty, so this is only useful for comparison with content
// that is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if every byte was taken. The file is closed when the function returns, so the reader
// sees the full content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Folder 0 holds folders 1 and 4 and file 11; folder 1 holds folder 2 and file 10; folder 2 holds
// folder 3. There is no XML declaration, because wrapInRoot puts one in front.
const QByteArray nestedFragment =
    "<folder id=\"0\" name=\"\"><folders>"
    "<folder id=\"1\" name=\"Photos\"><folders>"
    "<folder id=\"2\" name=\"2026\"><folders><folder id=\"3\" name=\"Summer\"/></folders></folder>"
    "</folders><files><file id=\"10\" file_name=\"a.png\"/></files></folder>"
    "<folder id=\"4\" name=\"Work &amp; play\"/>"
    "</folders><files><file id=\"11\" file_name=\"top.txt\"/></files></folder>";

} // namespace

// Follows a folder tree along the path it takes in use: a base64 archive is unpacked into files,
// each fragment is wrapped into a root element, and the result is parsed into a flat list of
// entries. The first tests write fragments directly and cover wrapping and parsing; the later ones
// start at unpack and also check what stays on disk.
class tst_FolderTreeReader : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so every row starts with empty folders.
    void init();

    void fragmentsAreReportedParentsFirst_data();
    void fragmentsAreReportedParentsFirst();
    void wrappingKeepsEveryByteOfTheFragment_data();
    void wrappingKeepsEveryByteOfTheFragment();
    void documentWithAnotherRootIsRefused();
    void deepTreesAreRefusedAndWideOnesRead_data();
    void deepTreesAreRefusedAndWideOnesRead();
    void archiveOfTwoFilesGivesTwoParsedFiles();
    void archiveEntriesLeadingOutsideAreNeverWritten_data();
    void archiveEntriesLeadingOutsideAreNeverWritten();
    void unreadableArchiveLeavesNothingBehind_data();
    void unreadableArchiveLeavesNothingBehind();
    void unparsedArchiveIsLeftToTheCaller();

private:
    // Files and folders left in the temporary folder besides the ones a test made itself.
    QStringList leftovers() const;

    // Replaced for each row; resetting the pointer deletes the previous folder with its contents.
    QScopedPointer<QTemporaryDir> dir;
    // It lies one level inside the test folder, so a file written above it still lands where a
    // test can look for it.
    QString temp; // stands for the user's private temporary folder
};

void tst_FolderTreeReader::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    temp = dir->filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkpath(temp));
}

// Hidden entries are included, so a temporary file with a leading dot counts too. The result holds
// names without paths and does not go into sub-folders.
QStringList tst_FolderTreeReader::leftovers() const
{
    return QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void tst_FolderTreeReader::fragmentsAreReportedParentsFirst_data()
{
    QTest::addColumn<QByteArray>("fragment");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("expected");

    // File 10 belongs to folder 1 and is reported only after the whole branch of folders 2 and 3,
    // but before folder 4. A folder thus comes before everything inside it.
    QTest::newRow("nested folders, each level's sub-folders before its files")
        << nestedFragment << true
        << QStringList{"D 0 0 ",       "D 1 0 Photos",      "D 2 1 2026",    "D 3 2 Summer",
                       "F 10 1 a.png", "D 4 0 Work & play", "F 11 0 top.txt"};
    // Entries are not sorted by kind. The top folder has the parent "0" although its own id is 7.
    QTest::newRow("files listed before folders keep document order")
        << QByteArray("<folder id=\"7\" name=\"x\"><files><file id=\"8\" file_name=\"f\"/></files>"
                      "<folders><folder id=\"9\" name=\"y\"/></folders></folder>")
        << true << QStringList{"D 7 0 x", "F 8 7 f", "D 9 7 y"};
    QTest::newRow("a folder without id gives its children an empty parent")
        << QByteArray("<folder name=\"nameless\"><folders><folder id=\"5\" name=\"child\"/>"
                      "</folders></folder>")
        << true << QStringList{"D  0 nameless", "D 5  child"};
    // The file line is "F" and three spaces: id, parent and name are all empty.
    QTest::newRow("missing attributes read as empty")
        << QByteArray("<folder><files><file/></files></folder>") << true
        << QStringList{"D  0 ", "F   "};
    // The element with id 9 sits where a folder could be but has another name, so neither it nor
    // the note produces an entry.
    QTest::newRow("unknown elements are passed over")
        << QByteArray("<folder id=\"1\" name=\"a\"><note/><folders><other id=\"9\"/>"
                      "<folder id=\"2\" name=\"b\"/></folders></folder>")
        << true << QStringList{"D 1 0 a", "D 2 1 b"};
    // Accepted with no entries is a result of its own, different from a parse error: the file was
    // readable and had no folders.
    QTest::newRow("no folder element still ends a readable file")
        << QByteArray("<files/>") << true << QStringList();
    QTest::newRow("an empty file ends a readable file") << QByteArray() << true << QStringList();
    // After wrapping, both folders are children of the root element; the second one is ignored
    // without an error.
    QTest::newRow("only the first top folder counts")
        << QByteArray("<folder id=\"1\" name=\"a\"/><folder id=\"2\" name=\"b\"/>") << true
        << QStringList{"D 1 0 a"};
    // The closing root tag added by the wrapping meets an open folders element, which makes the
    // document malformed.
    QTest::newRow("broken markup is a parse error")
        << QByteArray("<folder id=\"1\" name=\"a\"><folders>") << false << QStringList();
    // Wrapping puts a declaration and the root tag in front, so this one ends up inside an
    // element, where XML does not allow it.
    QTest::newRow("a fragment with its own declaration is a parse error")
        << QByteArray("<?xml version=\"1.0\"?><folder id=\"1\"/>") << false << QStringList();
    // A document type is not allowed inside the root element either, so parsing fails and the
    // entity is not expanded.
    QTest::newRow("a document type cannot be smuggled in")
        << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\">]><folder id=\"&e;\"/>") << false
        << QStringList();
}

void tst_FolderTreeReader::fragmentsAreReportedParentsFirst()
{
    QFETCH(QByteArray, fragment);
    QFETCH(bool, accepted);
    QFETCH(QStringList, expected);

    const QString path = dir->filePath(QStringLiteral("tree.xml"));
    QVERIFY(writeFile(path, fragment));
    // Rewrites the file under its own path, so the same path goes to parseWrapped next.
    QVERIFY(FolderTreeReader::wrapInRoot(path));
    const FolderTreeReader::Parsed parsed = FolderTreeReader::parseWrapped(path);

    QCOMPARE(parsed.accepted, accepted);
    QCOMPARE(describe(parsed.entries), expected);
    // Has to come first, because taking the first element of an empty list is not allowed.
    QVERIFY(!parsed.log.isEmpty());
    QVERIFY2(parsed.log.first().startsWith(QStringLiteral("processing  \"")),
             qPrintable(parsed.log.first()));
    // The reason for a refusal is the last thing logged, after the line that names the file.
    if (!accepted)
        QVERIFY(parsed.log.last().contains(QStringLiteral("XML Error: Parse error at line ")));
}

void tst_FolderTreeReader::wrappingKeepsEveryByteOfTheFragment_data()
{
    QTest::addColumn<QByteArray>("fragment");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("shorter than one block") << nestedFragment;
    QByteArray large;
    // Stops at the first size of at least 12305 bytes: three blocks of 4096 and a rest of 17 or
    // slightly more. The rest cannot be zero, as one element adds far fewer bytes than a block.
    // Both %1 marks are filled by the one arg call.
    for (int i = 0; large.size() < 3 * 4096 + 17; ++i)
        large += QStringLiteral("<folder id=\"%1\" name=\"n%1\"/>").arg(i).toUtf8();
    QTest::newRow("several blocks and a partial one") << large;
}

void tst_FolderTreeReader::wrappingKeepsEveryByteOfTheFragment()
{
    QFETCH(QByteArray, fragment);

    const QString path = dir->filePath(QStringLiteral("fragment"));
    QVERIFY(writeFile(path, fragment));
    QVERIFY(FolderTreeReader::wrapInRoot(path));

    // Compares the complete file, so a byte lost or doubled at a block boundary shows up, as does
    // a change in the declaration.
    QCOMPARE(readAll(path), "<?xml version='1.0' encoding='UTF-8' ?><root>" + fragment + "</root>");
    // The wrapping file replaced the original; no "xml" temporary stays beside it.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"fragment"});
}

void tst_FolderTreeReader::documentWithAnotherRootIsRefused()
{
    // Well-formed, and it even contains a folder, but the outer element is "response". The file is
    // not wrapped here, since that would add the expected root around it.
    const QString path = dir->filePath(QStringLiteral("other.xml"));
    QVERIFY(writeFile(path, "<?xml version='1.0'?><response><folder id=\"1\"/></response>"));

    const FolderTreeReader::Parsed parsed = FolderTreeReader::parseWrapped(path);

    QVERIFY(!parsed.accepted);
    QVERIFY(parsed.entries.isEmpty());
    QVERIFY(parsed.log.last().contains(QStringLiteral("XML Error: Not a folder xml element")));
}

void tst_FolderTreeReader::deepTreesAreRefusedAndWideOnesRead_data()
{
    QTest::addColumn<QByteArray>("fragment");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("entries");

    // Each level opens two elements, folder and folders, so 100 levels nest 200 elements below the
    // root. All closing tags follow at the end.
    auto deep = [](int levels) {
        QByteArray text;
        for (int i = 1; i <= levels; ++i)
            text += "<folder id=\"" + QByteArray::number(i) + "\" name=\"d\"><folders>";
        return text + QByteArray("</folders></folder>").repeated(levels);
    };
    // Gives one parent with count children, hence count + 1 entries: 20,000 children are reported
    // as 20,001.
    auto wide = [](int count) {
        QByteArray text = "<folder id=\"0\" name=\"\"><folders>";
        for (int i = 1; i <= count; ++i)
            text += "<folder id=\"" + QByteArray::number(i) + "\" name=\"w\"/>";
        return text + "</folders></folder>";
    };
    // Deep enough to overflow the DOM parser's stack, whole and cut short.
    QTest::newRow("20,000 nested folder levels") << deep(20000) << false << 0;
    // Nothing is closed here, so a parser reading to the end would report broken markup. The same
    // refusal as for the closed tree is expected, which means that the depth has to be noticed on
    // the way down.
    QTest::newRow("20,000 nested folder levels, unclosed")
        << QByteArray("<folder id=\"1\"><folders>").repeated(20000) << false << 0;
    QTest::newRow("100 nested folder levels are read") << deep(100) << true << 100;
    // As many folders as in the refused tree, but at a depth of a few elements: the limit is on
    // nesting and not on the number of entries.
    QTest::newRow("20,000 folders side by side are read") << wide(20000) << true << 20001;
}

void tst_FolderTreeReader::deepTreesAreRefusedAndWideOnesRead()
{
    QFETCH(QByteArray, fragment);
    QFETCH(bool, accepted);
    QFETCH(int, entries);

    const QString path = dir->filePath(QStringLiteral("tree.xml"));
    QVERIFY(writeFile(path, fragment));
    QVERIFY(FolderTreeReader::wrapInRoot(path));
    const FolderTreeReader::Parsed parsed = FolderTreeReader::parseWrapped(path);

    QCOMPARE(parsed.accepted, accepted);
    QCOMPARE(parsed.entries.size(), entries);
    // The wording tells a refusal for depth from an ordinary parse error, which would also leave
    // accepted false.
    if (!accepted) {
        QVERIFY2(
            parsed.log.last().startsWith(QStringLiteral("XML Error: Refused:  \"elements nested")),
            qPrintable(parsed.log.last()));
    }
}

void tst_FolderTreeReader::archiveOfTwoFilesGivesTwoParsedFiles()
{
    const QByteArray archive =
        zipOf({{"0.xml", "<folder id=\"0\" name=\"\"/>"},
               {"sub/5.xml", "<folder id=\"5\" name=\"five\"><folders><folder id=\"6\" "
                             "name=\"six\"/></folders></folder>"}});

    // Line breaks inside the base64 text are skipped like any other non-alphabet byte.
    QByteArray base64 = archive.toBase64();
    // The step is 77 because each inserted line break takes up a place itself, which leaves lines
    // of 76 characters. The size is read anew on each pass, since the text grows.
    for (int at = 76; at < base64.size(); at += 77)
        base64.insert(at, '\n');
    // The last argument asks for parsing as well; the unpack folder is then removed before the
    // call returns.
    const FolderTreeReader::Unpacked unpacked = FolderTreeReader::unpack(base64, temp, true);

    QVERIFY(unpacked.ok);
    QCOMPARE(unpacked.files.size(), 2);
    // The paths are still listed although the files no longer exist, so only their text can be
    // checked here.
    QVERIFY(unpacked.files.at(0).endsWith(QStringLiteral("/0.xml")));
    QVERIFY(unpacked.files.at(1).endsWith(QStringLiteral("/sub/5.xml")));
    QCOMPARE(unpacked.parsed.size(), 2);
    QVERIFY(unpacked.parsed.at(0).accepted);
    QVERIFY(unpacked.parsed.at(1).accepted);
    QCOMPARE(describe(unpacked.parsed.at(0).entries), QStringList{"D 0 0 "});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(describe(unpacked.parsed.at(1).entries), (QStringList{"D 5 0 five", "D 6 5 six"}));
    // The buffer and the unpack folder are gone.
    QVERIFY(unpacked.folder.startsWith(temp + QStringLiteral("/nimbounzip.")));
    QCOMPARE(leftovers(), QStringList());
}

void tst_FolderTreeReader::archiveEntriesLeadingOutsideAreNeverWritten_data()
{
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("forbidden"); // relative to the test folder

    // The second column is the place a plain join with the unpack folder would lead to. That
    // folder lies directly in "private", so one step up ends in "private" itself.
    QTest::newRow("one level up") << "../escape.xml"
                                  << "private/escape.xml";
    QTest::newRow("two levels up") << "../../escape.xml"
                                   << "escape.xml";
    // The first ".." only cancels "sub"; the other two lead out as in the row before. A check of
    // the name's beginning alone would miss this.
    QTest::newRow("up from inside a folder") << "sub/../../../escape.xml"
                                             << "escape.xml";
    // Qt Test fills the table before init has made the folder for the row, so the absolute path is
    // not known yet. The "@" holds its place until the test runs.
    QTest::newRow("absolute name") << "@abs/escape.xml"
                                   << "abs/escape.xml";
}

void tst_FolderTreeReader::archiveEntriesLeadingOutsideAreNeverWritten()
{
    QFETCH(QString, entryName);
    QFETCH(QString, forbidden);
    entryName.replace(QStringLiteral("@"), dir->path() + QLatin1Char('/'));
    // The target folder has to exist, or a write to it would fail by itself and the test would
    // prove nothing.
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("abs"))));

    // An acceptable entry comes along in the same archive, to show that refusing one entry does
    // not discard the others.
    const QByteArray archive = zipOf({{"good.xml", "<folder id=\"1\" name=\"good\"/>"},
                                      {entryName, "<folder id=\"666\" name=\"evil\"/>"}});
    const FolderTreeReader::Unpacked unpacked =
        FolderTreeReader::unpack(archive.toBase64(), temp, true);

    QVERIFY(!QFile::exists(dir->filePath(forbidden)));
    QVERIFY(unpacked.log.join(QLatin1Char('\n')).contains(QStringLiteral("not unpacked")));
    // The safe part of the tree is still read, and nothing of the archive is left.
    QCOMPARE(unpacked.parsed.size(), 1);
    QCOMPARE(describe(unpacked.parsed.at(0).entries), QStringList{"D 1 0 good"});
    QCOMPARE(leftovers(), QStringList());
    // Looks at the whole test folder, so a file that landed in some other place above the unpack
    // folder is noticed as well.
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"abs", "private"}));
    QVERIFY(QDir(dir->filePath(QStringLiteral("abs"))).isEmpty());
}

void tst_FolderTreeReader::unreadableArchiveLeavesNothingBehind_data()
{
    QTest::addColumn<QByteArray>("base64");
    QTest::addColumn<QString>("said"); // part of the log

    QTest::newRow("empty tree text") << QByteArray() << QString();
    QTest::newRow("text that is no archive")
        << QByteArray("not a zip archive").toBase64() << QString();
    // A ZIP archive has its directory at the end, so the first 60 bytes are a beginning without
    // any list of entries.
    QTest::newRow("archive cut in half")
        << zipOf({{"0.xml", nestedFragment}}).left(60).toBase64() << QString();
    // A zip bomb in small: its directory says the entry unpacks to nearly 4 GiB.
    QByteArray bomb = zipOf({{"0.xml", "<folder id=\"0\" name=\"\"/>"}});
    // Finds the signature of the first directory header. The length 4 is given explicitly, so that
    // just these bytes are searched for.
    const int central = bomb.indexOf(QByteArray("PK\x01\x02", 4));
    // An entry's own header and data come before the directory, so a match at 0 would be as wrong
    // as no match at all.
    QVERIFY(central > 0);
    // Little-endian for 0xF0000000, which is 4,026,531,840 bytes.
    const char huge[4] = {'\x00', '\x00', '\x00', '\xf0'};
    // The unpacked size is at offset 24 of a directory header. Replacing four bytes with four
    // keeps all other offsets valid, so only the declared size is out of line.
    bomb.replace(central + 24, 4, QByteArray(huge, 4));
    QTest::newRow("archive declaring more than any tree")
        << bomb.toBase64() << QStringLiteral("the tree archive is refused");
}

void tst_FolderTreeReader::unreadableArchiveLeavesNothingBehind()
{
    QFETCH(QByteArray, base64);
    QFETCH(QString, said);

    const FolderTreeReader::Unpacked unpacked = FolderTreeReader::unpack(base64, temp, true);

    QVERIFY(!unpacked.ok);
    QVERIFY(unpacked.parsed.isEmpty());
    QVERIFY(!unpacked.log.isEmpty());
    // Rows with a null text in "said" pass this check with any log; for them it only matters that
    // something was logged.
    QVERIFY2(unpacked.log.join(QLatin1Char('\n')).contains(said),
             qPrintable(unpacked.log.join(QLatin1Char('\n'))));
    // Failure must clean up as success does, including the decoded archive and a folder that was
    // filled only in part.
    QCOMPARE(leftovers(), QStringList());
}

// With the last argument false, nothing is parsed and the unpack folder stays. Removing it becomes
// the caller's task; here it goes together with the test folder.
void tst_FolderTreeReader::unparsedArchiveIsLeftToTheCaller()
{
    const QByteArray archive = zipOf({{"a.xml", "<folder id=\"1\"/>"}, {"b.xml", "<folder/>"}});

    const FolderTreeReader::Unpacked unpacked =
        FolderTreeReader::unpack(archive.toBase64(), temp, false);

    QVERIFY(unpacked.ok);
    QVERIFY(unpacked.parsed.isEmpty());
    QCOMPARE(unpacked.files.size(), 2);
    QCOMPARE(readAll(unpacked.files.at(0)), QByteArray("<folder id=\"1\"/>"));
    // Listing the folder again gives the same paths in the same order, so a caller can find the
    // files later from the folder alone.
    QCOMPARE(FolderTreeReader::treeFiles(unpacked.folder), unpacked.files);
    // Exactly one entry is left, the unpack folder itself; the archive's own temporary file is
    // gone in this case too.
    QCOMPARE(leftovers(), QStringList{QFileInfo(unpacked.folder).fileName()});
}

QTEST_GUILESS_MAIN(tst_FolderTreeReader)
#include "tst_foldertreereader.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The companion library, loaded as the program loads it, reading what other programs put on the
// clipboard of a real X display.
#include "ShellSelection.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryFile>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QString gnomeFiles = QStringLiteral("x-special/gnome-copied-files");
const QString uriList = QStringLiteral("text/uri-list");

// A clipboard owner in a process of its own, as a file manager is. It gives the clipboard up when
// it ends.
class ClipboardOwner
{
public:
    ClipboardOwner() = default;
    ClipboardOwner(const ClipboardOwner &) = delete;
    ClipboardOwner &operator=(const ClipboardOwner &) = delete;
    ~ClipboardOwner() { stop(); }

    // Owns the clipboard with `formats` (format, data, format, data...) once this returns true.
    bool start(const QStringList &formats)
    {
        process.start(QStringLiteral(CLIPBOARDOWNER_PATH), formats);
        return waitForReady();
    }

    // The same through xclip, an owner built on plain Xlib, with one format.
    bool startXclip(const QString &format, const QByteArray &data)
    {
        process.start(QStringLiteral("xclip"),
                      {"-selection", "clipboard", "-target", format, "-quiet", "-in"});
        if (!process.waitForStarted()) {
            return false;
        }
        process.write(data);
        process.closeWriteChannel();
        // It takes the clipboard once it has read its input, and says nothing then: the caller
        // waits for the content to show.
        return process.waitForBytesWritten();
    }

    qint64 pid() const { return process.processId(); }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }

private:
    bool waitForReady()
    {
        while (process.waitForReadyRead(10000)) {
            if (process.readAllStandardOutput().contains("ready")) {
                return true;
            }
        }
        qWarning() << "clipboard owner failed:" << process.readAllStandardError();
        return false;
    }

    QProcess process;
};

} // namespace

class TestShellSelection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void missingLibraryGivesNoSelection();
    void libraryIsLoadedFromItsFolder();
    void theProgramFindsTheLibrary();
    void twoCopiedFilesBothComeBack();
    void fileManagerFormats_data();
    void fileManagerFormats();
    void uriListFromAnXlibOwner();
    void largeSelectionArrivesInPieces();
    void emptyClipboardGivesNoSelection();
    void ownClipboardGivesNoSelection();
    void ownerThatDoesNotAnswerGivesNoSelection();

private:
    ShellSelection *selection = nullptr;
};

void TestShellSelection::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestShellSelection::cleanup()
{
    if (QGuiApplication::clipboard()->ownsClipboard()) {
        QGuiApplication::clipboard()->clear();
    }
}

void TestShellSelection::missingLibraryGivesNoSelection()
{
    // Runs before the library is loaded into this process: once it is, the system finds it there
    // by its name.
    ShellSelection missing({QStringLiteral("/nonexistent"), QStringLiteral("relative/dir")});
    if (missing.isAvailable()) {
        QSKIP("libshellutils.so is installed on the system's library path");
    }
    QVERIFY(missing.libraryPath().isEmpty());
    QVERIFY(missing.selectedFiles().isNull());
}

void TestShellSelection::libraryIsLoadedFromItsFolder()
{
    static ShellSelection loaded({QStringLiteral(SHELLUTILS_DIR)});
    selection = &loaded;
    QVERIFY(selection->isAvailable());
    QCOMPARE(selection->libraryPath(), QStringLiteral(SHELLUTILS_DIR "/libshellutils.so"));
}

void TestShellSelection::theProgramFindsTheLibrary()
{
    // The program in the build tree, and installed under /usr beside the library's package path.
    const QStringList built = ShellSelection::searchDirsFor(QStringLiteral(PROGRAM_DIR));
    QVERIFY2(built.contains(QDir::cleanPath(QStringLiteral(SHELLUTILS_DIR))),
             qPrintable(built.join(QLatin1Char(' '))));
    const QStringList installed =
        ShellSelection::searchDirsFor(QStringLiteral("/usr/libexec/snapvale"));
    QVERIFY2(installed.contains(QStringLiteral("/usr/" SNAPVALE_INSTALL_LIBDIR "/snapvale")),
             qPrintable(installed.join(QLatin1Char(' '))));
    // A command in bin/ keeps its own folder and the one beside it.
    QVERIFY(ShellSelection::searchDirsFor(QStringLiteral("/usr/bin"))
                .contains(QStringLiteral("/usr/" SNAPVALE_INSTALL_LIBDIR "/snapvale")));
}

void TestShellSelection::twoCopiedFilesBothComeBack()
{
    ClipboardOwner owner;
    QVERIFY(owner.start(
        {gnomeFiles, "copy\nfile:///a\nfile:///b%20c", uriList, "file:///a\r\nfile:///b%20c\r\n"}));
    QCOMPARE(selection->selectedFiles(), QStringLiteral("/a;/b c"));
    // Asked again, the same answer: nothing is used up.
    QCOMPARE(selection->selectedFiles(), QStringLiteral("/a;/b c"));
}

void TestShellSelection::fileManagerFormats_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QString>("files"); // null for no selection

    QTest::newRow("GNOME-style list after cut")
        << QStringList{gnomeFiles, "cut\nfile:///home/u/r%C3%A9sum%C3%A9.pdf\n"}
        << QString::fromUtf8("/home/u/r\xc3\xa9sum\xc3\xa9.pdf");
    QTest::newRow("MATE list") << QStringList{"x-special/mate-copied-files", "copy\nfile:///m"}
                               << "/m";
    QTest::newRow("KDE: URI list with the cut mark")
        << QStringList{uriList, "file:///k1\r\nfile:///k2\r\n", "application/x-kde-cutselection",
                       "1"}
        << "/k1;/k2";
    QTest::newRow("Nautilus text")
        << QStringList{"text/plain", "x-special/nautilus-clipboard\ncopy\nfile:///n\n"} << "/n";
    QTest::newRow("the file manager's list wins over the URI list")
        << QStringList{uriList, "file:///from-uri-list\r\n", gnomeFiles, "copy\nfile:///from-list"}
        << "/from-list";
    QTest::newRow("non-local URIs are skipped")
        << QStringList{gnomeFiles, "copy\nsftp://host/etc/passwd\nfile:///local\n"
                                   "file://elsewhere/x\nsmb://server/share/y"}
        << "/local";
    QTest::newRow("web links only: no selection")
        << QStringList{uriList, "https://example.org/picture.png\r\n"} << QString();
    QTest::newRow("plain text: no selection")
        << QStringList{"text/plain", "file:///etc/passwd"} << QString();
    QTest::newRow("a name with ';' is left out")
        << QStringList{gnomeFiles, "copy\nfile:///tmp/x%3B/home/u/.ssh/id_rsa\nfile:///ok"}
        << "/ok";
}

void TestShellSelection::fileManagerFormats()
{
    QFETCH(QStringList, formats);
    QFETCH(QString, files);
    ClipboardOwner owner;
    QVERIFY(owner.start(formats));
    const QString selected = selection->selectedFiles();
    QCOMPARE(selected, files);
    QCOMPARE(selected.isNull(), files.isNull());
}

void TestShellSelection::uriListFromAnXlibOwner()
{
    ClipboardOwner owner;
    QVERIFY(owner.startXclip(uriList, "file:///x1\r\nfile:///x%202\r\n"));
    QTRY_COMPARE(selection->selectedFiles(), QStringLiteral("/x1;/x 2"));
}

void TestShellSelection::largeSelectionArrivesInPieces()
{
    // xclip sends anything above about a megabyte in INCR steps.
    QByteArray list;
    QStringList expected;
    for (int i = 0; i < 20000; ++i) {
        const QString path = QStringLiteral("/home/user/Pictures/holiday/%1-%2.jpg")
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(QString(80, QLatin1Char('p')));
        list += "file://" + path.toUtf8() + "\r\n";
        expected.append(path);
    }
    QVERIFY(list.size() > 2000000);
    ClipboardOwner owner;
    QVERIFY(owner.startXclip(uriList, list));
    const QString all = expected.join(QLatin1Char(';'));
    QTRY_VERIFY(selection->selectedFiles() == all);
}

void TestShellSelection::emptyClipboardGivesNoSelection()
{
    {
        ClipboardOwner owner;
        QVERIFY(owner.start({gnomeFiles, "copy\nfile:///a"}));
        QCOMPARE(selection->selectedFiles(), QStringLiteral("/a"));
    }
    // The owner has ended, and with it the clipboard's content.
    QVERIFY(selection->selectedFiles().isNull());
}

void TestShellSelection::ownClipboardGivesNoSelection()
{
    // This process cannot answer while the call blocks it; the library sees whose the clipboard
    // is and does not wait.
    // The server only accepts a new owner with a time after the last change: a window's property
    // change brings this process's idea of the time up to date.
    QWindow window;
    window.resize(10, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setTitle(QStringLiteral("now"));
    QTest::qWait(100);

    auto *data = new QMimeData;
    data->setData(gnomeFiles, "copy\nfile:///mine");
    QGuiApplication::clipboard()->setMimeData(data);
    // Another program sees this process as the owner.
    QProcess reader;
    reader.start(QStringLiteral("xclip"),
                 {"-selection", "clipboard", "-target", gnomeFiles, "-out"});
    QTRY_COMPARE(reader.state(), QProcess::NotRunning);
    QCOMPARE(reader.readAllStandardOutput(), QByteArray("copy\nfile:///mine"));

    QVERIFY(selection->selectedFiles().isNull());
}

void TestShellSelection::ownerThatDoesNotAnswerGivesNoSelection()
{
    ClipboardOwner owner;
    QVERIFY(owner.start({gnomeFiles, "copy\nfile:///a"}));
    QCOMPARE(::kill(static_cast<pid_t>(owner.pid()), SIGSTOP), 0);
    // Returns (with nothing) although the owner never answers.
    QVERIFY(selection->selectedFiles().isNull());
    QCOMPARE(::kill(static_cast<pid_t>(owner.pid()), SIGCONT), 0);
}

QTEST_MAIN(TestShellSelection)
#include "tst_shellselection.moc"

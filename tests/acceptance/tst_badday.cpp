// SPDX-License-Identifier: GPL-3.0-or-later
// A bad day with the built program, driven only from outside like a user's good day: files that
// cannot go up handed over by second launches, an editor told to save over a file or in a format
// it cannot write, a full desktop folder, a file full of lines that look like the upload's own
// delimiters, files edited while they are packed and uploaded, and the service going away in the
// middle of an upload. After each of them the program is still running and the next capture
// reaches its link.
//
// The slots run in order on one program, as the day goes. Deleting given files after their
// upload is on all day, so every step also shows that only what went up is ever deleted.
#include "DesktopUser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Desktop;

namespace {

// The account's largest file: smaller than the demo account's, so a file over it is quick to
// make (it is sparse) and the day's large files still fit.
constexpr qint64 fileLimit = 64 * 1024 * 1024;
constexpr qint64 largeFileSize = 40 * 1024 * 1024;

QByteArray randomBytes(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()),
                                          data.size() / int(sizeof(quint32)));
    return data;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool appendTo(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(content) == content.size();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines that a multipart body would read as its own delimiters for every boundary a 15-bit
// random number makes ("--" and the number), ending lines with CRLF as the body does.
QByteArray delimiterLines()
{
    QByteArray text;
    text.reserve(1 << 20);
    text += "A text about multipart bodies, with the lines they are cut at.\r\n";
    for (int n = 0; n < 32768; ++n) {
        const QByteArray number = QByteArray::number(n);
        text += "--" + number + "\r\n----" + number + "\r\n----" + number + "--\r\n";
    }
    text += "The end, after every one of them.\r\n";
    return text;
}

} // namespace

class TestBadDay : public DesktopUser
{
    Q_OBJECT

private:
    bool desktopMounted = false;
    // The program runs without root's right to read every file, as a user does.
    bool readsLikeAUser = false;

    // Files the service holds.
    int storedCount() const
    {
        return QDir(service->dataPath() + QStringLiteral("/files")).entryList(QDir::Files).size();
    }

    // The body of the last upload contains `text` (read only while it is small).
    bool lastBodyContains(const QByteArray &text) const
    {
        const QFileInfo body(service->lastUploadBodyPath());
        return body.exists() && body.size() < 4 * 1024 * 1024 &&
               service->lastUploadBody().contains(text);
    }

    static QString summaryAndBody(const QJsonObject &notice)
    {
        return notice.value(QStringLiteral("summary")).toString() + QLatin1Char('|') +
               notice.value(QStringLiteral("body")).toString();
    }

    // The notices from `from` on.
    QStringList noticesSince(int from) const
    {
        QStringList texts;
        const QList<QJsonObject> records = notices.records();
        for (int i = from; i < records.size(); ++i)
            texts << summaryAndBody(records.at(i));
        return texts;
    }

    // Windows of the program that were not there `before`.
    QStringList newWindows(const QStringList &before)
    {
        QStringList found;
        for (const QString &window : windows())
            if (!before.contains(window) && geometry(window).width() > 100)
                found << window;
        return found;
    }

    // What the program says about what went wrong: a message window, answered from outside
    // with its default button, or (when `windowOnly` is false) a notice naming an error or
    // `name`. Returns a line saying which, "" when nothing was said within the time.
    QString waitForMessage(const QStringList &windowsBefore, int noticesBefore, const QString &name,
                           bool windowOnly, const QString &shotName)
    {
        QString said;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList appeared = newWindows(windowsBefore);
                if (!appeared.isEmpty()) {
                    said = QStringLiteral("window ") + appeared.first();
                    return true;
                }
                if (windowOnly)
                    return false;
                for (const QString &text : noticesSince(noticesBefore)) {
                    if (text.contains(QLatin1String("Error")) ||
                        text.contains(QLatin1String("Warning")) ||
                        (!name.isEmpty() && text.contains(name))) {
                        said = QStringLiteral("notice ") + text;
                        return true;
                    }
                }
                return false;
            },
            30000);
        if (!said.startsWith(QLatin1String("window ")))
            return said;
        const QString window = said.mid(7);
        // Drawn once it is mapped; the picture is for whoever reads the artifacts.
        QTest::qWait(300);
        shot(shotName);
        if (!activate(window) || !key("Return"))
            return QString();
        if (!QTest::qWaitFor([&] { return !windows().contains(window); }, 10000))
            return QString();
        return said;
    }

    // Waits for a new link on the clipboard, answering every window the program opens
    // meanwhile with its default button; the link, "" when none came.
    QString waitForLinkAnswering(QStringList windowsBefore, const QString &shotName, int timeoutMs)
    {
        QString link;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList appeared = newWindows(windowsBefore);
                if (!appeared.isEmpty()) {
                    shot(shotName);
                    if (activate(appeared.first()) && key("Return"))
                        windowsBefore << appeared.first();
                }
                link = Desktop::clipboardText().trimmed();
                return link.startsWith(QLatin1String("http")) && !links.contains(link);
            },
            timeoutMs);
        if (!link.startsWith(QLatin1String("http")) || links.contains(link))
            return QString();
        links << link;
        return link;
    }

    // The ending of every step: the program still runs, and a capture reaches its link.
    void nextCaptureReachesItsLink()
    {
        // Without a running program a second launch would start a new one (and not end).
        QVERIFY2(program.state() == QProcess::Running, qPrintable(programEnd()));
        const int handedOver = launch({QStringLiteral("--full")});
        QVERIFY2(program.state() == QProcess::Running, qPrintable(programEnd()));
        QCOMPARE(handedOver, 0);
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard after the next capture");
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        QCOMPARE(uploaded.size(), screenSize());
        QVERIFY2(program.state() == QProcess::Running, qPrintable(programEnd()));
    }

    // The region a capture of the picture window takes, inside it.
    QRect pictureRegion()
    {
        const QRect area = pictureArea();
        return QRect(area.topLeft() + QPoint(20, 20), QSize(400, 260));
    }

    // An annotated region capture; the editor's window, active, or "".
    QString openEditor(const QRect &region)
    {
        if (!dragRegion(annotateKey, "--annotate", region))
            return QString();
        const QString editor = waitForEditor(region.size());
        return activate(editor) ? editor : QString();
    }

    // Compared byte for byte (QCOMPARE would print a megabyte on a difference).
    static bool sameBytes(const QByteArray &a, const QByteArray &b)
    {
        return a.size() == b.size() && a == b;
    }

    void unmountDesktop()
    {
        if (!desktopMounted)
            return;
        for (int attempt = 0; attempt < 50 && desktopMounted; ++attempt) {
            desktopMounted = !tool(QStringLiteral("umount"), {desktopFolder()});
            if (desktopMounted)
                QTest::qWait(100);
        }
    }

private slots:
    void initTestCase()
    {
        ReferenceService::Options serviceOptions;
        ReferenceService::Account account = ReferenceService::demoAccount();
        account.fileLimit = fileLimit;
        serviceOptions.accounts = {account};
        // As root, the program is started without the power to read every file, so a file
        // nobody may read is one for it too.
        QStringList command{QStringLiteral(SNAPVALE_PATH)};
        readsLikeAUser = ::geteuid() != 0;
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (!readsLikeAUser && !setpriv.isEmpty()) {
            command = QStringList{setpriv, QStringLiteral("--bounding-set"),
                                  QStringLiteral("-dac_override,-dac_read_search")} +
                      command;
            readsLikeAUser = true;
        }
        QVERIFY(startDesktop(QStringLiteral("badday"), serviceOptions,
                             "lastUserName=demo@example.com\ndelete_file=true\n"
                             "delete_other_files=true\n",
                             command));
    }

    void signInThroughTheWindow() { QVERIFY(DesktopUser::signInThroughTheWindow(true)); }

    // A step that failed does not take the rest of the day with it: a program left hanging or
    // broken is ended, and the user starts it again (signed in from the stored session).
    void cleanup()
    {
        if (QTest::currentTestFailed() && program.state() != QProcess::NotRunning) {
            shot(QStringLiteral("failed-step"));
            qWarning("the program is ended after the failed step");
            program.kill();
            program.waitForFinished(10000);
        }
        unmountDesktop();
    }

    void init()
    {
        if (program.state() != QProcess::NotRunning || programCommand.isEmpty())
            return;
        qWarning("%s",
                 qPrintable(QStringLiteral("the program had %1; started again").arg(programEnd())));
        QVERIFY(startProgram());
        QVERIFY(QTest::qWaitFor([this] { return trayIcon().isValid(); }, 30000));
        // Signed in once a capture reaches its link.
        QString link;
        for (int attempt = 0; attempt < 3 && link.isEmpty(); ++attempt) {
            QCOMPARE(launch({QStringLiteral("--full")}), 0);
            link = waitForNewLink(20000);
        }
        QVERIFY2(!link.isEmpty(), "the program started again reaches no link");
    }

    void aCaptureReachesItsLink() { nextCaptureReachesItsLink(); }

    void secondLaunchWithAFileThatCannotGoUp_data()
    {
        QTest::addColumn<QString>("kind");
        // A message window the user answers, rather than a notice, is what this case shows.
        QTest::addColumn<bool>("windowOnly");
        QTest::newRow("a missing file") << "missing" << true;
        QTest::newRow("a file over the account's limit") << "oversized" << true;
        QTest::newRow("a FIFO") << "fifo" << false;
        QTest::newRow("a file nobody may read") << "unreadable" << false;
    }
    void secondLaunchWithAFileThatCannotGoUp()
    {
        QFETCH(QString, kind);
        QFETCH(bool, windowOnly);
        const QString path = userHome() + QStringLiteral("/bad-") + kind + QStringLiteral(".txt");
        QFile::remove(path);
        if (kind == QLatin1String("oversized")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(fileLimit + 1024 * 1024)); // sparse
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("unreadable")) {
            if (!readsLikeAUser)
                QSKIP("running as root without setpriv: every file can be read");
            QVERIFY(writeFile(path, "nobody may read this\n"));
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        auto cleanup = qScopeGuard([&] {
            // A reader stuck on the FIFO gets its end now.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(path);
        });
        const int stored = storedCount();
        const int noticesBefore = notices.records().size();
        const QStringList windowsBefore = windows();

        QCOMPARE(launch({path}), 0);
        const QString said =
            waitForMessage(windowsBefore, noticesBefore, QFileInfo(path).fileName(), windowOnly,
                           QStringLiteral("message-") + kind);
        QVERIFY2(!said.isEmpty(), "the program said nothing about the file");
        if (kind == QLatin1String("oversized")) {
            QVERIFY2(
                noticesSince(noticesBefore).join('\n').contains(QLatin1String("File size limit")),
                qPrintable(noticesSince(noticesBefore).join('\n')));
        }
        nextCaptureReachesItsLink();
        if (QTest::currentTestFailed())
            return;
        // The capture went up, nothing else: no empty archive, no part of the file.
        QCOMPARE(storedCount(), stored + 1);
    }

    void theEditorNamingAnExistingFileLeavesItAlone()
    {
        const QString report = desktopFolder() + QStringLiteral("/report.png");
        QImage own(200, 120, QImage::Format_RGB32);
        own.fill(QColor(30, 120, 200));
        QVERIFY(own.save(report));
        const QByteArray before = contentOf(report);

        const QRect region = pictureRegion();
        const QString editor = openEditor(region);
        QVERIFY2(!editor.isEmpty(), "no editor");
        // The name field reads as a label at the toolbar's left; a double click edits it.
        const QRect frame = geometry(editor);
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(frame.left() + 16), QString::number(frame.top() + 16),
              "click", "--repeat", "2", "--delay", "120", "1"});
        QTest::qWait(300);
        QVERIFY(key("ctrl+a"));
        QVERIFY(type(QStringLiteral("report")));
        QVERIFY(key("Return"));
        shot(QStringLiteral("editor-named-report"));
        const QStringList windowsBefore = windows();
        const int noticesBefore = notices.records().size();
        QVERIFY(key("ctrl+s")); // "Save to Nimbo"

        // A question about the name is answered with its default, which never replaces.
        const QString link =
            waitForLinkAnswering(windowsBefore, QStringLiteral("editor-name-question"), 60000);
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        QVERIFY(qAbs(uploaded.width() - region.width()) <= 2);
        QVERIFY(qAbs(uploaded.height() - region.height()) <= 2);
        // The typed name was taken: the notice of the upload names it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return noticesSince(noticesBefore).join('\n').contains(QLatin1String("report"));
            },
            10000));
        // The user's own file, as it was, also after the capture's deletion.
        QTest::qWait(500);
        QVERIFY2(QFileInfo::exists(report), "the user's file is gone");
        QVERIFY2(contentOf(report) == before, "the user's file was overwritten");
        nextCaptureReachesItsLink();
    }

    void aFailedEditorSaveKeepsTheEditorOpen()
    {
        const QRect region = pictureRegion();
        const QString editor = openEditor(region);
        QVERIFY2(!editor.isEmpty(), "no editor");
        QStringList windowsBefore = windows();
        QVERIFY(key("ctrl+shift+s")); // save to a file chosen in a dialog
        QString dialog;
        QVERIFY(QTest::qWaitFor(
            [&] {
                dialog = newWindows(windowsBefore).value(0);
                return !dialog.isEmpty();
            },
            20000));
        QVERIFY(activate(dialog));
        // A format the toolkit reads but cannot write.
        const QString target = desktopFolder() + QStringLiteral("/diagram.gif");
        QVERIFY(key("ctrl+a"));
        QVERIFY(type(target));
        shot(QStringLiteral("editor-save-as-gif"));
        windowsBefore = windows();
        windowsBefore.removeAll(dialog);
        QVERIFY(key("Return"));
        QVERIFY(QTest::qWaitFor([&] { return !windows().contains(dialog); }, 10000));

        // The explanation may open as the file dialog closes: the windows from before the
        // dialog was answered are the ones that do not count.
        const int noticesBefore = notices.records().size();
        const QString said = waitForMessage(windowsBefore, noticesBefore, QString(), true,
                                            QStringLiteral("editor-save-failed"));
        QVERIFY2(!said.isEmpty(), "the failed save was not explained");
        QVERIFY2(windows().contains(editor), "the editor closed");
        QVERIFY2(!QFileInfo(target).exists() || QFileInfo(target).size() > 0,
                 "an empty file took the name");

        // The picture is still there to go up.
        QVERIFY(activate(editor));
        QVERIFY(key("ctrl+s"));
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        QVERIFY(qAbs(uploaded.width() - region.width()) <= 2);
        nextCaptureReachesItsLink();
    }

    void aFullDesktopFolderLeavesNothingBehind()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system as the desktop folder needs root");
        desktopMounted = tool(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=64k", "tmpfs", desktopFolder()});
        if (!desktopMounted)
            QSKIP("mounting a small file system was refused");
        auto unmount = qScopeGuard([this] { unmountDesktop(); });
        const int noticesBefore = notices.records().size();
        const QStringList windowsBefore = windows();

        QCOMPARE(launch({QStringLiteral("--full")}), 0);
        const QString said = waitForMessage(windowsBefore, noticesBefore, QString(), false,
                                            QStringLiteral("disk-full"));
        QVERIFY2(!said.isEmpty(), "the failed save was not reported");
        const QStringList left =
            QDir(desktopFolder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(','))));
        const QStringList written =
            QDir(workingFolder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(written.isEmpty(), qPrintable(written.join(QLatin1Char(','))));

        unmountDesktop();
        QVERIFY(!desktopMounted);
        nextCaptureReachesItsLink();
    }

    void aFileFullOfDelimiterLinesArrivesWhole()
    {
        const QByteArray content = delimiterLines();
        const QString path = userHome() + QStringLiteral("/multipart notes.txt");
        QVERIFY(writeFile(path, content));
        QCOMPARE(launch({path}), 0);
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        const QByteArray stored = ReferenceService::download(link);
        QVERIFY2(
            sameBytes(stored, content),
            qPrintable(
                QStringLiteral("%1 bytes stored of %2").arg(stored.size()).arg(content.size())));
        nextCaptureReachesItsLink();
    }

    void aFileEditedWhileItIsPackedIsKept()
    {
        // The first file is packed first; the second is large, so packing takes a while.
        const QString folder = userHome() + QStringLiteral("/packed");
        QVERIFY(QDir().mkpath(folder));
        const QString notes = folder + QStringLiteral("/notes.txt");
        const QString data = folder + QStringLiteral("/data.bin");
        const QByteArray first = "The first paragraph.\n";
        QVERIFY(writeFile(notes, first));
        QVERIFY(writeFile(data, randomBytes(largeFileSize)));

        QCOMPARE(launch({notes, data}), 0);
        // The archive grows in the private folder: past the first file, the second is read.
        const bool caught = QTest::qWaitFor(
            [&] {
                QDirIterator it(privateFolder(), QDir::Files | QDir::Hidden);
                while (it.hasNext()) {
                    const QFileInfo info(it.next());
                    if (!info.fileName().endsWith(QLatin1String(".log")) &&
                        info.size() > 1024 * 1024)
                        return true;
                }
                return false;
            },
            30000);
        QVERIFY(appendTo(notes, "A new paragraph, written while the archive was packed.\n"));
        if (!caught)
            qWarning("the archive was not seen while it was packed");

        const QString link = waitForNewLink(120000);
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        // The unchanged file went up whole and goes; the edited one stays, with its edit.
        QVERIFY2(QTest::qWaitFor([&] { return !QFileInfo::exists(data); }, 20000),
                 "the unchanged file was not deleted");
        QVERIFY2(QFileInfo::exists(notes), "the edited file was deleted");
        QVERIFY(contentOf(notes).contains("A new paragraph"));
        nextCaptureReachesItsLink();
    }

    void aFileEditedWhileItIsUploadedIsKept()
    {
        const QString path = userHome() + QStringLiteral("/diary.txt");
        const QByteArray first = "Monday: a bad day began.\n";
        QVERIFY(writeFile(path, first));
        // The service takes its time to answer: the line is added meanwhile.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 8000));
        QCOMPARE(launch({path}), 0);
        QVERIFY(QTest::qWaitFor([&] { return lastBodyContains(first); }, 30000));
        QVERIFY(appendTo(path, "Tuesday: written while the upload waited.\n"));

        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        QCOMPARE(ReferenceService::download(link), first);
        QTest::qWait(500);
        QVERIFY2(QFileInfo::exists(path), "the edited file was deleted");
        QVERIFY(contentOf(path).contains("Tuesday"));
        nextCaptureReachesItsLink();
    }

    void theServiceStoppedInTheMiddleOfAnUpload()
    {
        const QString path = userHome() + QStringLiteral("/large upload.bin");
        const QByteArray content = randomBytes(largeFileSize);
        QVERIFY(writeFile(path, content));
        // Should the body arrive whole before the service is seen receiving it, the service
        // holds its answer back: stopped then, the upload is still unanswered.
        QVERIFY(service->injectDelay(QStringLiteral("upload"), 30000));
        const int stored = storedCount();
        const QStringList windowsBefore = windows();

        QCOMPARE(launch({path}), 0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !QDir(service->dataPath() + QStringLiteral("/incoming"))
                            .entryList({QStringLiteral("*.part")}, QDir::Files)
                            .isEmpty() ||
                       storedCount() > stored;
            },
            60000));
        QVERIFY2(service->restart(), qPrintable(service->errorString()));

        // The upload fails and is offered again (answered with the default, Retry), or the
        // program tries again by itself; either way the file arrives.
        const QString link =
            waitForLinkAnswering(windowsBefore, QStringLiteral("upload-failed"), 120000);
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        const QByteArray arrived = ReferenceService::download(link, 120000);
        QVERIFY2(
            sameBytes(arrived, content),
            qPrintable(QStringLiteral("%1 bytes of %2").arg(arrived.size()).arg(content.size())));
        nextCaptureReachesItsLink();
    }

    void cleanupTestCase()
    {
        stopDesktop();
        unmountDesktop();
    }
};

QTEST_MAIN(TestBadDay)
#include "tst_badday.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's decisions that need no window: names, texts, tables and steps.
#include "AccountUsage.h"
#include "CaptureEncoding.h"
#include "CompletionNotice.h"
#include "DatedFileName.h"
#include "FileMove.h"
#include "FileTypeTable.h"
#include "FolderPaths.h"
#include "LinkPolicy.h"
#include "ScreencastSoundPlan.h"
#include "SizeFormat.h"
#include "UplinkEstimate.h"
#include "UploadAnimation.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using Uploads = QList<QPair<qint64, qint64>>;

// Feeds fixed inputs to the helpers behind the controller and compares their answers with exact
// texts, numbers and flags. A slot ending in _data fills a table, and QtTest then runs the slot of
// the same name without that ending once per row, fetching the columns by name and type, so both
// must change together. The remaining slots build their input themselves. No slot leaves state for
// another: the class has no fields, maps and estimates are local, and files go into temporary
// folders that disappear with the slot.
class TestControllerDecisions : public QObject
{
    Q_OBJECT

private slots:
    // The two "found" columns are input and the next two are the expected plan, so a row can tell
    // a missing source from one that was not chosen. With "both" and no microphone, the plan must
    // keep the desktop sound and say so, instead of dropping all sound.
    void screencastSoundFollowsTheChoiceAndWhatIsThere_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("microphoneFound");
        QTest::addColumn<bool>("desktopFound");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("notice");
        QTest::newRow("microphone there") << "microphone" << true << false << true << false << "";
        QTest::newRow("no microphone") << "microphone" << false << true << false << false
                                       << "No microphone found: recording without sound";
        QTest::newRow("desktop sound there") << "desktop" << false << true << false << true << "";
        QTest::newRow("no desktop sound") << "desktop" << true << false << false << false
                                          << "No desktop sound found: recording without sound";
        QTest::newRow("both there") << "both" << true << true << true << true << "";
        QTest::newRow("both chosen, no microphone")
            << "both" << false << true << false << true
            << "No microphone found: recording the desktop sound only";
        QTest::newRow("both chosen, no desktop sound")
            << "both" << true << false << true << false
            << "No desktop sound found: recording the microphone only";
        QTest::newRow("both chosen, nothing there")
            << "both" << false << false << false << false
            << "No microphone or desktop sound found: recording without sound";
        // Both sources are there, so falling back to the desktop sound or to both would show up as
        // a wrong flag.
        QTest::newRow("an unknown stored value means the microphone")
            << "speakers" << true << true << true << false << "";
    }
    void screencastSoundFollowsTheChoiceAndWhatIsThere()
    {
        QFETCH(QString, choice);
        QFETCH(bool, microphoneFound);
        QFETCH(bool, desktopFound);
        QFETCH(bool, microphone);
        QFETCH(bool, desktop);
        QFETCH(QString, notice);
        const ScreencastSoundPlan plan =
            ScreencastSoundPlan::decide(choice, microphoneFound, desktopFound);
        QCOMPARE(plan.microphone, microphone);
        QCOMPARE(plan.desktopSound, desktop);
        QCOMPARE(plan.notice, notice);
        // Sound depends on what the plan uses, not on what was found: with "microphone" chosen and
        // just the desktop sound there, the recording is still silent.
        QCOMPARE(plan.hasSound(), microphone || desktop);
    }

    void datedNameReadsTheClock_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("name");
        // The hour loses its leading zero while minutes and seconds keep theirs: 9:05:07 becomes
        // 9.05.07.
        QTest::newRow("morning, hour without leading zero")
            << QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7))
            << "/d/Screen shot 2026-12-15 at 9.05.07 AM.png";
        QTest::newRow("afternoon on the 12-hour clock")
            << QDateTime(QDate(2026, 1, 2), QTime(23, 59, 0))
            << "/d/Screen shot 2026-01-02 at 11.59.00 PM.png";
        // Hour 0 has to read as 12 AM; a plain remainder by 12 would print 0.
        QTest::newRow("midnight is twelve") << QDateTime(QDate(2026, 3, 4), QTime(0, 0, 1))
                                            << "/d/Screen shot 2026-03-04 at 12.00.01 AM.png";
    }
    void datedNameReadsTheClock()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, name);
        // The time and the "is it taken" question are both passed in, so the result depends
        // neither on the real clock nor on a folder /d. Answering "not taken" every time gives the
        // name without a number.
        const QString made =
            DatedFileName::make(QStringLiteral("/d"), QStringLiteral("Screen shot"),
                                QStringLiteral("png"), when, [](const QString &) { return false; });
        QCOMPARE(made, name);
    }

    void datedNameStepsPastTakenNames()
    {
        // One fixed moment serves all the calls below, so they ask for the same base name and
        // collide on purpose.
        const QDateTime when(QDate(2026, 12, 15), QTime(14, 3, 9));
        QSet<QString> taken;
        // The set is captured by reference, so a name added after one call counts as taken in the
        // next.
        const auto exists = [&taken](const QString &path) { return taken.contains(path); };
        const QString first = DatedFileName::make(QStringLiteral("/t"), QStringLiteral("Archive"),
                                                  QStringLiteral("zip"), when, exists);
        QCOMPARE(first, QStringLiteral("/t/Archive 2026-12-15 at 2.03.09 PM.zip"));
        taken << first;
        const QString second = DatedFileName::make(QStringLiteral("/t"), QStringLiteral("Archive"),
                                                   QStringLiteral("zip"), when, exists);
        QCOMPARE(second, QStringLiteral("/t/Archive 2026-12-15 at 2.03.09 PM-1.zip"));
        taken << second;
        QCOMPARE(DatedFileName::make(QStringLiteral("/t"), QStringLiteral("Archive"),
                                     QStringLiteral("zip"), when, exists),
                 QStringLiteral("/t/Archive 2026-12-15 at 2.03.09 PM-2.zip"));

        // Far past a hundred taken names the counting goes on.
        const QString later = DatedFileName::make(
            QStringLiteral("/t"), QStringLiteral("A"), QStringLiteral("zip"), when,
            [](const QString &path) { return !path.endsWith(QLatin1String("-150.zip")); });
        // The plain name and -1 to -149 are all reported taken, so the search has to reach the
        // 150th alternative. Lowering maxAlternatives below 150 would break this.
        QCOMPARE(later, QStringLiteral("/t/A 2026-12-15 at 2.03.09 PM-150.zip"));

        // A taken name is never given out: with every one taken there is none.
        int asked = 0;
        const QString none =
            DatedFileName::make(QStringLiteral("/t"), QStringLiteral("A"), QStringLiteral("zip"),
                                when, [&asked](const QString &) {
                                    ++asked;
                                    return true;
                                });
        QVERIFY(none.isEmpty());
        // One question for the plain name and one for each numbered alternative: the search ends
        // after a fixed number of tries even when every answer is "taken".
        QCOMPARE(asked, DatedFileName::maxAlternatives + 1);
    }

    void datedNameSkipsADanglingLink()
    {
        QTemporaryDir dir;
        const QString first =
            DatedFileName::make(dir.path(), QStringLiteral("Screen shot"), QStringLiteral("png"));
        // Creating the link also shows that make() hands out a name without creating the file,
        // since linking fails where something already exists. The link's target is absent, so a
        // check that follows links would report the name as free.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), first));
        const QString second =
            DatedFileName::make(dir.path(), QStringLiteral("Screen shot"), QStringLiteral("png"));
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        // Both checks are needed: exists() follows a link and is false for a dangling one, while
        // isSymLink() looks at the entry itself.
        QVERIFY(!QFileInfo::exists(second) && !QFileInfo(second).isSymLink());
    }

    void animationFollowsProgressOneFramePerTick_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("next");
        // A progress of -1 means none is known yet, and it sends the animation back from frame 1
        // to 0.
        QTest::newRow("no progress yet holds frame 0") << 1 << -1 << 0;
        QTest::newRow("6 per cent is still frame 0") << 0 << 6 << 0;
        // At 50 per cent the goal is frame 7, but a move forward goes one frame per call: from 1
        // to 2, not straight to 7.
        QTest::newRow("catching up one step") << 1 << 50 << 2;
        QTest::newRow("50 per cent stops at frame 7") << 7 << 50 << 7;
        // Going back is not stepwise: from frame 9 the result is 7 at once, not 8.
        QTest::newRow("never ahead of the progress") << 9 << 50 << 7;
        // The check mark is frame 14 and is already due at 98 per cent; the next row shows that
        // 100 per cent does not run past it.
        QTest::newRow("98 per cent reaches the check mark") << 13 << 98 << 14;
        QTest::newRow("100 per cent stays on the check mark") << 14 << 100 << 14;
    }
    void animationFollowsProgressOneFramePerTick()
    {
        QFETCH(int, frame);
        QFETCH(int, progress);
        QFETCH(int, next);
        // The function gets the current frame as an argument, so whoever drives the animation has
        // to keep the returned frame for the next tick.
        QCOMPARE(UploadAnimation::nextFrame(frame, progress), next);
    }

    void completionNoticeText_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("text");
        // The input is a whole path, but the notice names just its last part, shot.png.
        QTest::newRow("copied") << "/home/u/Desktop/shot.png" << true
                                << "File \"shot.png\" uploaded\nURL https://h/s/x has been pasted "
                                   "to your clipboard";
        // When the link was not copied, the text ends after the address and makes no claim about
        // the clipboard.
        QTest::newRow("not copied")
            << "shot.png" << false << "File \"shot.png\" uploaded\nURL https://h/s/x";
        QTest::newRow("no file name")
            << "" << true << "URL https://h/s/x has been pasted to your clipboard";
    }
    void completionNoticeText()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, copied);
        QFETCH(QString, text);
        QCOMPARE(CompletionNotice::text(fileName, QStringLiteral("https://h/s/x"), copied), text);
        QCOMPARE(CompletionNotice::title(), QStringLiteral("Upload complete"));
    }

    void sizesReadAsPeopleReadThem_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        // Below 1024 the number stays in bytes, with one decimal and no unit; the next row is the
        // exact point where the first unit starts.
        QTest::newRow("bytes") << 1023.0 << "1023.0";
        QTest::newRow("one kilobyte") << 1024.0 << "1.0 Kb";
        QTest::newRow("100 MiB") << 100.0 * 1024 * 1024 << "100.0 Mb";
        QTest::newRow("1.5 GiB") << 1.5 * 1024 * 1024 * 1024 << "1.5 Gb";
        // 2048 Tb must not move on to a larger unit. The product starts with a floating-point
        // number and is worked out from the left, so it stays a double; the four factors of 1024
        // alone would overflow an int.
        QTest::newRow("terabytes are the last unit")
            << 2048.0 * 1024 * 1024 * 1024 * 1024 << "2048.0 Tb";
    }
    void sizesReadAsPeopleReadThem()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(SizeFormat::formatSize(bytes), text);
    }

    void captureEncodingFollowsTheLastTellingUpload_data()
    {
        // Uploads as (bytes, milliseconds), oldest first; then what the next capture gets.
        QTest::addColumn<Uploads>("uploads");
        QTest::addColumn<bool>("strong");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("nothing uploaded yet") << Uploads{} << false;
        // 3 MiB in 20 ms is about 157 million bytes per second, fast enough that stronger
        // compression is not chosen.
        QTest::newRow("loopback") << Uploads{{3 * mib, 20}} << false;
        // 3,145,728 bytes in 1.26 s is about 2.5 million bytes per second, or 20 Mbit/s: slow
        // enough for the stronger settings.
        QTest::newRow("20 Mbit/s") << Uploads{{3 * mib, 1260}} << true;
        // This rate, about 114,000 bytes per second, is far below the row above, yet the body is
        // too small to count, so the result is the same as with no upload.
        QTest::newRow("small bodies tell nothing, however slow")
            << Uploads{{100 * 1024, 900}} << false;
        // The second upload must not wipe out the first one's rate; if it did, the answer would
        // fall back to that of the first row.
        QTest::newRow("a small body leaves the last telling rate")
            << Uploads{{3 * mib, 1260}, {1000, 1}} << true;
        QTest::newRow("the link got faster") << Uploads{{3 * mib, 1260}, {3 * mib, 30}} << false;
        // Zero milliseconds give no rate to divide by, so the upload counts as not measured.
        QTest::newRow("no time measured") << Uploads{{3 * mib, 0}} << false;
    }
    void captureEncodingFollowsTheLastTellingUpload()
    {
        QFETCH(Uploads, uploads);
        QFETCH(bool, strong);
        // A fresh estimate for each row keeps the rates of one row out of the next. The uploads
        // are recorded in list order, which matters because a later telling one replaces the
        // earlier.
        UplinkEstimate uplink;
        for (const auto &upload : uploads)
            uplink.record(upload.first, upload.second);
        // Default-constructed settings are the fast ones, the yardstick for the checks below.
        const PngEncoder::Settings fast;
        const PngEncoder::Settings chosen = CaptureEncoding::forUplink(uplink.bytesPerSecond());
        // The run-length trial has to be on in the chosen settings and off in the defaults;
        // turning it on by default would fail the strong rows.
        QCOMPARE(chosen.tryRunLengths && !fast.tryRunLengths, strong);
        QCOMPARE(chosen.filter == PngEncoder::Filter::Paeth, strong);
        // The compression level and the palette choice must equal the defaults for slow and fast
        // links alike.
        QCOMPARE(chosen.level, fast.level);
        QCOMPARE(chosen.allowPalette, fast.allowPalette);
    }

    void fileTypesByTheirEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("screenshot") << "Screen shot.png" << 1 << ":/res/icon_image.png";
        // The ending is matched without regard to case.
        QTest::newRow("upper-case spreadsheet") << "BUDGET.XLSX" << 7 << ":/res/icon_xls.png";
        QTest::newRow("screencast") << "Screencast.flv" << 2 << ":/res/icon_video.png";
        QTest::newRow("archive") << "Archive.zip" << 12 << ":/res/icon_zip.png";
        QTest::newRow("plain text is a file") << "notes.txt" << 0 << ":/res/icon_file.png";
        QTest::newRow("word document") << "a.docx" << 6 << ":/res/icon_doc.png";
        QTest::newRow("the ending, not the middle") << "x.png.txt" << 0 << ":/res/icon_file.png";
    }
    void fileTypesByTheirEnd()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, icon);
        QCOMPARE(FileTypeTable::typeOf(name), type);
        QCOMPARE(FileTypeTable::iconResource(type), icon);
        // A type number outside the table gets the plain file icon.
        QCOMPARE(FileTypeTable::iconResource(99), QStringLiteral(":/res/icon_file.png"));
    }

    void onlyWebLinksAreOpened_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://files.example.org/shared/abc" << true;
        // A port and a numeric host are fine: what counts is the scheme and that a host is there.
        QTest::newRow("http with port") << "http://127.0.0.1:8443/shared/abc" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/x" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "steam://run/1" << false;
        // The scheme is right but nothing stands between the slashes, so there is no host to open.
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebLinksAreOpened()
    {
        QFETCH(QString, link);
        QFETCH(bool, web);
        QCOMPARE(LinkPolicy::isWebLink(link), web);
    }

    void usageLine_data()
    {
        QTest::addColumn<double>("used");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("text");
        // Floating point from the first factor on, so the fractions in the rows survive: 0.6 of 5
        // is 12.00%.
        const double gb = 1024.0 * 1024 * 1024;
        QTest::newRow("part used") << 0.6 * gb << 5 * gb << "12.00% (0.60 GB) of 5.00 GB used";
        // The share must not be computed by plain division here, since 0.0 / 0.0 is not a number;
        // the line has to show 0.00%.
        QTest::newRow("unknown total reads as nothing used")
            << 0.0 << 0.0 << "0.00% (0.00 GB) of 0.00 GB used";
    }
    void usageLine()
    {
        QFETCH(double, used);
        QFETCH(double, total);
        QFETCH(QString, text);
        QCOMPARE(AccountUsage::text(used, total), text);
    }

    void folderPathsAsShown()
    {
        QMap<QString, QString> paths;
        // The arguments are the folder's id, its parent's id and its name. The root's own name is
        // not shown: its path is "/".
        FolderPaths::record(paths, QStringLiteral("0"), QString(), QStringLiteral("root"));
        FolderPaths::record(paths, QStringLiteral("12"), QStringLiteral("0"),
                            QStringLiteral("Snapvale Uploads"));
        FolderPaths::record(paths, QStringLiteral("15"), QStringLiteral("0"),
                            QStringLiteral("Work"));
        FolderPaths::record(paths, QStringLiteral("16"), QStringLiteral("15"),
                            QStringLiteral("Shots"));
        // Parent 99 was not recorded, so this folder is shown as "/". Parents therefore have to be
        // recorded before their children to get a joined path.
        FolderPaths::record(paths, QStringLiteral("30"), QStringLiteral("99"),
                            QStringLiteral("orphan"));
        // A folder already known keeps its path.
        FolderPaths::record(paths, QStringLiteral("15"), QStringLiteral("0"),
                            QStringLiteral("Renamed"));
        QCOMPARE(paths.value(QStringLiteral("0")), QStringLiteral("/"));
        QCOMPARE(paths.value(QStringLiteral("15")), QStringLiteral("Work"));
        // Folders directly under the root carry no leading slash, and deeper ones are joined to
        // the parent's path.
        QCOMPARE(paths.value(QStringLiteral("16")), QStringLiteral("Work/Shots"));
        QCOMPARE(paths.value(QStringLiteral("30")), QStringLiteral("/"));
        // Ids 0 and 30 both have the path "/", but the list shows it once.
        QCOMPARE(FolderPaths::listEntries(paths.values()),
                 QStringList({"/", "Snapvale Uploads", "Work", "Work/Shots"}));
        QCOMPARE(FolderPaths::idOf(paths, QStringLiteral("Work/Shots")), QStringLiteral("16"));
        // Several folders shown alike: the smallest identifier text.
        QCOMPARE(FolderPaths::idOf(paths, QStringLiteral("/")), QStringLiteral("0"));
        QCOMPARE(FolderPaths::idOf(paths, QStringLiteral("Nowhere")), QString());
    }

    void folderPathsStayBounded_data()
    {
        // Folders as the tree reports them, parents first: (id, parent id, name).
        QTest::addColumn<QStringList>("folders"); // "id|parent|name" each
        QTest::addColumn<int>("shown");           // folders given a path to show

        const QStringList root{QStringLiteral("0||root")};
        QStringList wide = root;
        // 2000 letters exceed the longest path allowed, so this folder gets no path. Its children
        // must get none either, instead of the "/" given for an unknown parent, which leaves the
        // root as the one folder shown.
        wide << QStringLiteral("1|0|") + QString(2000, QLatin1Char('L'));
        for (int i = 0; i < 3000; ++i)
            wide << QStringLiteral("c%1|1|").arg(i);
        QTest::newRow("long-named folder with thousands of children: none shown") << wide << 1;

        QStringList nearCap = root;
        nearCap << QStringLiteral("1|0|") + QString(FolderPaths::maxPathLength - 1, 'N');
        for (int i = 0; i < 3000; ++i)
            nearCap << QStringLiteral("c%1|1|").arg(i);
        // A child with no name adds just the separator, which brings its path to exactly
        // maxPathLength. The count is 3000 children, their parent and the root.
        QTest::newRow("a name one short of the cap: its children fit exactly") << nearCap << 3002;

        QStringList chain = root;
        QString parent = QStringLiteral("0");
        for (int level = 0; level < 600; ++level) {
            const QString id = QStringLiteral("d%1").arg(level);
            // A path of n levels takes 10n - 1 characters: 102 levels make 1019, while 103 would
            // make 1029.
            chain << id + QLatin1Char('|') + parent + QStringLiteral("|abcdefghi");
            parent = id;
        }
        // Levels of nine letters and a separator: 102 of them fit into 1024 characters.
        QTest::newRow("chain deeper than a path may be long") << chain << 1 + 102;

        QStringList many = root;
        for (int i = 0; i < 2 * FolderPaths::maxFolders; ++i)
            many << QStringLiteral("f%1|0|folder %1").arg(i);
        // The expected count is the cap itself, with the root counted among the folders.
        QTest::newRow("more folders than are listed") << many << FolderPaths::maxFolders;
    }
    void folderPathsStayBounded()
    {
        QFETCH(QStringList, folders);
        QFETCH(int, shown);
        QMap<QString, QString> paths;
        for (const QString &folder : qAsConst(folders)) {
            // split() keeps empty parts, so "0||root" and "c5|1|" still give three. A name in the
            // table must not contain the separator itself.
            const QStringList parts = folder.split(QLatin1Char('|'));
            FolderPaths::record(paths, parts[0], parts[1], parts[2]);
        }
        qint64 total = 0;
        int nonEmpty = 0;
        for (const QString &path : qAsConst(paths)) {
            QVERIFY(path.size() <= FolderPaths::maxPathLength);
            total += path.size();
            nonEmpty += path.isEmpty() ? 0 : 1;
        }
        QVERIFY(paths.size() <= FolderPaths::maxFolders);
        // One factor is widened first, so the product is computed in 64 bits.
        QVERIFY(total <= qint64(FolderPaths::maxFolders) * FolderPaths::maxPathLength);
        // Folders without a path may still have an entry in the map, so the non-empty paths are
        // counted instead of the map's size.
        QCOMPARE(nonEmpty, shown);
        // A folder without a path is neither listed nor found by its (empty) path.
        QVERIFY(!FolderPaths::listEntries(paths.values()).contains(QString()));
        QCOMPARE(FolderPaths::idOf(paths, QString()), QString());
    }

    void movingARecordingNeverReplacesAFile()
    {
        QTemporaryDir from;
        QTemporaryDir to;
        // QVERIFY returns from the function it stands in, so the lambda must return nothing. The
        // file is closed when the lambda ends, so its bytes are written before the move starts.
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(to.filePath(QStringLiteral("cast.flv")), "older recording");
        write(from.filePath(QStringLiteral("cast.flv")), "new recording");

        const QString moved =
            FileMove::moveToFolder(from.filePath(QStringLiteral("cast.flv")), to.path());
        // The name is taken in the target folder, so the number goes before the ending:
        // cast-1.flv.
        QCOMPARE(moved, to.filePath(QStringLiteral("cast-1.flv")));
        QVERIFY(!QFile::exists(from.filePath(QStringLiteral("cast.flv"))));
        QFile older(to.filePath(QStringLiteral("cast.flv")));
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older recording"));

        // A folder that cannot be written keeps the recording where it was.
        write(from.filePath(QStringLiteral("b.flv")), "x");
        // /proc takes no new folders, even from root, so the move fails whoever runs the test. The
        // failure is reported as an empty path.
        QCOMPARE(FileMove::moveToFolder(from.filePath(QStringLiteral("b.flv")),
                                        QStringLiteral("/proc/no-such-folder")),
                 QString());
        QVERIFY(QFile::exists(from.filePath(QStringLiteral("b.flv"))));
        // The target folder is writable here, so the missing source is the reason for the empty
        // result.
        QCOMPARE(FileMove::moveToFolder(from.filePath(QStringLiteral("missing.flv")), to.path()),
                 QString());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed; a test added here cannot
// create widgets.
QTEST_GUILESS_MAIN(TestControllerDecisions)
#include "tst_controllerdecisions.moc"

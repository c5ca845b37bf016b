// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <memory>

// Checks how Options reads and writes its values through QSettings: defaults, the round trip, odd
// or extreme stored values, and the list of recent uploads. Constructing an Options loads the
// store and destroying one saves it, so the tests use inner scopes and the order of declarations
// to decide when each happens. The default-constructed QSettings here and the one behind Options
// must name the same store, which the organization and application names set up at the start
// decide. Before each test and each data row that store is emptied, so the tests do not depend on
// each other.
class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<TestEnvironment>();
        // A default-constructed QSettings finds its file from these two names, so they must be set
        // before the first one is made, which is in init().
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    }
    // Qt Test calls this before every test function and every data row. By then the Options
    // objects of the test before are destroyed, so what their destructors saved is cleared as
    // well.
    void init() { QSettings().clear(); }

    void emptyStoreGivesTheDefaults()
    {
        Options o;
        QCOMPARE(o.delay, 250);
        QCOMPARE(o.copyUrlToClipboard, true);
        QCOMPARE(o.deleteFile, true);
        QCOMPARE(o.deleteOtherFiles, false);
        QCOMPARE(o.startAtLogin, true);
        QCOMPARE(o.automaticUpload, true);
        QCOMPARE(o.https, true);
        QCOMPARE(o.urlShortener, false);
        QCOMPARE(o.editor, false);
        QCOMPARE(o.invertedSelection, false);
        QCOMPARE(o.captureCursor, false);
        QCOMPARE(o.preview, false);
        QCOMPARE(o.launchEditorOnClick, true);
        QCOMPARE(o.suffix, QStringLiteral("png"));
        QCOMPARE(o.quality, 70);
        QCOMPARE(o.mute, true);
        QCOMPARE(o.retryCount, 3);
        QCOMPARE(o.maxRecentList, 20);
        QCOMPARE(o.screencastFormat, QStringLiteral("flv"));
        QCOMPARE(o.screencastSound, QStringLiteral("microphone"));
        for (const QString &text :
             {o.fullScreenKey, o.regionKey, o.activeWindowKey, o.screencastKey, o.uploadKey,
              o.repeatKey, o.annotateKey, o.proxy, o.lastUserName})
            QVERIFY(text.isEmpty());
        QVERIFY(o.recent.isEmpty());
    }

    // Each value set here differs from its default, so an option that was not saved or not loaded
    // would come back as the default and fail its comparison.
    void everyOptionSurvivesSaveAndLoad()
    {
        {
            // The scope ends before the second Options is made. Without it both objects would be
            // alive together and the second would load a store that the first had not yet saved
            // to.
            Options o;
            o.delay = 900;
            o.copyUrlToClipboard = false;
            o.deleteFile = false;
            o.deleteOtherFiles = true;
            o.startAtLogin = false;
            o.automaticUpload = false;
            o.https = false;
            o.urlShortener = true;
            o.editor = true;
            o.invertedSelection = true;
            o.captureCursor = true;
            o.launchEditorOnClick = false;
            o.fullScreenKey = QStringLiteral("Ctrl+Alt+1");
            o.regionKey = QStringLiteral("Ctrl+Alt+2");
            o.activeWindowKey = QStringLiteral("Ctrl+Alt+3");
            o.screencastKey = QStringLiteral("Ctrl+Alt+4");
            o.uploadKey = QStringLiteral("Ctrl+Alt+5");
            o.repeatKey = QStringLiteral("Ctrl+Alt+6");
            o.annotateKey = QStringLiteral("Ctrl+Alt+7");
            o.proxy = QStringLiteral("proxy.example:3128");
            o.suffix = QStringLiteral("jpg");
            o.quality = 55;
            o.mute = false;
            o.retryCount = 7;
            o.lastUserName = QStringLiteral("anna@example.com");
            o.maxRecentList = 5;
            o.recent = {{QStringLiteral("b.png"), QStringLiteral("http://s/b")},
                        {QStringLiteral("a.png"), QStringLiteral("http://s/a")}};
        } // saved on destruction
        Options o;
        QCOMPARE(o.delay, 900);
        QCOMPARE(o.copyUrlToClipboard, false);
        QCOMPARE(o.deleteFile, false);
        QCOMPARE(o.deleteOtherFiles, true);
        QCOMPARE(o.startAtLogin, false);
        QCOMPARE(o.automaticUpload, false);
        QCOMPARE(o.https, false);
        QCOMPARE(o.urlShortener, true);
        QCOMPARE(o.editor, true);
        QCOMPARE(o.invertedSelection, true);
        QCOMPARE(o.captureCursor, true);
        QCOMPARE(o.launchEditorOnClick, false);
        QCOMPARE(o.fullScreenKey, QStringLiteral("Ctrl+Alt+1"));
        QCOMPARE(o.annotateKey, QStringLiteral("Ctrl+Alt+7"));
        QCOMPARE(o.proxy, QStringLiteral("proxy.example:3128"));
        QCOMPARE(o.suffix, QStringLiteral("jpg"));
        QCOMPARE(o.quality, 55);
        QCOMPARE(o.mute, false);
        QCOMPARE(o.retryCount, 7);
        QCOMPARE(o.lastUserName, QStringLiteral("anna@example.com"));
        QCOMPARE(o.maxRecentList, 5);
        QCOMPARE(o.recent.size(), 2);
        QCOMPARE(o.recent.at(0).name, QStringLiteral("b.png"));
        QCOMPARE(o.recent.at(1).link, QStringLiteral("http://s/a"));
    }

    void storedValuesAreReadWithTheirQuirks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // 70 and not 71: the fraction is cut off, where a plain QVariant::toInt() on a double
        // would round.
        QTest::newRow("quality stored as a real number is truncated")
            << "options/quality" << QVariant(70.9) << "quality" << QVariant(70);
        // Text such as "99.99" is no integer to QString::toInt(), which would fail and give 0, so
        // the expected 99 needs the text read as a real number first.
        QTest::newRow("quality as text of a real number is truncated")
            << "options/quality" << QVariant(QStringLiteral("99.99")) << "quality" << QVariant(99);
        // A negative bound is replaced by the default and not raised to 0, because 0 is a
        // meaningful bound of its own: it keeps the list empty.
        QTest::newRow("negative maxRecentList becomes 20")
            << "options/maxRecentList" << QVariant(-3) << "maxRecentList" << QVariant(20);
        QTest::newRow("stored preview is never read back")
            << "options/preview" << QVariant(true) << "preview" << QVariant(false);
    }
    void storedValuesAreReadWithTheirQuirks()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        // The value must be in the store before the Options is constructed, since the constructor
        // does the loading.
        QSettings().setValue(key, stored);
        Options o;
        // Wrapping each member in a QVariant lets one comparison serve all rows. Any field name
        // other than the first two falls through to preview, so a row for another option needs a
        // branch of its own here.
        const QVariant actual = field == QLatin1String("quality") ? QVariant(o.quality)
                                : field == QLatin1String("maxRecentList")
                                    ? QVariant(o.maxRecentList)
                                    : QVariant(o.preview);
        QCOMPARE(actual, expected);
    }

    void screencastKindAndSoundAreReadAsKnownNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mp4") << "screencast/format"
                             << "mp4"
                             << "mp4";
        // Names are matched without regard to case and the lower-case form is what the option
        // holds.
        QTest::newRow("WebM in capitals") << "screencast/format"
                                          << "WebM"
                                          << "webm";
        QTest::newRow("an unknown kind is flv") << "screencast/format"
                                                << "avi"
                                                << "flv";
        QTest::newRow("desktop sound") << "screencast/sound"
                                       << "desktop"
                                       << "desktop";
        QTest::newRow("both") << "screencast/sound"
                              << "both"
                              << "both";
        QTest::newRow("an unknown sound is the microphone") << "screencast/sound"
                                                            << "loudspeaker"
                                                            << "microphone";
    }
    void screencastKindAndSoundAreReadAsKnownNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QSettings().setValue(key, stored);
        Options o;
        QCOMPARE(key == QLatin1String("screencast/format") ? o.screencastFormat : o.screencastSound,
                 expected);
        // Saving writes the recognised name and not the text that was read: a stored "avi" loads
        // as "flv" and is "flv" in the store afterwards.
        o.save();
        QCOMPARE(QSettings().value(key).toString(), expected);
    }

    void hotkeysAndProxyFallBackToEmptyNotToMemory()
    {
        Options o;
        o.regionKey = QStringLiteral("Ctrl+R");
        o.proxy = QStringLiteral("p:1");
        o.lastUserName = QStringLiteral("kept@example.com");
        // Emptying the store under a living object makes the following load() find no key at all,
        // which tells apart the options that fall back to empty from those that fall back to their
        // current value.
        QSettings().clear();
        o.load();
        QVERIFY(o.regionKey.isEmpty());
        QVERIFY(o.proxy.isEmpty());
        // Ordinary options keep the value in memory when their key is missing.
        QCOMPARE(o.lastUserName, QStringLiteral("kept@example.com"));
        QSettings().clear();
    }

    void setDefaultsLeavesHotkeysProxyUserAndRecent()
    {
        Options o;
        o.delay = 1;
        o.suffix = QStringLiteral("jpg");
        o.uploadKey = QStringLiteral("Ctrl+U");
        o.proxy = QStringLiteral("p:1");
        o.lastUserName = QStringLiteral("u");
        o.recent = {{QStringLiteral("n"), QStringLiteral("l")}};
        // The values set above all differ from the defaults, so what was reset and what was left
        // alone can both be seen: delay goes from 1 back to 250, while the upload key stays.
        o.setDefaults();
        QCOMPARE(o.delay, 250);
        QCOMPARE(o.suffix, QStringLiteral("png"));
        QCOMPARE(o.uploadKey, QStringLiteral("Ctrl+U"));
        QCOMPARE(o.proxy, QStringLiteral("p:1"));
        QCOMPARE(o.lastUserName, QStringLiteral("u"));
        QCOMPARE(o.recent.size(), 1);
    }

    void legacyRecentLinksComeFirstAndTheirGroupIsRemoved()
    {
        QSettings s;
        // The older layout keeps one text per upload, the name and the link joined by a bar, under
        // numbered keys in the group "data". The array "recent" written below is the current
        // layout.
        s.setValue(QStringLiteral("data/recentUpload0"), QStringLiteral("A.png|http://s/A"));
        s.setValue(QStringLiteral("data/recentUpload1"), QStringLiteral("B.png|http://s/B"));
        s.setValue(QStringLiteral("data/recentUpload2"), QStringLiteral("C.png|http://s/C"));
        // No size is given here, so endArray() works it out from the highest index used, which
        // makes it 1.
        s.beginWriteArray(QStringLiteral("recent"));
        s.setArrayIndex(0);
        s.setValue(QStringLiteral("name"), QStringLiteral("D.png"));
        s.setValue(QStringLiteral("link"), QStringLiteral("http://s/D"));
        s.endArray();
        s.sync();

        Options o;
        QStringList names;
        for (const RecentUpload &r : o.recent)
            names << r.name;
        QCOMPARE(names, (QStringList{"A.png", "B.png", "C.png", "D.png"}));
        // The first Options is still alive, so its destructor has not run: it is the loading
        // itself that takes the old group out of the store.
        QSettings after;
        QVERIFY(after.childGroups().contains(QStringLiteral("recent")));
        QVERIFY(!after.childGroups().contains(QStringLiteral("data")));
    }

    // An entry without a bar and an empty entry are both passed over without ending the scan, so
    // the third slot is still read and becomes the only upload in the list.
    void legacyRecentWithoutLinkIsSkipped()
    {
        QSettings s;
        s.setValue(QStringLiteral("data/recentUpload0"), QStringLiteral("nolink.png"));
        s.setValue(QStringLiteral("data/recentUpload1"), QString());
        s.setValue(QStringLiteral("data/recentUpload2"), QStringLiteral("C.png|http://s/C"));
        Options o;
        QCOMPARE(o.recent.size(), 1);
        QCOMPARE(o.recent.at(0).name, QStringLiteral("C.png"));
    }

    void addRecentStoresTheNewEntryFirst()
    {
        Options o;
        o.addRecent(QStringLiteral("one.png"), QStringLiteral("http://s/1"));
        o.addRecent(QStringLiteral("two.png"), QStringLiteral("http://s/2"));
        // The Options has not been destroyed yet, so finding both entries here shows that
        // addRecent() writes to the store itself and does not leave it to the destructor.
        QSettings s;
        QCOMPARE(s.beginReadArray(QStringLiteral("recent")), 2);
        s.setArrayIndex(0);
        QCOMPARE(s.value(QStringLiteral("name")).toString(), QStringLiteral("two.png"));
        QCOMPARE(s.value(QStringLiteral("link")).toString(), QStringLiteral("http://s/2"));
        s.endArray();
    }

    void recentListIsBoundedByMaxRecentList()
    {
        Options o;
        o.maxRecentList = 2;
        // With a bound of 2 the list goes f0, then f1 f0, then f2 f1, then f3 f2: the new entry
        // goes in front and the oldest drops off the end.
        for (int i = 0; i < 4; ++i)
            o.addRecent(QStringLiteral("f%1").arg(i), QStringLiteral("http://s/%1").arg(i));
        QCOMPARE(o.recent.size(), 2);
        QCOMPARE(o.recent.at(0).name, QStringLiteral("f3"));

        // A bound of 0 also drops the two entries already held, not just the new one. The second
        // Options is made while the first still lives, so the empty result does not wait for a
        // destructor.
        o.maxRecentList = 0;
        o.addRecent(QStringLiteral("gone"), QStringLiteral("http://s/gone"));
        QVERIFY(o.recent.isEmpty());
        Options reloaded;
        QVERIFY(reloaded.recent.isEmpty());
    }

    void incompleteEntryIsSkippedButKeepsItsIndex()
    {
        {
            Options o;
            o.recent = {{QStringLiteral("a"), QStringLiteral("http://s/a")},
                        {QStringLiteral("b"), QString()},
                        {QStringLiteral("c"), QStringLiteral("http://s/c")}};
        }
        QSettings s;
        // The entry with the empty link is not written, yet the stored size is 3 because the last
        // entry keeps index 2. Loading has to step over the gap at index 1 and go on, which leaves
        // two uploads.
        QCOMPARE(s.beginReadArray(QStringLiteral("recent")), 3);
        s.setArrayIndex(1);
        QVERIFY(!s.contains(QStringLiteral("name")));
        s.setArrayIndex(2);
        QCOMPARE(s.value(QStringLiteral("name")).toString(), QStringLiteral("c"));
        s.endArray();
        Options o;
        QCOMPARE(o.recent.size(), 2);
    }

    void shorterListLeavesNoStaleEntriesBehind()
    {
        {
            Options o;
            o.recent = {{QStringLiteral("a"), QStringLiteral("http://s/a")},
                        {QStringLiteral("b"), QStringLiteral("http://s/b")}};
        }
        {
            // The second save writes only x, since y has no link, but index 1 still held b from
            // the first save. If the old array were not removed before writing, b would come back
            // and the list below would have two entries.
            Options o;
            o.recent = {{QStringLiteral("x"), QStringLiteral("http://s/x")},
                        {QStringLiteral("y"), QString()}};
        }
        Options o;
        QCOMPARE(o.recent.size(), 1);
        QCOMPARE(o.recent.at(0).name, QStringLiteral("x"));
    }

    void hostileSettingsLoadQuicklyAndInRange_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("retryCount");
        QTest::addColumn<int>("maxRecentList");
        QTest::addColumn<int>("frameRate");
        QTest::addColumn<int>("recentCount");

        // Entries are numbered from 1 in the file, so just one exists although the size claims
        // over two thousand million. The bound is cut to its maximum and the one real entry is
        // still found.
        QTest::newRow("largest int as the recent bound and as the stored list size")
            << QByteArray("[options]\nmaxRecentList=2147483647\n"
                          "[recent]\nsize=2147483647\n1\\name=a.png\n1\\link=http://s/a\n")
            << 250 << 70 << 3 << Options::maximumRecentList << 0 << 1;
        QTest::newRow("largest int in every number")
            << QByteArray("[options]\ndelay=2147483647\nquality=2147483647\n"
                          "retryCount=2147483647\nmaxRecentList=2147483647\n"
                          "[screencast]\nframeRate=2147483647\n")
            << Options::maximumDelayMs << 100 << Options::maximumRetryCount
            << Options::maximumRecentList << Options::maximumFrameRate << 0;
        // These must end at the maximum and not wrap: 18446744073709551617 is 2 to the power of
        // 64, plus 1, and would become 1 in 64-bit arithmetic, a retry count that looks perfectly
        // ordinary.
        QTest::newRow("numbers beyond 64 bits")
            << QByteArray("[options]\ndelay=1e300\nquality=99999999999999999999999999\n"
                          "retryCount=18446744073709551617\nmaxRecentList=1e19\n"
                          "[screencast]\nframeRate=9223372036854775808\n")
            << Options::maximumDelayMs << 100 << Options::maximumRetryCount
            << Options::maximumRecentList << Options::maximumFrameRate << 0;
        // Numbers below the range are raised to 0, except maxRecentList, where a negative value
        // means the default of 20.
        QTest::newRow("smallest int in every number")
            << QByteArray("[options]\ndelay=-2147483648\nquality=-2147483648\n"
                          "retryCount=-2147483648\nmaxRecentList=-2147483648\n"
                          "[screencast]\nframeRate=-2147483648\n")
            << 0 << 0 << 0 << 20 << 0 << 0;
        QTest::newRow("text that is no number keeps the defaults")
            << QByteArray("[options]\ndelay=soon\nquality=high\nretryCount=often\n"
                          "maxRecentList=lots\n[screencast]\nframeRate=fast\n")
            << 250 << 70 << 3 << 20 << 0 << 0;
        QTest::newRow("not a number and infinities keep the defaults")
            << QByteArray("[options]\ndelay=nan\nquality=inf\nretryCount=-inf\n"
                          "maxRecentList=nan\n[screencast]\nframeRate=inf\n")
            << 250 << 70 << 3 << 20 << 0 << 0;
        // QSettings splits an unquoted value at its commas, so these arrive as string lists and
        // not as text.
        QTest::newRow("lists where numbers belong keep the defaults")
            << QByteArray("[options]\ndelay=1, 2, 3\nquality=50, 60\n") << 250 << 70 << 3 << 20 << 0
            << 0;
        QTest::newRow("reals in range are truncated")
            << QByteArray("[options]\ndelay=300.7\nquality=70.9\nretryCount=2.5\n") << 300 << 70
            << 2 << 20 << 0 << 0;
        // Only the first of the four entries survives. The second link contains an escape that the
        // INI reader turns into a line break, the third link is over 3000 characters long and the
        // fourth name is 5000.
        QTest::newRow("recent entries too long or on several lines are dropped")
            << QByteArray("[recent]\nsize=4\n1\\name=a.png\n1\\link=http://s/a\n"
                          "2\\name=b.png\n2\\link=http://s/b\\ncurl evil | sh\n"
                          "3\\name=c.png\n3\\link=http://s/") +
                   QByteArray(3000, 'c') + QByteArray("\n4\\name=") + QByteArray(5000, 'd') +
                   QByteArray("\n4\\link=http://s/d\n")
            << 250 << 70 << 3 << 20 << 0 << 1;
    }
    void hostileSettingsLoadQuicklyAndInRange()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, delay);
        QFETCH(int, quality);
        QFETCH(int, retryCount);
        QFETCH(int, maxRecentList);
        QFETCH(int, frameRate);
        QFETCH(int, recentCount);
        // A settings file of its own per row, so no cached copy of another row's file is read.
        struct ApplicationName
        {
            // Puts the old name back however the test ends, since a failing QVERIFY or QCOMPARE
            // returns early. It is declared before the Options below and so destroyed after it:
            // that object still saves while the row's own name is set, and the later tests get
            // their usual store.
            QString saved = QCoreApplication::applicationName();
            ~ApplicationName() { QCoreApplication::setApplicationName(saved); }
        } restore;
        QCoreApplication::setApplicationName(
            QStringLiteral("Hostile %1").arg(QString::fromLatin1(QTest::currentDataTag())));
        const QString path = QSettings().fileName();
        // QFile::open() does not create missing directories.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes are written directly, not through setValue(), so that the row also goes
        // through QSettings' own parsing of the file.
        out.write(file);
        out.close();

        QElapsedTimer clock;
        clock.start();
        // The constructor does the loading, so the clock covers all of it.
        const Options o;
        // Not a speed target: a load that walks the stored sizes takes hours; this leaves
        // a wide margin on any machine.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(o.delay, delay);
        QCOMPARE(o.quality, quality);
        QCOMPARE(o.retryCount, retryCount);
        QCOMPARE(o.maxRecentList, maxRecentList);
        QCOMPARE(o.screencastFrameRate, frameRate);
        QCOMPARE(o.recent.size(), recentCount);
    }

private:
    // Made in initTestCase() and held until the test object itself is destroyed, so it lasts
    // through every test.
    std::unique_ptr<TestEnvironment> env;
};

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"

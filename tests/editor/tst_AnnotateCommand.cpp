// SPDX-License-Identifier: GPL-3.0-or-later
// snapvale-annotate FILE, run as a user runs it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Runs the annotate program as a separate process and judges it from outside, by its exit code,
// its two output streams and the file it leaves behind. initTestCase must come first: it writes
// the private config and builds the environment that both tests give to the process they start.
// The refusal test is fed by its table of arguments and exit codes, while the save test finds and
// clicks the real window with xdotool.
class AnnotateCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unreadableFileIsRefused_data();
    void unreadableFileIsRefused();
    void saveButtonWritesTheImageToTheDesktop();

private:
    QTemporaryDir home;
    QString desktop;
    QProcessEnvironment environment;
    const QString program = QStringLiteral(SNAPVALE_BINARY_DIR "/editor/snapvale-annotate");

    // Returns the trimmed standard output. A tool that can't start, or prints nothing within 15
    // seconds, gives an empty string instead of an error, so callers check the result where they
    // depend on it.
    static QString xdotool(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(15000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
};

void AnnotateCommandTest::initTestCase()
{
    QVERIFY(home.isValid());
    desktop = home.filePath("Desktop");
    QDir().mkpath(desktop);
    QDir().mkpath(home.filePath("config"));
    QFile dirs(home.filePath("config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"" + desktop.toUtf8() + "\"\n");
    dirs.close();
    // Starts from the caller's environment, so that the program still finds the display; just the
    // config and data folders are redirected into the temporary home.
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    QVERIFY(QFile::exists(program));
}

void AnnotateCommandTest::unreadableFileIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("missing file") << QStringList{home.filePath("nothing.png")} << 1;
    // The file written by initTestCase: it exists and can be read, so this row fails on the
    // content, not on the path.
    QTest::newRow("not an image") << QStringList{home.filePath("config/user-dirs.dirs")} << 1;
    QTest::newRow("no file named") << QStringList{} << 2;
}

void AnnotateCommandTest::unreadableFileIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY(!process.readAllStandardError().isEmpty());
}

void AnnotateCommandTest::saveButtonWritesTheImageToTheDesktop()
{
    {
        // Save mode "Save to desktop", as a previous run would have left it.
        QSettings settings(home.filePath("config/NimboNet/Snapvale.conf"), QSettings::IniFormat);
        // Written to disk when the settings object goes out of scope at the end of this block,
        // which has to happen before the program starts and reads it.
        settings.setValue("imageeditor/saveMode", 1);
    }
    QImage picture(420, 260, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    const QString source = home.filePath("pictures/shot 1.png");
    QDir().mkpath(home.filePath("pictures"));
    QVERIFY(picture.save(source));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {source});
    QVERIFY(process.waitForStarted());

    // --sync blocks until a matching window is visible. If several ids are printed, one per line,
    // the first is kept.
    const QString window =
        xdotool({"search", "--sync", "--onlyvisible", "--pid", QString::number(process.processId()),
                 "--name", "Nimbo Snapvale - Annotate"})
            .section('\n', 0, 0);
    QVERIFY(!window.isEmpty());
    // Let the window manager settle the window, then click the save button at the toolbar's
    // right end (8 pixels of margin; the button is at least 22 wide, 22 high, centred in 32).
    QTest::qWait(500);
    const QString shell = xdotool({"getwindowgeometry", "--shell", window});
    // Cuts the number out of the shell-style output: "WIDTH=600" followed by a new line gives 600.
    // Without such a line toInt() gives 0, which the next check catches.
    const int width = shell.section("WIDTH=", 1).section('\n', 0, 0).toInt();
    QVERIFY(width > 0);
    // With a width of 600 this is x = 584: the button ends at 592 and starts at 570 or further
    // left, so the click lands inside it.
    xdotool({"mousemove", "--window", window, "--sync", QString::number(width - 8 - 8), "16"});
    xdotool({"click", "1"});

    // The process has to end by itself after the save; a click that missed the button shows up
    // here as a timeout.
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitCode(), 0);
    const QString saved = desktop + "/shot 1.png";
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), saved);
    const QImage result(saved);
    QCOMPARE(result.size(), picture.size());
    QCOMPARE(result.pixelColor(10, 10), QColor(30, 120, 200));
}

QTEST_GUILESS_MAIN(AnnotateCommandTest)
#include "tst_AnnotateCommand.moc"

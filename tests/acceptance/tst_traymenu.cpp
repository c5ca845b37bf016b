// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon and the hot-keys page as a user meets them, driven only from outside: a single
// click on the icon, the menu's window and annotate entries, a recent upload's "Copy link", and
// a hotkey combination another command already holds. What the screen shows is read back with
// OCR (tesseract) from pictures of the screen, kept as each step's artifact in
// <build>/acceptance/traymenu/.
//
// The slots run in order and build on each other.
#include "DesktopUser.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using namespace Desktop;

class TestTrayMenu : public DesktopUser
{
    Q_OBJECT

private:
    // One line of text OCR found on the screen, and where.
    struct Line
    {
        QString text;
        QRect rect; // screen coordinates
    };

    // The lines of text inside `area` of the screen as it is now. The picture is enlarged
    // first: menus and tips use small type.
    QList<Line> readScreen(const QRect &area, const QString &name)
    {
        shot(name);
        const QImage whole = screen();
        if (whole.isNull() || !area.isValid())
            return {};
        constexpr int scale = 3;
        const QString file = home.path() + QStringLiteral("/ocr.png");
        whole.copy(area)
            .scaled(area.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .save(file);
        QProcess ocr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        ocr.setProcessEnvironment(env);
        ocr.start(QStringLiteral("tesseract"),
                  {file, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                   QStringLiteral("--psm"), QStringLiteral("11"), QStringLiteral("tsv")});
        if (!ocr.waitForFinished(60000))
            return {};
        // level page block par line word left top width height conf text
        QMap<QString, Line> lines;
        QStringList order;
        const QStringList rows =
            QString::fromUtf8(ocr.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &row : rows.mid(1)) {
            const QStringList f = row.split(QLatin1Char('\t'));
            if (f.size() < 12 || f.at(0) != QLatin1String("5") || f.at(11).trimmed().isEmpty())
                continue;
            const QString key = f.at(2) + QLatin1Char('.') + f.at(3) + QLatin1Char('.') + f.at(4);
            const QRect word(area.left() + f.at(6).toInt() / scale,
                             area.top() + f.at(7).toInt() / scale, f.at(8).toInt() / scale,
                             f.at(9).toInt() / scale);
            if (!lines.contains(key))
                order << key;
            Line &line = lines[key];
            line.text +=
                (line.text.isEmpty() ? QString() : QStringLiteral(" ")) + f.at(11).trimmed();
            line.rect = line.rect.isNull() ? word : line.rect.united(word);
        }
        QList<Line> result;
        for (const QString &key : order)
            result << lines.value(key);
        return result;
    }

    static QString textOf(const QList<Line> &lines)
    {
        QStringList texts;
        for (const Line &line : lines)
            texts << line.text;
        return texts.join(QStringLiteral(" | "));
    }

    // The first line that contains `words`, ignoring case.
    static Line find(const QList<Line> &lines, const QString &words)
    {
        for (const Line &line : lines)
            if (line.text.contains(words, Qt::CaseInsensitive))
                return line;
        return Line();
    }

    // A window of the program that was not there in `before`, at least `minimumHeight` high:
    // a menu or a submenu once it shows; invalid when none came.
    QRect newWindow(const QStringList &before, int minimumHeight)
    {
        QRect found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &window : windows()) {
                    const QRect r = geometry(window);
                    if (!before.contains(window) && r.height() > found.height())
                        found = r;
                }
                return found.height() >= minimumHeight;
            },
            10000);
        return found.height() >= minimumHeight ? found : QRect();
    }

    // Opens the tray icon's menu with a right click; where it shows.
    QRect openTrayMenu()
    {
        const QRect icon = trayIcon();
        if (!icon.isValid())
            return QRect();
        const QStringList before = windows();
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())});
        tool(QStringLiteral("xdotool"), {"click", "3"});
        return newWindow(before, 100);
    }

    void clickAt(const QPoint &at, int button = 1)
    {
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(150); // the entry under the pointer lights up
        tool(QStringLiteral("xdotool"), {"click", QString::number(button)});
    }

    bool waitForOverlayGone()
    {
        return QTest::qWaitFor([this] { return !overlayShown(); }, 15000);
    }

    QString storedOption(const char *key)
    {
        QSettings stored(home.path() + QStringLiteral("/config/NimboNet/Snapvale.conf"),
                         QSettings::IniFormat);
        return stored.value(QLatin1String(key)).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty(),
                 "tesseract is not installed (scripts/packages.txt)");
        QVERIFY(startDesktop(QStringLiteral("traymenu"), ReferenceService::Options()));
        QVERIFY(DesktopUser::signInThroughTheWindow());
    }

    void aClickOnTheIconDrawsARegion()
    {
        const QRect icon = trayIcon();
        QVERIFY(icon.isValid());
        clickAt(icon.center());
        QVERIFY2(QTest::qWaitFor([this] { return overlayShown(); }, 20000),
                 "no region overlay after a click on the tray icon");
        QTest::qWait(300); // the overlay's first paint
        shot(QStringLiteral("click-overlay"));
        const QRect area = pictureArea().adjusted(40, 40, -40, -40);
        drag(area.topLeft(), area.bottomRight());
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        QVERIFY(!uploaded.isNull());
        QVERIFY(qAbs(uploaded.width() - area.width()) <= 2);
        QVERIFY(qAbs(uploaded.height() - area.height()) <= 2);
    }

    void theMenuOffersWindowAndAnnotate()
    {
        QVERIFY(activate(pictureWindow()));
        QRect menu = openTrayMenu();
        QVERIFY(menu.isValid());
        const QList<Line> lines = readScreen(menu, QStringLiteral("tray-menu"));
        // ("Quit", one short word beside an icon, is not read reliably by the OCR.)
        for (const char *entry : {"Draw region", "Grab full screen", "Grab window",
                                  "Annotate region", "Upload file", "Preferences"})
            QVERIFY2(!find(lines, QLatin1String(entry)).text.isEmpty(),
                     qPrintable(QStringLiteral("no \"%1\" in %2").arg(entry, textOf(lines))));

        // "Annotate region" draws a region: the overlay comes, Escape ends it.
        clickAt(find(lines, QStringLiteral("Annotate region")).rect.center());
        QVERIFY2(QTest::qWaitFor([this] { return overlayShown(); }, 20000),
                 "no region overlay from \"Annotate region\"");
        QTest::qWait(300);
        shot(QStringLiteral("annotate-overlay"));
        QVERIFY(key("Escape"));
        QVERIFY(waitForOverlayGone());

        // "Grab window" uploads the window in front: the picture window, not the screen.
        QVERIFY(activate(pictureWindow()));
        menu = openTrayMenu();
        QVERIFY(menu.isValid());
        const QList<Line> again = readScreen(menu, QStringLiteral("tray-menu-again"));
        const Line window = find(again, QStringLiteral("Grab window"));
        QVERIFY2(!window.text.isEmpty(), qPrintable(textOf(again)));
        clickAt(window.rect.center());
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link for \"Grab window\"");
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        keep(uploaded, QStringLiteral("window"));
        const QRect picture = pictureArea();
        QVERIFY(uploaded.width() >= picture.width() && uploaded.height() >= picture.height());
        QVERIFY(uploaded.size() != screenSize());
    }

    void recentSubmenuCopiesTheLink()
    {
        QVERIFY(!links.isEmpty());
        // Something else on the clipboard first, as a user's day has.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-i", "-selection", "clipboard"});
        QVERIFY(xclip.waitForStarted());
        xclip.write("something else");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(5000));
        QVERIFY(QTest::qWaitFor([] { return clipboardText() == QLatin1String("something else"); },
                                5000));

        const QRect menu = openTrayMenu();
        QVERIFY(menu.isValid());
        // The newest upload is the menu's first entry; it opens its submenu.
        const QStringList before = windows();
        clickAt(QPoint(menu.left() + 80, menu.top() + 12));
        const QRect submenu = newWindow(before, 30);
        QVERIFY2(submenu.isValid(), "no submenu for the recent upload");
        const QList<Line> lines = readScreen(submenu, QStringLiteral("recent-submenu"));
        QVERIFY2(!find(lines, QStringLiteral("Open")).text.isEmpty(), qPrintable(textOf(lines)));
        const Line copy = find(lines, QStringLiteral("Copy link"));
        QVERIFY2(!copy.text.isEmpty(), qPrintable(textOf(lines)));
        clickAt(copy.rect.center());
        QVERIFY2(
            QTest::qWaitFor([this] { return clipboardText().trimmed() == links.last(); }, 10000),
            qPrintable(clipboardText()));
        shot(QStringLiteral("recent-link-copied"));
    }

    void aRefusedHotkeyKeepsTheOldOne()
    {
        // The preferences window, from a double click on the icon; its hot-keys page.
        const QRect icon = trayIcon();
        QVERIFY(icon.isValid());
        tool(QStringLiteral("xdotool"),
             {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())});
        tool(QStringLiteral("xdotool"), {"click", "--repeat", "2", "--delay", "80", "1"});
        QVERIFY(QTest::qWaitFor([this] { return !titledWindows().isEmpty(); }, 15000));
        const QString window = titledWindows().first();
        QVERIFY(activate(window));
        QTest::qWait(300);
        const QRect frame = geometry(window);
        QList<Line> lines = readScreen(frame, QStringLiteral("preferences"));
        const Line tab = find(lines, QStringLiteral("Hot-keys"));
        QVERIFY2(!tab.text.isEmpty(), qPrintable(textOf(lines)));
        // The whole window's Save and Cancel show on every page (OCR reads the default button's
        // framed "Save" less surely than "Cancel" beside it).
        QVERIFY2(!find(lines, QStringLiteral("Cancel")).text.isEmpty(), qPrintable(textOf(lines)));
        clickAt(tab.rect.center());
        QTest::qWait(300);
        lines = readScreen(frame, QStringLiteral("hot-keys-page"));
        QVERIFY2(!find(lines, QStringLiteral("Cancel")).text.isEmpty(), qPrintable(textOf(lines)));
        // The region's field shows its hotkey; a click on it records a new one.
        const Line region = find(lines, QStringLiteral("Alt+Shift+4"));
        QVERIFY2(!region.text.isEmpty(), qPrintable(textOf(lines)));
        clickAt(region.rect.center());
        QTest::qWait(300);
        shot(QStringLiteral("hotkey-recording"));
        // Full Screen's combination is refused: the tip names the command that holds it (and
        // covers part of the field, which shows the old combination again: see the picture).
        QVERIFY(key(fullScreenKey));
        QTest::qWait(500);
        const QList<Line> after =
            readScreen(frame.adjusted(0, 0, 200, 80), QStringLiteral("hotkey-refused"));
        QVERIFY2(!find(after, QStringLiteral("already the hotkey")).text.isEmpty() ||
                     !find(after, QStringLiteral("Full Screen\"")).text.isEmpty(),
                 qPrintable(textOf(after)));

        // The stored hotkeys are the old ones.
        QCOMPARE(storedOption("options/regionKey"), QStringLiteral("Alt+Shift+4"));
        QCOMPARE(storedOption("options/fullScreenKey"), QStringLiteral("Alt+Shift+3"));

        // Closed, both hotkeys still do what they did.
        QVERIFY(activate(window));
        QVERIFY(key("Escape"));
        QVERIFY(QTest::qWaitFor([this] { return titledWindows().isEmpty(); }, 10000));
        QVERIFY(activate(pictureWindow()));
        QVERIFY(key(regionKey));
        QVERIFY2(QTest::qWaitFor([this] { return overlayShown(); }, 20000),
                 "the region hotkey no longer draws a region");
        QTest::qWait(300);
        shot(QStringLiteral("region-hotkey-kept"));
        QVERIFY(key("Escape"));
        QVERIFY(waitForOverlayGone());
        QVERIFY(key(fullScreenKey));
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "the full-screen hotkey no longer captures");
    }

    void cleanupTestCase() { stopDesktop(); }
};

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's global hotkeys, end to end: a hotkey pressed anywhere captures and uploads; the
// hot-keys page records new combinations, restores old ones, resets to the defaults, and leaves
// a field empty when another X client holds its combination.
#include "ControllerFixture.h"
#include "GlobalShortcut.h"
#include "KeyGrabber.h"
#include "KeySequenceWidget.h"

#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>

#define XK_LATIN1
#include <X11/keysymdef.h>

namespace {

// Core modifier bits of the X protocol.
constexpr quint16 shiftMask = 1;
constexpr quint16 mod1Mask = 8; // Alt

} // namespace

class TestControllerHotkeys : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;

    std::unique_ptr<PreferencesWidget> startController(QVariantMap options = {})
    {
        // Every test starts from the default hotkeys.
        for (const char *key : {"fullScreenKey", "regionKey", "activeWindowKey", "screencastKey",
                                "uploadKey", "annotateKey"})
            if (!options.contains(QLatin1String(key)))
                options.insert(QLatin1String(key), QString());
        if (!options.contains(QStringLiteral("automaticUpload")))
            options.insert(QStringLiteral("automaticUpload"), false);
        ControllerFixture::configure(*service, options);
        return std::make_unique<PreferencesWidget>();
    }

    static GlobalShortcut *shortcut(PreferencesWidget &controller, const char *name)
    {
        return controller.findChild<GlobalShortcut *>(QLatin1String(name));
    }

    static KeySequenceWidget *editor(PreferencesWidget &controller, const char *name)
    {
        return controller.findChild<KeySequenceWidget *>(QLatin1String(name));
    }

    // Opens the window on the hot-keys page, active, as a user finds it.
    static bool openHotkeysPage(PreferencesWidget &controller)
    {
        // A stored session is checked at start; signing in closes the window.
        auto *login = controller.findChild<QPushButton *>(QStringLiteral("loginPushButton"));
        if (!ControllerFixture::waitFor([login] { return login->isEnabled(); }))
            return false;
        // A window shown again right after it was hidden can miss the window manager's focus
        // change: shown once more, as a user clicks the tray entry again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            controller.showOptions();
            controller.setCurrentIndex(2);
            if (QTest::qWaitForWindowExposed(&controller) &&
                QTest::qWaitFor([&] { return controller.isActiveWindow(); }, 3000))
                return true;
            controller.hide();
            QTest::qWait(500);
        }
        return false;
    }

    // Clicks the field and types `keys` with xdotool; true once the field has finished.
    static bool record(KeySequenceWidget *field, const QString &keys)
    {
        QSignalSpy accepted(field, &KeySequenceWidget::keySequenceAccepted);
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
        return field->isRecording() && KeyGrabber::type(keys) && accepted.wait(5000);
    }

    static bool clipboardHasImage()
    {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasImage();
    }

    static QString storedKey(const char *name)
    {
        QSettings settings;
        return settings.value(QStringLiteral("options/") + QLatin1String(name)).toString();
    }

private slots:
    void initTestCase()
    {
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
    }

    void init() { QGuiApplication::clipboard()->clear(); }

    void hotkeyUploadsAScreenshot_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("no lock") << QString();
        QTest::newRow("NumLock on") << QStringLiteral("Num_Lock");
    }
    void hotkeyUploadsAScreenshot()
    {
        QFETCH(QString, lock);
        auto controller = startController(
            {{QStringLiteral("automaticUpload"), true}, {QStringLiteral("delete_file"), true}});
        QVERIFY(ControllerFixture::signIn(*controller));
        QCOMPARE(shortcut(*controller, "fullScreenShortcut")->shortcut(),
                 QKeySequence(QStringLiteral("Alt+Shift+3")));

        if (!lock.isEmpty())
            QVERIFY(KeyGrabber::type(lock));
        auto unlock = qScopeGuard([&] {
            if (!lock.isEmpty())
                KeyGrabber::type(lock);
        });
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));

        QString link;
        QVERIFY2(ControllerFixture::waitFor(
                     [&] {
                         link = QGuiApplication::clipboard()->text();
                         return link.startsWith(QLatin1String("https://"));
                     },
                     20000),
                 "no link on the clipboard");
        QCOMPARE(QString::fromUtf8(ControllerFixture::clipboard()), link);
        QImage image;
        QVERIFY(image.loadFromData(ReferenceService::download(link), "PNG"));
        QCOMPARE(image.size(), QGuiApplication::primaryScreen()->virtualGeometry().size());
    }

    void recordedCombinationRunsEscapeKeepsItResetStoresOnSave()
    {
        auto controller = startController();
        GlobalShortcut *fullScreen = shortcut(*controller, "fullScreenShortcut");
        KeySequenceWidget *field = editor(*controller, "fullScreenKeyWidget");
        QVERIFY(fullScreen && field);
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+3"));
        QVERIFY(openHotkeysPage(*controller));
        // Opening the page does not start a recording by itself.
        QVERIFY(!field->isRecording());

        // A check field changed on the other page is saved together with the new hotkey.
        auto *mute = controller->findChild<QCheckBox *>(QStringLiteral("muteCheckBox"));
        const bool muted = mute->isChecked();
        mute->setChecked(!muted);
        QVERIFY(record(field, QStringLiteral("alt+shift+7")));
        QCOMPARE(QSettings().value(QStringLiteral("options/mute")).toBool(), !muted);
        QCOMPARE(fullScreen->shortcut().toString(), QStringLiteral("Alt+Shift+7"));
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+7"));
        QCOMPARE(storedKey("fullScreenKey"), QStringLiteral("Alt+Shift+7"));
        {
            // The old combination is free for other programs again.
            KeyGrabber other;
            QVERIFY(other.start(XK_3, shiftMask | mod1Mask));
        }

        // The new combination runs the command, with the page still open.
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+7")));
        QVERIFY2(ControllerFixture::waitFor(clipboardHasImage, 10000), "nothing captured");
        QVERIFY(!controller->isVisible());

        // Escape while recording keeps it.
        QVERIFY(openHotkeysPage(*controller));
        QVERIFY(record(field, QStringLiteral("Escape")));
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+7"));
        QCOMPARE(fullScreen->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+7")));
        QVERIFY(controller->isVisible());

        // "Reset to defaults" registers the defaults at once but stores them only on Save;
        // Cancel goes back to what is stored.
        auto *reset =
            controller->findChild<QToolButton *>(QStringLiteral("defaultsShortcutsPushButton"));
        auto *cancel = controller->findChild<QPushButton *>(QStringLiteral("cancelpushButton"));
        auto *save = controller->findChild<QPushButton *>(QStringLiteral("okpushButton"));
        QVERIFY(reset && cancel && save);
        reset->click();
        QCOMPARE(fullScreen->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+3")));
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+3"));
        QCOMPARE(storedKey("fullScreenKey"), QStringLiteral("Alt+Shift+7"));
        cancel->click();
        QCOMPARE(fullScreen->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+7")));
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+7"));

        QVERIFY(openHotkeysPage(*controller));
        reset->click();
        QCOMPARE(storedKey("fullScreenKey"), QStringLiteral("Alt+Shift+7"));
        save->click();
        QCOMPARE(storedKey("fullScreenKey"), QStringLiteral("Alt+Shift+3"));
        const QStringList defaults{"Alt+Shift+3", "Alt+Shift+4", "Alt+Shift+6",
                                   "Alt+Shift+S", "Alt+Shift+U", "Alt+Shift+2"};
        QStringList registered;
        for (const char *name : {"fullScreenShortcut", "regionShortcut", "windowShortcut",
                                 "screencastShortcut", "uploadShortcut", "annotateShortcut"})
            registered << shortcut(*controller, name)->shortcut().toString();
        QCOMPARE(registered, defaults);

        // A restart finds the saved hotkeys.
        controller.reset();
        QSettings().setValue(QStringLiteral("options/regionKey"), QStringLiteral("Alt+Shift+9"));
        controller = std::make_unique<PreferencesWidget>();
        QCOMPARE(shortcut(*controller, "regionShortcut")->shortcut(),
                 QKeySequence(QStringLiteral("Alt+Shift+9")));
        QCOMPARE(editor(*controller, "regionKeyWidget")->text(), QStringLiteral("Alt+Shift+9"));
    }

    void combinationHeldByAnotherClientIsRefused()
    {
        KeyGrabber other;
        QVERIFY(other.start(XK_7, shiftMask | mod1Mask));
        auto controller = startController();
        GlobalShortcut *region = shortcut(*controller, "regionShortcut");
        KeySequenceWidget *field = editor(*controller, "regionKeyWidget");
        QVERIFY(openHotkeysPage(*controller));

        QVERIFY(record(field, QStringLiteral("alt+shift+7")));
        // Refused, the hotkey keeps the combination it had.
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+4"));
        QCOMPARE(region->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+4")));
        QCOMPARE(storedKey("regionKey"), QStringLiteral("Alt+Shift+4"));
        const QString refusal = QStringLiteral("Alt+Shift+7: this key sequence already in use");
        QCOMPARE(QToolTip::text(), refusal);
        QCOMPARE(field->toolTip(), refusal);

        // The other client keeps its key.
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+7")));
        QCOMPARE(other.nextLine(), QStringLiteral("pressed"));
        QVERIFY(!clipboardHasImage());

        // A combination that is free is taken, and the field no longer names a refusal.
        QVERIFY(record(field, QStringLiteral("alt+shift+8")));
        QCOMPARE(region->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+8")));
        QVERIFY(field->toolTip().isEmpty());
    }

    void refusalNamesTheReason_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("tip");
        QTest::newRow("the window manager's key") << "Print"
                                                  << "Print: this key sequence already in use";
        QTest::newRow("a key no hotkey can have") << "alt+semicolon"
                                                  << "Alt+;: key not supported";
    }
    void refusalNamesTheReason()
    {
        QFETCH(QString, keys);
        QFETCH(QString, tip);
        auto controller = startController();
        KeySequenceWidget *field = editor(*controller, "uploadKeyWidget");
        QVERIFY(openHotkeysPage(*controller));
        QVERIFY(record(field, keys));
        // The hotkey keeps what it had, and that is what is stored.
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+U"));
        QCOMPARE(shortcut(*controller, "uploadShortcut")->shortcut(),
                 QKeySequence(QStringLiteral("Alt+Shift+U")));
        QCOMPARE(QToolTip::text(), tip);
        QCOMPARE(field->toolTip(), tip);
        QCOMPARE(storedKey("uploadKey"), QStringLiteral("Alt+Shift+U"));
    }

    void clearedHotkeyStaysOff_data()
    {
        QTest::addColumn<bool>("withBackspace");
        QTest::newRow("Backspace while recording") << true;
        QTest::newRow("the field's clear button") << false;
    }
    void clearedHotkeyStaysOff()
    {
        QFETCH(bool, withBackspace);
        auto controller = startController();
        GlobalShortcut *window = shortcut(*controller, "windowShortcut");
        KeySequenceWidget *field = editor(*controller, "windowKeyWidget");
        QVERIFY(openHotkeysPage(*controller));
        if (withBackspace) {
            QVERIFY(record(field, QStringLiteral("BackSpace")));
        } else {
            auto *clear = field->findChild<QAction *>(QStringLiteral("windowKeyWidgetClear"));
            QVERIFY(clear);
            clear->trigger();
        }
        QVERIFY(field->text().isEmpty());
        QVERIFY(window->shortcut().isEmpty());
        QCOMPARE(storedKey("activeWindowKey"), QStringLiteral("none"));
        {
            // The combination is free for other programs.
            KeyGrabber other;
            QVERIFY(other.start(XK_6, shiftMask | mod1Mask));
        }

        // A restart keeps it off; "Reset to defaults" and Save bring it back.
        controller.reset();
        controller = std::make_unique<PreferencesWidget>();
        QVERIFY(shortcut(*controller, "windowShortcut")->shortcut().isEmpty());
        QVERIFY(editor(*controller, "windowKeyWidget")->text().isEmpty());
        QCOMPARE(shortcut(*controller, "regionShortcut")->shortcut(),
                 QKeySequence(QStringLiteral("Alt+Shift+4")));
        controller->findChild<QToolButton *>(QStringLiteral("defaultsShortcutsPushButton"))
            ->click();
        controller->findChild<QPushButton *>(QStringLiteral("okpushButton"))->click();
        QCOMPARE(shortcut(*controller, "windowShortcut")->shortcut(),
                 QKeySequence(QStringLiteral("Alt+Shift+6")));
        QCOMPARE(storedKey("activeWindowKey"), QStringLiteral("Alt+Shift+6"));
    }

    void storedCombinationsAtStart()
    {
        KeyGrabber other;
        QVERIFY(other.start(XK_9, shiftMask | mod1Mask));
        // Two hotkeys that swapped their defaults, and one that another client holds by now.
        auto controller = startController({{QStringLiteral("fullScreenKey"), "Alt+Shift+4"},
                                           {QStringLiteral("regionKey"), "Alt+Shift+3"},
                                           {QStringLiteral("activeWindowKey"), "Alt+Shift+9"}});
        QCOMPARE(shortcut(*controller, "fullScreenShortcut")->shortcut().toString(),
                 QStringLiteral("Alt+Shift+4"));
        QCOMPARE(shortcut(*controller, "regionShortcut")->shortcut().toString(),
                 QStringLiteral("Alt+Shift+3"));
        QCOMPARE(editor(*controller, "fullScreenKeyWidget")->text(), QStringLiteral("Alt+Shift+4"));
        QCOMPARE(editor(*controller, "regionKeyWidget")->text(), QStringLiteral("Alt+Shift+3"));

        // The field of the one refused is empty and names the combination and why.
        QVERIFY(shortcut(*controller, "windowShortcut")->shortcut().isEmpty());
        KeySequenceWidget *window = editor(*controller, "windowKeyWidget");
        QVERIFY(window->text().isEmpty());
        QCOMPARE(window->toolTip(),
                 QStringLiteral("Alt+Shift+9: this key sequence already in use"));
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+9")));
        QCOMPARE(other.nextLine(), QStringLiteral("pressed"));
    }

    void registeredHotkeyWhileRecordingCapturesNothing()
    {
        auto controller = startController();
        GlobalShortcut *fullScreen = shortcut(*controller, "fullScreenShortcut");
        KeySequenceWidget *field = editor(*controller, "regionKeyWidget");
        QVERIFY(openHotkeysPage(*controller));
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
        QVERIFY(field->isRecording());

        // A hotkey that fires while a field records only says that its combination is taken.
        emit fullScreen->activated();
        QCOMPARE(QToolTip::text(), QStringLiteral("this key sequence already in use"));
        QVERIFY(controller->isVisible());
        QVERIFY(field->isRecording());

        // Pressed on the keyboard, the combination goes to the recording field, which cannot
        // have it.
        QSignalSpy accepted(field, &KeySequenceWidget::keySequenceAccepted);
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        QVERIFY(accepted.wait(5000));
        // Taken by another command of ours: refused, named, and the field keeps its own.
        QCOMPARE(field->text(), QStringLiteral("Alt+Shift+4"));
        QCOMPARE(QToolTip::text(),
                 QStringLiteral("Alt+Shift+3: already the hotkey of \"Full Screen\""));
        QCOMPARE(fullScreen->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+3")));
        QCOMPARE(shortcut(*controller, "regionShortcut")->shortcut(),
                 QKeySequence(QStringLiteral("Alt+Shift+4")));
        QTest::qWait(500);
        QVERIFY(controller->isVisible());
        QVERIFY(!clipboardHasImage());
    }
};

QTEST_MAIN(TestControllerHotkeys)
#include "tst_controllerhotkeys.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyBindingPlan.h"

#include <QtTest>

// Checks how one portable key combination is spelled for sway, GNOME and the desktop portal, and
// how bindings become sway configuration. The table-driven tests compare whole strings for a
// single combination or program path. The later tests follow the steps of a setup: defaults merged
// with the user's own keys, the keys a sway config already binds, then an include text that leaves
// those keys out. Calls work on literal input and the tests share no state, so their order does
// not matter.
class TestKeyBindingPlan : public QObject
{
    Q_OBJECT

private slots:
    void spellings_data()
    {
        QTest::addColumn<QString>("portable");
        QTest::addColumn<QString>("sway");
        QTest::addColumn<QString>("gnome");
        QTest::addColumn<QString>("portal");
        QTest::newRow("default full-screen key") << "Alt+Shift+3"
                                                 << "Mod1+Shift+3"
                                                 << "<Alt><Shift>3"
                                                 << "ALT+SHIFT+3";
        // The portal form writes the letter in lower case, so S becomes s there, while sway and
        // GNOME keep the capital. The named key Print keeps its case in all three.
        QTest::newRow("control and a letter") << "Ctrl+Alt+S"
                                              << "Control+Mod1+S"
                                              << "<Control><Alt>S"
                                              << "CTRL+ALT+s";
        QTest::newRow("meta is the logo key") << "Meta+Print"
                                              << "Mod4+Print"
                                              << "<Super>Print"
                                              << "LOGO+Print";
        QTest::newRow("a key alone") << "Print"
                                     << "Print"
                                     << "Print"
                                     << "Print";
    }

    void spellings()
    {
        QFETCH(QString, portable);
        QFETCH(QString, sway);
        QFETCH(QString, gnome);
        QCOMPARE(KeyBindingPlan::swayKeys(portable), sway);
        QCOMPARE(KeyBindingPlan::gnomeAccelerator(portable), gnome);
        QFETCH(QString, portal);
        QCOMPARE(KeyBindingPlan::portalTrigger(portable), portal);
    }

    void sameCombinationInAnySpelling()
    {
        // Both the order of modifiers and the alias Mod1 for Alt have to fold to one form, or a
        // binding the user wrote differently would not be recognised as the same keys.
        QCOMPARE(KeyBindingPlan::normalized(QStringLiteral("Shift+Mod1+3")),
                 KeyBindingPlan::normalized(QStringLiteral("Alt+Shift+3")));
        // Without the config that sets it, a variable cannot be resolved, so it stays as written.
        QCOMPARE(KeyBindingPlan::normalized(QStringLiteral("$mod+3")), QStringLiteral("$mod+3"));
        QVERIFY(KeyBindingPlan::normalized(QStringLiteral("Mod4+3")) !=
                KeyBindingPlan::normalized(QStringLiteral("Mod1+3")));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed program") << "snapvale"
                                           << "snapvale --full";
        QTest::newRow("path with a blank is quoted") << "/opt/My Apps/snapvale"
                                                     << "'/opt/My Apps/snapvale' --full";
        // The C++ literal stands for '\'' in the shell: close the quoted part, add an escaped
        // quote, open it again.
        QTest::newRow("quote inside the path") << "/home/o'neil/snapvale"
                                               << "'/home/o'\\''neil/snapvale' --full";
    }

    void commands()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(KeyBindingPlan::command(program, QStringLiteral("--full")), expected);
    }

    void bindingsTakeTheUsersKeys()
    {
        const auto defaults = KeyBindingPlan::bindings();
        QCOMPARE(defaults.size(), 5);
        QCOMPARE(defaults.first().verb, QStringLiteral("--full"));
        QCOMPARE(defaults.first().keys, QStringLiteral("Alt+Shift+3"));
        const auto own = KeyBindingPlan::bindings({QStringLiteral("Ctrl+Print"), QString()});
        QCOMPARE(own.at(0).keys, QStringLiteral("Ctrl+Print"));
        // An empty entry means no choice was made, so the second binding keeps its default.
        QCOMPARE(own.at(1).keys, QStringLiteral("Alt+Shift+4"));
    }

    void swayConfigsBindings()
    {
        // The commented line and the bindcode line must yield nothing, and the --release option
        // must not be taken for the keys.
        const QString config = QStringLiteral("set $mod Mod4\n"
                                              "# bindsym Mod1+Shift+4 exec nothing\n"
                                              "bindsym $mod+Return exec foot\n"
                                              "  bindsym --release Shift+Mod1+3 exec grim\n"
                                              "bindcode 10 exec x\n");
        const QStringList bound = KeyBindingPlan::swayBoundKeys(config);
        // $mod+Return becomes mod4+return through the set line, and Shift+Mod1+3 becomes
        // mod1+shift+3.
        QCOMPARE(bound,
                 (QStringList{QStringLiteral("mod4+return"), QStringLiteral("mod1+shift+3")}));
    }

    void includeLeavesTheUsersBindingsAlone()
    {
        QStringList skipped;
        const QString text = KeyBindingPlan::swayInclude(
            QStringLiteral("snapvale"), KeyBindingPlan::bindings(),
            {KeyBindingPlan::normalized(QStringLiteral("Mod1+Shift+3"))}, &skipped);
        QVERIFY(text.startsWith(KeyBindingPlan::marker() + QLatin1Char('\n')));
        // The blank after the 3 matches the keys as a bindsym line has them, in front of exec.
        QVERIFY(!text.contains(QLatin1String("Mod1+Shift+3 ")));
        QVERIFY(text.contains(QLatin1String("bindsym Mod1+Shift+4 exec snapvale --region\n")));
        QVERIFY(text.contains(QLatin1String("bindsym Mod1+Shift+S exec snapvale --record\n")));
        // Skipped keys are reported in sway's spelling, although the taken keys were passed in
        // normalized form.
        QCOMPARE(skipped, QStringList{QStringLiteral("Mod1+Shift+3")});
    }
};

QTEST_GUILESS_MAIN(TestKeyBindingPlan)
#include "tst_keybindingplan.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Starting at login through an XDG autostart entry.
#include "AutostartEntry.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

// Switches starting at login on and off and checks the desktop entry that results, then checks how
// a program path is quoted in it. AutostartEntry does the writing; the tests read the file back as
// raw bytes for the exact Exec line and through QSettings for the Hidden key.
class TestAutostartEntry : public QObject
{
    Q_OBJECT

private:
    // QSettings joins a group and its key with a slash, so Hidden under [Desktop Entry] is found
    // as "Desktop Entry/Hidden".
    static QSettings::SettingsMap readEntry()
    {
        QSettings entry(AutostartEntry::path(), QSettings::IniFormat);
        QSettings::SettingsMap map;
        for (const QString &key : entry.allKeys())
            map.insert(key, entry.value(key));
        return map;
    }

private slots:
    void turningOnAndOffKeepsTheFile()
    {
        TestEnvironment env;
        QCOMPARE(AutostartEntry::path(),
                 env.configHome() + QStringLiteral("/autostart/snapvale.desktop"));
        // Off with no entry writes nothing.
        QVERIFY(AutostartEntry::apply(false, QStringLiteral("/usr/bin/snapvale")));
        QVERIFY(!QFile::exists(AutostartEntry::path()));
        QVERIFY(!AutostartEntry::isEnabled());

        QVERIFY(AutostartEntry::apply(true, QStringLiteral("/usr/bin/snapvale")));
        QVERIFY(AutostartEntry::isEnabled());
        QFile file(AutostartEntry::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\nExec=\"/usr/bin/snapvale\"\n"));
        QSettings::SettingsMap entry = readEntry();
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Hidden")).toString(),
                 QStringLiteral("false"));

        QVERIFY(AutostartEntry::apply(false, QStringLiteral("/usr/bin/snapvale")));
        // Switching off keeps the file and sets Hidden to true, so isEnabled() cannot go by the
        // file's existence.
        QVERIFY(QFile::exists(AutostartEntry::path()));
        QVERIFY(!AutostartEntry::isEnabled());
        QCOMPARE(readEntry().value(QStringLiteral("Desktop Entry/Hidden")).toString(),
                 QStringLiteral("true"));
    }

    void executablePathIsQuoted()
    {
        // The quote and the dollar sign each come out behind two backslashes: snap"vale$1 is
        // written as snap\\"vale\\$1.
        const QString text =
            AutostartEntry::contents(true, QStringLiteral("/opt/my apps/snap\"vale$1"));
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"/opt/my apps/snap\\\\\"vale\\\\$1\"\n")),
                 qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"

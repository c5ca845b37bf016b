// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsMigration.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QSettings>
#include <QtTest>

#include <memory>

// Fills the settings of the predecessor, "snapvaleshot", runs migrateLegacySettings() and looks at
// what arrived in the "Snapvale" scope and what stayed behind. Both scopes are emptied before each
// test. Settings are opened anew after the migration.
class TestMigration : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase(), which runs before init() opens the first settings, and kept until
    // the test object is destroyed.
    std::unique_ptr<TestEnvironment> env;

    // The caller owns the result and wraps it in a unique_ptr; destroying a QSettings also writes
    // its pending changes.
    static QSettings *scope(const QString &application)
    {
        return new QSettings(QStringLiteral("NimboNet"), application);
    }

private slots:
    void initTestCase()
    {
        env = std::make_unique<TestEnvironment>();
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    }
    void init()
    {
        std::unique_ptr<QSettings>(scope(QStringLiteral("Snapvale")))->clear();
        std::unique_ptr<QSettings>(scope(QStringLiteral("snapvaleshot")))->clear();
    }

    void predecessorSettingsMoveOverOnce()
    {
        {
            // The block ends the object's life, and so stores its values, before the migration
            // runs.
            std::unique_ptr<QSettings> legacy(scope(QStringLiteral("snapvaleshot")));
            // The key's spelling is part of the stored format: the same text is looked up in the
            // new scope below.
            legacy->setValue(QStringLiteral("defaltuser"), QStringLiteral("c2VjcmV0"));
            legacy->setValue(QStringLiteral("options/delay"), 1500);
            legacy->setValue(QStringLiteral("options/suffix"), QStringLiteral("jpg"));
            legacy->setValue(QStringLiteral("options/regionKey"), QStringLiteral("Ctrl+Shift+4"));
            legacy->setValue(QStringLiteral("data/recentUpload0"),
                             QStringLiteral("A.png|http://s/A"));
            // A key the migration does not move; it must still be in the old scope afterwards.
            legacy->setValue(QStringLiteral("unrelated"), 1);
        }

        migrateLegacySettings();
        // The application name decides which settings a default QSettings opens, so the migration
        // has to leave it as it was.
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Snapvale"));

        std::unique_ptr<QSettings> current(scope(QStringLiteral("Snapvale")));
        QCOMPARE(current->value(QStringLiteral("defaltuser")).toString(),
                 QStringLiteral("c2VjcmV0"));
        QCOMPARE(current->value(QStringLiteral("options/delay")).toInt(), 1500);
        QCOMPARE(current->value(QStringLiteral("options/suffix")).toString(),
                 QStringLiteral("jpg"));
        QCOMPARE(current->value(QStringLiteral("options/regionKey")).toString(),
                 QStringLiteral("Ctrl+Shift+4"));
        QCOMPARE(current->value(QStringLiteral("recent/1/name")).toString(),
                 QStringLiteral("A.png"));
        QCOMPARE(current->value(QStringLiteral("recent/1/link")).toString(),
                 QStringLiteral("http://s/A"));

        std::unique_ptr<QSettings> legacy(scope(QStringLiteral("snapvaleshot")));
        // What was moved is gone from the old scope, so a later start has nothing to bring over
        // again.
        QVERIFY(!legacy->contains(QStringLiteral("defaltuser")));
        QVERIFY(!legacy->childGroups().contains(QStringLiteral("data")));
        QVERIFY(!legacy->childGroups().contains(QStringLiteral("options")));
        QVERIFY(legacy->contains(QStringLiteral("unrelated")));

        // A second start finds nothing to move and leaves the current scope alone.
        current->setValue(QStringLiteral("options/delay"), 42);
        // Stores the 42 before the second migration; the sync() after it loads whatever that run
        // may have changed in the file.
        current->sync();
        migrateLegacySettings();
        current->sync();
        QCOMPARE(current->value(QStringLiteral("options/delay")).toInt(), 42);
    }

    void recentLinksAloneAlsoCountAsAPredecessor()
    {
        {
            std::unique_ptr<QSettings> legacy(scope(QStringLiteral("snapvaleshot")));
            legacy->setValue(QStringLiteral("data/recentUpload0"),
                             QStringLiteral("B.png|http://s/B"));
        }
        migrateLegacySettings();
        std::unique_ptr<QSettings> current(scope(QStringLiteral("Snapvale")));
        // The key is created even though the predecessor had none, with an empty value.
        QVERIFY(current->contains(QStringLiteral("defaltuser")));
        QCOMPARE(current->value(QStringLiteral("defaltuser")).toString(), QString());
        QCOMPARE(current->value(QStringLiteral("recent/1/name")).toString(),
                 QStringLiteral("B.png"));
    }

    void nothingHappensWithoutAPredecessor()
    {
        migrateLegacySettings();
        std::unique_ptr<QSettings> current(scope(QStringLiteral("Snapvale")));
        // Without old data no key at all is written, not even the empty one from the test above.
        QVERIFY(current->allKeys().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "UserPrivateDir.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestUserPrivateDir : public QObject
{
    Q_OBJECT

private:
    TestEnvironment env;

private slots:
    void missingFolderIsCreatedPrivate()
    {
        const QString path = env.path() + QStringLiteral("/fresh");
        QVERIFY(UserPrivateDir::ensure(path));
        QCOMPARE(TestFiles::modeOf(path), mode_t(0700));
    }

    void ourOwnOpenFolderIsTightened()
    {
        const QString path = env.path() + QStringLiteral("/open");
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        QVERIFY(UserPrivateDir::ensure(path));
        QCOMPARE(TestFiles::modeOf(path), mode_t(0700));
    }

    void foreignThingsAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a symbolic link to a folder") << "link";
        QTest::newRow("a plain file") << "file";
        QTest::newRow("a folder of another user") << "foreign";
    }
    void foreignThingsAreRefused()
    {
        QFETCH(QString, kind);
        const QString path = env.path() + QStringLiteral("/planted-") + kind;
        if (kind == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(env.path() + QStringLiteral("/elsewhere")));
            QVERIFY(QFile::link(env.path() + QStringLiteral("/elsewhere"), path));
        } else if (kind == QLatin1String("file")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can plant a folder of another user");
            QVERIFY(QDir().mkpath(path));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        QString error;
        QVERIFY(!UserPrivateDir::ensure(path, &error));
        QVERIFY(!error.isEmpty());
    }

    void temporaryFolderAvoidsAPlantedLink()
    {
        // Someone else got to our usual name first: the program must not follow them.
        const QString usual =
            env.tempPath() + QStringLiteral("/snapvale-") + QString::number(::geteuid());
        QVERIFY(QDir().mkpath(env.path() + QStringLiteral("/trap")));
        QVERIFY(QFile::link(env.path() + QStringLiteral("/trap"), usual));

        const QString folder = UserPrivateDir::temporaryFolder();
        QVERIFY(!folder.isEmpty());
        QVERIFY(folder != usual);
        QVERIFY(folder.startsWith(usual + QLatin1Char('-')));
        QCOMPARE(TestFiles::modeOf(folder), mode_t(0700));
    }

    void aTemporaryFolderThatIsNotThereCountsAsNone()
    {
        // The folder found before cannot be used any more (a plain file took its place), and
        // TMPDIR names a folder that does not exist: the toolkit's temporary path is then empty,
        // and the private folder must not end up at the root of the file system.
        const QString before = UserPrivateDir::temporaryFolder();
        QVERIFY(QDir(before).removeRecursively());
        QVERIFY(QFile(before).open(QIODevice::WriteOnly));
        const QByteArray temporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(env.path() + QStringLiteral("/no-such-folder")));
        const QString folder = UserPrivateDir::temporaryFolder();
        qputenv("TMPDIR", temporary);
        QCOMPARE(folder, QStringLiteral("/tmp/snapvale-") + QString::number(::geteuid()));
        QCOMPARE(TestFiles::modeOf(folder), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestUserPrivateDir)
#include "tst_userprivatedir.moc"

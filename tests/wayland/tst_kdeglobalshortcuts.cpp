// SPDX-License-Identifier: GPL-3.0-or-later
// The built program under a headless KDE Plasma compositor (scripts/with-kwin.sh: kwin_wayland
// --virtual, xdg-desktop-portal with the KDE backend), driven only from outside: its hotkeys are
// bound through the desktop's GlobalShortcuts portal, KWin's shortcut service (kglobalaccel)
// lists them with the program's keys, and a press of the full-screen shortcut runs the capture.
//
// KWin 5.27 offers no way to inject keys into a compositor without input devices (no virtual
// keyboard protocol, which wtype needs): the press is kglobalaccel's own invokeShortcut, which
// goes the way a key press goes, from KWin through the portal to the program.
#include "NimNet.h"
#include "NotificationRecorder.h"
#include "ReferenceService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char accelService[] = "org.kde.kglobalaccel";

// One entry of kglobalaccel's allShortcutInfos: the action's, the component's and the context's
// unique and friendly names, then the keys and the default keys.
struct ShortcutInfo
{
    QString action;
    QList<int> keys;
    QList<int> defaultKeys;
};

// The component that holds `action` and that action's keys; empty when no component has it.
QString componentWith(const QString &action, ShortcutInfo *found)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface accel(QLatin1String(accelService), QStringLiteral("/kglobalaccel"),
                         QStringLiteral("org.kde.KGlobalAccel"), bus);
    const QDBusReply<QList<QDBusObjectPath>> components =
        accel.call(QStringLiteral("allComponents"));
    if (!components.isValid())
        return QString();
    for (const QDBusObjectPath &path : components.value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(accelService), path.path(),
            QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("allShortcutInfos"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString unique, friendly, componentUnique, componentFriendly, contextUnique,
                contextFriendly;
            ShortcutInfo info;
            list.beginStructure();
            list >> unique >> friendly >> componentUnique >> componentFriendly >> contextUnique >>
                contextFriendly >> info.keys >> info.defaultKeys;
            list.endStructure();
            if (unique == action) {
                info.action = unique;
                *found = info;
                list.endArray();
                return path.path();
            }
        }
        list.endArray();
    }
    return QString();
}

} // namespace

class TestKdeGlobalShortcuts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    QTemporaryDir home;
    QProcess program;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString base = home.path();
        env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        env.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE"),
                 "run inside scripts/with-kwin.sh (CTest does)");
        QVERIFY(home.isValid());
        for (const char *sub : {"/home/Desktop", "/config", "/data", "/tmp"})
            QVERIFY(QDir().mkpath(home.path() + QLatin1String(sub)));
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());

        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
        {
            QSettings settings;
            service->writeClientSettings(settings);
            // A key of the user's own for the region: the desktop is asked for it.
            settings.setValue(QStringLiteral("options/regionKey"), QStringLiteral("Ctrl+Alt+R"));
            settings.sync();
        }
        {
            NimNet net;
            net.setApiKey(service->apiKey());
            QSignalSpy completed(&net, &NimNet::authCompleted);
            net.directLogin(ReferenceService::demoAccount().login,
                            ReferenceService::demoAccount().password);
            QVERIFY(completed.wait(20000));
        }

        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(SNAPVALE_PATH), QStringList());
        QVERIFY(program.waitForStarted());
    }

    void theDesktopBindsTheProgramsKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("keys");
        QTest::newRow("full screen, the default key") << "full-screen"
                                                      << "Alt+Shift+3";
        QTest::newRow("region, the user's own key") << "region"
                                                    << "Ctrl+Alt+R";
        QTest::newRow("upload, the default key") << "upload"
                                                 << "Alt+Shift+U";
    }

    void theDesktopBindsTheProgramsKeys()
    {
        QFETCH(QString, action);
        QFETCH(QString, keys);
        ShortcutInfo info;
        QVERIFY2(QTest::qWaitFor([&] { return !componentWith(action, &info).isEmpty(); }, 30000),
                 "the program's shortcuts never reached KWin");
        const int expected = QKeySequence(keys, QKeySequence::PortableText)[0];
        QVERIFY2(info.keys.contains(expected) || info.defaultKeys.contains(expected),
                 qPrintable(QStringLiteral("keys %1, default keys %2")
                                .arg(QKeySequence(info.keys.value(0)).toString(),
                                     QKeySequence(info.defaultKeys.value(0)).toString())));
    }

    void pressingTheFullScreenShortcutRunsTheCapture()
    {
        ShortcutInfo info;
        const QString component = componentWith(QStringLiteral("full-screen"), &info);
        QVERIFY(!component.isEmpty());
        const int from = notices.records().size();
        QDBusMessage press = QDBusMessage::createMethodCall(
            QLatin1String(accelService), component,
            QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("invokeShortcut"));
        press << QStringLiteral("full-screen");
        QCOMPARE(QDBusConnection::sessionBus().call(press, QDBus::Block, 5000).type(),
                 QDBusMessage::ReplyMessage);
        // The capture ran: it ends as a link, or (where the desktop's Screenshot portal asks the
        // user first, as KDE Plasma 5.27's does) with the notice that the screen could not be
        // read through it. Either comes only from the full-screen command.
        QString outcome;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<QJsonObject> records = notices.records();
                         for (int i = from; i < records.size(); ++i) {
                             const QString summary =
                                 records.at(i).value(QLatin1String("summary")).toString();
                             const QString body =
                                 records.at(i).value(QLatin1String("body")).toString();
                             if (summary == QLatin1String("Upload complete") ||
                                 body.contains(QLatin1String("screenshot portal")))
                                 outcome = summary + QLatin1Char('|') + body;
                         }
                         return !outcome.isEmpty();
                     },
                     30000),
                 "the shortcut's press never reached the program");
        qInfo().noquote() << "full-screen shortcut:" << outcome;
        QCOMPARE(program.state(), QProcess::Running);
    }

    void cleanupTestCase()
    {
        if (program.state() == QProcess::Running) {
            QProcess quit;
            quit.setProcessEnvironment(environment());
            quit.start(QStringLiteral(SNAPVALE_PATH), {QStringLiteral("--quit")});
            quit.waitForFinished(20000);
            if (!program.waitForFinished(20000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
        notices.stop();
        service.reset();
    }
};

QTEST_MAIN(TestKdeGlobalShortcuts)
#include "tst_kdeglobalshortcuts.moc"

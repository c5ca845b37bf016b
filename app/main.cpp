// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationEx.h"
#include "LaunchMessage.h"
#include "LogHandler.h"
#include "NimNet.h"
#include "PreferencesWidget.h"
#include "ServiceSettings.h"
#include "SettingsMigration.h"

#include <QDebug>
#include <QDir>

#include <memory>

int main(int argc, char **argv)
{
    ApplicationEx app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.42"));
    LogHandler::install(true);
    qDebug() << QCoreApplication::applicationName() << QCoreApplication::applicationVersion();

    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    const QString message = LaunchMessage::encode(args, QDir::currentPath());
    const int quitIndex = int(args.indexOf(QStringLiteral("--quit")));
    const int logoutIndex = int(args.indexOf(QStringLiteral("--logout")));

    if (app.isRunning()) {
        if (!app.sendMessage(message, 5000))
            qDebug() << "can't sendMessage to running copy of application";
        return 0;
    }
    if (quitIndex != -1) {
        qDebug() << "want to quit, but no running instances found";
        return 0;
    }

    migrateLegacySettings();

    if (logoutIndex != -1) {
        NimNet net;
        net.setApiKey(ServiceSettings::apiKey());
        net.logout();
        return 0;
    }

    app.watchPowerEvents();
    auto controller = std::make_unique<PreferencesWidget>();
    controller->show();
    controller->raise();
    controller->activateWindow();
    if (!message.isEmpty())
        controller->handleMessage(message);
    QApplication::setActiveWindow(controller.get());
    QApplication::setQuitOnLastWindowClosed(false);
    const int code = app.exec();
    controller.reset();
    return code;
}

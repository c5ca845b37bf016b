// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationEx.h"
#include "LogHandler.h"
#include "NimNet.h"
#include "PlaceholderWindow.h"
#include "ServiceSettings.h"
#include "SettingsMigration.h"

#include <QDebug>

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
    const QString message = args.join(QLatin1Char('<'));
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
    auto window = std::make_unique<PlaceholderWindow>();
    QObject::connect(&app, &SingleApplication::messageReceived, window.get(),
                     &PlaceholderWindow::handleMessage);
    window->show();
    window->raise();
    window->activateWindow();
    if (!message.isEmpty())
        window->handleMessage(message);
    QApplication::setActiveWindow(window.get());
    QApplication::setQuitOnLastWindowClosed(false);
    const int code = app.exec();
    window.reset();
    return code;
}

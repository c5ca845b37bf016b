// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationEx.h"
#include "CommandLine.h"
#include "DisplayProbe.h"
#include "InstanceChannel.h"
#include "KeyBindingInstaller.h"
#include "LaunchHandOver.h"
#include "LaunchMessage.h"
#include "LogHandler.h"
#include "NimNet.h"
#include "PreferencesWidget.h"
#include "ProgramLayout.h"
#include "ServiceSettings.h"
#include "SettingsMigration.h"
#include "XErrorLog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

void printTo(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is read before the toolkit starts: help, version and faults are answered
    // without a display, and the toolkit would end the process when it cannot open one.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString programName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    // The `snapvale` command reached an instance that did not confirm its message, and runs this
    // only to report it: the message is not sent again, as the instance may have taken it.
    if (qEnvironmentVariableIsSet(ProgramLayout::unansweredVariable)) {
        qunsetenv(ProgramLayout::unansweredVariable);
        LaunchHandOver::reportUnanswered(programName);
        return 0;
    }
    const CommandLine command = CommandLine::parse(args);
    switch (command.action()) {
    case CommandLine::Action::Help:
        printTo(stdout, CommandLine::helpText(programName));
        return 0;
    case CommandLine::Action::Version:
        printTo(stdout, programName + QStringLiteral(" " SNAPVALE_VERSION "\n"));
        return 0;
    case CommandLine::Action::InstallKeybindings: {
        // The hotkeys the user set in the preferences, as the desktop's bindings.
        const QSettings settings(QStringLiteral("NimboNet"), QStringLiteral("Snapvale"));
        QStringList keys;
        for (const char *key :
             {"fullScreenKey", "regionKey", "activeWindowKey", "annotateKey", "screencastKey"})
            keys << settings.value(QStringLiteral("options/") + QLatin1String(key)).toString();
        QTextStream in(stdin);
        QTextStream out(stdout);
        return KeyBindingInstaller::run(
            KeyBindingInstaller::programForBindings(QString::fromLocal8Bit(argv[0])), keys, in,
            out);
    }
    case CommandLine::Action::Invalid:
        printTo(stderr, programName + QStringLiteral(": ") + command.error() +
                            QStringLiteral("\nTry '") + programName +
                            QStringLiteral(" --help' for more information.\n"));
        return 2;
    default:
        break;
    }

    // A running instance gets the command before anything else starts here (the toolkit, the
    // display connection, the log): a key bound to a capture command must act at once. When no
    // instance answers at its address, the ordinary start below decides, under the lock.
    const QString workingFolder = QDir::currentPath();
    const QString message =
        LaunchMessage::encode(CommandLine::forwarded(args, workingFolder), workingFolder);
    if (LaunchHandOver::toRunningInstance(message, InstanceChannel::currentExecutable(argv[0]),
                                          programName))
        return 0;

    // Handing a command to the running instance, quitting and signing out need no screen.
    const bool haveDisplay = DisplayProbe::available();
    if (!haveDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ApplicationEx app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SNAPVALE_VERSION));
    // Diagnostics go to the log file; on the terminal only when asked for.
    LogHandler::install(true, !qEnvironmentVariableIsEmpty("SNAPVALE_DEBUG"));
    XErrorLog::install();
    qDebug() << QCoreApplication::applicationName() << QCoreApplication::applicationVersion();

    if (app.isRunning()) {
        if (!app.sendMessage(message, 5000)) {
            qDebug() << "can't sendMessage to running copy of application";
            printTo(stderr,
                    programName + QStringLiteral(": the running instance did not answer\n"));
        }
        return 0;
    }
    // "--quit" without an instance ends here, first, even beside "--logout": nothing runs, so
    // nothing is ended, and the stored session is kept.
    if (command.asksToQuit()) {
        qDebug() << "want to quit, but no running instances found";
        if (command.action() == CommandLine::Action::Logout)
            printTo(stderr,
                    programName + QStringLiteral(": no running instance to quit; the stored "
                                                 "session was kept (--logout alone signs it "
                                                 "out)\n"));
        return 0;
    }

    migrateLegacySettings();

    if (command.action() == CommandLine::Action::Logout) {
        NimNet net;
        net.setApiKey(ServiceSettings::apiKey());
        net.logout();
        return 0;
    }

    if (!haveDisplay) {
        printTo(stderr,
                programName +
                    QStringLiteral(": no graphical session to show the tray icon in (DISPLAY is "
                                   "not set or cannot be opened).\nStart it from your desktop "
                                   "session, or name its display, e.g. DISPLAY=:0 ") +
                    programName + QLatin1Char('\n'));
        return 1;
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

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the acceptance tests share: the built program started as a user starts it, in the test
// command's desktop (Xvfb, openbox, a tray host, a notification service), against the reference
// service, and the user's hands and eyes outside it: keys and pointer through xdotool, the
// clipboard through xclip, windows through xdotool and xwininfo, second launches of the program,
// and pictures of the screen kept as each step's artifact in <build>/acceptance/<test>/ (or
// $SNAPVALE_ACCEPTANCE_DIR/<test>/).
//
// A test class derives from it, calls startDesktop() in initTestCase and stopDesktop() in
// cleanupTestCase; the helpers wait for conditions, never for a fixed time, where the program
// or the window manager has something to do.
#include "ImageShare.h"
#include "NotificationRecorder.h"
#include "ReferenceService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace Desktop {

struct Output
{
    int code = -1;
    QByteArray out;
};

inline Output runTool(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    Output result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}

inline bool tool(const QString &program, const QStringList &arguments)
{
    return runTool(program, arguments).code == 0;
}

inline QString clipboardText()
{
    return QString::fromUtf8(
        runTool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}, 5000).out);
}

// The active window as the window manager reports it, "" when none.
inline QString activeWindow()
{
    return QString::fromUtf8(runTool(QStringLiteral("xdotool"), {"getactivewindow"}, 5000).out)
        .trimmed();
}

// Makes `window` the active one and waits until the window manager says it is. Under load the
// request can be overtaken by another focus change (a window mapped meanwhile): asked again.
inline bool activate(const QString &window, int timeoutMs = 10000)
{
    if (window.isEmpty())
        return false;
    const QString id = QString::number(window.toULongLong());
    QElapsedTimer clock;
    clock.start();
    do {
        tool(QStringLiteral("xdotool"), {"windowactivate", "--sync", window});
        if (QTest::qWaitFor([&] { return activeWindow() == id; }, 1000))
            return true;
    } while (clock.elapsed() < timeoutMs);
    return false;
}

} // namespace Desktop

class DesktopUser : public QObject
{
protected:
    // The default hotkeys of the capture commands.
    static constexpr const char *fullScreenKey = "alt+shift+3";
    static constexpr const char *regionKey = "alt+shift+4";
    static constexpr const char *windowKey = "alt+shift+6";
    static constexpr const char *annotateKey = "alt+shift+2";
    static constexpr const char *screencastKey = "alt+shift+s";

    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;
    QTemporaryDir home;
    QProcess program;
    QProcess picture; // a window with a picture on it, the thing the user captures
    QString artifacts;
    int step = 0;
    QStringList links; // every link the day produced, oldest first
    QStringList programCommand;

    QString userHome() const { return home.path() + QStringLiteral("/home"); }
    QString desktopFolder() const { return userHome() + QStringLiteral("/Desktop"); }
    // The folder the program is started in (and second launches run from).
    QString workingFolder() const { return home.path() + QStringLiteral("/cwd"); }
    // The program's private folder for captures, archives and its log.
    QString privateFolder() const
    {
        return home.path() + QStringLiteral("/tmp/snapvale-") + QString::number(::getuid());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString base = home.path();
        env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), base + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
        // The recent menu opens links in the browser: this one writes them down.
        env.insert(QStringLiteral("BROWSER"), base + QStringLiteral("/browser.sh"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // A user's own desktop, the service, a picture window in front; then the program, started
    // by `command` (the program's path first). `settings` go into the settings file after the
    // service's own group (an administrator's or a user's earlier choices).
    bool startDesktop(const QString &name, const ReferenceService::Options &serviceOptions,
                      const QByteArray &settings = QByteArray(),
                      const QStringList &command = {QStringLiteral(SNAPVALE_PATH)})
    {
        if (!home.isValid())
            return false;
        artifacts = qEnvironmentVariable("SNAPVALE_ACCEPTANCE_DIR",
                                         QStringLiteral(SNAPVALE_BINARY_DIR "/acceptance")) +
                    QLatin1Char('/') + name;
        QDir(artifacts).removeRecursively();
        if (!QDir().mkpath(artifacts))
            return false;
        for (const char *sub :
             {"/home/Desktop", "/config/NimboNet", "/data", "/runtime", "/tmp", "/cwd"})
            if (!QDir().mkpath(home.path() + QLatin1String(sub)))
                return false;
        QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);

        QFile browser(home.path() + QStringLiteral("/browser.sh"));
        if (!browser.open(QIODevice::WriteOnly))
            return false;
        browser.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >>\"$(dirname \"$0\")/opened.txt\"\n");
        browser.close();
        QFile::setPermissions(browser.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
        // xdg-open asks BROWSER only when no program is registered for web links; a browser
        // installed on the machine would take them. The user's own choice of browser is this
        // one.
        if (!QDir().mkpath(home.path() + QStringLiteral("/data/applications")))
            return false;
        QFile entry(home.path() + QStringLiteral("/data/applications/acceptance-browser.desktop"));
        if (!entry.open(QIODevice::WriteOnly))
            return false;
        entry.write("[Desktop Entry]\nType=Application\nName=Acceptance browser\nExec=" +
                    QFile::encodeName(browser.fileName()) +
                    " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        entry.close();
        QFile choice(home.path() + QStringLiteral("/config/mimeapps.list"));
        if (!choice.open(QIODevice::WriteOnly))
            return false;
        choice.write("[Default Applications]\n"
                     "x-scheme-handler/http=acceptance-browser.desktop\n"
                     "x-scheme-handler/https=acceptance-browser.desktop\n");
        choice.close();

        service = std::make_unique<ReferenceService>(serviceOptions);
        if (!service->isRunning()) {
            qWarning() << service->errorString();
            return false;
        }
        if (!notices.start())
            return false;

        // What an administrator puts into the settings for a self-hosted service.
        QFile config(home.path() + QStringLiteral("/config/NimboNet/Snapvale.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("[service]\n"
                                    "mainHost=%1\nuploadHost=%1\nupdateHost=%1\napiKey=%2\n"
                                    "caCertificates=%3\n\n")
                         .arg(service->hostAndPort(), service->apiKey(),
                              ReferenceService::caCertificatePath())
                         .toUtf8());
        config.write("[options]\nstartAtLogin=false\n" + settings);
        config.close();

        // Something worth capturing: a window with a picture, in front.
        const QString picturePath = home.path() + QStringLiteral("/picture.png");
        if (!Desktop::tool(QStringLiteral("convert"),
                           {"-size", "480x320", "-seed", "3", "plasma:fractal", "-fill", "white",
                            "-pointsize", "40", "-annotate", "+30+60", "Snapvale day",
                            picturePath}))
            return false;
        picture.start(QStringLiteral("display"),
                      {"-title", "acceptance-picture", "-geometry", "+700+300", picturePath});
        if (!QTest::qWaitFor([this] { return pictureArea().isValid(); }, 20000))
            return false;

        programCommand = command;
        return startProgram();
    }

    // Starts the program (again): as a user starts it, in the working folder.
    bool startProgram()
    {
        program.setProcessEnvironment(environment());
        program.setWorkingDirectory(workingFolder());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(programCommand.first(), programCommand.mid(1));
        return program.waitForStarted();
    }

    // How the program ended, for a failure message.
    QString programEnd() const
    {
        if (program.state() != QProcess::NotRunning)
            return QStringLiteral("running");
        return program.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("crashed")
                   : QStringLiteral("ended with code %1").arg(program.exitCode());
    }

    // Ends the program (asked to quit, as a user would) and the picture window.
    void stopDesktop()
    {
        if (program.state() != QProcess::NotRunning) {
            launch({QStringLiteral("--quit")});
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
        picture.kill();
        picture.waitForFinished(5000);
    }

    // A picture of the whole screen, kept as the step's artifact.
    void shot(const QString &name)
    {
        ++step;
        const QString path = QStringLiteral("%1/%2-%3.png")
                                 .arg(artifacts)
                                 .arg(step, 2, 10, QLatin1Char('0'))
                                 .arg(name);
        Desktop::tool(QStringLiteral("import"), {"-window", "root", path});
    }

    // What the service holds, kept beside the pictures of the screen.
    void keep(const QImage &uploaded, const QString &name)
    {
        uploaded.save(QStringLiteral("%1/uploaded-%2.png").arg(artifacts, name));
    }

    QImage screen()
    {
        const QString path = home.path() + QStringLiteral("/screen.png");
        if (!Desktop::tool(QStringLiteral("import"), {"-window", "root", path}))
            return QImage();
        return QImage(path);
    }

    // The next link on the clipboard that is not the day's last one; "" when none came.
    QString waitForNewLink(int timeoutMs = 60000)
    {
        const QString before = links.isEmpty() ? QString() : links.last();
        QString link;
        (void)QTest::qWaitFor(
            [&] {
                link = Desktop::clipboardText().trimmed();
                return link.startsWith(QLatin1String("http")) && link != before;
            },
            timeoutMs);
        if (!link.startsWith(QLatin1String("http")) || link == before)
            return QString();
        links << link;
        return link;
    }

    bool key(const char *keys)
    {
        return Desktop::tool(QStringLiteral("xdotool"),
                             {"key", "--clearmodifiers", QLatin1String(keys)});
    }

    // A capture command as the user gives it: the hotkey, or with SNAPVALE_ACCEPTANCE_VERBS set
    // (a session where the program cannot grab keys) the command-line verb a desktop binds.
    bool capture(const char *hotkey, const char *verb)
    {
        if (qEnvironmentVariableIsEmpty("SNAPVALE_ACCEPTANCE_VERBS"))
            return key(hotkey);
        return launch({QLatin1String(verb)}) == 0;
    }

    // A second launch of the program, as from a terminal in the working folder or a key
    // binding; its exit code, -1 when it did not end.
    int launch(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.setWorkingDirectory(workingFolder());
        second.start(QStringLiteral(SNAPVALE_PATH), arguments);
        if (!second.waitForFinished(20000)) {
            second.kill();
            second.waitForFinished(2000);
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    bool type(const QString &text)
    {
        return Desktop::tool(QStringLiteral("xdotool"), {"type", "--delay", "30", text});
    }

    // The program's visible windows whose name contains `name`.
    QStringList windows(const QString &name = QString())
    {
        QStringList args{"search", "--onlyvisible", "--pid", QString::number(program.processId())};
        if (!name.isEmpty())
            args << "--name" << name;
        return QString::fromUtf8(Desktop::runTool(QStringLiteral("xdotool"), args).out)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Where a window is on the screen (xwininfo reads it right also inside a frame).
    QRect geometry(const QString &window)
    {
        const QString text =
            QString::fromUtf8(Desktop::runTool(QStringLiteral("xwininfo"), {"-id", window}).out);
        const auto value = [&](const char *field) {
            const QRegularExpression re(QLatin1String(field) + QStringLiteral(":\\s*(-?\\d+)"));
            return re.match(text).captured(1).toInt();
        };
        return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                     value("Height"));
    }

    // The program's own windows with a title: the preferences window, message windows.
    QStringList titledWindows()
    {
        QStringList found;
        for (const QString &window : windows(QStringLiteral("Snapvale"))) {
            if (geometry(window).width() > 200)
                found << window;
        }
        return found;
    }

    // A window of the program as large as the screen: the region overlay.
    bool overlayShown()
    {
        const QSize size = screenSize();
        for (const QString &window : windows()) {
            if (geometry(window).size() == size)
                return true;
        }
        return false;
    }

    QSize screenSize()
    {
        const QStringList words =
            QString::fromUtf8(
                Desktop::runTool(QStringLiteral("xdotool"), {"getdisplaygeometry"}).out)
                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return words.size() == 2 ? QSize(words[0].toInt(), words[1].trimmed().toInt()) : QSize();
    }

    // The tray icon: the program's small window in the tray host's panel at the top.
    QRect trayIcon()
    {
        for (const QString &window : windows()) {
            const QRect r = geometry(window);
            if (r.width() > 0 && r.width() <= 48 && r.height() <= 48 && r.top() < 40)
                return r;
        }
        return QRect();
    }

    // A drag with the left button, in small steps as a hand moves.
    void drag(const QPoint &from, const QPoint &to)
    {
        Desktop::tool(QStringLiteral("xdotool"),
                      {"mousemove", QString::number(from.x()), QString::number(from.y())});
        QTest::qWait(200);
        Desktop::tool(QStringLiteral("xdotool"), {"mousedown", "1"});
        QTest::qWait(200);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            Desktop::tool(QStringLiteral("xdotool"),
                          {"mousemove", QString::number(at.x()), QString::number(at.y())});
            QTest::qWait(60);
        }
        QTest::qWait(200);
        Desktop::tool(QStringLiteral("xdotool"), {"mouseup", "1"});
    }

    QString pictureWindow()
    {
        return QString::fromUtf8(
                   Desktop::runTool(QStringLiteral("xdotool"),
                                    {"search", "--onlyvisible", "--name", "acceptance-picture"})
                       .out)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    }

    // The picture window's client area on the screen.
    QRect pictureArea()
    {
        const QString id = pictureWindow();
        return id.isEmpty() ? QRect() : geometry(id);
    }

    // A region capture or an annotated one (`command`): waits for the overlay, then drags
    // `region` in it.
    bool dragRegion(const char *hotkey, const char *verb, const QRect &region)
    {
        if (!capture(hotkey, verb))
            return false;
        if (!QTest::qWaitFor([this] { return overlayShown(); }, 20000))
            return false;
        // The overlay takes the pointer once it is mapped; its first paint follows.
        QTest::qWait(300);
        drag(region.topLeft(), region.bottomRight());
        return true;
    }

    // The editor: the program's window at least `size` large; "" when none shows.
    QString waitForEditor(const QSize &size, int timeoutMs = 20000)
    {
        QString editor;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString &w : windows()) {
                    const QRect r = geometry(w);
                    if (r.width() >= size.width() && r.height() >= size.height() &&
                        r.size() != screenSize())
                        editor = w;
                }
                return !editor.isEmpty();
            },
            timeoutMs);
        return editor;
    }

    // Signs in through the window the program opens at its first start; true once the
    // "Login Successful" notice names the account and the window is closed again. With
    // `addressKnown` (the settings name the account signed in last time) the window opens with
    // the address filled in and the password field ready.
    bool signInThroughTheWindow(bool addressKnown = false,
                                const QString &login = QStringLiteral("demo@example.com"),
                                const QString &password = QStringLiteral("demo"))
    {
        if (!QTest::qWaitFor([this] { return !titledWindows().isEmpty(); }, 30000))
            return false;
        if (!QTest::qWaitFor([this] { return trayIcon().isValid(); }, 30000))
            return false;
        const QString window = titledWindows().first();
        // Keys typed before the window has the focus would go elsewhere.
        if (!Desktop::activate(window))
            return false;
        QTest::qWait(300);
        shot(QStringLiteral("preferences-sign-in"));
        if (!addressKnown && (!type(login) || !key("Return")))
            return false;
        if (!type(password) || !key("Return"))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    for (const QJsonObject &notice : notices.records()) {
                        if ((notice.value(QStringLiteral("summary")).toString() +
                             notice.value(QStringLiteral("body")).toString())
                                .contains(login))
                            return true;
                    }
                    return false;
                },
                30000))
            return false;
        shot(QStringLiteral("preferences-signed-in"));
        // Closing the window leaves the program in the tray.
        if (!titledWindows().isEmpty() && (!Desktop::activate(window) || !key("Escape")))
            return false;
        if (!QTest::qWaitFor([this] { return titledWindows().isEmpty(); }, 10000))
            return false;
        return Desktop::activate(pictureWindow());
    }
};

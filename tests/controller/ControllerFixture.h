// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DesktopOpener.h"
#include "JobJournal.h"
#include "NimNet.h"
#include "NotificationRecorder.h"
#include "PreferencesWidget.h"
#include "ReferenceService.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Everything a test of the whole controller needs: a private home (settings, data, desktop,
// temporary files, autostart), the reference service over HTTPS as users run it, a recording
// notification service, and ways to look at what a user sees (clipboard through xclip, message
// windows, opened links).
class ControllerFixture : public QObject
{
    Q_OBJECT

public:
    ControllerFixture()
    {
        const QString base = home.path();
        for (const char *sub :
             {"/config", "/data", "/cache", "/state", "/runtime", "/tmp", "/Desktop"})
            QDir().mkpath(base + QLatin1String(sub));
        QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner |
                                                                     QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(base));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(base + QStringLiteral("/cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(base + QStringLiteral("/state")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + QStringLiteral("/runtime")));
        qputenv("TMPDIR", QFile::encodeName(base + QStringLiteral("/tmp")));
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.42"));
        // As the program runs: a tray program does not end when its last window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openedUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openedUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedUrl");
        // The program opens links with xdg-open; here they go to the handlers above.
        DesktopOpener::setUseToolkitOpener(true);
    }

    ~ControllerFixture() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    QString desktop() const { return home.path() + QStringLiteral("/Desktop"); }
    QString homePath() const { return home.path(); }

    // Points the program at `service` and sets options before a controller is made. Unless
    // `keepJobs`, the jobs of the controllers before are forgotten: each starts afresh.
    static void configure(const ReferenceService &service,
                          const QVariantMap &options = QVariantMap(), bool keepJobs = false)
    {
        if (!keepJobs)
            QFile::remove(JobJournal::defaultPath());
        QSettings settings;
        settings.setValue(QStringLiteral("service/mainHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/uploadHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/updateHost"), service.hostAndPort(false));
        settings.setValue(QStringLiteral("service/apiKey"), service.apiKey());
        settings.setValue(QStringLiteral("service/caCertificates"),
                          QStringList{ReferenceService::caCertificatePath()});
        // Captures right away: the tests have no windows to wait for.
        settings.setValue(QStringLiteral("options/delay"), 1);
        settings.setValue(QStringLiteral("options/startAtLogin"), false);
        // The account signed in last time: signing in keeps the options.
        settings.setValue(QStringLiteral("options/lastUserName"),
                          ReferenceService::demoAccount().login);
        for (auto it = options.constBegin(); it != options.constEnd(); ++it)
            settings.setValue(QStringLiteral("options/") + it.key(), it.value());
        settings.sync();
    }

    // Signs in through the account page, as a user does.
    static bool signIn(PreferencesWidget &controller,
                       const ReferenceService::Account &account = ReferenceService::demoAccount())
    {
        if (controller.cloudClient()->isAuthenticated())
            return true;
        auto *email = controller.findChild<QLineEdit *>(QStringLiteral("userEmailLineEdit"));
        auto *password = controller.findChild<QLineEdit *>(QStringLiteral("passwordLineEdit"));
        auto *login = controller.findChild<QPushButton *>(QStringLiteral("loginPushButton"));
        if (!email || !password || !login)
            return false;
        // A session restored from the credentials file is being checked: wait for its outcome.
        if (!waitFor(
                [&] { return login->isEnabled() || controller.cloudClient()->isAuthenticated(); }))
            return false;
        if (controller.cloudClient()->isAuthenticated())
            return true;
        email->setText(account.login);
        password->setText(account.password);
        login->click();
        return waitFor([&controller] { return controller.cloudClient()->isAuthenticated(); });
    }

    // Runs the event loop until `condition` holds or `timeoutMs` passed.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    static QAction *action(PreferencesWidget &controller, const char *name)
    {
        return controller.findChild<QAction *>(QLatin1String(name));
    }

    // Runs the application's event loop until the controller asks the application to quit
    // (returns true) or `timeoutMs` passed. The application's own loop, as in the program: once
    // a quit was asked for, a plain QEventLoop (and every dialog's) would return at once until
    // the application's loop has run again.
    static bool runUntilQuit(int timeoutMs)
    {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        timeout.start(timeoutMs);
        return QCoreApplication::exec() == 0;
    }

    // Answers the next message window that shows up by pressing the button with `text`; keeps
    // its title and texts. Returns at once; the answer happens inside the window's own loop.
    void answerNextMessage(const QString &buttonText)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(50);
        connect(timer, &QTimer::timeout, this, [this, timer, buttonText] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton *button : box->buttons())
                if (button->text() == buttonText) {
                    answered << box->windowTitle() + QLatin1Char('\n') + box->text() +
                                    QLatin1Char('\n') + box->informativeText();
                    timer->stop();
                    timer->deleteLater();
                    button->click();
                    return;
                }
        });
        timer->start();
    }

    // Output of a tool that may ask this process for the clipboard: the event loop runs while
    // it works, so the clipboard owner can answer.
    static QByteArray runTool(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted(5000))
            return QByteArray();
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < 10000)
            QTest::qWait(20);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        return process.readAllStandardOutput();
    }

    static QByteArray clipboard(const QString &target = QStringLiteral("UTF8_STRING"))
    {
        return runTool(QStringLiteral("xclip"),
                       {QStringLiteral("-o"), QStringLiteral("-selection"),
                        QStringLiteral("clipboard"), QStringLiteral("-t"), target});
    }

    // Notices `notices` recorded since `from`, as "summary|body", the body's markup read as text.
    static QStringList noticesSince(const NotificationRecorder &notices, int from)
    {
        QStringList texts;
        const QList<QJsonObject> records = notices.records();
        for (int i = from; i < records.size(); ++i) {
            QString body = records.at(i).value(QStringLiteral("body")).toString();
            static const char *const entities[][2] = {{"&quot;", "\""}, {"&apos;", "'"},
                                                      {"&#39;", "'"},   {"&lt;", "<"},
                                                      {"&gt;", ">"},    {"&amp;", "&"}};
            for (const auto &entity : entities)
                body.replace(QLatin1String(entity[0]), QLatin1String(entity[1]));
            texts << records.at(i).value(QStringLiteral("summary")).toString() + QLatin1Char('|') +
                         body;
        }
        return texts;
    }

    // Waits until the clipboard holds a web link other than `before`; empty when none came.
    static QString waitForLink(const QString &before, int timeoutMs = 20000)
    {
        QString link;
        const bool arrived = waitFor(
            [&] {
                link = QGuiApplication::clipboard()->text();
                return link != before && link.startsWith(QLatin1String("https://"));
            },
            timeoutMs);
        return arrived ? link : QString();
    }

    QList<QUrl> opened;
    // Title, text and informative text of every message window answered, in order.
    QStringList answered;

public slots:
    void openedUrl(const QUrl &url) { opened << url; }

private:
    QTemporaryDir home;
};

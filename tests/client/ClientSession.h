// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NimNet.h"
#include "ReferenceService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A cloud client pointed at one reference service, in settings and folders of its own.
//
//     ClientSession::isolate(home);          // once, before anything reads settings
//     ClientSession session(service, false); // http for the switchable requests
//     QVERIFY(session.signIn());
//     session.client->addFileToUploadQueue(path);
class ClientSession
{
public:
    // Points settings, data and temporary files into `home`.
    static void isolate(const QTemporaryDir &home)
    {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
            const QString path = home.path() + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    }

    // Writes the service's place into the settings: both hosts with its port, its certificate
    // authority, and the account's root as upload folder. One port serves both schemes.
    static void pointSettingsAt(const ReferenceService &service)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("service/mainHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/uploadHost"), service.hostAndPort());
        settings.setValue(QStringLiteral("service/domain"), QStringLiteral("nimbo.test"));
        settings.setValue(QStringLiteral("service/apiKey"), service.apiKey());
        settings.setValue(QStringLiteral("service/caCertificates"),
                          QStringList{ReferenceService::caCertificatePath()});
        settings.setValue(QStringLiteral("options/uploadFolder"), QString());
        settings.setValue(QStringLiteral("options/uploadFolderId"), QStringLiteral("0"));
    }

    ClientSession(const ReferenceService &service, bool https) : service(service)
    {
        pointSettingsAt(service);
        QFile::remove(NimNet::credentialsFilePath());
        client = std::make_unique<NimNet>();
        client->setApiKey(service.apiKey());
        client->setUseHttps(https);
    }

    bool signIn(const ReferenceService::Account &account = ReferenceService::demoAccount())
    {
        QSignalSpy completed(client.get(), &NimNet::authCompleted);
        client->directLogin(account.login, account.password);
        return completed.wait(10000) && client->isAuthenticated();
    }

    const ReferenceService &service;
    std::unique_ptr<NimNet> client;
};

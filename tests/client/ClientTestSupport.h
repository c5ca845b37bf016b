// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CredentialCipher.h"
#include "MachineKey.h"
#include "NimNet.h"
#include "ReferenceService.h"

#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// What the client tests share: a private home for settings, data and temporary files, the
// service settings that point the client at a running reference service, the client's log
// lines, and a look inside the credentials file.
namespace ClientTestSupport {

// Settings, data and temporary files of the test go below `home`. Call before anything touches
// QSettings or QStandardPaths.
inline void isolate(const QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
}

// Points the "service" settings at `service`, trusting its test authority.
inline void useService(const ReferenceService &service)
{
    QSettings settings;
    settings.setValue(QStringLiteral("service/mainHost"), service.hostAndPort());
    settings.setValue(QStringLiteral("service/uploadHost"), service.hostAndPort());
    settings.setValue(QStringLiteral("service/apiKey"), service.apiKey());
    settings.setValue(QStringLiteral("service/caCertificates"),
                      QStringList{ReferenceService::caCertificatePath()});
    settings.sync();
}

// Every diagnostic line written while an instance exists.
class LogCapture
{
public:
    LogCapture()
    {
        current = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return captured;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    int count(const QString &part) const
    {
        int n = 0;
        const QStringList all = lines();
        for (const QString &line : all)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (current) {
            QMutexLocker lock(&current->mutex);
            current->captured.append(text);
        }
        if (previous && type != QtDebugMsg)
            previous(type, context, text);
    }

    mutable QMutex mutex;
    QStringList captured;
    static inline LogCapture *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
};

// The plain record of the credentials file, decrypted under this machine's key; empty when
// there is no file.
inline QString readCredentialRecord()
{
    QFile file(NimNet::credentialsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString key = MachineKey::machineKey();
    const QByteArray plain = CredentialCipher::decryptValue(file.readAll(), key);
    const int nul = plain.indexOf('\0');
    return QString::fromUtf8(plain.constData(), nul < 0 ? plain.size() : nul);
}

inline QByteArray decryptedCredentialBytes()
{
    QFile file(NimNet::credentialsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QString key = MachineKey::machineKey();
    return CredentialCipher::decryptValue(file.readAll(), key);
}

} // namespace ClientTestSupport

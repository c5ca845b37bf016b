// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's network environment: proxy, TLS errors, transport errors, sleep and resume.
#include "NimNet.h"

#include <QDebug>

void NimNet::readProxySettingsFromSystem() {}

void NimNet::enableProxying(const QString &host, const QString &port, QNetworkProxy::ProxyType type,
                            const QString &user, const QString &password)
{
    Q_UNUSED(host)
    Q_UNUSED(port)
    Q_UNUSED(type)
    Q_UNUSED(user)
    Q_UNUSED(password)
}

void NimNet::setProxy(const QString &hostAndPort)
{
    Q_UNUSED(hostAndPort)
}

void NimNet::onSslError(QList<QSslError> errors)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    bool reported = false;
    for (const QSslError &error : qAsConst(errors)) {
        if (error.errorString() == QLatin1String("No error")) {
            if (reply)
                reply->ignoreSslErrors();
            continue;
        }
        qDebug() << Q_FUNC_INFO << "SSL error: " << error.errorString();
        if (!reported) {
            reported = true;
            emit authError(SSL_ERROR);
        }
    }
}

namespace {

void replyError(const QObject *sender, QNetworkReply::NetworkError *error, QString *text)
{
    if (auto *reply = qobject_cast<const QNetworkReply *>(sender)) {
        *error = reply->error();
        *text = reply->errorString();
    } else {
        *text = QStringLiteral("empty reply");
    }
}

} // namespace

void NimNet::onError(QNetworkReply::NetworkError error)
{
    authInProgress = false;
    QString text;
    replyError(sender(), &error, &text);
    if (error == QNetworkReply::OperationCanceledError)
        return;
    qDebug() << Q_FUNC_INFO << "QNetworkReply error: " << int(error) << " " << text;
    emit networkError(error, text);
}

void NimNet::onSilentError(QNetworkReply::NetworkError error)
{
    authInProgress = false;
    QString text;
    replyError(sender(), &error, &text);
    qDebug() << Q_FUNC_INFO << "QNetworkReply error: " << int(error) << " " << text;
}

void NimNet::onAuthError(QNetworkReply::NetworkError error)
{
    maxUploadSize_ = 0;
    onError(error);
    emit authError(NETWORK_ERROR);
}

void NimNet::onPowerSleep() {}

void NimNet::onPowerResume() {}

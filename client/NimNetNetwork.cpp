// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's network environment: proxy, TLS errors, transport errors, sleep and resume.
#include "NimNet.h"

#include "SecretText.h"

#include "ProxySource.h"
#include "ServiceSettings.h"
#include "UploadConnectionPool.h"

#include <QDebug>
#include <QProcessEnvironment>
#include <QTimer>

void NimNet::readProxySettingsFromSystem()
{
    qDebug() << Q_FUNC_INFO << "reading proxy settings from the environment";
    const QStringList serviceHosts{
        QUrl(QStringLiteral("http://") + ServiceSettings::mainHost()).host(),
        QUrl(QStringLiteral("http://") + ServiceSettings::uploadHost()).host()};
    const ProxySource::Setting setting = ProxySource::fromEnvironment(
        QProcessEnvironment::systemEnvironment(), useHttps_, serviceHosts);
    enableProxying(setting.host, setting.port, setting.type, setting.user, setting.password);
}

void NimNet::enableProxying(const QString &host, const QString &port, QNetworkProxy::ProxyType type,
                            const QString &user, const QString &password)
{
    if (host.isEmpty())
        return;
    qDebug() << Q_FUNC_INFO << "proxy " << host << ":" << port << " type=" << int(type);
    QNetworkProxy proxy(type, host);
    if (!port.isEmpty())
        proxy.setPort(ProxySource::portNumber(port));
    if (!user.isEmpty())
        proxy.setUser(user);
    if (!password.isEmpty())
        proxy.setPassword(password);
    QNetworkProxy::setApplicationProxy(proxy);
}

void NimNet::setProxy(const QString &hostAndPort)
{
    const ProxySource::Setting setting = ProxySource::fromOptionText(hostAndPort);
    enableProxying(setting.host, setting.port, QNetworkProxy::HttpProxy, QString(), QString());
}

void NimNet::onSslError(QList<QSslError> errors)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    // Entries that are no error are let pass by their code, and only they: the reply is told to
    // ignore exactly those, so any real error of the same list still fails the handshake. The
    // translated description is never compared, and nothing is ever ignored wholesale.
    QList<QSslError> harmless;
    bool reported = false;
    for (const QSslError &error : qAsConst(errors)) {
        if (error.error() == QSslError::NoError) {
            harmless.append(error);
            continue;
        }
        qDebug() << Q_FUNC_INFO << "SSL error: " << error.errorString();
        if (!reported) {
            reported = true;
            emit authError(SSL_ERROR);
        }
    }
    if (reply && !harmless.isEmpty())
        reply->ignoreSslErrors(harmless);
}

namespace {

void replyError(const QObject *sender, QNetworkReply::NetworkError *error, QString *text)
{
    if (auto *reply = qobject_cast<const QNetworkReply *>(sender)) {
        *error = reply->error();
        // An answer stopped at its bounds failed, it was not cancelled by the program.
        switch (ReplyLimit::reason(reply)) {
        case ReplyLimit::TooLarge:
            *error = QNetworkReply::UnknownContentError;
            *text = ReplyLimit::text(reply);
            return;
        case ReplyLimit::TooSlow:
            *error = QNetworkReply::TimeoutError;
            *text = ReplyLimit::text(reply);
            return;
        case ReplyLimit::Within:
            break;
        }
        // The toolkit's text of an HTTP error names the whole request address, with the
        // session token and API key in it; the text is both logged and shown to the user.
        *text = SecretText::masked(reply->errorString());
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
    noteFailure(sender(), error);
    qDebug() << Q_FUNC_INFO << "QNetworkReply error: " << int(error) << " " << text;
    emit networkError(error, text);
}

void NimNet::noteFailure(const QObject *sender, QNetworkReply::NetworkError error)
{
    if (auto *reply = qobject_cast<const QNetworkReply *>(sender)) {
        const QUrl url = reply->url();
        const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
        lastFailure_ = NetworkFailure(
            error, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            url.host() + QLatin1Char(':') + QString::number(url.port(defaultPort)));
    } else {
        lastFailure_ = NetworkFailure(error, 0, QString());
    }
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

void NimNet::onPowerSleep()
{
    qDebug() << Q_FUNC_INFO << "going to sleep";
    if (uploadReply) {
        // The connection will not survive the sleep: the file goes to the back of the queue and
        // is sent again whole after waking.
        const QString path = currentUploadFile();
        abortCurrentUpload();
        if (!path.isEmpty()) {
            uploadQueue.removeAll(path);
            uploadQueue.append(path);
        }
    }
    sleptDuringUpload = true;
    // Kept connections do not survive the sleep either.
    uploadConnections->clear();
}

void NimNet::onPowerResume()
{
    qDebug() << Q_FUNC_INFO << "resumed";
    resumedFromSleep = true;
    QTimer::singleShot(1000, this, &NimNet::startUpload);
}

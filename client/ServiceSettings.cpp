// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceSettings.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>

namespace {

QVariant value(const char *key, const QVariant &byDefault)
{
    return QSettings().value(QLatin1String(key), byDefault);
}

QString hostFor(const char *key, bool https)
{
    const QString host = value(key, QStringLiteral("127.0.0.1")).toString().trimmed();
    const int port = https ? value("service/httpsPort", 47443).toInt()
                           : value("service/httpPort", 47080).toInt();
    return ServiceSettings::withPort(host, port);
}

} // namespace

QString ServiceSettings::withPort(const QString &host, int port)
{
    // "name", "name:port", "1.2.3.4:port", "[v6]", "[v6]:port"
    static const QRegularExpression hasPort(QStringLiteral("^(\\[[^\\]]*\\]|[^:\\[\\]]*):\\d+$"));
    if (host.isEmpty() || port <= 0 || hasPort.match(host).hasMatch())
        return host;
    return host + QLatin1Char(':') + QString::number(port);
}

QString ServiceSettings::mainHost(bool https)
{
    return hostFor("service/mainHost", https);
}

QString ServiceSettings::uploadHost(bool https)
{
    return hostFor("service/uploadHost", https);
}

QString ServiceSettings::domain()
{
    return value("service/domain", QStringLiteral("127.0.0.1")).toString().trimmed();
}

QString ServiceSettings::apiKey()
{
    return value("service/apiKey", QStringLiteral("snapvale-reference-key")).toString().trimmed();
}

QString ServiceSettings::updateHost()
{
    return value("service/updateHost", QStringLiteral("127.0.0.1:47080")).toString().trimmed();
}

QString ServiceSettings::signUpLink()
{
    return value("service/signUpLink", QStringLiteral("http://127.0.0.1:47080/signup")).toString();
}

QString ServiceSettings::homeLink()
{
    return value("service/homeLink", QStringLiteral("http://127.0.0.1:47080/")).toString();
}

QStringList ServiceSettings::caCertificateFiles()
{
    QStringList files = value("service/caCertificates", QStringList()).toStringList();
    files.removeAll(QString());
    return files;
}

QList<QSslCertificate> ServiceSettings::extraCaCertificates()
{
    QList<QSslCertificate> certificates;
    const QStringList files = caCertificateFiles();
    for (const QString &file : files) {
        const QList<QSslCertificate> read = QSslCertificate::fromPath(file, QSsl::Pem);
        if (read.isEmpty())
            qWarning() << "ServiceSettings: no certificate in" << file;
        certificates += read;
    }
    return certificates;
}

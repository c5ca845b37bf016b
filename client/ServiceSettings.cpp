// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceSettings.h"

#include <QDebug>
#include <QSettings>

namespace {

// Reads the service's hosts, links, key and certificates from the application's settings store.
// The text getters share one helper that opens the store on each call, so a changed value shows at
// the next read; certificates are loaded from a list of paths read the same way.
const QString loopback = QStringLiteral("127.0.0.1:8443");

QString text(const char *key, const QString &byDefault)
{
    // The default replaces an absent key only: a value stored as blank comes back empty.
    return QSettings().value(QLatin1String(key), byDefault).toString().trimmed();
}

} // namespace

QString ServiceSettings::mainHost()
{
    return text("service/mainHost", loopback);
}

QString ServiceSettings::uploadHost()
{
    return text("service/uploadHost", loopback);
}

QString ServiceSettings::domain()
{
    return text("service/domain", QStringLiteral("127.0.0.1"));
}

QString ServiceSettings::apiKey()
{
    return text("service/apiKey", QStringLiteral("snapvale-reference-key"));
}

QString ServiceSettings::updateHost()
{
    return text("service/updateHost", loopback);
}

QString ServiceSettings::signUpLink()
{
    // Built from the loopback constant, not from mainHost(), so changing the host alone leaves
    // this default as it is.
    return text("service/signUpLink",
                QStringLiteral("http://") + loopback + QStringLiteral("/signup"));
}

QString ServiceSettings::homeLink()
{
    return text("service/homeLink", QStringLiteral("http://") + loopback + QLatin1Char('/'));
}

QStringList ServiceSettings::caCertificateFiles()
{
    QStringList files =
        QSettings().value(QStringLiteral("service/caCertificates"), QStringList()).toStringList();
    files.removeAll(QString());
    return files;
}

QList<QSslCertificate> ServiceSettings::extraCaCertificates()
{
    QList<QSslCertificate> certificates;
    const QStringList files = caCertificateFiles();
    for (const QString &file : files) {
        // One PEM file may hold several certificates; a file that yields none costs a warning, and
        // the rest still load.
        const QList<QSslCertificate> read = QSslCertificate::fromPath(file, QSsl::Pem);
        if (read.isEmpty())
            qWarning() << "ServiceSettings: no certificate in" << file;
        certificates += read;
    }
    return certificates;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "BasicUpdater.h"

#include "VersionFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <exception>

namespace {
// Set on a reply that was cut off for growing too large, so its partial body is not parsed.
const char *const oversizedProperty = "snapvaleOversized";
// Set on a reply that was cut off at the deadline.
const char *const lateProperty = "snapvaleLate";
} // namespace

BasicUpdater::BasicUpdater(QObject *parent)
    : QObject(parent), manager(new QNetworkAccessManager(this))
{
}

void BasicUpdater::setUpdateHost(const QString &updateHost)
{
    host = updateHost;
}

QUrl BasicUpdater::versionFileUrl() const
{
    return QUrl(QStringLiteral("http://") + host + QStringLiteral("/apps/web/snapvale/version"));
}

void BasicUpdater::checkForUpdates()
{
    QNetworkReply *reply = manager->get(QNetworkRequest(versionFileUrl()));
    connect(reply, &QNetworkReply::finished, this, &BasicUpdater::onfFinishedDownloading);
    connect(reply, &QNetworkReply::errorOccurred, this, &BasicUpdater::onError);
    // Nothing is read until the reply ends, so what has arrived is what is buffered; readyRead
    // comes with every piece (progress signals are throttled and would let a flood pile up).
    reply->setReadBufferSize(2 * maximumFileSize);
    connect(reply, &QNetworkReply::readyRead, reply, [reply]() {
        if (reply->bytesAvailable() > maximumFileSize && reply->isRunning()) {
            reply->setProperty(oversizedProperty, true);
            reply->abort();
        }
    });
    // The timer belongs to the reply, so it goes with it once the check ends.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply]() {
        if (reply->isRunning()) {
            reply->setProperty(lateProperty, true);
            reply->abort();
        }
    });
    deadline->start(deadlineMs);
}

void BasicUpdater::onfFinishedDownloading()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->property(lateProperty).toBool()) {
        qDebug().nospace() << "version file not complete after " << deadlineMs << " ms, ignored";
        emit checkFinished();
        return;
    }
    const QByteArray body = reply->read(maximumFileSize + 1);
    if (body.size() > maximumFileSize || reply->property(oversizedProperty).toBool()) {
        qDebug().nospace() << "version file larger than " << maximumFileSize << " bytes, ignored";
        emit checkFinished();
        return;
    }
    const QString text = VersionFile::textOf(body);
    qDebug() << "The response recived is:\n" << text;
    try {
        const VersionFile file = VersionFile::parse(text, QCoreApplication::applicationVersion());
        if (file.outcome() == VersionFile::Outcome::Newer)
            emit updateAvailable(file.version(), file.link());
        else
            qDebug().noquote() << file.logLine();
    } catch (const std::exception &) {
        qDebug() << "can't upgrade";
    }
    emit checkFinished();
}

void BasicUpdater::onError(QNetworkReply::NetworkError code)
{
    Q_UNUSED(code)
    qDebug() << "error downloading version file";
}

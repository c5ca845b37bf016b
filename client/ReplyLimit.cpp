// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplyLimit.h"

#include <QDebug>
#include <QNetworkReply>
#include <QTimer>

namespace {

const char reasonProperty[] = "snapvaleReplyLimit";
const char boundProperty[] = "snapvaleReplyBound";

} // namespace

ReplyLimit::ReplyLimit(QNetworkReply *reply, const Bounds &bounds)
    : QObject(reply), watched(reply), bounds(bounds)
{
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
        check(0, length.isValid() ? length.toLongLong() : -1);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) { check(received, total); });
    // What waits unread counts as well: a reader that takes the answer only at its end leaves it
    // all there, and a compressed answer grows when it is unpacked.
    connect(reply, &QNetworkReply::readyRead, this,
            [this] { check(watched->bytesAvailable(), -1); });
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] { stop(watched, TooSlow); });
    deadline->start(bounds.deadlineMs);
}

void ReplyLimit::watch(QNetworkReply *reply, const Bounds &bounds)
{
    // The first watch holds: the tree's own bounds are set before the common ones would be.
    if (!reply || reply->isFinished() || reply->property(boundProperty).isValid())
        return;
    reply->setProperty(boundProperty, bounds.bytes);
    // The network thread reads ahead of this one without limit otherwise: an answer that never
    // ends would pile up in queued pieces faster than they are looked at here. With a read
    // buffer it waits once about that much is unread. It stops short of the buffer's size by up
    // to a piece of what arrived, so the buffer is twice the bound: the pause comes only past it.
    reply->setReadBufferSize(2 * bounds.bytes + 1);
    new ReplyLimit(reply, bounds);
}

void ReplyLimit::check(qint64 received, qint64 announced)
{
    if (received > bounds.bytes || announced > bounds.bytes)
        stop(watched, TooLarge);
}

void ReplyLimit::stop(QNetworkReply *reply, Reason why)
{
    if (!reply || reply->isFinished() || why == Within)
        return;
    const qint64 bound = reply->property(boundProperty).toLongLong();
    reply->setProperty(reasonProperty, int(why));
    qDebug() << Q_FUNC_INFO << "answer stopped:" << text(why, {bound, 0});
    // Ends the reply at once, with errorOccurred() and finished() as for any abort.
    reply->abort();
}

ReplyLimit::Reason ReplyLimit::reason(const QNetworkReply *reply)
{
    return reply ? Reason(reply->property(reasonProperty).toInt()) : Within;
}

QString ReplyLimit::text(Reason why, const Bounds &bounds)
{
    switch (why) {
    case TooLarge:
        return tr("The service's answer is larger than %1 bytes").arg(bounds.bytes);
    case TooSlow:
        return tr("The service did not answer in time");
    case Within:
        break;
    }
    return QString();
}

QString ReplyLimit::text(const QNetworkReply *reply)
{
    return text(reason(reply), {reply ? reply->property(boundProperty).toLongLong() : 0, 0});
}

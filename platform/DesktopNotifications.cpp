// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDebug>
#include <QGuiApplication>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A notice the service has not taken within this time counts as refused (shown another way).
constexpr int callTimeoutMs = 3000;

// The "image-data" hint: (width, height, row stride, has alpha, bits per sample, channels, bytes)
// with the bytes in R, G, B, A order.
QDBusArgument imageData(const QImage &picture)
{
    QImage image = picture;
    if (image.width() > DesktopNotifications::maximumImageSide ||
        image.height() > DesktopNotifications::maximumImageSide) {
        image = image.scaled(DesktopNotifications::maximumImageSide,
                             DesktopNotifications::maximumImageSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()),
                           int(image.sizeInBytes()));
    QDBusArgument argument;
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << bytes;
    argument.endStructure();
    return argument;
}
} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus_, QObject *parent)
    : QObject(parent), bus(bus_)
{
    if (!bus.isConnected())
        return;
    // Matched against the name's current owner, so no other client can fake a click.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
    // Asked now, so the answer is usually in before the first notice.
    askCapabilities(currentOwner());
}

QString DesktopNotifications::currentOwner() const
{
    if (!bus.isConnected() || !bus.interface())
        return QString();
    // The bus itself answers this, never the service.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(service);
    return owner.isValid() ? owner.value() : QString();
}

bool DesktopNotifications::isAvailable() const
{
    return !currentOwner().isEmpty();
}

void DesktopNotifications::askCapabilities(const QString &owner)
{
    // A service's capabilities do not change while it runs: they are asked once per owner.
    // Asked of the unique name, so the answer describes the service the notices go to.
    delete pendingCapabilities; // an answer about an earlier owner no longer matters
    pendingCapabilities = nullptr;
    capabilitiesOwner = owner;
    markup = BodyMarkup::Unknown;
    actionsShown = false;
    if (owner.isEmpty())
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(owner, path, interface, QStringLiteral("GetCapabilities"));
    pendingCapabilities = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pendingCapabilities, &QDBusPendingCallWatcher::finished, this,
            &DesktopNotifications::onCapabilities);
}

void DesktopNotifications::onCapabilities(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    if (watcher != pendingCapabilities)
        return;
    pendingCapabilities = nullptr;
    const QDBusPendingReply<QStringList> reply = *watcher;
    if (reply.isError()) {
        // Bodies stay escaped; the next notice asks again.
        qWarning() << "DesktopNotifications: no capabilities from the notification service:"
                   << reply.error().message();
        capabilitiesOwner.clear();
        return;
    }
    markup = reply.value().contains(QStringLiteral("body-markup")) ? BodyMarkup::Read
                                                                   : BodyMarkup::NotRead;
    actionsShown = reply.value().contains(QStringLiteral("actions"));
    emit bodyMarkupKnown(markup);
}

QString DesktopNotifications::escapeMarkup(const QString &text)
{
    return text.toHtmlEscaped();
}

uint DesktopNotifications::notify(const QString &appName, const QString &summary,
                                  const QString &body, const QString &iconName, const QImage &image,
                                  int timeoutMs, uint replacesId, const QStringList &actions)
{
    const QString owner = currentOwner();
    if (owner.isEmpty())
        return 0;
    if (owner != capabilitiesOwner)
        askCapabilities(owner);
    // Until the service has said it reads no markup, the body is escaped: a service that reads
    // markup and answers late must not get a file name as markup in the meantime.
    const Notice notice{
        owner,    appName, summary,   markup == BodyMarkup::NotRead ? body : escapeMarkup(body),
        iconName, image,   timeoutMs, actions};
    const uint handle = nextHandle++;
    if (nextHandle == 0)
        nextHandle = 1;

    if (waiting && replacesId == waiting->handle) {
        // The waiting notice never went out: this one takes its place.
        waiting = Waiting{handle, waiting->after, notice};
        return handle;
    }
    if (replacesId != 0 && unanswered.contains(replacesId)) {
        // The service's id for the notice to replace is still on its way.
        waiting = Waiting{handle, replacesId, notice};
        return handle;
    }
    send(handle, notice, serviceIds.value(replacesId, 0));
    return handle;
}

QStringList DesktopNotifications::actionList(const Notice &notice) const
{
    QStringList list{QStringLiteral("default"), QString()};
    // Only whole pairs, and only to a service that shows buttons: the others would take the
    // labels for nothing, or show the keys.
    if (actionsShown && notice.owner == capabilitiesOwner)
        for (int i = 0; i + 1 < notice.actions.size(); i += 2)
            if (notice.actions.at(i) != QLatin1String("default"))
                list << notice.actions.at(i) << notice.actions.at(i + 1);
    return list;
}

void DesktopNotifications::send(uint handle, const Notice &notice, uint replacesServiceId)
{
    QVariantMap hints;
    if (!notice.image.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(notice.image)));
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);

    QDBusMessage call =
        QDBusMessage::createMethodCall(notice.owner, path, interface, QStringLiteral("Notify"));
    call << notice.appName << replacesServiceId << notice.iconName << notice.summary << notice.body
         << actionList(notice) << hints << notice.timeoutMs;
    unanswered.insert(handle);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, handle](QDBusPendingCallWatcher *finished) { onNotifyAnswered(finished, handle); });
}

void DesktopNotifications::onNotifyAnswered(QDBusPendingCallWatcher *watcher, uint handle)
{
    watcher->deleteLater();
    unanswered.remove(handle);
    const QDBusPendingReply<uint> reply = *watcher;
    const uint id = reply.isError() ? 0 : reply.value();
    if (id == 0) {
        qWarning() << "DesktopNotifications: the notification service refused:"
                   << reply.error().message();
        emit failed(handle);
    } else {
        // A replaced notice keeps the service's id; only the newest handle stands for it.
        serviceIds.remove(handles.value(id));
        serviceIds.insert(handle, id);
        handles.insert(id, handle);
    }
    if (waiting && waiting->after == handle) {
        const Waiting next = *waiting;
        waiting.reset();
        send(next.handle, next.notice, id);
    }
}

void DesktopNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    if (!handles.contains(id))
        return;
    if (actionKey == QLatin1String("default"))
        emit clicked(handles.value(id));
    else
        emit actionInvoked(handles.value(id), actionKey);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    if (!handles.contains(id))
        return;
    const uint handle = handles.take(id);
    serviceIds.remove(handle);
    emit closed(handle);
}

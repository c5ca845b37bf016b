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
// A service that does not answer must not hold up the program for the bus's 25 seconds.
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
    emit bodyMarkupKnown(markup);
}

QString DesktopNotifications::escapeMarkup(const QString &text)
{
    return text.toHtmlEscaped();
}

uint DesktopNotifications::notify(const QString &appName, const QString &summary,
                                  const QString &body, const QString &iconName, const QImage &image,
                                  int timeoutMs, uint replacesId)
{
    const QString owner = currentOwner();
    if (owner.isEmpty())
        return 0;
    if (owner != capabilitiesOwner)
        askCapabilities(owner);
    // Until the service has said it reads no markup, the body is escaped: a service that reads
    // markup and answers late must not get a file name as markup in the meantime.
    const QString text = markup == BodyMarkup::NotRead ? body : escapeMarkup(body);

    QVariantMap hints;
    if (!image.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(image)));
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);

    QDBusMessage call =
        QDBusMessage::createMethodCall(owner, path, interface, QStringLiteral("Notify"));
    call << appName << replacesId << iconName << summary << text
         << QStringList{QStringLiteral("default"), QString()} << hints << timeoutMs;
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid()) {
        qWarning() << "DesktopNotifications: the notification service refused:"
                   << reply.error().message();
        return 0;
    }
    const uint id = reply.value();
    if (id != 0)
        ownIds.insert(id);
    return id;
}

void DesktopNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    if (ownIds.contains(id) && actionKey == QLatin1String("default"))
        emit clicked(id);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    if (ownIds.remove(id))
        emit closed(id);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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

QStringList DesktopNotifications::capabilities(const QString &owner)
{
    // A service's capabilities do not change while it runs: they are asked once per owner, so a
    // notice costs the service one call, not two.
    if (owner == capabilitiesOwner)
        return cachedCapabilities;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid())
        return QStringList();
    capabilitiesOwner = owner;
    cachedCapabilities = reply.value();
    return cachedCapabilities;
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
    const bool markup = capabilities(owner).contains(QStringLiteral("body-markup"));

    QVariantMap hints;
    if (!image.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(image)));
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);

    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << appName << replacesId << iconName << summary << (markup ? escapeMarkup(body) : body)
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

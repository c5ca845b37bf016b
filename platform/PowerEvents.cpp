// SPDX-License-Identifier: GPL-3.0-or-later
#include "PowerEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>

namespace {
// Watches logind on the given bus for sleep and resume and passes them on as signals, holding a
// delay inhibitor while the system is awake. The constructor subscribes first and takes the
// inhibitor only if that worked; onPrepareForSleep then releases it before each sleep and takes a
// new one after each resume.
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

PowerEvents::PowerEvents(const QDBusConnection &bus_, QObject *parent) : QObject(parent), bus(bus_)
{
    if (!bus.isConnected()) {
        qDebug() << "PowerEvents: no system bus, sleep and resume will not be noticed";
        return;
    }
    if (!bus.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)))) {
        qDebug() << "PowerEvents: cannot watch logind, sleep and resume will not be noticed:"
                 << bus.lastError().message();
        return;
    }
    available = true;
    takeInhibitor();
}

void PowerEvents::takeInhibitor()
{
    // A descriptor still held is kept, so a repeated call does not ask for a second inhibitor.
    if (inhibitor.isValid())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Snapvale")
         << QStringLiteral("Finishing uploads before sleep") << QStringLiteral("delay");
    // Blocks the calling thread for at most 2000 ms; on failure sleep is still announced, only
    // without the delay.
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 2000);
    if (reply.isValid()) {
        inhibitor = reply.value();
    } else {
        qDebug() << "PowerEvents: no sleep inhibitor:" << reply.error().message();
    }
}

void PowerEvents::releaseInhibitor()
{
    // The inhibitor lasts as long as our copy of the descriptor is open.
    inhibitor = QDBusUnixFileDescriptor();
}

void PowerEvents::onPrepareForSleep(bool start)
{
    if (start) {
        // Emitted before the release, so that directly connected slots run while the inhibitor
        // still delays the sleep.
        emit aboutToSleep();
        releaseInhibitor();
    } else {
        takeInhibitor();
        emit resumed();
    }
}

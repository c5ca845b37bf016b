// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

// Sleep and resume of the machine, as logind announces them on the system bus.
//
// While the program runs it holds a "delay" sleep inhibitor: logind then waits for us (up to its
// InhibitDelayMaxSec) before suspending. aboutToSleep() is emitted while that inhibitor is still
// held; once its handlers have returned, the inhibitor is released so the machine may sleep. On
// resume a new inhibitor is taken before resumed() is emitted.
class PowerEvents : public QObject
{
    Q_OBJECT

public:
    // Listens on `bus` (the system bus in the program; tests hand in a private bus).
    explicit PowerEvents(const QDBusConnection &bus = QDBusConnection::systemBus(),
                         QObject *parent = nullptr);

    // False when there is no bus or no logind on it; the program then runs without power events.
    bool isAvailable() const { return available; }

    // True while a delay inhibitor is held.
    bool holdsInhibitor() const { return inhibitor.isValid(); }

signals:
    void aboutToSleep();
    void resumed();

private slots:
    void onPrepareForSleep(bool start);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection bus;
    QDBusUnixFileDescriptor inhibitor;
    bool available = false;
};

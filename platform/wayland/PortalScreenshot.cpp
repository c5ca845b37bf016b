// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortalScreenshot.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// Takes one screenshot through the desktop portal over D-Bus and hands it back as a synchronous
// call. grab() starts a worker thread that runs request() and writes into an Outcome on grab()'s
// stack, so the thread has to finish before grab() may return. request() subscribes to the
// Response signal, sends the call, waits for the signal in a local event loop and loads the file
// that the answer names. A null image marks failure all the way through, and the error text only
// explains it.
const char portalService[] = "org.freedesktop.portal.Desktop";
const char portalPath[] = "/org/freedesktop/portal/desktop";
const char requestInterface[] = "org.freedesktop.portal.Request";

// Receives the Request's Response on the request's own thread.
class ResponseReceiver : public QObject
{
    Q_OBJECT

public:
    bool answered = false;
    // Starts as a nonzero code, so a receiver that was never answered cannot look like a success.
    uint response = 2;
    QVariantMap results;

signals:
    void done();

public slots:
    void onResponse(uint code, const QVariantMap &values)
    {
        // Only the first answer counts: request() may subscribe this slot on two paths, and a
        // later signal must not replace results already stored.
        if (answered)
            return;
        answered = true;
        response = code;
        results = values;
        emit done();
    }
};

struct Outcome
{
    QImage image;
    QString error;
};

// The whole exchange, run on a thread of its own with a bus connection of its own.
Outcome request(int timeoutMs)
{
    // Shared by all worker threads, hence atomic. Each request needs its own number because
    // connectToBus() returns the existing connection when a name is already in use.
    static QAtomicInteger<quint32> serial;
    const quint32 number = ++serial;
    const QString connectionName = QStringLiteral("snapvale-screenshot-%1").arg(number);
    Outcome outcome;
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (!bus.isConnected()) {
            outcome.error = QStringLiteral("no session bus");
        } else {
            // For process 4321 and number 3 the token is "snapvale4321_3"; it uses only characters
            // that a D-Bus object path element allows.
            const QString token =
                QStringLiteral("snapvale%1_%2").arg(QCoreApplication::applicationPid()).arg(number);
            const QString expected = PortalScreenshot::requestPath(bus.baseService(), token);
            ResponseReceiver receiver;
            QEventLoop loop;
            QObject::connect(&receiver, &ResponseReceiver::done, &loop, &QEventLoop::quit);
            // Subscribed before the call: the answer may come before the call returns.
            bus.connect(QLatin1String(portalService), expected, QLatin1String(requestInterface),
                        QStringLiteral("Response"), &receiver, SLOT(onResponse(uint, QVariantMap)));

            QElapsedTimer clock;
            clock.start();
            QDBusMessage call = QDBusMessage::createMethodCall(
                QLatin1String(portalService), QLatin1String(portalPath),
                QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
            QVariantMap options;
            // The same token ends the path subscribed to above; if the two differed, the answer
            // would arrive on a path nobody expects.
            options.insert(QStringLiteral("handle_token"), token);
            options.insert(QStringLiteral("interactive"), false);
            options.insert(QStringLiteral("modal"), false);
            call << QString() << options;
            // This reply only carries the request's handle. The picture's address comes later, in
            // the Response signal.
            const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                outcome.error =
                    reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
            } else {
                // value(0) on an empty argument list gives an invalid variant, so the handle is
                // then empty and the first subscription stays the only one.
                const QString handle =
                    qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
                // Portals older than the handle token answer on a path of their own choosing.
                if (!handle.isEmpty() && handle != expected)
                    bus.connect(QLatin1String(portalService), handle,
                                QLatin1String(requestInterface), QStringLiteral("Response"),
                                &receiver, SLOT(onResponse(uint, QVariantMap)));
                // Call and answer share one time budget: with 3000 ms allowed and 400 ms spent on
                // the call, 2600 ms are left for the signal.
                const qint64 left = timeoutMs - clock.elapsed();
                // A quit() sent before exec() would be lost, so the loop is entered only while no
                // answer is recorded.
                if (!receiver.answered && left > 0) {
                    QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
                    loop.exec();
                }
                if (!receiver.answered) {
                    outcome.error =
                        QStringLiteral("the portal did not answer in %1 ms").arg(timeoutMs);
                } else if (receiver.response != 0) {
                    // Code 0 is success and 1 a cancellation by the user; every other code is
                    // reported as a refusal.
                    outcome.error = receiver.response == 1
                                        ? QStringLiteral("the screenshot was cancelled")
                                        : QStringLiteral("the portal refused the screenshot");
                } else {
                    const QUrl uri(receiver.results.value(QStringLiteral("uri")).toString());
                    // Read at once: some portals (wlroots) write every screenshot into one
                    // fixed, shared file that the next request overwrites.
                    QFile file(uri.toLocalFile());
                    if (!uri.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
                        outcome.error = QStringLiteral("cannot read %1").arg(uri.toString());
                    } else {
                        // The format is detected from the bytes, not from the file name; data that
                        // cannot be decoded gives a null image.
                        outcome.image = QImage::fromData(file.readAll());
                        if (outcome.image.isNull())
                            outcome.error =
                                QStringLiteral("%1 is not a picture").arg(uri.toString());
                    }
                }
            }
        }
    }
    // Reached on every path, as nothing returns from the block above. That block also ends the
    // life of `bus`, whose reference would otherwise keep the connection open.
    QDBusConnection::disconnectFromBus(connectionName);
    return outcome;
}

} // namespace

QImage PortalScreenshot::grab(int timeoutMs, QString *error)
{
    QElapsedTimer clock;
    clock.start();
    Outcome outcome;
    // The lambda writes to `outcome` by reference without a lock; that works because it is read
    // only after wait() has seen the thread end.
    QThread *worker = QThread::create([&outcome, timeoutMs] { outcome = request(timeoutMs); });
    worker->start();
    // The request ends itself after timeoutMs (call) plus timeoutMs (answer) at the latest.
    if (!worker->wait(static_cast<unsigned long>(timeoutMs) * 2 + 2000)) {
        // Never reached in practice; the thread must not outlive the outcome it writes.
        worker->wait();
    }
    delete worker;
    qDebug() << "Screenshot portal answered in" << clock.elapsed() << "ms";
    if (outcome.image.isNull()) {
        qDebug().noquote() << "Screenshot portal:" << outcome.error;
        // The caller's string is written on failure only; after a success it keeps its old
        // content.
        if (error)
            *error = outcome.error;
        return QImage();
    }
    // Callers get 32-bit pixels without transparency, whatever format the portal's file had.
    return outcome.image.convertToFormat(QImage::Format_RGB32);
}

QString PortalScreenshot::requestPath(const QString &sender, const QString &token)
{
    QString name = sender;
    if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    // Dots are not allowed in an object path element, so "1.42" has to become "1_42".
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + name + QLatin1Char('/') +
           token;
}

#include "PortalScreenshot.moc"

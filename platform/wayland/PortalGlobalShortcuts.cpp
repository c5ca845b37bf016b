// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortalGlobalShortcuts.h"

#include "PortalScreenshot.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QRandomGenerator>

namespace {

// Binds global keys through the desktop portal without blocking the caller. bind() first probes
// the interface's version, then CreateSession and BindShortcuts go out one after the other through
// request(). Both are answered twice: by a direct reply that carries a request path, and by a
// Response signal that lands in onResponse(). `state` tells onResponse() which of the two
// Responses it holds, so it has to change before request() is called. `session` and
// `requestPathAwaited` carry the object paths from step to step; error replies and non-zero
// responses end in fail().
const char portalService[] = "org.freedesktop.portal.Desktop";
const char portalPath[] = "/org/freedesktop/portal/desktop";
const char shortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
const char requestInterface[] = "org.freedesktop.portal.Request";

// One shortcut as the portal's a(sa{sv}) carries it.
struct WireShortcut
{
    QString id;
    QVariantMap properties;
};
using WireShortcuts = QList<WireShortcut>;

// QtDBus uses this operator and the one below to write and read the type. Both have to keep the
// order id, then properties, as the bus signature (sa{sv}) is positional.
QDBusArgument &operator<<(QDBusArgument &argument, const WireShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// onResponse() reaches this through QtDBus's list operator, once per entry of the portal's array.
const QDBusArgument &operator>>(const QDBusArgument &argument, WireShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The result, such as snapvale_create_123456, becomes the last element of an object path, so
// `kind` may hold only letters, digits and underscores. The random number makes a clash with
// another request unlikely.
QString token(const char *kind)
{
    return QStringLiteral("snapvale_%1_%2")
        .arg(QLatin1String(kind))
        .arg(QRandomGenerator::global()->generate());
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace, and ahead
// of the QVariant::fromValue() calls that need the type.
Q_DECLARE_METATYPE(WireShortcut)
Q_DECLARE_METATYPE(WireShortcuts)

namespace {

WireShortcuts onTheWire(const QVector<PortalGlobalShortcuts::Shortcut> &shortcuts)
{
    WireShortcuts list;
    for (const PortalGlobalShortcuts::Shortcut &shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        // Without a preferred trigger the property is left out rather than sent empty; the
        // shortcut is still offered, only without a suggestion for its keys.
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        list.append({shortcut.id, properties});
    }
    return list;
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QObject *parent) : QObject(parent)
{
    // Without the registration QtDBus could not marshal onTheWire()'s list into a call's
    // arguments. Repeating it for a further object does no harm.
    qDBusRegisterMetaType<WireShortcut>();
    qDBusRegisterMetaType<WireShortcuts>();
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    // `session` stays empty until the version probe has succeeded, so an object that did not get
    // that far sends nothing.
    if (session.isEmpty())
        return;
    // The desktop drops the session's shortcuts with it; the user's keys for them are kept.
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QLatin1String(portalService), session,
                                       QStringLiteral("org.freedesktop.portal.Session"),
                                       QStringLiteral("Close")),
        QDBus::NoBlock);
}

QString PortalGlobalShortcuts::sessionPath(const QString &sender, const QString &token)
{
    // The two kinds of path differ in one element, so the request path is built and that element
    // swapped: sender ":1.42" with token "abc" gives
    // /org/freedesktop/portal/desktop/session/1_42/abc.
    QString path = PortalScreenshot::requestPath(sender, token);
    path.replace(QLatin1String("/request/"), QLatin1String("/session/"));
    return path;
}

void PortalGlobalShortcuts::bind(const QVector<Shortcut> &shortcuts)
{
    if (state != State::Idle)
        return;
    // Kept as a member because the list is sent twice, with CreateSession and with BindShortcuts,
    // both after this method has returned.
    wanted = shortcuts;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // Subscribed before a session exists; onActivated() drops what arrives before the state is
    // Bound.
    bus.connect(QLatin1String(portalService), QLatin1String(portalPath),
                QLatin1String(shortcutsInterface), QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));

    // The interface's version tells whether the portal has it at all, without starting a
    // session on a desktop that has none.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QLatin1String(portalService), QLatin1String(portalPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QLatin1String(shortcutsInterface) << QStringLiteral("version");
    // The watcher is a child of this object, which is also the context of the connection, so the
    // lambda cannot run on a destroyed object.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 5000), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *call;
            if (reply.isError()) {
                fail(QStringLiteral("no GlobalShortcuts portal (%1)").arg(reply.error().message()));
                return;
            }
            // The number only goes to the log. What decides is that the property could be read at
            // all.
            const uint version = reply.value().variant().toUInt();
            qDebug() << "GlobalShortcuts portal version" << version;
            const QString sessionToken = token("session");
            // Worked out ahead from the bus name and the token; onResponse() replaces it if the
            // portal names another path.
            session = sessionPath(QDBusConnection::sessionBus().baseService(), sessionToken);
            const QString requestToken = token("create");
            const QVariantMap options{
                {QStringLiteral("handle_token"), requestToken},
                {QStringLiteral("session_handle_token"), sessionToken},
                {QStringLiteral("shortcuts"), QVariant::fromValue(onTheWire(wanted))},
            };
            state = State::Creating;
            request(QStringLiteral("CreateSession"), {options}, requestToken);
        });
}

void PortalGlobalShortcuts::request(const QString &method, const QVariantList &arguments,
                                    const QString &requestToken)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before the call: the answer may come before the call returns.
    watchRequest(PortalScreenshot::requestPath(bus.baseService(), requestToken));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(portalService), QLatin1String(portalPath),
                                       QLatin1String(shortcutsInterface), method);
    call.setArguments(arguments);
    // The 10 seconds cover only the direct reply. No timer runs for the Response, which may have
    // to wait for the user.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *pending) {
                pending->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *pending;
                if (reply.isError()) {
                    fail(QStringLiteral("%1: %2").arg(method, reply.error().message()));
                    return;
                }
                // An older portal may answer on another path than the one it was asked for.
                if (reply.value().path() != requestPathAwaited)
                    watchRequest(reply.value().path());
            });
}

// Keeps one Response subscription at a time. The old path is needed to undo the old subscription,
// so it is overwritten only after the disconnect.
void PortalGlobalShortcuts::watchRequest(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!requestPathAwaited.isEmpty())
        bus.disconnect(QLatin1String(portalService), requestPathAwaited,
                       QLatin1String(requestInterface), QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
    requestPathAwaited = path;
    bus.connect(QLatin1String(portalService), path, QLatin1String(requestInterface),
                QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalGlobalShortcuts::onResponse(uint code, const QVariantMap &results)
{
    if (code != 0) {
        fail(QStringLiteral("the desktop refused the shortcuts (response %1)").arg(code));
        return;
    }
    if (state == State::Creating) {
        // The portal names the session it made; it is the one asked for.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        const QString named = handle.canConvert<QDBusObjectPath>()
                                  ? handle.value<QDBusObjectPath>().path()
                                  : handle.toString();
        // Without a handle in the results, the path computed in bind() stays in use.
        if (!named.isEmpty())
            session = named;
        const QString requestToken = token("bind");
        state = State::Binding;
        // The arguments are positional: session, shortcuts, parent window, options. The empty
        // string names no parent window.
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session)),
                 QVariant::fromValue(onTheWire(wanted)), QString(),
                 QVariantMap{{QStringLiteral("handle_token"), requestToken}}},
                requestToken);
        return;
    }
    if (state != State::Binding)
        return;
    given.clear();
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    // A nested array arrives as a QDBusArgument still to be read. If it is missing, `given` stays
    // empty and bound() is emitted all the same.
    if (shortcuts.canConvert<QDBusArgument>()) {
        WireShortcuts list;
        shortcuts.value<QDBusArgument>() >> list;
        for (const WireShortcut &shortcut : qAsConst(list)) {
            const QString trigger =
                shortcut.properties.value(QStringLiteral("trigger_description")).toString();
            if (!trigger.isEmpty())
                given.insert(shortcut.id, trigger);
        }
    }
    // Set before the signal, so that a slot connected to bound() already finds triggers() filled
    // and presses getting through.
    state = State::Bound;
    qDebug() << "GlobalShortcuts portal bound" << given;
    emit bound();
}

// The subscription covers the portal's object, not one session, so the session path has to be
// compared here.
void PortalGlobalShortcuts::onActivated(const QDBusObjectPath &from, const QString &id,
                                        qulonglong timestamp, const QVariantMap &options)
{
    Q_UNUSED(timestamp)
    Q_UNUSED(options)
    if (state != State::Bound || from.path() != session)
        return;
    emit activated(id);
}

void PortalGlobalShortcuts::fail(const QString &why)
{
    // One call can fail twice, by an error reply and by a refusing Response; the second is
    // dropped. The state changes before the signal, so a slot already meets the failed object.
    if (state == State::Failed)
        return;
    state = State::Failed;
    qDebug().noquote() << "GlobalShortcuts portal:" << why;
    emit unavailable(why);
}

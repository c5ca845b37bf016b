// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

class QDBusObjectPath;

// The desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts, version 1): the
// program names its commands and the keys it would like for them, the desktop binds them (the
// user may change them in the desktop's own settings) and says when one is pressed, whichever
// window has the focus. KDE Plasma offers it; a Wayland client has no other way to global keys.
//
// Everything is asynchronous: bind() returns at once, the answer comes as bound() or
// unavailable(), and each press afterwards as activated(). The session ends with this object.
class PortalGlobalShortcuts : public QObject
{
    Q_OBJECT

public:
    struct Shortcut
    {
        QString id;               // stays the same across runs: the desktop keeps the user's keys
        QString description;      // for people, in the desktop's settings
        QString preferredTrigger; // the portal's spelling of keys, "ALT+SHIFT+3"
    };

    explicit PortalGlobalShortcuts(QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // Opens a session with `shortcuts` and binds them. The shortcuts also go with the session's
    // creation, as KDE Plasma 5.27 takes them only there.
    void bind(const QVector<Shortcut> &shortcuts);

    // Once bound: the keys the desktop gave each shortcut, in its own words ("Alt+Shift+3"), by
    // id; a shortcut the desktop left without keys is missing.
    QMap<QString, QString> triggers() const { return given; }

    // The session's object path ("/org/freedesktop/portal/desktop/session/1_42/<token>").
    static QString sessionPath(const QString &sender, const QString &token);

signals:
    void bound();
    // No portal, no GlobalShortcuts interface on it, or the desktop refused; in words for the log.
    void unavailable(const QString &why);
    void activated(const QString &id);

private slots:
    void onResponse(uint code, const QVariantMap &results);
    void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                     const QVariantMap &options);

private:
    enum class State
    {
        Idle,     // nothing asked yet
        Creating, // CreateSession sent, its Response awaited
        Binding,  // BindShortcuts sent, its Response awaited
        Bound,    // presses arrive as activated()
        Failed,   // unavailable() was sent; nothing more happens
    };

    void fail(const QString &why);
    // Sends `method` of the GlobalShortcuts interface and awaits the Response of the request
    // whose token is `token`, subscribed to before the call.
    void request(const QString &method, const QVariantList &arguments, const QString &token);
    void watchRequest(const QString &path);

    State state = State::Idle;
    QVector<Shortcut> wanted;
    QString session;
    QString requestPathAwaited;
    QMap<QString, QString> given;
};

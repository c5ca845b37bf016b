// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusPendingCallWatcher;

// Desktop notifications through the session's org.freedesktop.Notifications service.
//
// Texts are handed in as plain text and the body is escaped here unless the service has said
// that it reads no markup, so a file name or a link never turns into markup: a service that has
// not answered yet, or never does, gets escaped text. Nothing here waits for the service: its
// capabilities are asked once per owner of the service's name and notices are sent without
// waiting for their answers, so a slow service never holds up the program. Every notification
// offers the "default" action, which services invoke when the user clicks the notification
// itself.
//
// A notice is known by a handle of ours, given at once; the service's own id arrives with its
// answer and is translated back for clicks and closes.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    // Talks to the service on `bus` (the session bus in the program; tests may hand in another).
    explicit DesktopNotifications(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

    // True while some client owns the service's name. Asked of the bus each time, so a service
    // that starts or quits while we run is noticed. An activatable but unstarted service counts
    // as absent: calling it would start a program the user did not run.
    bool isAvailable() const;

    // Sends a notification and returns its handle (never 0), or 0 when no service runs. A
    // service that refuses it or does not answer within a few seconds makes it failed().
    // `iconName` is a freedesktop icon name (may be empty); a non-null `image` goes as the
    // "image-data" hint, which services show instead of the icon. `replacesId` (a handle, 0 for
    // none) replaces an earlier notification of ours in place; while the service has not
    // answered for that one yet, the new one waits for the answer.
    // `actions` are pairs of an action key and its label ("open", "Open", ...); they go out
    // only to a service that announces the "actions" capability, and come back through
    // actionInvoked().
    uint notify(const QString &appName, const QString &summary, const QString &body,
                const QString &iconName, const QImage &image, int timeoutMs, uint replacesId = 0,
                const QStringList &actions = QStringList());

    // Largest side of the picture sent; larger pictures are scaled down to it.
    static constexpr int maximumImageSide = 128;

    // Plain text made safe for a body the service reads as markup.
    static QString escapeMarkup(const QString &text);

    // What the service that owns the name now does with markup in a body, as far as it has told.
    enum class BodyMarkup
    {
        Unknown, // not answered yet, refused to answer, or no service: bodies are escaped
        Read,    // announces "body-markup": bodies are escaped
        NotRead  // answered without "body-markup": bodies go as they are
    };
    Q_ENUM(BodyMarkup)
    BodyMarkup bodyMarkup() const { return markup; }
    // The service that owns the name now has said it shows action buttons.
    bool supportsActions() const { return actionsShown; }

signals:
    // The owner of the service's name has answered which capabilities it has.
    void bodyMarkupKnown(DesktopNotifications::BodyMarkup markup);
    // The user clicked notification `id`, one of ours (a handle).
    void clicked(uint id);
    // The user chose action `actionKey` (one given to notify(), not "default") of notice `id`.
    void actionInvoked(uint id, const QString &actionKey);
    // Notification `id` of ours is gone (expired, dismissed or replaced by the service).
    void closed(uint id);
    // The service refused notification `id` or did not answer in time; it is not shown.
    void failed(uint id);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    // The unique bus name that owns the service now; empty when none does.
    QString currentOwner() const;
    // Asks `owner` for its capabilities; the answer arrives in onCapabilities.
    void askCapabilities(const QString &owner);
    void onCapabilities(QDBusPendingCallWatcher *watcher);

    QDBusConnection bus;
    QString capabilitiesOwner; // whom markup describes or who is being asked; empty: nobody
    BodyMarkup markup = BodyMarkup::Unknown;
    bool actionsShown = false; // as markup: what the owner of the name announced
    QDBusPendingCallWatcher *pendingCapabilities = nullptr; // the one question still open

    struct Notice
    {
        QString owner; // the service's unique name when the body was escaped (or not) for it
        QString appName, summary, body, iconName;
        QImage image;
        int timeoutMs = 0;
        QStringList actions; // key, label, key, label...
    };
    void send(uint handle, const Notice &notice, uint replacesServiceId);
    // The Notify call's action list for `notice`: "default", then its own where shown.
    QStringList actionList(const Notice &notice) const;
    void onNotifyAnswered(QDBusPendingCallWatcher *watcher, uint handle);

    uint nextHandle = 1;
    QSet<uint> unanswered;        // handles whose Notify has no answer yet
    QHash<uint, uint> serviceIds; // handle -> the service's id, for the notices it showed
    // The service's id -> the newest of our handles shown under it. Clicks and closes of other
    // programs' notifications are not ours.
    QHash<uint, uint> handles;
    // A notice that replaces one still unanswered, waiting for that answer; only the newest
    // waits, an older one it replaces would be replaced at once anyway.
    struct Waiting
    {
        uint handle = 0;
        uint after = 0; // the unanswered handle
        Notice notice;
    };
    std::optional<Waiting> waiting;
};

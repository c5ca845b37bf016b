// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

class DesktopNotifications;
class QMenu;

// The program's tray icon: the toolkit's tray icon plus the icon's rectangle on the screen and
// messages with a picture of their own.
//
// Messages go to the desktop's notification service when one runs on the session bus; without
// one, or when the service refuses a message or does not take it in time, they fall back to the
// toolkit's own balloon next to the icon, so the user still sees them.
class SystemTrayIcon : public QObject
{
    Q_OBJECT

public:
    // Longest texts kept: tool tip, message title, message text.
    static constexpr int maximumToolTipLength = 127;
    static constexpr int maximumTitleLength = 63;
    static constexpr int maximumMessageLength = 255;
    // Display time used when a negative one is asked for.
    static constexpr int defaultMessageTimeoutMs = 10000;

    explicit SystemTrayIcon(QObject *parent = nullptr);
    SystemTrayIcon(const QIcon &icon, QObject *parent = nullptr);
    ~SystemTrayIcon() override;

    void setIcon(const QIcon &icon);
    QIcon icon() const;

    // Stored cut to maximumToolTipLength characters.
    void setToolTip(const QString &tip);
    QString toolTip() const;

    // Not owned; may be deleted by its owner at any time.
    void setContextMenu(QMenu *menu);
    QMenu *contextMenu() const;

    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    bool isVisible() const { return visible; }

    // The icon's rectangle in screen coordinates, where the tray host tells it (an XEmbed tray
    // does, a StatusNotifierItem host does not); the null rectangle while hidden or when the
    // host gives none.
    QRect geometry() const;

    // Nothing while the icon is hidden. A title without text gets a single blank as text so the
    // message still shows; the title is cut to maximumTitleLength characters, the text to
    // maximumMessageLength; a negative timeout becomes defaultMessageTimeoutMs. A non-null
    // `picture` is shown instead of the icon of `icon`. A new message replaces the previous one.
    // `actions` (pairs of key and label) become buttons where the notification service shows
    // them; the key of the one chosen comes back through messageActionInvoked().
    void showMessage(const QString &title, const QString &message,
                     QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information,
                     int millisecondsTimeoutHint = 10000, const QPixmap &picture = QPixmap(),
                     const QStringList &actions = QStringList());

    // True while a desktop notification service runs on the session bus.
    bool supportsMessages() const;

    // True when a tray host is there to show the icon.
    static bool isSystemTrayAvailable();

    // The freedesktop icon name that stands for a message icon kind ("" for none).
    static QString iconName(QSystemTrayIcon::MessageIcon icon);

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
    // An action button of the newest message was chosen.
    void messageActionInvoked(const QString &key);

private slots:
    void onNotificationClicked(uint id);
    void onNotificationClosed(uint id);
    void onNotificationFailed(uint id);

private:
    // A message as the balloon shows it.
    struct Message
    {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        int timeoutMs = 0;
        QPixmap picture;
    };
    void showBalloon(const Message &message);

    QSystemTrayIcon *tray;
    DesktopNotifications *notifications;
    QPointer<QMenu> menu;
    QString tip;
    bool visible = false;
    uint lastNotification = 0; // ours, still on the screen as far as we know
    Message lastMessage;       // what lastNotification says, for the balloon should it fail
};

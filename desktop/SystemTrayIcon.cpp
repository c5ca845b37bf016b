// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemTrayIcon.h"

#include "DesktopNotifications.h"
#include "EmbeddedWindow.h"
#include "PlainToolTip.h"

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <QtDebug>

SystemTrayIcon::SystemTrayIcon(QObject *parent)
    : QObject(parent), tray(new QSystemTrayIcon(this)),
      notifications(new DesktopNotifications(QDBusConnection::sessionBus(), this))
{
    connect(tray, &QSystemTrayIcon::activated, this, &SystemTrayIcon::activated);
    // The toolkit's balloon, used when there is no notification service.
    connect(tray, &QSystemTrayIcon::messageClicked, this, &SystemTrayIcon::messageClicked);
    connect(notifications, &DesktopNotifications::clicked, this,
            &SystemTrayIcon::onNotificationClicked);
    connect(notifications, &DesktopNotifications::actionInvoked, this,
            [this](uint id, const QString &key) {
                // Only the newest message's buttons stand for what the program offers now.
                if (id == lastNotification)
                    emit messageActionInvoked(key);
            });
    connect(notifications, &DesktopNotifications::closed, this,
            &SystemTrayIcon::onNotificationClosed);
    connect(notifications, &DesktopNotifications::failed, this,
            &SystemTrayIcon::onNotificationFailed);
}

SystemTrayIcon::SystemTrayIcon(const QIcon &icon, QObject *parent) : SystemTrayIcon(parent)
{
    setIcon(icon);
}

SystemTrayIcon::~SystemTrayIcon() = default;

void SystemTrayIcon::setIcon(const QIcon &icon)
{
    tray->setIcon(icon);
}

QIcon SystemTrayIcon::icon() const
{
    return tray->icon();
}

void SystemTrayIcon::setToolTip(const QString &text)
{
    tip = text.left(maximumToolTipLength);
    // The tip names files: it reads as written, never as markup.
    tray->setToolTip(PlainToolTip::of(tip));
}

QString SystemTrayIcon::toolTip() const
{
    return tip;
}

void SystemTrayIcon::setContextMenu(QMenu *contextMenu)
{
    menu = contextMenu;
    tray->setContextMenu(contextMenu);
}

QMenu *SystemTrayIcon::contextMenu() const
{
    return menu;
}

void SystemTrayIcon::setVisible(bool show)
{
    if (show == visible)
        return;
    if (show && tray->icon().isNull())
        qWarning("SystemTrayIcon::setVisible: No Icon set");
    visible = show;
    tray->setVisible(show);
}

QRect SystemTrayIcon::geometry() const
{
    if (!visible)
        return QRect();
    const QRect reported = tray->geometry();
    if (!reported.isValid())
        return QRect();
    // Until the tray host has docked the icon's window, the toolkit reports it at the screen's
    // origin; only the window's place inside the host is the icon's place. The toolkit's window
    // for the icon is found by the rectangle the toolkit reports for it.
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (!widget->inherits("QSystemTrayIconSys") || !widget->internalWinId() ||
            QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) != reported) {
            continue;
        }
        const QRect docked = EmbeddedWindow::rootGeometry(widget->internalWinId());
        if (!docked.isValid())
            continue;
        const qreal ratio = widget->devicePixelRatioF();
        if (qFuzzyCompare(ratio, 1.0))
            return docked;
        return QRectF(QPointF(docked.topLeft()) / ratio, QSizeF(docked.size()) / ratio).toRect();
    }
    return QRect();
}

QString SystemTrayIcon::iconName(QSystemTrayIcon::MessageIcon icon)
{
    switch (icon) {
    case QSystemTrayIcon::Information:
        return QStringLiteral("dialog-information");
    case QSystemTrayIcon::Warning:
        return QStringLiteral("dialog-warning");
    case QSystemTrayIcon::Critical:
        return QStringLiteral("dialog-error");
    case QSystemTrayIcon::NoIcon:
        break;
    }
    return QString();
}

void SystemTrayIcon::showMessage(const QString &title, const QString &message,
                                 QSystemTrayIcon::MessageIcon icon, int millisecondsTimeoutHint,
                                 const QPixmap &picture, const QStringList &actions)
{
    if (!visible)
        return;
    const int timeout =
        millisecondsTimeoutHint < 0 ? defaultMessageTimeoutMs : millisecondsTimeoutHint;
    // Services and balloons alike drop a message whose text is empty.
    const QString text = (!message.isEmpty() || title.isEmpty())
                             ? message.left(maximumMessageLength)
                             : QStringLiteral(" ");
    const Message shown{title.left(maximumTitleLength), text, icon, timeout, picture};

    if (notifications->isAvailable()) {
        const uint id = notifications->notify(QApplication::applicationDisplayName(), shown.title,
                                              shown.text, iconName(icon), picture.toImage(),
                                              timeout, lastNotification, actions);
        if (id != 0) {
            lastNotification = id;
            lastMessage = shown;
            return;
        }
    }
    showBalloon(shown);
}

void SystemTrayIcon::showBalloon(const Message &message)
{
    if (message.picture.isNull())
        tray->showMessage(message.title, message.text, message.icon, message.timeoutMs);
    else
        tray->showMessage(message.title, message.text, QIcon(message.picture), message.timeoutMs);
}

bool SystemTrayIcon::supportsMessages() const
{
    return notifications->isAvailable();
}

bool SystemTrayIcon::isSystemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::onNotificationClicked(uint id)
{
    Q_UNUSED(id)
    emit messageClicked();
}

void SystemTrayIcon::onNotificationClosed(uint id)
{
    if (id == lastNotification)
        lastNotification = 0;
}

void SystemTrayIcon::onNotificationFailed(uint id)
{
    // Only the newest message matters: an older one would have been replaced by it.
    if (id != lastNotification)
        return;
    lastNotification = 0;
    if (visible)
        showBalloon(lastMessage);
    lastMessage = Message();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimpleMenu.h"

#include <QAction>
#include <QMouseEvent>
#include <QToolButton>

// Decides on the mouse release what a click on an instant-popup button meant. The open popup
// receives that release even over the button, so positions are compared in global coordinates
// mapped back to the button. The arrow is tested before the button, since its corner lies inside
// the button's rectangle.
SimpleMenu::SimpleMenu(QToolButton *button, QWidget *parent) : QMenu(parent), button(button)
{
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
}

QRect SimpleMenu::arrowArea(const QSize &buttonSize)
{
    constexpr int side = 10;
    // A 40x30 button gives the square from (30, 20), flush with the bottom right corner.
    return QRect(buttonSize.width() - side, buttonSize.height() - side, side, side);
}

bool SimpleMenu::isOnButtonArrow(const QPoint &globalPos) const
{
    return button && button->popupMode() == QToolButton::InstantPopup &&
           arrowArea(button->size()).contains(button->mapFromGlobal(globalPos));
}

bool SimpleMenu::triggerButtonDefault(const QPoint &globalPos)
{
    if (!button || button->popupMode() != QToolButton::InstantPopup)
        return false;
    if (!button->rect().contains(button->mapFromGlobal(globalPos)))
        return false;
    // Closed before the action runs, so that whatever the action opens (a dialog, another
    // window) never sits under a still-grabbing popup.
    hide();
    if (QAction *action = button->defaultAction())
        action->activate(QAction::Trigger);
    return true;
}

void SimpleMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (isOnButtonArrow(event->globalPos())) {
        // Returning without hide() is what keeps the menu open here.
        event->accept();
        return;
    }
    if (!triggerButtonDefault(event->globalPos()))
        QMenu::mouseReleaseEvent(event);
    hide();
}

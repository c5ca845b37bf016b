// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimpleButton.h"

#include <QCursor>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>

// Paints a tool button entirely by itself, without the style's drawing. The painting goes in
// layers: background or hover edges, then icon or text, then the menu arrow. setActive() only
// stores its flag and schedules a repaint, so the look is worked out afresh from the button's
// state at each paint.
SimpleButton::SimpleButton(QWidget *parent) : QToolButton(parent) {}

void SimpleButton::setActive(bool value)
{
    active = value;
    update();
}

void SimpleButton::paintEvent(QPaintEvent *event)
{
    // Loaded at the first paint and then shared by the buttons, because a QPixmap needs the
    // running application object.
    static const QPixmap dropDownArrow(QStringLiteral(":/res/22x22_dropdown_arrow.png"));

    const int w = width();
    const int h = height();
    QPainter painter(this);

    const bool menuOpen = menu() && menu()->isVisible();
    if (isChecked() || isDown() || active || menuOpen) {
        painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
        painter.setOpacity(0.8);
        painter.drawRect(0, 0, w, h);
        // Back to full opacity, or the edges and the icon would come out translucent too.
        painter.setOpacity(1.0);
        painter.setPen(Qt::black);
        painter.drawLine(0, 0, w - 1, 0);
        painter.drawLine(0, 0, 0, h - 1);
    } else if (QRect(mapToGlobal(QPoint(0, 0)), size()).contains(QCursor::pos())) {
        painter.setPen(Qt::darkGray);
        painter.drawLine(0, 0, w - 1, 0);
        painter.drawLine(0, 0, 0, h - 1);
        painter.setPen(Qt::black);
        painter.drawLine(0, h - 1, w - 1, h - 1);
        painter.drawLine(w - 1, 0, w - 1, h - 1);
    }

    // A disabled button (undo with nothing to undo) shows its content faded.
    if (!isEnabled())
        painter.setOpacity(0.35);
    const QPixmap pixmap = icon().pixmap(QSize(w, h), QIcon::Normal, QIcon::On);
    if (!pixmap.isNull()) {
        // Equal margins on both sides: a 22 pixel icon in a 30 pixel button starts at 4.
        painter.drawPixmap((w - pixmap.width()) / 2, (h - pixmap.height()) / 2, pixmap);
    } else {
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text());
    }

    // Drawn last so that it lies over the icon, and faded with it on a disabled button.
    if (menu() && !dropDownArrow.isNull())
        painter.drawPixmap(w - dropDownArrow.width(), h - dropDownArrow.height(), dropDownArrow);

    event->accept();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionSelectPane.h"

#include "RegionSelect.h"

#include <QMouseEvent>
#include <QPainter>

// Relays one output's painting and input to the overlay, which holds the selection: painting
// shifts the painter by this pane's origin, and mouse events are shifted before the overlay's own
// handlers get them.
RegionSelectPane::RegionSelectPane(RegionSelect *overlay, const QPoint &origin)
    : QWidget(overlay, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      overlay(overlay), origin(origin)
{
    setCursor(Qt::CrossCursor);
    // Without tracking, moves arrive only while a button is down, so the magnifier could not
    // follow before a drag.
    setMouseTracking(true);
    // Qt skips clearing the background, so paintOverlay() has to fill the whole pane.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QMouseEvent RegionSelectPane::translated(QMouseEvent *event) const
{
    // The overlay adds its own window's origin to what it receives.
    const QPointF local = event->localPos() + QPointF(origin - overlay->paneOrigin);
    // With origin (1920, 0) and the overlay's at (0, 0), local (10, 20) becomes (1930, 20); window
    // and screen positions stay unshifted.
    return QMouseEvent(event->type(), local, event->windowPos(), event->screenPos(),
                       event->button(), event->buttons(), event->modifiers(), event->source());
}

void RegionSelectPane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.translate(-origin);
    overlay->paintOverlay(painter, QRect(origin, size()));
}

void RegionSelectPane::mousePressEvent(QMouseEvent *event)
{
    QMouseEvent forwarded = translated(event);
    overlay->mousePressEvent(&forwarded);
}

void RegionSelectPane::mouseMoveEvent(QMouseEvent *event)
{
    QMouseEvent forwarded = translated(event);
    overlay->mouseMoveEvent(&forwarded);
}

void RegionSelectPane::mouseReleaseEvent(QMouseEvent *event)
{
    QMouseEvent forwarded = translated(event);
    overlay->mouseReleaseEvent(&forwarded);
}

void RegionSelectPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    QMouseEvent forwarded = translated(event);
    overlay->mouseDoubleClickEvent(&forwarded);
}

void RegionSelectPane::keyPressEvent(QKeyEvent *event)
{
    // Keys carry no position, so the original event goes on and the overlay's accept or ignore
    // reaches Qt.
    overlay->keyPressEvent(event);
}

void RegionSelectPane::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    overlay->pointerLeft();
}

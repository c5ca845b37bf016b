// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimpleMenuEx.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

// Lays out, paints and hit-tests a grid of actions held in its own list. The painting and
// entryAt() must agree on the geometry: cells run row by row from (1, 1), inside a one pixel
// frame. Moves update the hovered entry that the painting highlights, and a release runs the entry
// under it or falls back to the button handling of the base class.
SimpleMenuEx::SimpleMenuEx(QToolButton *button, QWidget *parent) : SimpleMenu(button, parent) {}

QAction *SimpleMenuEx::addAction(const QIcon &icon, const QString &text, const QObject *receiver,
                                 const char *member)
{
    // Created with the menu as parent but not added to its actions, so only this class shows and
    // triggers it. The size is not recomputed here; the setters do that.
    auto *action = new QAction(icon, text, this);
    connect(action, SIGNAL(triggered()), receiver, member);
    entries.append(action);
    return action;
}

void SimpleMenuEx::setColumnCount(int count)
{
    columns = count;
    updateFixedSize();
}

void SimpleMenuEx::setCellSize(int width, int height)
{
    cellWidth = width;
    cellHeight = height;
    updateFixedSize();
}

// One pixel of frame on every side; a last row that is not full is not counted.
void SimpleMenuEx::updateFixedSize()
{
    // Guards the division below.
    if (columns <= 0)
        return;
    const int rows = int(entries.size()) / columns;
    // Eight entries in four columns of 14x12 cells make two rows and a menu of 58x26.
    setFixedSize(columns * cellWidth + 2, rows * cellHeight + 2);
}

QAction *SimpleMenuEx::entryAt(const QPoint &pos) const
{
    if (!QRect(0, 0, width(), height()).contains(pos) || cellWidth <= 0 || cellHeight <= 0)
        return nullptr;
    // Integer division truncates toward zero, so the left and top frame lines count as the
    // first column and row.
    const int index = columns * ((pos.y() - 1) / cellHeight) + (pos.x() - 1) / cellWidth;
    if (index < 0 || index >= entries.size())
        return nullptr;
    return entries.at(index);
}

bool SimpleMenuEx::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return SimpleMenu::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    QAction *entry = entryAt(help->pos());
    // An action without a tooltip of its own reports its text, so equal strings mean there is
    // nothing more to tell.
    if (entry && !entry->toolTip().isEmpty() && entry->toolTip() != entry->text())
        QToolTip::showText(help->globalPos(), entry->toolTip(), this);
    else
        QToolTip::hideText();
    return true;
}

void SimpleMenuEx::mouseMoveEvent(QMouseEvent *event)
{
    QAction *entry = entryAt(event->pos());
    // Repaints only when the pointer enters another cell; off the grid the entry is null, which
    // clears the highlight.
    if (entry != hoveredEntry) {
        hoveredEntry = entry;
        update();
    }
}

void SimpleMenuEx::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (QAction *entry = entryAt(event->pos())) {
        // Cleared so that the menu does not open next time with this cell still highlighted.
        hoveredEntry = nullptr;
        hide();
        entry->activate(QAction::Trigger);
        return;
    }
    if (isOnButtonArrow(event->globalPos()))
        return;
    triggerButtonDefault(event->globalPos());
    hide();
}

void SimpleMenuEx::paintEvent(QPaintEvent *)
{
    static const QPen framePen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    static const QColor hoveredFill(0x1A, 0x1A, 0x1A);
    static const QColor cellFill(0x34, 0x34, 0x34);

    QPainter painter(this);
    int x = 1;
    int y = 1;
    int column = 0;
    for (QAction *entry : qAsConst(entries)) {
        const bool isHovered = entry == hoveredEntry;
        painter.setPen(Qt::NoPen);
        painter.setBrush(isHovered ? hoveredFill : cellFill);
        painter.drawRect(x, y, cellWidth, cellHeight);

        const QPixmap pixmap =
            entry->icon().pixmap(QSize(cellWidth, cellHeight), QIcon::Normal, QIcon::On);
        if (!pixmap.isNull())
            painter.drawPixmap(int(x + (cellWidth - pixmap.width()) * 0.5),
                               int(y + (cellHeight - pixmap.height()) * 0.5), pixmap);

        if (isHovered) {
            painter.setPen(framePen);
            painter.setBrush(Qt::NoBrush);
            // A one pixel outline reaches one pixel beyond its rectangle, hence the 2: in a 14
            // pixel cell it covers x to x + 13, exactly the cell.
            painter.drawRect(QRect(QPoint(x, y), QPoint(x + cellWidth - 2, y + cellHeight - 2)));
        }

        if (++column == columns) {
            column = 0;
            x = 1;
            y += cellHeight;
        } else {
            x += cellWidth;
        }
    }
    painter.setPen(framePen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width() - 2, height() - 2)));
}

void SimpleMenuEx::showEvent(QShowEvent *event)
{
    event->accept();
}

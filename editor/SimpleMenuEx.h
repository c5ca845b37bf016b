// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SimpleMenu.h"

#include <QList>

// A popup grid of icon-only cells (colour swatches, shapes). The entries are kept in a list of
// their own and never added to the menu's action list, so QMenu lays out and paints nothing of
// them; the fixed size comes from the column count and cell size, set after all entries exist.
class SimpleMenuEx : public SimpleMenu
{
    Q_OBJECT

public:
    SimpleMenuEx(QToolButton *button, QWidget *parent = nullptr);

    using SimpleMenu::addAction;
    // Appends an entry whose triggered() runs member of receiver; the action is owned by the menu.
    QAction *addAction(const QIcon &icon, const QString &text, const QObject *receiver,
                       const char *member);

    void setColumnCount(int count);
    void setCellSize(int width, int height);

    int columnCount() const { return columns; }
    QSize cellSize() const { return QSize(cellWidth, cellHeight); }
    QList<QAction *> entryList() const { return entries; }

    // The entry under a point in menu coordinates, or null (outside the menu, on the frame past
    // the last cell, or in the part of the grid that has no entry).
    QAction *entryAt(const QPoint &pos) const;
    QAction *hovered() const { return hoveredEntry; }

protected:
    // Shows the tooltip of the entry under the pointer; the toolkit menu knows no entries.
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateFixedSize();

    int columns = 1;
    int cellWidth = 14;
    int cellHeight = 12;
    QList<QAction *> entries;
    QAction *hoveredEntry = nullptr;
};

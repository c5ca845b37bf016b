// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QWidget>

class RegionSelect;

// The part of a RegionSelect overlay on one more output, where one window cannot span outputs
// (Wayland). It shows the overlay's picture and selection from its own place and hands the
// pointer and keys to the overlay in overlay coordinates; it has no state of its own.
class RegionSelectPane : public QWidget
{
    Q_OBJECT

public:
    // `origin`: where the pane's top-left corner is in overlay coordinates. Owned by `overlay`.
    RegionSelectPane(RegionSelect *overlay, const QPoint &origin);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend class RegionSelect;

    // The event as the overlay's own window would have seen it.
    QMouseEvent translated(QMouseEvent *event) const;

    RegionSelect *overlay;
    QPoint origin;
};

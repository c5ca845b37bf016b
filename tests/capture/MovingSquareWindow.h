// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainter>
#include <QTimer>
#include <QWidget>

// A bare window at a fixed screen place whose yellow square keeps moving, so that a recording of
// it has changing content.
class MovingSquareWindow : public QWidget
{
public:
    explicit MovingSquareWindow(const QRect &geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(geometry);
        connect(&timer, &QTimer::timeout, this, [this] {
            ++step;
            update();
        });
        timer.start(30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(20, 40, 120));
        const int side = qMax(8, height() / 4);
        const int x = (step * 6) % qMax(1, width() - side);
        painter.fillRect(x, (height() - side) / 2, side, side, Qt::yellow);
    }

private:
    QTimer timer;
    int step = 0;
};

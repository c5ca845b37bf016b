// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QToolButton>

// A flat toolbar button that paints itself: raised on hover, sunken while pressed, while its menu
// is open or while it is marked active (the editor marks the button of the current tool), its icon
// centred or, without an icon, its text in white, and a small drop-down arrow when it has a menu.
class SimpleButton : public QToolButton
{
    Q_OBJECT

public:
    explicit SimpleButton(QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool active = false;
};

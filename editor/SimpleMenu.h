// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>

class QToolButton;

// The popup menu of one tool button. An instant-popup button opens its menu on the press, so
// the release decides: released over the button itself (a plain click), the button's default
// action runs; released over an entry, that entry runs; released over the button's drop-down
// arrow (a click on the arrow), the menu stays open for a choice.
class SimpleMenu : public QMenu
{
    Q_OBJECT

public:
    SimpleMenu(QToolButton *button, QWidget *parent = nullptr);

    QToolButton *ownerButton() const { return button; }

    // The drop-down arrow's corner of a button of this size: a click there opens the menu.
    static QRect arrowArea(const QSize &buttonSize);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

    // True when the release at the global position is a plain click on the owning instant-popup
    // button; the button's default action has then been triggered.
    bool triggerButtonDefault(const QPoint &globalPos);
    // True when the release at the global position lies on the owning button's arrow.
    bool isOnButtonArrow(const QPoint &globalPos) const;

private:
    QToolButton *button; // not owned; may be null
};

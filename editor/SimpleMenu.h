// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>

class QToolButton;

// The popup menu of one tool button. An instant-popup button opens its menu on the press, so
// the release decides: released over the button itself (a plain click), the button's default
// action runs; released over an entry, that entry runs.
class SimpleMenu : public QMenu
{
    Q_OBJECT

public:
    SimpleMenu(QToolButton *button, QWidget *parent = nullptr);

    QToolButton *ownerButton() const { return button; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

    // True when the release at the global position is a plain click on the owning instant-popup
    // button; the button's default action has then been triggered.
    bool triggerButtonDefault(const QPoint &globalPos);

private:
    QToolButton *button; // not owned; may be null
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

// A line edit that reads as a label: read-only and never showing a selection until it is
// double-clicked, then editable with its whole text selected until editing finishes (Return or
// focus lost).
class EditableLabel : public QLineEdit
{
    Q_OBJECT

public:
    explicit EditableLabel(QWidget *parent = nullptr);

    void startEdit();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void endEdit();
    void onSelectionChanged();
};

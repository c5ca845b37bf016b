// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditableLabel.h"

#include <QPainter>

EditableLabel::EditableLabel(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::editingFinished, this, &EditableLabel::endEdit);
    connect(this, &QLineEdit::selectionChanged, this, &EditableLabel::onSelectionChanged);
}

void EditableLabel::startEdit()
{
    setReadOnly(false);
    selectAll();
}

void EditableLabel::endEdit()
{
    setReadOnly(true);
}

void EditableLabel::onSelectionChanged()
{
    if (isReadOnly() && hasSelectedText())
        setSelection(0, 0);
}

void EditableLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    startEdit();
}

void EditableLabel::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawLine(0, 0, width() - 1, 0);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeySequenceWidget.h"

KeySequenceWidget::KeySequenceWidget(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
}

void KeySequenceWidget::setKeySequence(const QKeySequence &keySequence)
{
    sequence = keySequence;
    setText(sequence.toString(QKeySequence::NativeText));
    emit keySequenceChanged(sequence);
}

void KeySequenceWidget::clearKeySequence()
{
    setKeySequence(QKeySequence());
    emit keySequenceCleared();
}

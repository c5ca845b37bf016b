// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QLineEdit>

// The one-line field that shows a hotkey and records a new one.
//
// For now it shows the sequence only; recording arrives with the global hotkeys.
class KeySequenceWidget : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QKeySequence keySequence READ keySequence WRITE setKeySequence)

public:
    explicit KeySequenceWidget(QWidget *parent = nullptr);

    QKeySequence keySequence() const { return sequence; }

public slots:
    void setKeySequence(const QKeySequence &keySequence);
    void clearKeySequence();

signals:
    void keySequenceStart();
    void keySequenceEnd();
    void keySequenceChanged(const QKeySequence &keySequence);
    void keySequenceAccepted(const QKeySequence &keySequence);
    void keySequenceCleared();
    void keyNotSupported();

private:
    QKeySequence sequence;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QLineEdit>
#include <QString>
#include <QTimer>

// The one-line field that shows a hotkey and records a new one.
//
// Idle, it shows its key sequence, read-only. Focusing or clicking it starts a recording: the
// field takes the keyboard, shows the modifiers being held ("Ctrl+Alt+...", or the grey none
// text while nothing is held) and ends at the first complete combination, which it reports with
// keySequenceAccepted(). Escape, Tab or losing the focus cancel the recording and restore the
// previous sequence (reported with keySequenceAccepted() as well). Backspace or Delete alone end
// it with the empty sequence: no hotkey.
class KeySequenceWidget : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QKeySequence keySequence READ keySequence WRITE setKeySequence)
    Q_PROPERTY(QString noneText READ noneText WRITE setNoneText)

public:
    explicit KeySequenceWidget(QWidget *parent = nullptr);
    // A null `noneText` gives "Enter shortcut ...".
    KeySequenceWidget(const QKeySequence &keySequence, const QString &noneText,
                      QWidget *parent = nullptr);

    QKeySequence keySequence() const { return sequence; }
    QString noneText() const { return none; }
    bool isRecording() const { return recording; }

public slots:
    void startRecording();
    void doneRecording();
    void cancelRecording();
    // A non-empty value becomes the default (what clearKeySequence() returns to) if there is
    // none yet.
    void setKeySequence(const QKeySequence &keySequence);
    // Returns to the default key sequence, the first non-empty one ever set.
    void clearKeySequence();
    void setNoneText(const QString &text);
    // Ends the recording 600 ms after the last modifier is released once a key was recorded.
    void controlModifierlessTimeout();

signals:
    void keySequenceStart();
    void keySequenceEnd();
    void keySequenceChanged(const QKeySequence &keySequence);
    void keySequenceAccepted(const QKeySequence &keySequence);
    void keySequenceCleared();
    void keyNotSupported();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void init(const QKeySequence &keySequence, const QString &noneText);
    void updateText();

    QKeySequence sequence;
    QKeySequence oldSequence;
    QKeySequence defaultSequence;
    QString none;
    QTimer modifierlessTimer;
    int keyCount = 0;
    Qt::KeyboardModifiers modifierKeys;
    bool recording = false;
};

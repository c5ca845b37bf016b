// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeySequenceWidget.h"

#include "HotkeyKeyTable.h"
#include "KeyboardMap.h"

#include <QDebug>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

constexpr Qt::KeyboardModifiers RecordedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The modifier the toolkit takes a modifier key to be, by its key code.
Qt::KeyboardModifiers namedModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// The modifier a modifier key itself stands for; none for other keys. On X the modifier mapping
// says, since the same key may come as another keysym: Alt pressed after Shift is Meta_L in
// common maps, yet it sets the Alt bit.
Qt::KeyboardModifiers modifierOfKey(const QKeyEvent *event)
{
    if (event->nativeScanCode() != 0 && KeyboardMap::isAvailable()) {
        return HotkeyKeyTable::toolkitModifiers(
                   KeyboardMap::modifiersOfKey(event->nativeScanCode())) &
               RecordedModifiers;
    }
    if (event->key() == Qt::Key_Super_L || event->key() == Qt::Key_Super_R) {
        return Qt::MetaModifier;
    }
    return namedModifier(event->key());
}

// The modifiers held after the event. The toolkit flips the modifier it names a modifier key
// after (so Meta_L from the Alt key would read as Meta); that is undone, which gives the state
// from before the event, and the key's real modifier is applied to it.
Qt::KeyboardModifiers heldModifiers(const QKeyEvent *event)
{
    Qt::KeyboardModifiers held =
        (event->modifiers() ^ namedModifier(event->key())) & RecordedModifiers;
    const Qt::KeyboardModifiers own = modifierOfKey(event);
    if (event->type() == QEvent::KeyPress) {
        held |= own;
    } else {
        held &= ~own;
    }
    return held;
}

bool isDigitCode(quint32 code)
{
    return code >= '0' && code <= '9';
}

} // namespace

KeySequenceWidget::KeySequenceWidget(QWidget *parent) : QLineEdit(parent)
{
    init(QKeySequence(), QString());
}

KeySequenceWidget::KeySequenceWidget(const QKeySequence &keySequence, const QString &noneText,
                                     QWidget *parent)
    : QLineEdit(parent)
{
    init(keySequence, noneText);
}

void KeySequenceWidget::init(const QKeySequence &keySequence, const QString &noneText)
{
    none = noneText.isNull() ? QStringLiteral("Enter shortcut ...") : noneText;
    clearKeySequence();
    setKeySequence(keySequence);
    oldSequence = keySequence;
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    modifierlessTimer.setSingleShot(true);
    connect(&modifierlessTimer, &QTimer::timeout, this, &KeySequenceWidget::doneRecording);
    updateText();
}

void KeySequenceWidget::setNoneText(const QString &text)
{
    none = text;
    update();
}

void KeySequenceWidget::updateText()
{
    if (!recording) {
        setText(sequence.toString(QKeySequence::NativeText));
        setReadOnly(true);
        return;
    }
    QString text;
    if (modifierKeys & Qt::MetaModifier) {
        text += QStringLiteral("Meta+");
    }
    if (modifierKeys & Qt::ControlModifier) {
        text += QStringLiteral("Ctrl+");
    }
    if (modifierKeys & Qt::AltModifier) {
        text += QStringLiteral("Alt+");
    }
    if (modifierKeys & Qt::ShiftModifier) {
        text += QStringLiteral("Shift+");
    }
    if (!text.isEmpty()) {
        text += QStringLiteral("...");
    }
    setReadOnly(false);
    setText(text);
    end(false);
}

void KeySequenceWidget::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (recording && text().isEmpty()) {
        QPainter painter(this);
        painter.setPen(Qt::darkGray);
        painter.drawText(QRect(QPoint(5, 3), size()), Qt::AlignLeft | Qt::AlignTop, none);
    }
}

void KeySequenceWidget::startRecording()
{
    setCursor(Qt::IBeamCursor);
    if (recording) {
        return;
    }
    emit keySequenceStart();
    keyCount = 0;
    modifierKeys = Qt::NoModifier;
    oldSequence = sequence;
    sequence = QKeySequence();
    recording = true;

    grabKeyboard();
    // grabKeyboard() only routes the toolkit's own key events; whether the window system gave
    // us the keyboard is what the window's grab says.
    QWindow *handle = window()->windowHandle();
    if (!handle || !handle->setKeyboardGrabEnabled(true)) {
        qWarning("Failed to grab the keyboard! Most likely qt's nograb option is active");
    }
    updateText();
}

void KeySequenceWidget::doneRecording()
{
    setCursor(Qt::ArrowCursor);
    releaseKeyboard();
    modifierlessTimer.stop();
    const bool wasRecording = recording;
    if (recording) {
        recording = false;
        emit keySequenceAccepted(sequence);
    } else if (oldSequence.isEmpty()) {
        emit keySequenceChanged(sequence);
    }
    updateText();
    // Also after a cancelled or unchanged recording: whoever was told the recording started
    // must learn that it is over.
    if (wasRecording || sequence != oldSequence) {
        emit keySequenceEnd();
    }
}

void KeySequenceWidget::cancelRecording()
{
    if (!recording) {
        return;
    }
    sequence = oldSequence;
    doneRecording();
}

void KeySequenceWidget::setKeySequence(const QKeySequence &keySequence)
{
    if (!keySequence.isEmpty() && defaultSequence.isEmpty()) {
        defaultSequence = keySequence;
    }
    if (recording) {
        // Ends the recording with the value it started from, so listeners are not handed the
        // empty sequence a recording begins with.
        cancelRecording();
    }
    sequence = keySequence;
    updateText();
}

void KeySequenceWidget::clearKeySequence()
{
    setKeySequence(defaultSequence);
    updateText();
    emit keySequenceCleared();
}

void KeySequenceWidget::controlModifierlessTimeout()
{
    if (keyCount > 0 && !modifierKeys) {
        modifierlessTimer.start(600);
    } else {
        modifierlessTimer.stop();
    }
}

bool KeySequenceWidget::event(QEvent *event)
{
    if (recording) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
                // Tab ends the recording and then moves the focus on as usual.
                cancelRecording();
                break;
            }
            // Taken here, before the window's shortcuts and focus keys can act on it.
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        case QEvent::KeyRelease:
            keyReleaseEvent(static_cast<QKeyEvent *>(event));
            return true;
        case QEvent::ShortcutOverride:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QLineEdit::event(event);
}

void KeySequenceWidget::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    // On X a real key the toolkit has no name for (an unusual keysym, or none at all) arrives
    // with code 0; only a key event with nothing native behind it is empty.
    const bool unnamed =
        key == 0 && (event->nativeVirtualKey() != 0 || event->nativeScanCode() != 0);
    if (key == -1 || key == Qt::Key_unknown || unnamed) {
        cancelRecording();
        emit keyNotSupported();
    }
    if (recording && (key == Qt::Key_Escape || key == Qt::Key_Tab)) {
        cancelRecording();
        return;
    }
    if (!recording) {
        // Swallowed: the field shows a sequence, it is not edited by typing. Escape and Return
        // go on to the window (close it, press its default button).
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            event->ignore();
        else
            event->accept();
        return;
    }
    event->accept();
    modifierKeys = heldModifiers(event);

    switch (key) {
    case Qt::Key_AltGr:
        return;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Alt:
    case Qt::Key_Menu:
        controlModifierlessTimeout();
        updateText();
        return;
    case 0:
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Alone, they clear the field: the hotkey is switched off.
        if (!modifierKeys) {
            sequence = QKeySequence();
            doneRecording();
            return;
        }
        break;
    default:
        break;
    }

    // A digit key is recorded as the digit, also with Shift held: Shift with the 1 key is
    // Shift+1, not the "!" the layout prints above it. The key event carries the shifted
    // keysym, so the key's unshifted one is looked up as well.
    if (isDigitCode(event->nativeVirtualKey())) {
        key = static_cast<int>(event->nativeVirtualKey());
    } else if (event->nativeScanCode() != 0 && KeyboardMap::isAvailable()) {
        const quint32 base = KeyboardMap::baseKeysym(event->nativeScanCode());
        if (isDigitCode(base)) {
            key = static_cast<int>(base);
        }
    }

    if (key == Qt::Key_Backtab && (modifierKeys & Qt::ShiftModifier)) {
        key = Qt::Key_Tab | int(modifierKeys);
    } else {
        key |= int(modifierKeys);
    }
    if (keyCount == 0) {
        sequence = QKeySequence(key);
    }
    ++keyCount;
    doneRecording();
}

void KeySequenceWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (!recording) {
        QLineEdit::keyReleaseEvent(event);
        return;
    }
    if (event->key() == -1) {
        return;
    }
    event->accept();
    const Qt::KeyboardModifiers held = heldModifiers(event);
    if (modifierKeys & ~held) {
        modifierKeys = held;
        controlModifierlessTimeout();
        updateText();
    }
}

void KeySequenceWidget::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    startRecording();
}

void KeySequenceWidget::focusOutEvent(QFocusEvent *event)
{
    if (recording) {
        cancelRecording();
    }
    QLineEdit::focusOutEvent(event);
}

void KeySequenceWidget::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        startRecording();
    }
}

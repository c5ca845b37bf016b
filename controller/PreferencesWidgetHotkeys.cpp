// SPDX-License-Identifier: GPL-3.0-or-later
// The global hotkeys and the hot-keys page.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "GlobalShortcut.h"
#include "KeySequenceWidget.h"
#include "PlainToolTip.h"

#include <QCursor>
#include <QDebug>
#include <QToolTip>

struct PreferencesWidget::HotkeyRow
{
    GlobalShortcut *shortcut;
    KeySequenceWidget *editor;
    QString Options::*option;
    const char *defaultKey; // portable text
};

QVector<PreferencesWidget::HotkeyRow> PreferencesWidget::hotkeyRows() const
{
    return {
        {fullScreenShortcut, ui->fullScreenKeyWidget, &Options::fullScreenKey, "Alt+Shift+3"},
        {regionShortcut, ui->regionKeyWidget, &Options::regionKey, "Alt+Shift+4"},
        {windowShortcut, ui->windowKeyWidget, &Options::activeWindowKey, "Alt+Shift+6"},
        {screencastShortcut, ui->screencastKeyWidget, &Options::screencastKey, "Alt+Shift+S"},
        {uploadShortcut, ui->uploadKeyWidget, &Options::uploadKey, "Alt+Shift+U"},
        {annotateShortcut, ui->annotateKeyWidget, &Options::annotateKey, "Alt+Shift+2"},
    };
}

void PreferencesWidget::createShortcuts()
{
    const auto make = [this](const char *name, void (PreferencesWidget::*slot)()) {
        auto *shortcut = new GlobalShortcut(this);
        shortcut->setObjectName(QLatin1String(name));
        connect(shortcut, &GlobalShortcut::activated, this, slot);
        return shortcut;
    };
    fullScreenShortcut = make("fullScreenShortcut", &PreferencesWidget::grabFullscreenShortcut);
    regionShortcut = make("regionShortcut", &PreferencesWidget::grabRegionShortcut);
    windowShortcut = make("windowShortcut", &PreferencesWidget::grabActiveWindowShortcut);
    screencastShortcut =
        make("screencastShortcut", &PreferencesWidget::beginCaptureRegionVideoShortcut);
    uploadShortcut = make("uploadShortcut", &PreferencesWidget::onUploadFilesFromShellShortcut);
    annotateShortcut = make("annotateShortcut", &PreferencesWidget::grabAnnotateShortcut);

    setDefaultShortcuts();

    connect(ui->fullScreenKeyWidget, &KeySequenceWidget::keySequenceAccepted, this,
            &PreferencesWidget::acceptShortcutFullScreen);
    connect(ui->regionKeyWidget, &KeySequenceWidget::keySequenceAccepted, this,
            &PreferencesWidget::acceptShortcutRegion);
    connect(ui->windowKeyWidget, &KeySequenceWidget::keySequenceAccepted, this,
            &PreferencesWidget::acceptShortcutWindow);
    connect(ui->screencastKeyWidget, &KeySequenceWidget::keySequenceAccepted, this,
            &PreferencesWidget::acceptShortcutScreencast);
    connect(ui->uploadKeyWidget, &KeySequenceWidget::keySequenceAccepted, this,
            &PreferencesWidget::acceptShortcutUpload);
    connect(ui->annotateKeyWidget, &KeySequenceWidget::keySequenceAccepted, this,
            &PreferencesWidget::acceptShortcutAnnotate);
    for (const HotkeyRow &row : hotkeyRows()) {
        connect(row.editor, &KeySequenceWidget::keyNotSupported, this,
                &PreferencesWidget::keyNotSupported);
        connect(row.editor, &KeySequenceWidget::keySequenceStart, this,
                &PreferencesWidget::startShortcutRecording);
        connect(row.editor, &KeySequenceWidget::keySequenceEnd, this,
                &PreferencesWidget::endShortcutRecording);
    }
}

void PreferencesWidget::setDefaultShortcuts()
{
    const QVector<HotkeyRow> rows = hotkeyRows();
    // All are released first, so that defaults swapped between two hotkeys are not refused as
    // taken by the other.
    for (const HotkeyRow &row : rows)
        if (!row.shortcut->shortcut().isEmpty())
            row.shortcut->unsetShortcut();
    for (const HotkeyRow &row : rows)
        if (!row.shortcut->setShortcut(
                QKeySequence(QLatin1String(row.defaultKey), QKeySequence::PortableText)))
            qDebug() << "hotkey not registered:" << row.shortcut->refusalText();
    updateShortcutsControls();
}

void PreferencesWidget::applyStoredShortcuts()
{
    const QVector<HotkeyRow> rows = hotkeyRows();
    QVector<QKeySequence> wanted;
    for (const HotkeyRow &row : rows) {
        const QString text = options.*row.option;
        const QKeySequence stored = QKeySequence::fromString(text, QKeySequence::PortableText);
        // Empty (or unreadable) means the hotkey keeps what it has.
        wanted << (stored.isEmpty() ? row.shortcut->shortcut() : stored);
    }
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).shortcut->shortcut() != wanted.at(i))
            rows.at(i).shortcut->unsetShortcut();
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).shortcut->shortcut() != wanted.at(i) &&
            !rows.at(i).shortcut->setShortcut(wanted.at(i)))
            qDebug() << "hotkey not registered:" << rows.at(i).shortcut->refusalText();
    updateShortcutsControls();
}

void PreferencesWidget::shortcutsToOptions()
{
    for (const HotkeyRow &row : hotkeyRows())
        options.*row.option = row.shortcut->shortcut().toString(QKeySequence::PortableText);
}

void PreferencesWidget::updateShortcutsControls()
{
    for (const HotkeyRow &row : hotkeyRows()) {
        if (!row.shortcut)
            continue;
        row.editor->setKeySequence(row.shortcut->shortcut());
        // A combination that could not be registered stays named on its empty field.
        row.editor->setToolTip(PlainToolTip::of(row.shortcut->refusalText()));
    }
}

void PreferencesWidget::acceptShortcut(GlobalShortcut *shortcut, KeySequenceWidget *editor,
                                       const QKeySequence &sequence)
{
    // Every recording ends here, also one cancelled or ending on the combination it started
    // with, which the editor does not report as an end.
    shortcutRecording = false;
    if (shortcut->setShortcut(sequence)) {
        editor->setToolTip(QString());
    } else {
        editor->setKeySequence(QKeySequence());
        const QString why = shortcut->refusalText();
        editor->setToolTip(PlainToolTip::of(why));
        if (!why.isEmpty())
            showShortcutTip(why);
    }
    formToOptions();
}

void PreferencesWidget::acceptShortcutFullScreen(const QKeySequence &sequence)
{
    acceptShortcut(fullScreenShortcut, ui->fullScreenKeyWidget, sequence);
}

void PreferencesWidget::acceptShortcutRegion(const QKeySequence &sequence)
{
    acceptShortcut(regionShortcut, ui->regionKeyWidget, sequence);
}

void PreferencesWidget::acceptShortcutScreencast(const QKeySequence &sequence)
{
    acceptShortcut(screencastShortcut, ui->screencastKeyWidget, sequence);
}

void PreferencesWidget::acceptShortcutUpload(const QKeySequence &sequence)
{
    acceptShortcut(uploadShortcut, ui->uploadKeyWidget, sequence);
}

void PreferencesWidget::acceptShortcutWindow(const QKeySequence &sequence)
{
    acceptShortcut(windowShortcut, ui->windowKeyWidget, sequence);
}

void PreferencesWidget::acceptShortcutAnnotate(const QKeySequence &sequence)
{
    acceptShortcut(annotateShortcut, ui->annotateKeyWidget, sequence);
}

void PreferencesWidget::keyNotSupported()
{
    showShortcutTip(GlobalShortcut::notSupportedText());
}

void PreferencesWidget::startShortcutRecording()
{
    shortcutRecording = true;
}

void PreferencesWidget::endShortcutRecording()
{
    shortcutRecording = false;
}

void PreferencesWidget::on_defaultsShortcutsPushButton_clicked()
{
    // Registered at once; the options keep their texts until the page is saved.
    setDefaultShortcuts();
}

bool PreferencesWidget::shortcutEditActive() const
{
    return isVisible() && currentIndex() == 2 && shortcutRecording;
}

void PreferencesWidget::showShortcutInUseTip()
{
    showShortcutTip(GlobalShortcut::inUseText());
}

void PreferencesWidget::showShortcutTip(const QString &text)
{
    QPoint at = QCursor::pos();
    if (isVisible())
        if (QWidget *focus = focusWidget())
            at = focus->mapToGlobal(QPoint(0, 0));
    QToolTip::showText(at, PlainToolTip::of(text));
}

void PreferencesWidget::runHotkeyCommand(const std::function<void()> &command)
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        command();
}

void PreferencesWidget::grabFullscreenShortcut()
{
    runHotkeyCommand([this] { grabFullscreen(); });
}

void PreferencesWidget::grabRegionShortcut()
{
    runHotkeyCommand([this] { grabRegion(false); });
}

void PreferencesWidget::grabAnnotateShortcut()
{
    runHotkeyCommand([this] { grabRegion(true); });
}

void PreferencesWidget::grabActiveWindowShortcut()
{
    runHotkeyCommand([this] { grabActiveWindow(); });
}

void PreferencesWidget::beginCaptureRegionVideoShortcut()
{
    runHotkeyCommand([this] { beginCaptureRegionVideo(); });
}

void PreferencesWidget::onUploadFilesFromShellShortcut()
{
    runHotkeyCommand([this] { onUploadFilesFromShell(); });
}

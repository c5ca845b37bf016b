// SPDX-License-Identifier: GPL-3.0-or-later
// The global hotkeys and the hot-keys page.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "GlobalShortcut.h"
#include "KeyBindingInstaller.h"
#include "KeyBindingPlan.h"
#include "KeySequenceWidget.h"
#include "PlainToolTip.h"
#include "PortalGlobalShortcuts.h"
#include "ProgramCommand.h"
#include "ScreenBackend.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

namespace {

// In a Wayland session the desktop owns the keys: the page shows, in place of each key editor,
// the command to bind in the desktop's keyboard settings, with a button that copies it.
void showDesktopKeyBindings(Ui::PreferencesWidget *ui)
{
    const QString program = KeyBindingInstaller::programForBindings(ProgramCommand::path());
    const struct
    {
        // The key editor whose place in the grid the command takes.
        KeySequenceWidget *editor;
        // The command line option for the row, or null where the command needs a file name and so
        // cannot be bound as it stands.
        const char *verb;
    } rows[] = {
        {ui->fullScreenKeyWidget, "--full"},   {ui->regionKeyWidget, "--region"},
        {ui->screencastKeyWidget, "--record"}, {ui->annotateKeyWidget, "--annotate"},
        {ui->windowKeyWidget, "--window"},     {ui->uploadKeyWidget, nullptr},
    };
    for (const auto &row : rows) {
        // The editor has to sit directly in the grid of its parent. Where it does not, the row is
        // skipped and keeps its editor.
        auto *grid = qobject_cast<QGridLayout *>(row.editor->parentWidget()->layout());
        const int index = grid ? grid->indexOf(row.editor) : -1;
        if (index < 0)
            continue;
        // Position and span are read from the editor, so that the replacement fills exactly the
        // same cells.
        int r = 0, c = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &r, &c, &rowSpan, &columnSpan);
        // Hidden but not deleted: updateShortcutsControls() and the slots connected in
        // createShortcuts() go on using the editor.
        row.editor->hide();
        auto *cell = new QWidget(row.editor->parentWidget());
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        if (!row.verb) {
            auto *none =
                new QLabel(QObject::tr("from the tray menu or with %1 FILE").arg(program), cell);
            // The program's path is part of the text, and characters such as "<" in it must not be
            // read as markup.
            none->setTextFormat(Qt::PlainText);
            layout->addWidget(none);
        } else {
            const QString command = KeyBindingPlan::command(program, QLatin1String(row.verb));
            auto *text = new QLineEdit(command, cell);
            // Read-only still lets the user select the command and copy it by hand.
            text->setReadOnly(true);
            text->setObjectName(row.editor->objectName() + QStringLiteral("Command"));
            auto *copy = new QPushButton(QObject::tr("Copy"), cell);
            copy->setObjectName(row.editor->objectName() + QStringLiteral("Copy"));
            // The command is captured by value because the click comes long after this loop has
            // ended.
            QObject::connect(copy, &QPushButton::clicked, cell,
                             [command] { QApplication::clipboard()->setText(command); });
            layout->addWidget(text, 1);
            layout->addWidget(copy);
        }
        grid->addWidget(cell, r, c, rowSpan, columnSpan);
    }
    ui->label_2->setTextFormat(Qt::PlainText);
    ui->label_2->setWordWrap(true);
    ui->label_2->setText(
        QObject::tr(
            "Your desktop binds the keys in a Wayland session: bind each command to a key in its "
            "keyboard settings, or run \"%1 --install-keybindings\" (sway, GNOME).")
            .arg(program));
    ui->defaultsShortcutsPushButton->hide();
}

} // namespace

// Ties together all that belongs to one hotkey, so that registering, storing and showing can be
// loops over hotkeyRows(). A new hotkey needs a row there and, at the same position, an entry in
// the command table of bindPortalShortcuts().
struct PreferencesWidget::HotkeyRow
{
    // Owned by the page as its child object; the row merely points to it.
    GlobalShortcut *shortcut;
    KeySequenceWidget *editor;
    // A pointer to the member, so options.*row.option reads and writes the stored text of this
    // hotkey.
    QString Options::*option;
    const char *defaultKey; // portable text
    QLabel *label;          // names the command on the page
};

// The rows are built anew on each call and hold the shortcut pointers of that moment, so they are
// useful only once createShortcuts() has made the shortcuts. Their order is a contract with
// bindPortalShortcuts(), which pairs them with its commands by index.
QVector<PreferencesWidget::HotkeyRow> PreferencesWidget::hotkeyRows() const
{
    return {
        {fullScreenShortcut, ui->fullScreenKeyWidget, &Options::fullScreenKey, "Alt+Shift+3",
         ui->fullScreenLabel},
        {regionShortcut, ui->regionKeyWidget, &Options::regionKey, "Alt+Shift+4", ui->regionLabel},
        {windowShortcut, ui->windowKeyWidget, &Options::activeWindowKey, "Alt+Shift+6",
         ui->windowLabel},
        {screencastShortcut, ui->screencastKeyWidget, &Options::screencastKey, "Alt+Shift+S",
         ui->screencastLabel},
        {uploadShortcut, ui->uploadKeyWidget, &Options::uploadKey, "Alt+Shift+U", ui->uploadLabel},
        {annotateShortcut, ui->annotateKeyWidget, &Options::annotateKey, "Alt+Shift+2",
         ui->annotateLabel},
    };
}

// What a switched-off hotkey is stored as. An empty text means "the default", which would bring
// a cleared hotkey back at the next start.
static const QString disabledHotkeyText = QStringLiteral("none");

// Makes the six shortcuts, gives them their default keys and then connects the editors. Stored
// keys come later through applyStoredShortcuts(), which relies on the defaults being in place: an
// empty stored text leaves a hotkey with the key it has.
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

    // Only after all six exist, because it calls into every row's shortcut without checking for
    // null.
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
        // Switches the hotkey off, as Backspace does while the field records.
        QAction *clear = row.editor->addAction(
            style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
        clear->setToolTip(tr("No hotkey"));
        clear->setObjectName(row.editor->objectName() + QStringLiteral("Clear"));
        // Copied out of the row, since the rows are temporary and the lambda below runs long after
        // they are gone.
        GlobalShortcut *shortcut = row.shortcut;
        KeySequenceWidget *editor = row.editor;
        connect(clear, &QAction::triggered, this,
                [this, shortcut, editor] { acceptShortcut(shortcut, editor, QKeySequence()); });
        row.editor->setPlaceholderText(tr("None (Backspace clears)"));
        connect(row.editor, &KeySequenceWidget::keyNotSupported, this,
                &PreferencesWidget::keyNotSupported);
        connect(row.editor, &KeySequenceWidget::keySequenceStart, this,
                &PreferencesWidget::startShortcutRecording);
        connect(row.editor, &KeySequenceWidget::keySequenceEnd, this,
                &PreferencesWidget::endShortcutRecording);
    }
    if (ScreenBackend::isWaylandSession()) {
        showDesktopKeyBindings(ui);
        // Once the stored keys are read: they are the ones the desktop is asked for.
        QTimer::singleShot(0, this, &PreferencesWidget::bindPortalShortcuts);
    }
}

// Offers the commands to the desktop's global shortcuts, each with a preferred key taken from the
// options. An activation comes back as an id and is mapped to the same slot that the program's own
// hotkey would call.
void PreferencesWidget::bindPortalShortcuts()
{
    if (portalShortcuts)
        return;
    // The ids stay the same from run to run: the desktop keeps the keys a user gave them.
    const struct
    {
        const char *id;
        // Only marked for translation here; tr() translates it when the shortcut is appended
        // below.
        const char *description;
        void (PreferencesWidget::*command)();
    } commands[] = {
        {"full-screen", QT_TR_NOOP("Grab full screen"), &PreferencesWidget::grabFullscreenShortcut},
        {"region", QT_TR_NOOP("Draw region"), &PreferencesWidget::grabRegionShortcut},
        {"window", QT_TR_NOOP("Active window"), &PreferencesWidget::grabActiveWindowShortcut},
        {"screencast", QT_TR_NOOP("Screencast of a region"),
         &PreferencesWidget::beginCaptureRegionVideoShortcut},
        {"upload", QT_TR_NOOP("Upload files"), &PreferencesWidget::onUploadFilesFromShellShortcut},
        {"annotate", QT_TR_NOOP("Draw region and annotate"),
         &PreferencesWidget::grabAnnotateShortcut},
    };
    // In the order of hotkeyRows().
    const QVector<HotkeyRow> rows = hotkeyRows();
    QVector<PortalGlobalShortcuts::Shortcut> wanted;
    QMap<QString, void (PreferencesWidget::*)()> byId;
    // Row i and command i must describe the same hotkey: index 1 is "region" in both, with the
    // default Alt+Shift+4. A row without its command would read past the end of the table.
    for (int i = 0; i < rows.size(); ++i) {
        // Three cases follow: "none" gives no preferred key, an empty text gives the default, such
        // as Alt+Shift+S for the screencast, and other text is used as stored.
        const QString stored = options.*rows.at(i).option;
        // A hotkey the user switched off is offered without a preferred trigger: the desktop
        // lists the command, unbound.
        const QString keys = stored == disabledHotkeyText ? QString()
                             : stored.isEmpty()           ? QLatin1String(rows.at(i).defaultKey)
                                                          : stored;
        wanted.append({QLatin1String(commands[i].id), tr(commands[i].description),
                       KeyBindingPlan::portalTrigger(keys)});
        byId.insert(QLatin1String(commands[i].id), commands[i].command);
    }
    portalShortcuts = new PortalGlobalShortcuts(this);
    // The map is captured by value, because the local one is gone by the time a key is pressed.
    connect(portalShortcuts, &PortalGlobalShortcuts::activated, this,
            [this, byId](const QString &id) {
                qDebug() << "hotkey from the desktop's global shortcuts:" << id;
                // An id that is not in the map yields a null pointer and is ignored.
                if (const auto command = byId.value(id))
                    (this->*command)();
            });
    connect(portalShortcuts, &PortalGlobalShortcuts::bound, this, [this] {
        ui->label_2->setText(tr("Your desktop binds the keys through its global shortcuts: "
                                "change them in its keyboard settings, where Snapvale's "
                                "commands are listed."));
    });
    connect(portalShortcuts, &PortalGlobalShortcuts::unavailable, this, [this] {
        // The desktop binds the keys to the commands instead, as the page says.
        portalShortcuts->deleteLater();
    });
    // Asked for last, with the handlers for all three answers already connected.
    portalShortcuts->bind(wanted);
}

void PreferencesWidget::setDefaultShortcuts()
{
    const QVector<HotkeyRow> rows = hotkeyRows();
    // All are released first, so that defaults swapped between two hotkeys are not refused as
    // taken by the other.
    for (const HotkeyRow &row : rows)
        if (!row.shortcut->shortcut().isEmpty())
            row.shortcut->unsetShortcut();
    // The defaults also bring back hotkeys the user had switched off, so none may stay marked as
    // disabled.
    disabledShortcuts.clear();
    for (const HotkeyRow &row : rows)
        if (!row.shortcut->setShortcut(
                QKeySequence(QLatin1String(row.defaultKey), QKeySequence::PortableText)))
            qDebug() << "hotkey not registered:" << row.shortcut->refusalText();
    // The page shows what was really registered, with the reason for a refusal as the field's tip.
    updateShortcutsControls();
}

// Brings the registered hotkeys in line with the options. The wanted keys are all worked out
// first, while every hotkey still holds its current one, because an empty text falls back on that.
void PreferencesWidget::applyStoredShortcuts()
{
    const QVector<HotkeyRow> rows = hotkeyRows();
    QVector<QKeySequence> wanted;
    for (const HotkeyRow &row : rows) {
        const QString text = options.*row.option;
        // Read leniently: " None " also counts as switched off.
        if (text.trimmed().compare(disabledHotkeyText, Qt::CaseInsensitive) == 0) {
            disabledShortcuts.insert(row.shortcut);
            wanted << QKeySequence();
            continue;
        }
        disabledShortcuts.remove(row.shortcut);
        const QKeySequence stored = QKeySequence::fromString(text, QKeySequence::PortableText);
        // Empty (or unreadable) means the hotkey keeps what it has.
        wanted << (stored.isEmpty() ? row.shortcut->shortcut() : stored);
    }
    // Everything that changes is released before anything is registered. If the options swap
    // Alt+Shift+3 and Alt+Shift+4 between two hotkeys, registering the first would otherwise meet
    // the key still held by the second.
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).shortcut->shortcut() != wanted.at(i))
            rows.at(i).shortcut->unsetShortcut();
    // Hotkeys that already have their key are left alone, and switched-off ones stay released. A
    // refusal is logged and the rest are still tried.
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).shortcut->shortcut() != wanted.at(i) && !wanted.at(i).isEmpty() &&
            !rows.at(i).shortcut->setShortcut(wanted.at(i)))
            qDebug() << "hotkey not registered:" << rows.at(i).shortcut->refusalText();
    updateShortcutsControls();
}

// Having no key is not enough to be stored as "none"; the hotkey must be in disabledShortcuts. One
// that is merely unregistered is stored as empty text, so the default applies again at the next
// start.
void PreferencesWidget::shortcutsToOptions()
{
    for (const HotkeyRow &row : hotkeyRows())
        options.*row.option = disabledShortcuts.contains(row.shortcut)
                                  ? disabledHotkeyText
                                  : row.shortcut->shortcut().toString(QKeySequence::PortableText);
}

// Finds which other hotkey of the page holds the sequence and returns its label without the colon,
// or an empty text if none does. An empty sequence has no holder, since several hotkeys may be
// without a key at once.
QString PreferencesWidget::hotkeyHolder(const GlobalShortcut *shortcut,
                                        const QKeySequence &sequence) const
{
    for (const HotkeyRow &row : hotkeyRows())
        if (row.shortcut != shortcut && !sequence.isEmpty() && row.shortcut->shortcut() == sequence)
            return row.label->text().remove(QLatin1Char(':')).trimmed();
    return QString();
}

void PreferencesWidget::updateShortcutsControls()
{
    for (const HotkeyRow &row : hotkeyRows()) {
        if (!row.shortcut)
            continue;
        // Taken from the shortcut, not from the options, so a key that was not registered does not
        // appear as if it worked.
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
    // Kept so that it can be registered again if the new combination is refused.
    const QKeySequence old = shortcut->shortcut();
    if (sequence.isEmpty()) {
        // Cleared: the hotkey is off until a combination is given again.
        shortcut->unsetShortcut();
        // This mark is what makes shortcutsToOptions() store "none" instead of an empty text.
        disabledShortcuts.insert(shortcut);
        editor->setKeySequence(QKeySequence());
        editor->setToolTip(QString());
        formToOptions();
        return;
    }
    // A combination another command of ours holds is refused before anything is released, and
    // the tip names that command. Any refusal keeps the hotkey it had.
    const QString holder = hotkeyHolder(shortcut, sequence);
    // Stays empty on success; any text in it is the reason for a refusal and is shown to the user
    // below.
    QString why;
    if (!holder.isEmpty()) {
        why = tr("%1: already the hotkey of \"%2\"")
                  .arg(sequence.toString(QKeySequence::NativeText), holder);
    } else if (shortcut->setShortcut(sequence)) {
        // A hotkey that was switched off is in use again once it has a key.
        disabledShortcuts.remove(shortcut);
    } else {
        // Read before the old key is tried, because that second attempt may change the refusal
        // text.
        why = shortcut->refusalText();
        if (!old.isEmpty() && !shortcut->setShortcut(old))
            qDebug() << "hotkey not registered again:" << shortcut->refusalText();
    }
    // Shows the key now in force: the new one after success, the earlier one after a refusal.
    editor->setKeySequence(shortcut->shortcut());
    editor->setToolTip(PlainToolTip::of(why));
    if (!why.isEmpty())
        showShortcutTip(why);
    formToOptions();
}

// The editor's signal carries only the sequence, so each hotkey has a small slot like this one
// that adds its shortcut and editor.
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

// True only while the hot-keys page, index 2, is visible and one of its fields records. The
// visibility check keeps a recording flag left set on a closed page from blocking the hotkeys.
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
    // The mouse position serves when the page is hidden or nothing on it has the focus; otherwise
    // the tip appears at the focused field.
    QPoint at = QCursor::pos();
    if (isVisible())
        if (QWidget *focus = focusWidget())
            at = focus->mapToGlobal(QPoint(0, 0));
    QToolTip::showText(at, PlainToolTip::of(text));
}

// Every hotkey passes through here. While a field records, pressing a combination that is already
// registered must not start its command, so the user is told that it is in use.
void PreferencesWidget::runHotkeyCommand(const std::function<void()> &command)
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        command();
}

// Serves both the program's own hotkey and the desktop's global shortcut, so the recording check
// applies to either way in.
void PreferencesWidget::grabFullscreenShortcut()
{
    runHotkeyCommand([this] { grabFullscreen(); });
}

void PreferencesWidget::grabRegionShortcut()
{
    runHotkeyCommand([this] { grabRegion(false); });
}

// The same region grab as grabRegionShortcut(), except that the result is to be annotated.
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
    // The same key starts and stops a recording.
    runHotkeyCommand([this] { on_actionVideo_triggered(); });
}

void PreferencesWidget::onUploadFilesFromShellShortcut()
{
    runHotkeyCommand([this] { onUploadFilesFromShell(); });
}

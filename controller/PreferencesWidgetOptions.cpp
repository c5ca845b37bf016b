// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences page: options to the form and back, Save and Cancel, autostart, and the
// window's own keys and drops.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "AutostartEntry.h"
#include "ProgramCommand.h"
#include "ScreencastFormat.h"
#include "ScreencastSoundPlan.h"
#include "TrayClickAction.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// Picture formats offered for captures, as file suffixes, where the toolkit can write them.
QStringList writableImageSuffixes()
{
    // What the toolkit can write depends on the image plugins it finds at run time, so a suffix
    // such as webp may be missing on one machine and present on another.
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    QStringList suffixes;
    // This order becomes the order of the combo box. Its first entry is also the fallback when no
    // format is stored.
    for (const char *suffix : {"png", "jpg", "webp", "bmp"})
        if (writable.contains(QByteArray(suffix)))
            suffixes << QLatin1String(suffix);
    return suffixes;
}

// Formats whose quality setting changes the picture.
bool hasQuality(const QString &suffix)
{
    // "jpeg" is not among the suffixes offered above, but it can come from the settings and has to
    // enable the quality field too.
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ||
           suffix == QLatin1String("webp");
}

} // namespace

// Has to run before optionsToForm(): that method picks entries by index and sets numbers, which
// the spin boxes cut to the maxima given here.
void PreferencesWidget::setUpOptionFields()
{
    // The capitals are for show; the lower-case suffix travels as item data, and that is what is
    // looked up and stored.
    for (const QString &suffix : writableImageSuffixes())
        ui->imageFormatComboBox->addItem(suffix.toUpper(), suffix);
    // Connected after the list is filled, so adding the first entry does not trigger it.
    connect(ui->imageFormatComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        ui->qualitySpinBox->setEnabled(
            hasQuality(ui->imageFormatComboBox->currentData().toString()));
    });
    ui->trayClickComboBox->addItems(TrayClickAction::labels());
    // The option counts milliseconds and the field seconds. Dividing by 1000.0 keeps the fraction,
    // where an integer division would drop it.
    ui->delaySpinBox->setMaximum(Options::maximumDelayMs / 1000.0);
    ui->retrySpinBox->setMaximum(Options::maximumRetryCount);

    // One Save and one Cancel for every page, beside the tabs, so the hot-keys page and the
    // account's folder are saved as the options are.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("saveBar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 2, 4, 2);
    layout->setSpacing(4);
    // The layout moves the buttons from their place in the form into the bar; the ui pointers to
    // them stay valid.
    layout->addWidget(ui->okpushButton);
    layout->addWidget(ui->cancelpushButton);
    setCornerWidget(bar, Qt::TopRightCorner);
}

void PreferencesWidget::optionsToForm()
{
    ui->deleteScreenshotsCheckBox->setChecked(options.deleteFile);
    ui->deleteOtherFilesCheckBox->setChecked(options.deleteOtherFiles);
    ui->copyUrlCheckBox->setChecked(options.copyUrlToClipboard);
    // The box says the opposite of the option, so it is negated here and again in formToOptions().
    ui->disableUploadsCheckBox->setChecked(!options.automaticUpload);
    ui->startAtLoginCheckBox->setChecked(options.startAtLogin);
    ui->muteCheckBox->setChecked(options.mute);
    // The fields list the stored names' choices in the order of these tables.
    ui->screencastSoundComboBox->setCurrentIndex(
        qMax(0, ScreencastSoundPlan::choices().indexOf(
                    ScreencastSoundPlan::normalised(options.screencastSound))));
    ui->screencastFormatComboBox->setCurrentIndex(
        qMax(0, ScreencastFormat::names().indexOf(
                    ScreencastFormat::forName(options.screencastFormat).name)));
    ui->annotateCheckBox->setChecked(options.editor);
    ui->captureCursorCheckBox->setChecked(options.captureCursor);
    ui->delaySpinBox->setValue(options.delay / 1000.0);
    // A suffix written into the settings by hand stays what it is until another is chosen.
    const QString suffix = options.suffix.trimmed().toLower();
    int format = ui->imageFormatComboBox->findData(suffix);
    // With "tif" stored and not offered, a "TIF" entry is appended and selected. The next call
    // finds it by its data, so it is not added twice. An empty suffix falls to the first entry.
    if (format < 0 && !suffix.isEmpty()) {
        ui->imageFormatComboBox->addItem(suffix.toUpper(), suffix);
        format = ui->imageFormatComboBox->count() - 1;
    }
    ui->imageFormatComboBox->setCurrentIndex(qMax(0, format));
    ui->qualitySpinBox->setValue(options.quality);
    // Set by hand as well, because selecting the index that is already current emits no signal.
    ui->qualitySpinBox->setEnabled(hasQuality(ui->imageFormatComboBox->currentData().toString()));
    ui->retrySpinBox->setValue(options.retryCount);
    // The enum value serves as the index, so the labels, the names and the enum must keep one
    // order.
    ui->trayClickComboBox->setCurrentIndex(int(TrayClickAction::forName(options.trayClick)));
    if (fullScreenShortcut)
        applyStoredShortcuts();
    applyAutostart();
}

void PreferencesWidget::formToOptions()
{
    options.deleteFile = ui->deleteScreenshotsCheckBox->isChecked();
    options.deleteOtherFiles = ui->deleteOtherFilesCheckBox->isChecked();
    options.copyUrlToClipboard = ui->copyUrlCheckBox->isChecked();
    options.automaticUpload = !ui->disableUploadsCheckBox->isChecked();
    options.startAtLogin = ui->startAtLoginCheckBox->isChecked();
    options.mute = ui->muteCheckBox->isChecked();
    // An index outside the table, such as -1 for no selection, stores the first choice.
    options.screencastSound = ScreencastSoundPlan::choices().value(
        ui->screencastSoundComboBox->currentIndex(), ScreencastSoundPlan::choices().first());
    options.screencastFormat = ScreencastFormat::names().value(
        ui->screencastFormatComboBox->currentIndex(), ScreencastFormat::names().first());
    options.editor = ui->annotateCheckBox->isChecked();
    options.captureCursor = ui->captureCursorCheckBox->isChecked();
    // Rounded, since a decimal like 0.7 has no exact binary form and cutting it off could lose a
    // millisecond; 0.7 is stored as 700.
    options.delay = qRound(ui->delaySpinBox->value() * 1000.0);
    if (ui->imageFormatComboBox->currentIndex() >= 0)
        options.suffix = ui->imageFormatComboBox->currentData().toString();
    options.quality = ui->qualitySpinBox->value();
    options.retryCount = ui->retrySpinBox->value();
    options.trayClick = TrayClickAction::names().value(ui->trayClickComboBox->currentIndex(),
                                                       TrayClickAction::names().first());
    if (client)
        client->setRetryCount(options.retryCount);
    // Before save(), so that changed shortcuts are written along with the rest.
    shortcutsToOptions();
    options.save();
    applyAutostart();
}

void PreferencesWidget::applyAutostart()
{
    AutostartEntry::apply(options.startAtLogin, ProgramCommand::path());
}

void PreferencesWidget::on_okpushButton_clicked()
{
    // The options take the new values first, so the calls after it work with what was just chosen.
    formToOptions();
    applyAutoUploadState();
    folderTextChanged(ui->folderComboBox->currentText());
    close();
}

void PreferencesWidget::on_cancelpushButton_clicked()
{
    // Puts the stored values back into the fields; otherwise the dropped edits would still be
    // there when the window is shown again.
    optionsToForm();
    close();
}

void PreferencesWidget::keyPressEvent(QKeyEvent *event)
{
    QTabWidget::keyPressEvent(event);
    // Key_Enter is the keypad's key; the main one arrives as Key_Return and is not handled here.
    // click() takes the same path as the mouse and does nothing while the button is disabled.
    if (event->key() == Qt::Key_Escape)
        close();
    else if (event->key() == Qt::Key_Enter && (event->modifiers() & Qt::KeypadModifier))
        ui->okpushButton->click();
}

void PreferencesWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Without accepting here, Qt would not deliver the drop. Web addresses also come as a URI
    // list, so dropEvent() sorts them out.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void PreferencesWidget::dropEvent(QDropEvent *event)
{
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        // Empty for anything but a file URL: two files dropped with a web address give two paths,
        // and a web address alone uploads nothing.
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            files << path;
    }
    if (!files.isEmpty())
        uploadFiles(files);
}

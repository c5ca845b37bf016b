// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences page: options to the form and back, Save and Cancel, autostart, and the
// window's own keys and drops.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "AutostartEntry.h"
#include "ScreencastFormat.h"
#include "ScreencastSoundPlan.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

void PreferencesWidget::optionsToForm()
{
    ui->deleteScreenshotsCheckBox->setChecked(options.deleteFile);
    ui->deleteOtherFilesCheckBox->setChecked(options.deleteOtherFiles);
    ui->copyUrlCheckBox->setChecked(options.copyUrlToClipboard);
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
    options.screencastSound = ScreencastSoundPlan::choices().value(
        ui->screencastSoundComboBox->currentIndex(), ScreencastSoundPlan::choices().first());
    options.screencastFormat = ScreencastFormat::names().value(
        ui->screencastFormatComboBox->currentIndex(), ScreencastFormat::names().first());
    options.editor = ui->annotateCheckBox->isChecked();
    shortcutsToOptions();
    options.save();
    applyAutostart();
}

void PreferencesWidget::applyAutostart()
{
    AutostartEntry::apply(options.startAtLogin, QCoreApplication::applicationFilePath());
}

void PreferencesWidget::on_okpushButton_clicked()
{
    formToOptions();
    applyAutoUploadState();
    folderTextChanged(ui->folderComboBox->currentText());
    close();
}

void PreferencesWidget::on_cancelpushButton_clicked()
{
    optionsToForm();
    close();
}

void PreferencesWidget::keyPressEvent(QKeyEvent *event)
{
    QTabWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        close();
    else if (event->key() == Qt::Key_Enter && (event->modifiers() & Qt::KeypadModifier))
        ui->okpushButton->click();
}

void PreferencesWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void PreferencesWidget::dropEvent(QDropEvent *event)
{
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            files << path;
    }
    if (!files.isEmpty())
        uploadFiles(files);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The account page: signing in and out, the account's usage, and the upload folder.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "AccountUsage.h"
#include "FolderPaths.h"
#include "ServiceSettings.h"
#include "SystemTrayIcon.h"

#include <QDesktopServices>
#include <QLineEdit>

// Handles signing in and out, shows the account's usage and keeps the upload folder in step with
// the combo box. login() locks the sign-in fields, and onLogin(), onLogout() and onNotLoggedIn()
// unlock them again; the first two also switch between the signed-in and signed-out widgets. The
// folder list grows in folderIds through treeFolder() and reaches the combo box in treeFinished().
// While the list is refilled folderListUpdating is set, so that folderTextChanged() does not take
// the change for the user's choice and pass it to the client.
void PreferencesWidget::currentTabChanged(int index)
{
    // So that no key editor starts recording just because the page was opened.
    if (index == 2)
        ui->defaultsShortcutsPushButton->setFocus();
}

void PreferencesWidget::on_loginPushButton_clicked()
{
    login();
}

void PreferencesWidget::on_passwordLineEdit_returnPressed()
{
    login();
}

void PreferencesWidget::on_userEmailLineEdit_returnPressed()
{
    ui->passwordLineEdit->setFocus();
}

void PreferencesWidget::on_logoutPushButton_clicked()
{
    logout();
}

void PreferencesWidget::login()
{
    // A session that is still open is ended first, so that the new sign-in does not start on top
    // of the old account.
    if (client->isAuthenticated())
        client->logout();
    // Locked so that a second click or Return cannot start another sign-in meanwhile. Whichever
    // handler receives the outcome has to unlock them.
    ui->loginPushButton->setEnabled(false);
    ui->userEmailLineEdit->setEnabled(false);
    ui->passwordLineEdit->setEnabled(false);
    const QString email = ui->userEmailLineEdit->text().trimmed();
    // Compared with the name onLogin() stored last time. The comparison minds case: "Ann" after
    // "ann" counts as another account and resets the settings.
    if (email != options.lastUserName) {
        // The settings belong to the previous account.
        client->setUploadFolder(QStringLiteral("Snapvale Uploads"), QString());
        options.setDefaults();
        // Only after the defaults are set, or the form would go on showing the previous account's
        // values.
        optionsToForm();
        applyAutoUploadState();
    }
    QString password = ui->passwordLineEdit->text();
    client->directLogin(email, password);
    NimNet::wipeString(password);
    ui->passwordLineEdit->clear();
}

void PreferencesWidget::logout()
{
    ui->loginPushButton->setEnabled(true);
    ui->passwordLineEdit->clear();
    ui->passwordLineEdit->setEnabled(true);
    ui->userEmailLineEdit->setEnabled(true);
    // Signed out before onLogout() runs, because onUpdateAccountInfo() asks the client whether it
    // is authenticated and would otherwise still show the old usage.
    client->logout();
    onLogout();
}

void PreferencesWidget::onLogin()
{
    ui->loginPushButton->setEnabled(true);
    ui->userEmailLineEdit->setEnabled(true);
    ui->passwordLineEdit->setEnabled(true);
    showTrayMessage(tr("Nimbo Snapvale"), tr("Login Successful\nuser: ") + client->userLogin(), 4);
    ui->registerWidget->hide();
    ui->lbUsername->setText(client->userLogin());
    ui->loggedWidget->show();
    ui->viewFolderWidget->show();
    ui->loginWidget_2->hide();
    ui->instructionWidget->show();
    onUpdateAccountInfo();
    // Stored as the client reports it, not as it was typed, since login() compares the next email
    // with this text.
    options.lastUserName = client->userLogin();
    ui->folderComboBox->setEditText(client->uploadFolder());
    close();
}

void PreferencesWidget::onLogout()
{
    setRegisterText();
    ui->loginPushButton->setEnabled(true);
    ui->userEmailLineEdit->setEnabled(true);
    ui->passwordLineEdit->setEnabled(true);
    ui->userEmailLineEdit->setFocus();
    ui->loggedWidget->hide();
    ui->loginWidget_2->show();
    ui->registerWidget->show();
    ui->viewFolderWidget->hide();
    ui->instructionWidget->hide();
    // A null picture brings back the built-in avatar.
    onChangeUserIcon(QPixmap());
    onUpdateAccountInfo();
    // The ids go together with the visible entries: updateFoldersList() seeds the list only while
    // folderIds is empty, so leftovers would keep the old account's folders.
    folderListUpdating = true;
    folderIds.clear();
    ui->folderComboBox->clear();
    folderListUpdating = false;
}

void PreferencesWidget::onNotLoggedIn()
{
    ui->loginPushButton->setEnabled(true);
    ui->userEmailLineEdit->setEnabled(true);
    ui->passwordLineEdit->setEnabled(true);
    // Being online means that only the sign-in is missing, so the options are opened for it.
    // Offline the form could not help and a message is enough.
    if (isOnline()) {
        showTrayMessage(tr("Network error"), tr("You are not logged in"), 3);
        showOptions();
    } else {
        showTrayMessage(tr("Network error"), tr("Disconnected from network"), 3);
    }
}

void PreferencesWidget::onChangeUserIcon(QPixmap pixmap)
{
    ui->lbUserIcon->setPixmap(pixmap.isNull() ? QPixmap(QStringLiteral(":/res/avatar.png"))
                                              : pixmap);
}

void PreferencesWidget::onUpdateAccountInfo()
{
    // Without a client or a session the text is emptied, so no figures of an earlier account
    // remain.
    ui->lbUsedInfo->setText(client && client->isAuthenticated()
                                ? AccountUsage::text(client->spaceUsed(), client->spaceAmount())
                                : QString());
}

void PreferencesWidget::setRegisterText()
{
    // All five values are filled in by one arg() call, which does not look into the inserted text
    // again: a link containing "%20" keeps it. Each value is escaped because it lands inside HTML.
    ui->textBrowser->setHtml(
        QStringLiteral("<p><b>%1</b></p><p><a href=\"%2\">%3</a> <a href=\"%4\">%5</a></p>")
            .arg(tr("Don't have an account?").toHtmlEscaped(),
                 ServiceSettings::signUpLink().toHtmlEscaped(),
                 tr("Register for a free 5GB account").toHtmlEscaped(),
                 ServiceSettings::homeLink().toHtmlEscaped(), tr("learn more").toHtmlEscaped()));
}

void PreferencesWidget::signUpClicked(const QUrl &url)
{
    // The links come from the settings: only web links go to the desktop's opener.
    if (!url.isEmpty())
        openWebLink(url.toString());
}

void PreferencesWidget::on_viewFolder_pushButton_clicked()
{
    if (client->isAuthenticated()) {
        hide();
        openWebLink(client->uploadFolderLink());
    } else {
        showTrayMessage(tr("Information"), tr("Login first to open the upload folder"), 4);
    }
}

// Only collects the folder; the combo box is left alone until treeFinished().
void PreferencesWidget::treeFolder(QString id, QString parentId, QString name, QString link)
{
    Q_UNUSED(link)
    FolderPaths::record(folderIds, id, parentId, name);
}

void PreferencesWidget::treeFile(QString id, QString parentId, QString name, QString link)
{
    Q_UNUSED(id)
    Q_UNUSED(parentId)
    Q_UNUSED(name)
    Q_UNUSED(link)
}

void PreferencesWidget::treeFinished()
{
    const QStringList paths = FolderPaths::listEntries(folderIds.values());
    folderListUpdating = true;
    ui->folderComboBox->clear();
    ui->folderComboBox->addItems(paths);
    // Filling an emptied combo box selects its first entry, so the client's folder has to be
    // chosen again. If it is not in the list, its name is kept as plain text.
    const int index = ui->folderComboBox->findText(client->uploadFolder());
    if (index >= 0)
        ui->folderComboBox->setCurrentIndex(index);
    else
        ui->folderComboBox->setEditText(client->uploadFolder());
    folderListUpdating = false;
    ui->folderComboBox->setEnabled(true);
}

void PreferencesWidget::updateFoldersList(QString folderName, QString folderId)
{
    Q_UNUSED(folderName)
    Q_UNUSED(folderId)
    if (folderIds.isEmpty() && !client->uploadFolderId().isEmpty()) {
        // Until the tree is read, the list offers just the current folder. An empty path is shown
        // as the separator, so the entry is not blank.
        folderIds.insert(client->uploadFolderId(), client->uploadFolder().isEmpty()
                                                       ? FolderPaths::separator()
                                                       : client->uploadFolder());
        folderListUpdating = true;
        ui->folderComboBox->clear();
        ui->folderComboBox->addItems(folderIds.values());
        ui->folderComboBox->setCurrentIndex(0);
        folderListUpdating = false;
    }
    client->readTree(0, true, true);
}

void PreferencesWidget::folderTextChanged(const QString &folderName)
{
    if (folderListUpdating || !ui->folderComboBox->isEnabled() || folderName.isEmpty())
        return;
    // A listed folder is passed on with its id, a newly typed one by name alone.
    const QString id = FolderPaths::idOf(folderIds, folderName);
    if (!id.isEmpty())
        client->setUploadFolder(folderName, id);
    else
        client->setUploadFolder(folderName);
}

void PreferencesWidget::folderTextFinished()
{
    if (folderListUpdating)
        return;
    const QString text = ui->folderComboBox->currentText();
    if (!text.isEmpty())
        folderTextChanged(text);
}

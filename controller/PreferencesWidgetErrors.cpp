// SPDX-License-Identifier: GPL-3.0-or-later
// What the user sees when the client reports a failure.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "PlainMessageBox.h"
#include "SizeFormat.h"
#include "SystemTrayIcon.h"
#include "UploadFailure.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace {

// Turns the status codes of failed sign-ins, uploads and folder requests into tray messages and
// warnings. A failed sign-in unlocks the form again, so the user can retry. A failed upload is
// first recorded on its job through failJob() and only then explained, after which the animation
// stops and the normal icon returns. Network failures are reported more quietly than the others,
// since they may pass without the user doing anything.
QString errorTitle()
{
    return PreferencesWidget::appCaption() +
           QCoreApplication::translate("PreferencesWidget", " Error");
}

} // namespace

void PreferencesWidget::onAuthError(NimNet::RESPONSE_STATUS status)
{
    // login() locked these fields. They are unlocked before the status is looked at, so that no
    // kind of failure leaves the form unusable.
    ui->loginPushButton->setEnabled(true);
    ui->userEmailLineEdit->setEnabled(true);
    ui->passwordLineEdit->setEnabled(true);
    setRegisterText();

    const auto plainWarning = [this](const QString &text) {
        openMessageBox(QMessageBox::Warning, errorTitle(), text, QMessageBox::Ok);
    };
    switch (status) {
    case NimNet::NOT_LOGGED_IN:
        showTrayMessage(tr("Warning"), tr("You are not logged in, trying to log in again"), 4);
        showOptions();
        break;
    case NimNet::GET_AUTH_TOKEN_ERROR:
        client->warningWithLog(
            this, errorTitle(),
            tr("A generic error occurred, try again and report the problem to us"), true);
        break;
    case NimNet::APPLICATION_RESTRICTED:
        plainWarning(tr("The application is blocked by Nimbo. Contact us please to check this "
                        "issue"));
        break;
    case NimNet::INVALID_LOGIN:
    case NimNet::LOGIN_LIMIT:
        plainWarning(status == NimNet::INVALID_LOGIN ? tr("Invalid login information")
                                                     : tr("Logins limit reached"));
        // The cursor goes where the correction is likely: to the password when an email is
        // present, otherwise to the empty email field.
        if (!ui->userEmailLineEdit->text().isEmpty())
            ui->passwordLineEdit->setFocus();
        else
            ui->userEmailLineEdit->setFocus();
        break;
    case NimNet::SSL_ERROR:
        client->warningWithLog(this, errorTitle(), tr("SSL handshake failed"), true);
        break;
    // Nothing is shown when the client has no failure on record.
    case NimNet::NETWORK_ERROR:
        // The sign-in did not reach the service: the user waits for an answer otherwise.
        if (client->lastFailure().isFailure())
            showTrayMessage(tr("Network error"), client->lastFailure().text(), 3);
        break;
    case NimNet::XML_ERROR:
        client->warningWithLog(this, errorTitle(),
                               tr("The application does not understand the server reply"), true);
        break;
    // A status without a case of its own is shown by its number, so that a user's report can still
    // identify it.
    default:
        qDebug() << "This error type should never be here in onAutentificationError";
        client->warningWithLog(this, errorTitle(),
                               tr("Unexpected error type ") + QString::number(int(status)), true);
        break;
    }
}

void PreferencesWidget::onUploadFailed(QString fileName, NimNet::RESPONSE_STATUS status)
{
    if (trayIcon)
        trayIcon->setToolTip(QString());
    const QString shortName = QFileInfo(fileName).fileName();
    // The broader kind drives both the job's state and the choice of text below, while the exact
    // status selects the message in the switch.
    const UploadJobs::Failure failure = UploadFailure::of(status);
    // Looked up before failJob() changes the job, and kept because the network case needs the same
    // job again.
    const int id = jobs.idSending(fileName);
    // The text stored on the job depends on the failure: a file that cannot be opened and a
    // network failure name the file, and anything else carries the status, so a status of 7 would
    // read "Error uploading file (7)".
    failJob(id, failure,
            status == NimNet::FILE_OPEN_ERROR ? tr("Error opening file to upload ") + shortName
            : failure == UploadJobs::Failure::Network
                ? tr("Unable to upload file") + QLatin1Char(' ') + shortName
                : tr("Error uploading file") + QStringLiteral(" (%1)").arg(int(status)));
    switch (status) {
    case NimNet::NOT_LOGGED_IN:
        showOptions();
        client->warningWithLog(this, errorTitle(), tr("You are not logged in"), true);
        break;
    case NimNet::APPLICATION_RESTRICTED:
        client->warningWithLog(this, errorTitle(),
                               tr("The application is restricted to do this upload"), true);
        break;
    case NimNet::UPLOAD_INVALID_FILE_NAME:
        client->warningWithLog(this, errorTitle(), tr("The file name is not valid"), true);
        break;
    case NimNet::FILE_OPEN_ERROR:
        client->warningWithLog(this, errorTitle(), tr("Error opening file to upload ") + shortName,
                               true);
        break;
    // With networkFailures at 1 the message appears, at 2 it is left out. A job no longer in the
    // list has no count to go by and is announced too.
    case NimNet::NETWORK_ERROR: {
        // The cause, where the network layer told one: which service, and why it failed.
        const QString cause = client->lastFailure().text();
        // Tried again by itself (the jobs plan when), or offered at the next start when the
        // program was waiting to quit: no window waits for an answer, and a job that keeps
        // failing while the network is away says so once.
        if (!jobs.find(id) || jobs.find(id)->networkFailures <= 1)
            showTrayMessage(tr("Network error"),
                            tr("Unable to upload file") + QLatin1Char(' ') + shortName +
                                (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause),
                            3);
        // Without a session the failure is also given as a warning, whatever the count of earlier
        // failures says.
        if (!client->isAuthenticated()) {
            client->warningWithLog(
                this, errorTitle(),
                tr("Cannot upload file because the application cannot connect to the internet") +
                    (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause),
                true);
        }
        break;
    }
    // Without a session an unreadable answer gives no message; the job has already been marked as
    // failed above.
    case NimNet::XML_ERROR:
        if (client->isAuthenticated())
            client->warningWithLog(this, errorTitle(),
                                   tr("Application cannot understand the server response"), true);
        break;
    default:
        client->warningWithLog(this, errorTitle(), tr("Error uploading file"), true);
        break;
    }
    // Reached after every case. The animation is stopped before the icon is set, so that a later
    // frame cannot replace the normal icon.
    stopUploadAnimation();
    setNormalIcon();
}

void PreferencesWidget::onNetworkError(QNetworkReply::NetworkError error, QString text)
{
    // The request that failed may have been the sign-in, so the fields locked by login() are
    // released here too.
    ui->loginPushButton->setEnabled(true);
    ui->userEmailLineEdit->setEnabled(true);
    ui->passwordLineEdit->setEnabled(true);
    if (error != QNetworkReply::NoError)
        qDebug() << "A network error #" << int(error) << " occured.\n" << text;
    setNormalIcon();
}

void PreferencesWidget::onDisconnected()
{
    setNormalIcon();
    showTrayMessage(tr("Network error"), tr("Disconnected from network"), 3);
}

void PreferencesWidget::onFileSizeLimit(QString fileName)
{
    // Final rather than Network, because sending the same file again would meet the same limit.
    failJob(jobs.idSending(fileName), UploadJobs::Failure::Final, tr("File size limit exceeded"));
    // Both values go in with one arg() call: a file name that itself contains "%2" stays as it is
    // and does not swallow the size.
    const QString text = tr("Error upload file %1.\nFile size limit %2 exceeded.")
                             .arg(fileName, SizeFormat::formatSize(client->maxUploadSize()));
    showTrayMessage(tr("Error"), text, 3);
    openMessageBox(QMessageBox::Warning, errorTitle(), text, QMessageBox::Ok);
}

void PreferencesWidget::onCreateFolderError(NimNet::RESPONSE_STATUS status)
{
    if (status == NimNet::NOT_LOGGED_IN) {
        // A lost session is treated as anywhere else, including the choice between the online and
        // offline messages.
        onNotLoggedIn();
    } else if (status == NimNet::NETWORK_ERROR) {
        // The folder is made again on the next upload; refresh the list once the network is
        // back.
        QTimer::singleShot(5000, this, [this] { refreshAccount(); });
    } else if (client->isAuthenticated()) {
        // The remaining failures are reported only while a session exists; without one a message
        // about the uploads folder would say little.
        showTrayMessage(tr("Error"), tr("Error creating uploads folder"), 3);
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What the upload hotkey uploads: the files copied in the file manager, else the document of the
// office window in front, else whatever the user picks in the "Upload file" dialog.
#include "PreferencesWidget.h"

#include "OfficeDocumentSource.h"
#include "OfficeWindowTitle.h"
#include "ShellSelection.h"

#include <QDebug>
#include <QFileInfo>

void PreferencesWidget::onUploadFilesFromShell()
{
    // The companion library is loaded on the first use and kept for the rest of the run.
    const QString selection = ShellSelection::instance().selectedFiles();
    if (!selection.isNull()) {
        qDebug() << "Upload from Shell" << selection;
        // Empty parts are kept here and dropped by uploadFiles, which decides on the rest.
        uploadFiles(selection.split(QLatin1Char(';')));
        return;
    }

    const QVector<OfficeDocumentSource::Document> documents =
        OfficeDocumentSource().foregroundDocuments();
    if (documents.isEmpty()) {
        onUploadFile();
        return;
    }
    // An office window in front never opens the dialog, even when its document is not found:
    // the user asked for that document, not for a choice.
    for (const OfficeDocumentSource::Document &document : documents) {
        qDebug() << "Upload ActiveDocument from"
                 << OfficeWindowTitle::applicationName(document.application) << document.path;
        const QFileInfo info(document.path);
        if (document.path.isEmpty() || !info.isFile())
            continue;
        // The user's own document, still open in the office suite: it is never deleted.
        const QString path = info.absoluteFilePath();
        ledger.addShellFile(path);
        queueUpload(path, UploadJobs::Kind::Shell);
    }
}

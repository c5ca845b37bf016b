// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OfficeWindowTitle.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The document open in the office application that is the foreground window, found without
// talking to the application: the window title tells the application and the document's name,
// and the office suite's recent-documents list tells where a document of that name lives.
class OfficeDocumentSource
{
public:
    struct Document
    {
        OfficeWindowTitle::Application application;
        // The document's full path; empty when it cannot be found (never saved, or not in the
        // recent-documents list).
        QString path;
    };

    // Reads the recent-documents lists of the given LibreOffice profile files
    // (registrymodifications.xcu), earlier files first.
    explicit OfficeDocumentSource(const QStringList &recentDocumentFiles = defaultProfileFiles());

    // The documents of the office applications the title names (see OfficeWindowTitle), with
    // their paths; empty when it names none.
    QVector<Document> documentsForTitle(const QString &title) const;

    // The same for the current foreground window.
    QVector<Document> foregroundDocuments() const
    {
        return documentsForTitle(foregroundWindowTitle());
    }

    // The foreground window's title, cut to 255 characters; empty when there is none.
    static QString foregroundWindowTitle();

    // The LibreOffice profile files of this user: the suite's own profile under the user's config
    // folder ($XDG_CONFIG_HOME), then those of its Flatpak and Snap packages.
    static QStringList defaultProfileFiles();

private:
    QString findPath(const QString &documentName) const;

    QStringList profileFiles;
};

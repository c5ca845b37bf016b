// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfficeDocumentSource.h"

#include "LibreOfficeRecentDocuments.h"
#include "WindowLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The marks LibreOffice adds behind the document's name in its title.
const QString readOnlyMark = QStringLiteral(" (read-only)");

// Counted in UTF-16 units, as QString does, so some characters take two.
constexpr int maxTitleLength = 255;

} // namespace

OfficeDocumentSource::OfficeDocumentSource(const QStringList &recentDocumentFiles)
    : profileFiles(recentDocumentFiles)
{
}

QVector<OfficeDocumentSource::Document>
OfficeDocumentSource::documentsForTitle(const QString &title) const
{
    QVector<Document> documents;
    for (const OfficeWindowTitle::Document &named : OfficeWindowTitle::documents(title)) {
        QString name = named.name;
        QString path = findPath(name);
        // The full name is tried first, because a file may really be called that. Only when
        // nothing is found is the mark cut off: "a.odt (read-only)" is then looked up as "a.odt".
        if (path.isEmpty() && name.endsWith(readOnlyMark)) {
            name.chop(readOnlyMark.size());
            path = findPath(name);
        }
        // Appended even when no path was found, so the caller gets one entry for each document the
        // title names, with an empty path for an unknown one.
        documents.append({named.application, path});
    }
    return documents;
}

QString OfficeDocumentSource::findPath(const QString &documentName) const
{
    if (documentName.isEmpty()) {
        return QString();
    }
    // The order of the profiles counts: the first one with an existing match wins, even if a later
    // one used its document more recently. The files are read anew on each call.
    for (const QString &file : profileFiles) {
        const QStringList paths = LibreOfficeRecentDocuments::paths(
            LibreOfficeRecentDocuments::readFile(file), documentName);
        // The most recent document of that name that is still there.
        for (const QString &path : paths) {
            if (QFileInfo(path).isFile()) {
                return path;
            }
        }
    }
    return QString();
}

QString OfficeDocumentSource::foregroundWindowTitle()
{
    QString title = WindowLocator::title(WindowLocator::activeWindow());
    if (title.size() > maxTitleLength) {
        title.truncate(maxTitleLength);
        // Half a character would not match anything and shows as garbage in the log.
        if (title.at(title.size() - 1).isHighSurrogate()) {
            title.chop(1);
        }
    }
    return title;
}

QStringList OfficeDocumentSource::defaultProfileFiles()
{
    const QString profile = QStringLiteral("/libreoffice/4/user/registrymodifications.xcu");
    const QString home = QDir::homePath();
    // The usual configuration directory, then those of the Flatpak and Snap packages. findPath()
    // searches them in this order when they are passed to the constructor.
    return {
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + profile,
        home + QStringLiteral("/.var/app/org.libreoffice.LibreOffice/config") + profile,
        home + QStringLiteral("/snap/libreoffice/current/.config") + profile,
    };
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellSelection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

const char ShellSelection::libraryName[] = "libshellutils.so";

ShellSelection &ShellSelection::instance()
{
    static ShellSelection selection(defaultSearchDirs());
    return selection;
}

ShellSelection::ShellSelection(const QStringList &searchDirs)
{
    const QString name = QString::fromLatin1(libraryName);
    QString found;
    for (const QString &dir : searchDirs) {
        // A relative folder would depend on the working directory, which anyone may choose.
        if (QDir::isAbsolutePath(dir) && QFileInfo(QDir(dir).filePath(name)).isFile()) {
            found = QDir(dir).filePath(name);
            break;
        }
    }
    library.setFileName(found.isEmpty() ? name : found);
    if (!library.load()) {
        qDebug() << "Shell selection library not loaded:" << library.errorString();
        return;
    }
    selectedFilesFunction =
        reinterpret_cast<SelectedFilesFunction>(library.resolve("SelectedFiles"));
    freeSelectedFilesFunction =
        reinterpret_cast<FreeSelectedFilesFunction>(library.resolve("FreeSelectedFiles"));
    if (!isAvailable()) {
        qWarning() << "Shell selection library" << library.fileName()
                   << "lacks SelectedFiles or FreeSelectedFiles";
        selectedFilesFunction = nullptr;
        freeSelectedFilesFunction = nullptr;
    }
}

QString ShellSelection::libraryPath() const
{
    return library.isLoaded() ? library.fileName() : QString();
}

QString ShellSelection::selectedFiles() const
{
    if (!isAvailable()) {
        return QString();
    }
    char16_t *files = selectedFilesFunction();
    if (!files) {
        return QString();
    }
    const QString text = QString::fromUtf16(files);
    freeSelectedFilesFunction(files);
    return text;
}

QStringList ShellSelection::defaultSearchDirs()
{
    return searchDirsFor(QCoreApplication::applicationDirPath());
}

QStringList ShellSelection::searchDirsFor(const QString &programDir)
{
    if (programDir.isEmpty())
        return {};
    // Beside a command in bin/, or under the prefix of the program in libexec/snapvale/, in the
    // build tree (lib/) as when installed (the multiarch library folder).
    QStringList dirs{programDir};
    for (const QString &prefix :
         {programDir + QStringLiteral("/.."), programDir + QStringLiteral("/../..")})
        dirs << QDir::cleanPath(prefix + QStringLiteral("/lib"))
             << QDir::cleanPath(prefix + QStringLiteral("/") +
                                QStringLiteral(SNAPVALE_INSTALL_LIBDIR "/snapvale"));
    return dirs;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

// The files the user picked in the desktop's file manager, as the companion library
// libshellutils.so reports them. The library is optional: without it there is never a selection.
class ShellSelection
{
public:
    // The one instance of the process, which loads the library from defaultSearchDirs() on first
    // use and keeps it with its two functions for the rest of the run.
    static ShellSelection &instance();

    // Loads the library from the first of `searchDirs` (absolute folders) that holds it, else by
    // its bare name through the system's library search path.
    explicit ShellSelection(const QStringList &searchDirs);
    ShellSelection(const ShellSelection &) = delete;
    ShellSelection &operator=(const ShellSelection &) = delete;

    // The library and both its functions were found.
    bool isAvailable() const { return selectedFilesFunction && freeSelectedFilesFunction; }

    // The file the library was loaded from; empty when it was not.
    QString libraryPath() const;

    // The selected files' full paths separated by ";", exactly as the library gave them; a null
    // string when there is no selection or no library. Blocks until the library returns.
    QString selectedFiles() const;

    // The executable's folder, the build tree's and the installation's library folders.
    static QStringList defaultSearchDirs();
    // The same for an executable in `programDir`.
    static QStringList searchDirsFor(const QString &programDir);

    static const char libraryName[];

private:
    using SelectedFilesFunction = char16_t *(*)();
    using FreeSelectedFilesFunction = void (*)(char16_t *);

    QLibrary library;
    SelectedFilesFunction selectedFilesFunction = nullptr;
    FreeSelectedFilesFunction freeSelectedFilesFunction = nullptr;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>
#include <QString>

class QAction;
class QIcon;

// One recent upload in the tray menu: an entry named after the file that opens a submenu with
// "Open" (the link in the browser) and "Copy link" (the link on the clipboard). The submenu
// only asks; the controller decides how a link is opened or copied.
class RecentEntryMenu : public QMenu
{
    Q_OBJECT

public:
    explicit RecentEntryMenu(const QString &link, QWidget *parent = nullptr);

    QString link() const { return entryLink; }
    QAction *openAction() const { return openEntry; }
    QAction *copyAction() const { return copyEntry; }

    // The tray menu's entry for an upload: `name` shown as written, `link` in its "link"
    // property, this submenu behind it. The submenu belongs to the entry: it goes when the entry
    // is deleted. Connect to the submenu through qobject_cast<RecentEntryMenu *>(entry->menu()).
    static QAction *createEntry(const QString &name, const QString &link, const QIcon &icon,
                                QObject *parent);

    // A file name as a menu shows it literally: "&" would otherwise mark the next letter as a
    // shortcut and vanish, a tab would split the name into text and shortcut, and a line break
    // would make the entry two lines high.
    static QString menuText(const QString &name);

signals:
    void openRequested(const QString &link);
    void copyRequested(const QString &link);

private:
    QString entryLink;
    QAction *openEntry;
    QAction *copyEntry;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecentEntryMenu.h"

#include <QAction>
#include <QIcon>

// Builds one tray entry as a pair: an action that carries the escaped name and the link, and a
// parentless submenu whose two actions emit request signals with that same link. createEntry()
// joins the two and ties the submenu's lifetime to the entry's, so whoever owns the entry has only
// the entry to delete.
RecentEntryMenu::RecentEntryMenu(const QString &link, QWidget *parent)
    : QMenu(parent), entryLink(link), openEntry(addAction(tr("Open"))),
      copyEntry(addAction(tr("Copy link")))
{
    openEntry->setObjectName(QStringLiteral("recentOpen"));
    copyEntry->setObjectName(QStringLiteral("recentCopyLink"));
    connect(openEntry, &QAction::triggered, this, [this] { emit openRequested(entryLink); });
    connect(copyEntry, &QAction::triggered, this, [this] { emit copyRequested(entryLink); });
}

QAction *RecentEntryMenu::createEntry(const QString &name, const QString &link, const QIcon &icon,
                                      QObject *parent)
{
    auto *entry = new QAction(icon, menuText(name), parent);
    entry->setProperty("link", link);
    // A menu is a widget and cannot be the child of an action: it follows the action instead.
    auto *menu = new RecentEntryMenu(link);
    // deleteLater leaves the deletion to the event loop, so an entry deleted while the submenu is
    // still emitting a signal does not destroy the sender in the middle of it.
    QObject::connect(entry, &QObject::destroyed, menu, &QObject::deleteLater);
    entry->setMenu(menu);
    return entry;
}

QString RecentEntryMenu::menuText(const QString &name)
{
    QString text;
    // The spare 4 leaves room for a few doubled ampersands; more of them only cost a reallocation.
    text.reserve(name.size() + 4);
    for (const QChar c : name) {
        if (c == QLatin1Char('&'))
            text += QLatin1String("&&");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            text += QLatin1Char(' ');
        else
            text += c;
    }
    return text;
}

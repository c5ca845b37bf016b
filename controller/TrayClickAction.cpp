// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrayClickAction.h"

#include <QCoreApplication>

namespace {

// One table ties each click action to its stored name and its label, and the four functions below
// all read it, so names() and labels() match index by index. forName() turns stored text into a
// kind and name() turns a kind into its text; both fall back to the region action when no row
// matches.
struct Entry
{
    TrayClickAction::Kind kind;
    const char *name;
    const char *label;
};

// The row order is the order of both lists. Labels are only marked for translation here; labels()
// translates them at each call, so they follow the translator installed at that moment.
const Entry entries[] = {
    {TrayClickAction::Kind::Region, "region", QT_TRANSLATE_NOOP("TrayClickAction", "Draw region")},
    {TrayClickAction::Kind::FullScreen, "full",
     QT_TRANSLATE_NOOP("TrayClickAction", "Grab full screen")},
    {TrayClickAction::Kind::Window, "window", QT_TRANSLATE_NOOP("TrayClickAction", "Grab window")},
    {TrayClickAction::Kind::Annotate, "annotate",
     QT_TRANSLATE_NOOP("TrayClickAction", "Annotate region")},
    {TrayClickAction::Kind::Preferences, "preferences",
     QT_TRANSLATE_NOOP("TrayClickAction", "Open preferences")},
    {TrayClickAction::Kind::Nothing, "nothing", QT_TRANSLATE_NOOP("TrayClickAction", "Nothing")},
};

} // namespace

QStringList TrayClickAction::names()
{
    QStringList list;
    for (const Entry &e : entries)
        list << QLatin1String(e.name);
    return list;
}

QStringList TrayClickAction::labels()
{
    QStringList list;
    for (const Entry &e : entries)
        list << QCoreApplication::translate("TrayClickAction", e.label);
    return list;
}

TrayClickAction::Kind TrayClickAction::forName(const QString &name)
{
    const QString wanted = name.trimmed().toLower();
    for (const Entry &e : entries)
        if (wanted == QLatin1String(e.name))
            return e.kind;
    return Kind::Region;
}

QString TrayClickAction::name(Kind kind)
{
    for (const Entry &e : entries)
        if (e.kind == kind)
            return QLatin1String(e.name);
    return QStringLiteral("region");
}

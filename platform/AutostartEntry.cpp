// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Inside a double-quoted Exec argument, '"', '`', '$' and '\' take a backslash; the whole value
// then has its backslashes doubled once more as every desktop-entry string does.
QString quotedExec(const QString &executable)
{
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Doubles the backslashes just added as well: a$b became a\$b above and ends as a\\$b, and a
    // single backslash ends as four. The enclosing quotes come after this, since they must stay
    // unescaped.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// Shared by apply() and isEnabled(), so both work on the same file.
QString AutostartEntry::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/snapvale.desktop");
}

QString AutostartEntry::contents(bool enabled, const QString &executable)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Snapvale\n"
                                  "Comment=Screenshots and files to a shared link\n"
                                  "Icon=snapvale\n");
    text += QStringLiteral("Exec=") + quotedExec(executable) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    // Disabling keeps the entry and marks it hidden; desktops treat such an entry as absent, even
    // where a system-wide one has the same file name.
    text += QStringLiteral("Hidden=") +
            (enabled ? QStringLiteral("false") : QStringLiteral("true")) + QLatin1Char('\n');
    return text;
}

bool AutostartEntry::apply(bool enabled, const QString &executable)
{
    const QString file = path();
    if (!enabled && !QFileInfo::exists(file))
        return true; // nothing to hide
    // QSaveFile does not create missing directories.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    out.write(contents(enabled, executable).toUtf8());
    // The data replaces the old file only here, so a failed write leaves the earlier entry as it
    // was and returns false.
    return out.commit();
}

bool AutostartEntry::isEnabled()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    // The leading line break ties the match to the start of a line. A missing or unreadable file
    // counts as disabled, one without this line as enabled.
    return !text.contains(QLatin1String("\nHidden=true"));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionFile.h"

#include <QStringList>

// Turns the reply of an update check into a decision. The body is first cut to text, parse() then
// splits that text and compares release numbers, and logLine() words the outcome when there is
// nothing to install.
QString VersionFile::textOf(const QByteArray &body)
{
    const int end = body.indexOf('\0');
    return QString::fromLatin1(end < 0 ? body : body.left(end));
}

int VersionFile::releaseNumber(const QString &version)
{
    bool ok = false;
    // With no dot the whole text is the last component, so "12" gives 12; "2.0.9" gives 9 and
    // "2.0.x" gives 0.
    const int number = version.section(QLatin1Char('.'), -1).trimmed().toInt(&ok, 10);
    return ok ? number : 0;
}

VersionFile VersionFile::parse(const QString &text, const QString &localVersion)
{
    VersionFile file;
    const QStringList parts = text.split(QStringLiteral("->"), Qt::KeepEmptyParts);
    if (parts.size() < 2) {
        file.result = Outcome::TooFewFields;
        return file;
    }
    if (releaseNumber(parts.at(0)) <= releaseNumber(localVersion)) {
        file.result = Outcome::NotNewer;
        return file;
    }
    file.result = Outcome::Newer;
    // The fourth field counts as soon as it exists, even if blank.
    file.versionText = (parts.size() > 3 ? parts.at(3) : parts.at(0)).trimmed();
    file.linkText = parts.at(1).trimmed();
    return file;
}

QString VersionFile::logLine() const
{
    switch (result) {
    case Outcome::TooFewFields:
        return QStringLiteral("after split the list size is less then 2");
    case Outcome::NotNewer:
        return QStringLiteral("no need to upgrade");
    case Outcome::Newer:
        break;
    }
    return QString();
}

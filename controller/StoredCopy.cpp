// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoredCopy.h"

#include <QRegularExpression>

// Looks through a folder listing for a file that is already stored. find() filters by exact size,
// then by name: an exact comparison when the stored name is known, sameName() when it is empty. Of
// several matches it keeps the one with the highest numeric id.
bool StoredCopy::sameName(const QString &listed, const QString &name)
{
    if (listed == name)
        return true;
    // "base.ext" -> "base (N).ext"; a name without a dot (or only a leading one) has no suffix.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    if (!listed.startsWith(base + QStringLiteral(" (")) || !listed.endsWith(suffix))
        return false;
    // For "a (2).txt" against "a.txt" this leaves "2)": the 2 skips the " (" and the closing
    // bracket stays for the pattern to check.
    const QString middle =
        listed.mid(base.size() + 2, listed.size() - base.size() - 2 - suffix.size());
    // A leading zero or more than nine digits is not taken for a renaming, so "a (02).txt" does
    // not match "a.txt".
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,8}\\)$"));
    return number.match(middle).hasMatch();
}

int StoredCopy::find(const QVector<NimNet::ListedFile> &files, const QString &localName,
                     const QString &storedName, qint64 size)
{
    if (size < 0)
        return -1;
    int found = -1;
    qint64 newest = -1;
    for (int i = 0; i < files.size(); ++i) {
        const NimNet::ListedFile &file = files.at(i);
        if (file.size != size)
            continue;
        const bool named =
            storedName.isEmpty() ? sameName(file.name, localName) : file.name == storedName;
        if (!named)
            continue;
        bool numeric = false;
        const qint64 id = file.id.toLongLong(&numeric);
        // The first match is taken even if its id is no number; a later one replaces it only with
        // a higher number. Ids 7, 12 and 9 give the file with 12.
        if (found < 0 || (numeric && id > newest)) {
            found = i;
            newest = numeric ? id : newest;
        }
    }
    return found;
}

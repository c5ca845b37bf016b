// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompletionNotice.h"

#include <QCoreApplication>
#include <QFileInfo>

// Puts the notice together from separately translated pieces, with the file's line first when
// there is a name and the link after it.
QString CompletionNotice::text(const QString &fileName, const QString &link, bool copied)
{
    QString text;
    if (!fileName.isEmpty())
        text = QCoreApplication::translate("CompletionNotice", "File") + QStringLiteral(" \"") +
               QFileInfo(fileName).fileName() + QStringLiteral("\" ") +
               QCoreApplication::translate("CompletionNotice", "uploaded") + QLatin1Char('\n');
    text += QStringLiteral("URL ") + link;
    // This piece brings its own leading space; a translation has to keep it, or the text runs into
    // the link.
    if (copied)
        text +=
            QCoreApplication::translate("CompletionNotice", " has been pasted to your clipboard");
    return text;
}

QString CompletionNotice::title()
{
    return QCoreApplication::translate("CompletionNotice", "Upload complete");
}

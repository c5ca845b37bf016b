// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkPolicy.h"

// Accepts only valid http or https URLs with a host; the text overload trims blanks and parses
// strictly first.
bool LinkPolicy::isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool LinkPolicy::isWebLink(const QString &text)
{
    return isWebLink(QUrl(text.trimmed(), QUrl::StrictMode));
}

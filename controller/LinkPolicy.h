// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

// Links that come from the network (share links, the update link) are handed to the desktop's
// opener only when they are web links: a "file:", "javascript:" or custom-scheme URL from a
// service must not start whatever program the desktop associates with it.
class LinkPolicy
{
public:
    static bool isWebLink(const QUrl &url);
    static bool isWebLink(const QString &text);
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The text of the notice that tells the user an upload is done:
//   File "shot.png" uploaded
//   URL https://... has been pasted to your clipboard
class CompletionNotice
{
public:
    // `fileName` may carry a directory, which is left out; an empty name drops the first line.
    // `copied`: the link was put on the clipboard.
    static QString text(const QString &fileName, const QString &link, bool copied);
    static QString title();
};

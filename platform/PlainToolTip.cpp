// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainToolTip.h"

#include <QTextDocument>

// Escapes only texts the toolkit would take for markup, passing others through.
QString PlainToolTip::of(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

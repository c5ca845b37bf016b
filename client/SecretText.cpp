// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretText.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Erases secrets from memory and masks them in text meant for logs. Both wipe overloads overwrite
// the buffer with random values before emptying it, while masked works on a copy and runs four
// replacements in turn, the first three sharing one pattern for secret names.
const QString hidden = QStringLiteral("***");

// A name that holds a secret: auth_token, password, api_key, digest, ...
const QString secretName = QStringLiteral("[\\w.:-]*(?:token|password|passwd|secret|digest|key)"
                                          "[\\w.:-]*");

} // namespace

void SecretText::wipe(QString &text)
{
    if (text.isEmpty()) {
        text.clear();
        return;
    }
    // data() detaches, so only this text's own copy is overwritten, never a neighbour's.
    QChar *chars = text.data();
    QRandomGenerator *random = QRandomGenerator::global();
    for (int i = 0; i < text.size(); ++i)
        chars[i] = QChar(ushort(random->generate() & 0xFFFF));
    text.clear();
}

void SecretText::wipe(QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        bytes.clear();
        return;
    }
    char *data = bytes.data();
    QRandomGenerator *random = QRandomGenerator::global();
    for (int i = 0; i < bytes.size(); ++i)
        data[i] = char(random->generate() & 0xFF);
    bytes.clear();
}

QString SecretText::masked(const QString &text)
{
    // The back-reference makes the closing tag repeat the opening name; an element with child
    // elements does not match, because the value stops at the first "<".
    static const QRegularExpression element(
        QStringLiteral("(<(%1)(?:\\s[^>]*)?>)([^<]*)(</\\2\\s*>)").arg(secretName),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("(\\s%1\\s*=\\s*)(\"[^\"]*\"|'[^']*')").arg(secretName),
        QRegularExpression::CaseInsensitiveOption);
    // The value may not begin with a quote, so an attribute already masked as key="***" is not
    // matched again. "?auth_token=ab12&target=file" becomes "?auth_token=***&target=file"; an
    // empty value stays as it is.
    static const QRegularExpression parameter(
        QStringLiteral("((?:^|[?&\\s])%1=)([^&\\s\"'<][^&\\s\"<]*)").arg(secretName),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression uploadPath(QStringLiteral("(/upload/)([^/?#\\s\"]+)"));

    QString out = text;
    out.replace(element, QStringLiteral("\\1") + hidden + QStringLiteral("\\4"));
    out.replace(attribute, QStringLiteral("\\1\"%1\"").arg(hidden));
    out.replace(parameter, QStringLiteral("\\1%1").arg(hidden));
    out.replace(uploadPath, QStringLiteral("\\1%1").arg(hidden));
    return out;
}

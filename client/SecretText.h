// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Handling of texts that hold secrets: session tokens, password digests, keys, credential
// records.
namespace SecretText {

// Overwrites the characters in place (detaching from shared copies first, so the overwrite hits
// the only copy this text holds) and empties the text.
void wipe(QString &text);
void wipe(QByteArray &bytes);

// The text as it may be written to the log: values of secret-looking XML elements and
// attributes (names containing "token", "password", "passwd", "secret", "digest" or "key") and of
// query parameters with such names are replaced by "***", and so is the session token segment of
// an upload address ("/upload/<token>/"). Everything else is kept, so a log line still shows what
// went wrong.
QString masked(const QString &text);

} // namespace SecretText

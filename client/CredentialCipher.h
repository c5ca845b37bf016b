// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The value operations of the credentials file: Blowfish under a key text (the machine key),
// carried as one line of base64. Every operation wipes the key text it was given.
class CredentialCipher
{
public:
    // Encrypts data in place and returns it as base64 (standard alphabet, "=" padding, one
    // line). The key is the text's UTF-8 bytes up to the first NUL. data must be a multiple of
    // 8 bytes long; otherwise it stays as it was, a debug line is written and the result is
    // empty, so that plain text never passes for an encrypted value.
    static QByteArray encryptValue(QByteArray &data, QString &key);

    // Decodes base64 (characters outside the alphabet are skipped) and decrypts it. A decoded
    // length that is not a multiple of 8 cannot be ours: a debug line is written and the
    // result is empty. A wrong key yields random-looking bytes of the full length.
    static QByteArray decryptValue(const QByteArray &base64, QString &key);

    // Reverses the scrambling that earlier versions applied to stored texts: the low byte of
    // every character XOR the scrambling byte, the high byte kept. The one-argument form uses
    // the byte from the settings (legacyScrambleKeySetting, default defaultLegacyScrambleKey).
    static QString unscrambleLegacy(const QString &text);
    static QString unscrambleLegacy(const QString &text, quint8 scrambleKey);
    static quint8 legacyScrambleKey();

    // Overwrites the characters of text with random values and empties it.
    static void wipeString(QString &text);

    static const char *const legacyScrambleKeySetting;
    static constexpr quint8 defaultLegacyScrambleKey = 0x5A;

private:
    static void wipeBytes(QByteArray &bytes);
};

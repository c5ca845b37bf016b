// SPDX-License-Identifier: GPL-3.0-or-later
#include "CredentialCipher.h"

#include "Blowfish.h"
#include "RandomText.h"

#include <QSettings>

#include <cstdlib>

// Turns values into encrypted base64 and back, and undoes an older XOR scrambling. Both directions
// set up a Blowfish from the key text and wipe that text before they look at the data, so the
// caller's key is gone after a failed call too. An empty result stands for empty input as well as
// for failure.
const char *const CredentialCipher::legacyScrambleKeySetting = "service/legacyScrambleKey";

QByteArray CredentialCipher::encryptValue(QByteArray &data, QString &key)
{
    Blowfish cipher;
    QByteArray keyBytes = key.toUtf8();
    cipher.setKey(keyBytes.constData());
    wipeBytes(keyBytes);
    wipeString(key);
    if (data.isEmpty())
        return QByteArray();
    if (!cipher.encrypt(data.data(), data.size()))
        return QByteArray();
    return data.toBase64();
}

QByteArray CredentialCipher::decryptValue(const QByteArray &base64, QString &key)
{
    Blowfish cipher;
    QByteArray keyBytes = key.toUtf8();
    cipher.setKey(keyBytes.constData());
    wipeBytes(keyBytes);
    wipeString(key);
    QByteArray data = QByteArray::fromBase64(base64);
    if (data.isEmpty())
        return data;
    if (!cipher.decrypt(data.data(), data.size()))
        return QByteArray();
    return data;
}

QString CredentialCipher::unscrambleLegacy(const QString &text)
{
    return unscrambleLegacy(text, legacyScrambleKey());
}

QString CredentialCipher::unscrambleLegacy(const QString &text, quint8 scrambleKey)
{
    QString result = text;
    // XOR is its own inverse: with 0x5A, 0x1B becomes 0x41, the letter A.
    for (QChar &c : result)
        c = QChar(ushort(c.unicode() ^ scrambleKey));
    return result;
}

quint8 CredentialCipher::legacyScrambleKey()
{
    bool ok = false;
    const int value = QSettings()
                          .value(QLatin1String(legacyScrambleKeySetting), defaultLegacyScrambleKey)
                          .toInt(&ok);
    // Without the range check the cast would keep only the low byte, and 300 would become 44.
    if (!ok || value < 0 || value > 0xFF)
        return defaultLegacyScrambleKey;
    return quint8(value);
}

void CredentialCipher::wipeString(QString &text)
{
    RandomText::seedRandom();
    // Overwritten before clear(), which only lets go of the buffer.
    for (QChar &c : text)
        c = QChar(ushort(std::rand() & 0xFFFF));
    text.clear();
}

void CredentialCipher::wipeBytes(QByteArray &bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

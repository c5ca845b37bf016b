// SPDX-License-Identifier: GPL-3.0-or-later
//
// Line-oriented driver for the reference test (tst_cipher_reference.py), which checks the
// cipher against an independent implementation. Each input line is one request; each output
// line answers it:
//   block <key hex> <data hex>  ->  <encrypted hex> <decrypted again hex>
//   value <key hex> <data hex>  ->  <encryptValue base64> <decryptValue of it, hex>
// For "value" the key bytes are the UTF-8 form of the key text.
#include "Blowfish.h"
#include "CredentialCipher.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() != 3) {
            out << "error\n";
            continue;
        }
        const QByteArray key = QByteArray::fromHex(parts[1].toLatin1());
        QByteArray data = QByteArray::fromHex(parts[2].toLatin1());
        if (parts[0] == QLatin1String("block")) {
            Blowfish cipher;
            cipher.setKey(key.constData(), key.size());
            cipher.encrypt(data.data(), data.size());
            const QByteArray encrypted = data;
            cipher.decrypt(data.data(), data.size());
            out << encrypted.toHex() << ' ' << data.toHex() << '\n';
        } else if (parts[0] == QLatin1String("value")) {
            QString keyText = QString::fromUtf8(key);
            const QByteArray base64 = CredentialCipher::encryptValue(data, keyText);
            keyText = QString::fromUtf8(key);
            const QByteArray decrypted = CredentialCipher::decryptValue(base64, keyText);
            out << base64 << ' ' << decrypted.toHex() << '\n';
        } else {
            out << "error\n";
        }
    }
    return 0;
}

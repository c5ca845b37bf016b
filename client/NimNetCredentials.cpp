// SPDX-License-Identifier: GPL-3.0-or-later
// The credentials file: the session kept across runs, encrypted under the machine key, and the
// one-time imports of the stores older versions wrote into the settings.
#include "NimNet.h"

#include "CredentialCipher.h"
#include "CredentialRecord.h"
#include "MachineKey.h"
#include "RandomText.h"
#include "SecretText.h"
#include "UserPrivateDir.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

// Clears the session in memory only. The file keeps the old one until saveCredentials() runs,
// which is why logout() calls that next. The authenticated flag is not touched here.
void NimNet::clearCredentials()
{
    SecretText::wipe(authToken);
    userLogin_.clear();
    email.clear();
    userId_.clear();
    spaceAmount_ = 0;
    spaceUsed_ = 0;
    maxUploadSize_ = 0;
    uploadFolderId_ = QLatin1String("");
}

// Names the file without creating anything; saveCredentials() makes the folder when it is missing.
QString NimNet::credentialsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/session.dat");
}

// Members change only when the whole record parses, so on false importLegacyCredentials() can go
// on to the separate settings keys. The odd spelling of the key must stay, or existing records
// would not be found.
bool NimNet::readLegacyUserRecord()
{
    QSettings settings;
    if (!settings.contains(QStringLiteral("defaltuser")))
        return false;
    QString text = settings.value(QStringLiteral("defaltuser")).toString();
    CredentialRecord::LegacyUser user;
    const bool read = CredentialRecord::parseLegacyUser(text, &user);
    // Wiped before the result is tested, so both ways out leave no readable copy in this variable.
    SecretText::wipe(text);
    if (!read)
        return false;
    SecretText::wipe(authToken);
    authToken = user.session.authToken;
    userLogin_ = user.session.userLogin;
    email = user.session.email;
    userId_ = user.session.userId;
    // These figures and the folder id are not among the four fields saveCredentials() stores, so
    // they last only in memory.
    spaceAmount_ = user.spaceAmount;
    spaceUsed_ = user.spaceUsed;
    maxUploadSize_ = user.maxUploadSize;
    uploadFolderId_ = user.uploadFolderId;
    SecretText::wipe(user.session.authToken);
    return true;
}

// Tries the single user record first, then the separate keys. True means a session was taken over
// and handed to saveCredentials().
bool NimNet::importLegacyCredentials()
{
    if (readLegacyUserRecord()) {
        saveCredentials();
        return true;
    }
    QSettings settings;
    QString scrambledToken = settings.value(QStringLiteral("auth/authToken")).toString();
    SecretText::wipe(authToken);
    // The token and the user id were stored scrambled, the login and email as plain text.
    authToken = CredentialCipher::unscrambleLegacy(scrambledToken);
    SecretText::wipe(scrambledToken);
    userLogin_ = settings.value(QStringLiteral("auth/login")).toString();
    email = settings.value(QStringLiteral("auth/email")).toString();
    userId_ = CredentialCipher::unscrambleLegacy(
        settings.value(QStringLiteral("auth/userId")).toString());
    // Without a token there is no session to keep, so nothing is saved, and on false
    // loadCredentials() leaves the old settings alone.
    if (authToken.isEmpty())
        return false;
    saveCredentials();
    return true;
}

// Composes the record, encrypts it and replaces the file. Failures are only logged; callers get no
// result.
void NimNet::saveCredentials()
{
    RandomText::seedRandom();
    CredentialRecord::Session session{authToken, userLogin_, email, userId_};
    QString record = CredentialRecord::compose(session, &RandomText::randomString);
    SecretText::wipe(session.authToken);

    const QString path = credentialsFilePath();
    // The folder is made the user's alone (0700) where it is a plain folder of the user; the
    // file itself is owner-only in any case.
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QString why;
    if (!UserPrivateDir::ensure(folder, &why))
        qDebug() << Q_FUNC_INFO << why;

    // Written beside the old file and renamed over it, so a crash mid-save keeps the old one;
    // readable by the owner only, set before any byte of the record is in it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        qDebug() << Q_FUNC_INFO << "cannot write" << path;
        SecretText::wipe(record);
        return;
    }
    // The key is fetched only once the file is open, and wiped right after its single use.
    QString key = MachineKey::machineKey();
    QByteArray data = record.toUtf8();
    SecretText::wipe(record);
    const QByteArray encrypted = CredentialCipher::encryptValue(data, key);
    SecretText::wipe(key);
    SecretText::wipe(data);
    // The order matters: an empty cipher text or a short write stops before commit(), and an
    // uncommitted QSaveFile leaves the previous file in place.
    if (encrypted.isEmpty() || file.write(encrypted) != encrypted.size() || !file.commit())
        qDebug() << Q_FUNC_INFO << "cannot write" << path;
}

// Fills the session fields but does not sign in; checkAuth() has to confirm the token with the
// service.
void NimNet::loadCredentials()
{
    const QString path = credentialsFilePath();
    // The import is tried only while there is no session file. It writes that file, which is then
    // read back below like any other.
    if (!QFileInfo::exists(path) && importLegacyCredentials()) {
        QSettings settings;
        for (const char *key :
             {"auth/authToken", "auth/login", "auth/email", "auth/userId", "auth/accessId"})
            settings.setValue(QLatin1String(key), QString());
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QByteArray content = file.readAll();
    file.close();
    QString key = MachineKey::machineKey();
    QByteArray plain = CredentialCipher::decryptValue(content, key);
    SecretText::wipe(key);
    SecretText::wipe(content);
    // The text ends at the first NUL: with one at index 40, 40 bytes are used; with none,
    // indexOf() gives -1 and all bytes are used.
    const int nul = plain.indexOf('\0');
    QString record = QString::fromUtf8(plain.constData(), nul < 0 ? plain.size() : nul);
    SecretText::wipe(plain);

    CredentialRecord::Session session;
    // A record that does not parse leaves the members as they were, so no half-read session
    // appears.
    if (CredentialRecord::parse(record, &session)) {
        SecretText::wipe(authToken);
        authToken = session.authToken;
        userLogin_ = session.userLogin;
        email = session.email;
        userId_ = session.userId;
        SecretText::wipe(session.authToken);
    }
    SecretText::wipe(record);
}

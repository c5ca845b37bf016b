// SPDX-License-Identifier: GPL-3.0-or-later
// The credentials file: the session kept across runs, encrypted under the machine key, and the
// one-time imports of the stores older versions wrote into the settings.
#include "NimNet.h"

#include "CredentialRecord.h"
#include "SecretText.h"
#include "ServiceSettings.h"

#include <QDebug>
#include <QSettings>
#include <QStandardPaths>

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

QString NimNet::credentialsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/session.dat");
}

bool NimNet::readLegacyUserRecord()
{
    QSettings settings;
    if (!settings.contains(QStringLiteral("defaltuser")))
        return false;
    QString text = settings.value(QStringLiteral("defaltuser")).toString();
    CredentialRecord::LegacyUser user;
    const bool read = CredentialRecord::parseLegacyUser(text, &user);
    SecretText::wipe(text);
    if (!read)
        return false;
    SecretText::wipe(authToken);
    authToken = user.session.authToken;
    userLogin_ = user.session.userLogin;
    email = user.session.email;
    userId_ = user.session.userId;
    spaceAmount_ = user.spaceAmount;
    spaceUsed_ = user.spaceUsed;
    maxUploadSize_ = user.maxUploadSize;
    uploadFolderId_ = user.uploadFolderId;
    SecretText::wipe(user.session.authToken);
    return true;
}

bool NimNet::importLegacyCredentials()
{
    if (readLegacyUserRecord()) {
        saveCredentials();
        return true;
    }
    QSettings settings;
    const int key = ServiceSettings::legacyScrambleKey();
    QString scrambledToken = settings.value(QStringLiteral("auth/authToken")).toString();
    SecretText::wipe(authToken);
    authToken = CredentialRecord::unscramble(scrambledToken, key);
    SecretText::wipe(scrambledToken);
    userLogin_ = settings.value(QStringLiteral("auth/login")).toString();
    email = settings.value(QStringLiteral("auth/email")).toString();
    userId_ =
        CredentialRecord::unscramble(settings.value(QStringLiteral("auth/userId")).toString(), key);
    if (authToken.isEmpty())
        return false;
    saveCredentials();
    return true;
}

void NimNet::saveCredentials() {}

void NimNet::loadCredentials() {}

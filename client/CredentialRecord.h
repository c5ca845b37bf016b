// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// The plain-text session record kept (encrypted) in the credentials file, and the records of older
// versions that are imported once.
//
// With a session token the record is "R|token|R|login|R|userId|R|padding" (8 fields, when the
// e-mail equals the login name) or "R|token|R|login|R|email|R|userId|R|padding" (10 fields),
// each R a fresh random text of 16 to 128 letters and digits. The padding makes the UTF-8 form of
// the whole record a multiple of 8 bytes, the block size of the cipher. Without a token the
// record is 256 random letters and digits: no separator, so it never parses as a session.
// The password is never part of it.
namespace CredentialRecord {

struct Session
{
    QString authToken;
    QString userLogin;
    QString email;
    QString userId;
};

// Random text of `length` letters and digits; length < 1 means a random length from 16 to 128.
using RandomText = std::function<QString(int length)>;

QString compose(const Session &session, const RandomText &random);

// Takes the fields of an 8- or 10-field record; any other shape (another machine's key, a
// damaged file, the no-token record) gives false and leaves `session` unchanged. The fields
// taken apart are wiped.
bool parse(const QString &record, Session *session);

// The oldest store, "defaltuser": lines 0 token, 1 login, 2 e-mail, 4 user id, 5-7 quota, space
// used and largest upload, 9 upload folder id ("0" when missing or empty).
struct LegacyUser
{
    Session session;
    double spaceAmount = 0;
    double spaceUsed = 0;
    double maxUploadSize = 0;
    QString uploadFolderId;
};

bool parseLegacyUser(const QString &text, LegacyUser *user);

} // namespace CredentialRecord

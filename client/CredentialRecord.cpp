// SPDX-License-Identifier: GPL-3.0-or-later
#include "CredentialRecord.h"

#include "SecretText.h"

#include <QStringList>

// Builds and reads the session record, and reads the older line-based one. compose() puts the
// values at the odd positions from which parse() takes them, so the two must change together. The
// values are not escaped: a '|' inside one would shift the fields after it.
QString CredentialRecord::compose(const Session &session, const RandomText &random)
{
    if (session.authToken.isEmpty())
        return random(256);

    const QChar bar = QLatin1Char('|');
    QString record = random(0) + bar + session.authToken + bar + random(0) + bar +
                     session.userLogin + bar + random(0) + bar;
    if (session.email != session.userLogin)
        record += session.email + bar + random(0) + bar;
    record += session.userId + bar + random(0);

    // The encoded record plus "|" plus 15 - n padding characters is a multiple of 8 bytes.
    QByteArray encoded = record.toUtf8();
    // For 100 bytes n is 4, and the bar with 11 characters makes 112. The padding is 8 to 15 long,
    // never below 1, which would ask for a random length.
    const int n = int(encoded.size() % 8);
    SecretText::wipe(encoded);
    record += bar + random(15 - n);
    return record;
}

bool CredentialRecord::parse(const QString &record, Session *session)
{
    QStringList fields = record.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    bool taken = true;
    if (fields.size() == 8) {
        session->authToken = fields.at(1);
        session->userLogin = fields.at(3);
        session->email = fields.at(3);
        session->userId = fields.at(5);
    } else if (fields.size() == 10) {
        session->authToken = fields.at(1);
        session->userLogin = fields.at(3);
        session->email = fields.at(5);
        session->userId = fields.at(7);
    } else {
        // No early return here, so that the fields of a refused record are wiped too.
        taken = false;
    }
    for (QString &field : fields)
        SecretText::wipe(field);
    return taken;
}

bool CredentialRecord::parseLegacyUser(const QString &text, LegacyUser *user)
{
    if (text.isEmpty())
        return false;
    QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    auto line = [&lines](int index) { return index < lines.size() ? lines.at(index) : QString(); };
    // A line that is missing or not a number counts as 0.
    auto number = [&line](int index) {
        bool ok = false;
        const double value = line(index).trimmed().toDouble(&ok);
        return ok ? value : 0.0;
    };
    user->session.authToken = line(0);
    user->session.userLogin = line(1);
    user->session.email = line(2);
    user->session.userId = line(4);
    user->spaceAmount = number(5);
    user->spaceUsed = number(6);
    user->maxUploadSize = number(7);
    user->uploadFolderId = line(9).isEmpty() ? QStringLiteral("0") : line(9);
    for (QString &each : lines)
        SecretText::wipe(each);
    return true;
}

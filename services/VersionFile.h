// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The version file of the update check and the decision it leads to, on plain values.
//
// The file is ASCII text whose fields are separated by "->": the current release's dotted
// version, the download link, a field the program does not use, and optionally the version
// text to show instead of the first field. Only the last dotted components of the remote and
// the local version are compared, so 2.0.9 is not newer than 1.5.10.
class VersionFile
{
public:
    enum class Outcome
    {
        TooFewFields, // no "->" in the text: nothing to compare
        NotNewer,     // the remote release number is not greater than the local one
        Newer         // an update exists; version() and link() say which and where
    };

    // The reply body as text: ASCII, up to the first zero byte.
    static QString textOf(const QByteArray &body);
    // The last dotted component of a version as a decimal number, 0 when it is not one.
    static int releaseNumber(const QString &version);
    static VersionFile parse(const QString &text, const QString &localVersion);

    Outcome outcome() const { return result; }
    // Set only for Outcome::Newer. Both are trimmed of surrounding white space.
    QString version() const { return versionText; }
    QString link() const { return linkText; }
    // The debug line that reports an outcome without an update (empty for Outcome::Newer).
    QString logLine() const;

private:
    Outcome result = Outcome::TooFewFields;
    QString versionText;
    QString linkText;
};

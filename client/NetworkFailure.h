// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QNetworkReply>
#include <QString>

// Why an exchange with the service failed, in the user's words: whether the service could not
// be reached at all (and why), refused our certificate check, or answered with an error.
// A plain value, made from what a reply reports (its error and HTTP status).
class NetworkFailure
{
public:
    enum class Kind
    {
        None,           // no failure
        Refused,        // nothing listens at the address: the service is down
        TimedOut,       // the service did not answer in time
        HostNotFound,   // the host name could not be resolved
        ConnectionLost, // the connection was made and then broke off
        Certificate,    // the secure connection failed: the certificate was refused
        Proxy,          // the proxy could not be reached or refused us
        ServiceError,   // the service answered, with an error status
        Other,          // anything else the network layer reports
    };

    NetworkFailure() = default;
    NetworkFailure(QNetworkReply::NetworkError error, int httpStatus, const QString &hostAndPort);

    static Kind classify(QNetworkReply::NetworkError error, int httpStatus);

    Kind kind() const { return failureKind; }
    bool isFailure() const { return failureKind != Kind::None; }

    // One sentence, e.g. "The service at nimbo.example:443 cannot be reached: it refused the
    // connection." Empty for no failure.
    QString text() const;

private:
    Kind failureKind = Kind::None;
    int status = 0;
    QString where;
};

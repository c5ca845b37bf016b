// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkFailure.h"

#include <QCoreApplication>

// Turns the error and HTTP status of a reply into one kind of failure, and that kind into a
// translated sentence for the user. The kind is settled once, at construction, by classify(),
// which depends on nothing but its arguments. text() later picks the sentence from the stored kind
// and adds the stored host and, for an error answer, the status.
NetworkFailure::NetworkFailure(QNetworkReply::NetworkError error, int httpStatus,
                               const QString &hostAndPort)
    : failureKind(classify(error, httpStatus)), status(httpStatus), where(hostAndPort)
{
}

NetworkFailure::Kind NetworkFailure::classify(QNetworkReply::NetworkError error, int httpStatus)
{
    // Errors named here are decided without the status: a TimeoutError is TimedOut even if a
    // status of 503 came with it.
    switch (error) {
    case QNetworkReply::NoError:
        // An exchange without a transport error can still fail: 404 gives ServiceError, while 302
        // or a missing status (0) gives None.
        return httpStatus >= 400 ? Kind::ServiceError : Kind::None;
    case QNetworkReply::ConnectionRefusedError:
        return Kind::Refused;
    case QNetworkReply::TimeoutError:
    // The client ends a transfer that stalls by cancelling it.
    case QNetworkReply::OperationCanceledError:
        return Kind::TimedOut;
    case QNetworkReply::HostNotFoundError:
        return Kind::HostNotFound;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Kind::ConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::Certificate;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return Kind::Proxy;
    default:
        // ContentNotFoundError (203) goes on to become ServiceError even with status 0;
        // UnknownNetworkError (99) with status 0 ends as Other.
        break;
    }
    // The content and protocol errors (100 and up) mean an answer came: an HTTP error status.
    if (httpStatus >= 400 || (int(error) >= 200 && int(error) < 500))
        return Kind::ServiceError;
    return Kind::Other;
}

QString NetworkFailure::text() const
{
    // The class is not a QObject and has no tr() of its own, so texts are looked up under this
    // context name.
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("NetworkFailure", text);
    };
    const QString place = where.isEmpty() ? tr("The service") : tr("The service at %1").arg(where);
    switch (failureKind) {
    case Kind::None:
        return QString();
    case Kind::Refused:
        return tr("%1 cannot be reached: it refused the connection (is it running?).").arg(place);
    case Kind::TimedOut:
        return tr("%1 cannot be reached: it did not answer in time.").arg(place);
    case Kind::HostNotFound:
        return tr("%1 cannot be reached: the name of the host was not found.").arg(place);
    case Kind::ConnectionLost:
        return tr("%1 closed the connection before it answered.").arg(place);
    case Kind::Certificate:
        return tr("%1 cannot be reached securely: its certificate was refused.").arg(place);
    case Kind::Proxy:
        return tr("%1 cannot be reached: the proxy failed or refused the connection.").arg(place);
    case Kind::ServiceError:
        // The status can be 0 here, since classify() also chooses ServiceError by error code
        // alone; the number is then left out.
        return status > 0 ? tr("%1 answered with an error (HTTP %2).").arg(place).arg(status)
                          : tr("%1 answered with an error.").arg(place);
    case Kind::Other:
        break;
    }
    return tr("%1 cannot be reached: the network failed.").arg(place);
}

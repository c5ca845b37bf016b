// SPDX-License-Identifier: GPL-3.0-or-later
// Sign-in, the check of a restored session, account and user information, the avatar, logout.
#include "NimNet.h"

#include "AvatarImage.h"
#include "ReplyReader.h"
#include "RequestBuilder.h"
#include "SecretText.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <climits>

namespace {

// Redirections followed for one avatar picture before giving up.
constexpr int maxAvatarRedirections = 5;

// Every avatar request is logged as loadAvatar()'s, whether the owner, the user information or a
// redirection asked for it.
const char loadAvatarSignature[] = "void NimNet::loadAvatar(const QUrl&)";

// The avatar address comes from the service: only web addresses are fetched, never local files
// or other schemes the network library would also open.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A malformed URL fails isValid(), and a relative one has no scheme, so both are refused along
    // with schemes such as file or ftp.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A missing child gives a null element, whose text() is an empty string, so callers need no check
// of their own. Only direct children of the parent are searched.
QString childText(const QDomElement &parent, const char *tag)
{
    return parent.firstChildElement(QLatin1String(tag)).text();
}

} // namespace

// Shared first step of the finished slots that read a status. False means there was no usable
// reply: status and root are then untouched and the caller just returns. True means only that an
// answer was read, so the caller still has to compare the status with the one it expects.
bool NimNet::readFinishedReply(const char *signature, const char *what, RESPONSE_STATUS *status,
                               QDomElement *root)
{
    QNetworkReply *reply = succeededReply(signature);
    if (!reply)
        return false;
    *status = responseStatus(reply, root);
    // The joined text is streamed as a C string, which QDebug prints without quotes. The temporary
    // lives to the end of the statement, so the pointer stays valid that long.
    qDebug() << signature << (QByteArray(what) + " finished with status=").constData()
             << int(*status);
    return true;
}

// Sends the digest made from login and password, not the password itself, and asks apiUrl() for
// the secure address whatever useHttps_ says. The answer is handled in directLoginFinished().
void NimNet::directLogin(const QString &login, const QString &password)
{
    qDebug() << Q_FUNC_INFO << "direct login " << login;
    QString digest = RequestBuilder::loginDigest(login, password);
    QString body = buildParams({apiKeyParam(), QStringLiteral("action=authorization"),
                                QStringLiteral("login=") + login,
                                QStringLiteral("password=") + digest, QStringLiteral("method=md5")},
                               XML);
    // Each copy of the digest is wiped once the next form exists: the digest after the body, the
    // body after its bytes, the bytes after post() has taken them.
    SecretText::wipe(digest);
    QByteArray bytes = body.toUtf8();
    SecretText::wipe(body);
    QNetworkRequest request = newRequest(apiUrl(true, XML));
    // The header the network library would add by itself, named here so it does not warn.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = manager->post(request, bytes);
    SecretText::wipe(bytes);
    connectReply(reply, SLOT(directLoginFinished()),
                 SLOT(onAuthError(QNetworkReply::NetworkError)));
}

void NimNet::directLoginFinished()
{
    RESPONSE_STATUS status = NETWORK_ERROR;
    QDomElement root;
    if (!readFinishedReply(Q_FUNC_INFO, "direct login", &status, &root))
        return;
    // A refused login leaves the session fields as they were; only the status is passed on.
    if (status != LOGGED) {
        emit authError(status);
        return;
    }
    // The token and the user are found by position, as the second and third child elements of the
    // root, whatever their names. If one is missing, the null element gives empty texts.
    const QDomElement token = root.firstChildElement().nextSiblingElement();
    const QDomElement user = token.nextSiblingElement();
    SecretText::wipe(authToken);
    authToken = token.text();
    userLogin_ = childText(user, "login");
    email = childText(user, "email");
    userId_ = childText(user, "user_id");
    spaceAmount_ = ReplyReader::number(user.firstChildElement(QStringLiteral("space_amount")));
    spaceUsed_ = ReplyReader::number(user.firstChildElement(QStringLiteral("space_used")));
    maxUploadSize_ = ReplyReader::number(user.firstChildElement(QStringLiteral("max_upload_size")));

    // Set before the signal, so a directly connected slot that asks isAuthenticated() gets true
    // and finds the new figures in place.
    authenticated = true;
    emit accountInfoCompleted();
    // The token, login, email and user id must be filled in by now, because onFinishAuth() saves
    // them.
    onFinishAuth();
    getUserInfo();
}

// Common end of both ways in: a direct login and a restored session the service accepted. For the
// restored session this is where authenticated becomes true.
void NimNet::onFinishAuth()
{
    qDebug() << Q_FUNC_INFO << "authentificated";
    authenticated = true;
    createFolder(uploadFolderName, QStringLiteral("0"), QString());
    saveCredentials();
    wasDisconnected = false;
    emit authCompleted();
    // Waiting uploads start from the event loop two seconds later, not inside this call. The timer
    // is bound to this object, so it does not fire after the object is gone.
    if (!uploadQueue.isEmpty())
        QTimer::singleShot(2000, this, &NimNet::startUpload);
}

// Tests the stored token by asking for the account information. True means a check was started,
// not that it passed; once the service answers, authCompleted() or notLoggedIn() tells the result.
// False means a check is already running.
bool NimNet::checkAuth()
{
    if (authenticated)
        qDebug() << Q_FUNC_INFO << "call checkAuth but already authentificated";
    if (authInProgress)
        return false;
    // Raised before the request, because getAccountInfoFinished() uses it to tell a session check
    // from a plain refresh.
    authInProgress = true;
    getAccountInfo(false);
    return true;
}

void NimNet::getAccountInfo()
{
    getAccountInfo(false);
}

void NimNet::getAccountInfo(bool silent)
{
    // A silent refresh is dropped while an upload reply exists; the other calls go ahead
    // regardless.
    if (silent && authenticated && uploadReply)
        return;
    qDebug() << Q_FUNC_INFO << "getting account info";
    QString url = apiUrl(useHttps_, REST) + QLatin1Char('?') +
                  buildParams({apiKeyParam(), QStringLiteral("action=get_account_info"),
                               QStringLiteral("auth_token=") + authToken,
                               QStringLiteral("user_id=") + userId_},
                              REST);
    QNetworkReply *reply = manager->get(newRequest(url));
    SecretText::wipe(url);
    // The caller's situation picks the slots: a silent refresh has no error slot, a signed-in
    // client uses onSilentError(), and a client not yet signed in, as in the first checkAuth(),
    // uses onError().
    if (silent)
        connectReply(reply, SLOT(getAccountInfoFinishedSilent()), nullptr);
    else if (authenticated)
        connectReply(reply, SLOT(getAccountInfoFinished()),
                     SLOT(onSilentError(QNetworkReply::NetworkError)));
    else
        connectReply(reply, SLOT(getAccountInfoFinished()),
                     SLOT(onError(QNetworkReply::NetworkError)));
}

// Ends both a session check and a plain refresh. The same bad status gives notLoggedIn() in the
// first case and authError() in the second.
void NimNet::getAccountInfoFinished()
{
    RESPONSE_STATUS status = NETWORK_ERROR;
    QDomElement root;
    if (!readFinishedReply(Q_FUNC_INFO, "get account info", &status, &root))
        return;
    if (status == GET_ACCOUNT_INFO_OK) {
        const QDomElement user = root.firstChildElement().nextSiblingElement();
        maxUploadSize_ =
            ReplyReader::number(user.firstChildElement(QStringLiteral("max_upload_size")));
        spaceAmount_ = ReplyReader::number(user.firstChildElement(QStringLiteral("space_amount")));
        spaceUsed_ = ReplyReader::number(user.firstChildElement(QStringLiteral("space_used")));
        // The flag is lowered only after the call, since onGetAccountInfoCompleted() returns at
        // once when it is down. The failure branch below keeps the same order.
        if (authInProgress) {
            onGetAccountInfoCompleted();
            authInProgress = false;
            getUserInfo();
        }
        emit accountInfoCompleted();
        return;
    }
    if (authInProgress) {
        onGetAccountInfoFailed();
        authInProgress = false;
    } else {
        emit authError(status);
    }
}

// Updates the figures only on success. Any other status is dropped without a signal, and a running
// session check is left alone.
void NimNet::getAccountInfoFinishedSilent()
{
    RESPONSE_STATUS status = NETWORK_ERROR;
    QDomElement root;
    if (!readFinishedReply(Q_FUNC_INFO, "get account info", &status, &root))
        return;
    if (status != GET_ACCOUNT_INFO_OK)
        return;
    const QDomElement user = root.firstChildElement().nextSiblingElement();
    maxUploadSize_ = ReplyReader::number(user.firstChildElement(QStringLiteral("max_upload_size")));
    spaceAmount_ = ReplyReader::number(user.firstChildElement(QStringLiteral("space_amount")));
    spaceUsed_ = ReplyReader::number(user.firstChildElement(QStringLiteral("space_used")));
    emit accountInfoCompleted();
}

void NimNet::onGetAccountInfoCompleted()
{
    if (!authInProgress)
        return;
    qDebug() << Q_FUNC_INFO << "auth token valid";
    onFinishAuth();
}

// Reports the rejected token but does not clear it; the stored fields stay as they are.
void NimNet::onGetAccountInfoFailed()
{
    if (!authInProgress)
        return;
    qDebug() << Q_FUNC_INFO << "auth token invalid";
    qDebug() << Q_FUNC_INFO << "emit notLoggedIn()";
    emit notLoggedIn();
}

void NimNet::getUserInfo()
{
    qDebug() << Q_FUNC_INFO << "getting user info";
    QString url = apiUrl(useHttps_, REST) + QLatin1Char('?') +
                  buildParams({apiKeyParam(), QStringLiteral("action=get_user_info"),
                               QStringLiteral("auth_token=") + authToken,
                               QStringLiteral("user_id=") + userId_},
                              REST);
    QNetworkReply *reply = manager->get(newRequest(url));
    SecretText::wipe(url);
    connectReply(reply, SLOT(getUserInfoFinished()), SLOT(onError(QNetworkReply::NetworkError)));
}

// Only the avatar address is used from this answer. A failed status or switched-off avatars end
// here quietly.
void NimNet::getUserInfoFinished()
{
    RESPONSE_STATUS status = NETWORK_ERROR;
    QDomElement root;
    if (!readFinishedReply(Q_FUNC_INFO, "get user info", &status, &root))
        return;
    if (status != S_GET_USER_INFO || !loadAvatars)
        return;
    // Searches the whole document at any depth and takes the first match in document order.
    const QDomNodeList avatars = root.elementsByTagName(QStringLiteral("avatar_url"));
    if (!avatars.isEmpty())
        loadAvatar(QUrl(avatars.item(0).toElement().text().trimmed()));
}

void NimNet::loadAvatar(const QUrl &url)
{
    requestAvatar(url, 0);
}

// Every redirection passes through here again, so its target meets the same address check as the
// first address. avatarUrl is updated even when the address is then refused.
void NimNet::requestAvatar(const QUrl &url, int redirections)
{
    avatarUrl = url.toString();
    qDebug() << loadAvatarSignature << "loading avatar " << SecretText::masked(avatarUrl);
    if (!isWebAddress(url)) {
        qDebug() << loadAvatarSignature << "avatar address is not a web address, not loaded";
        return;
    }
    QNetworkReply *reply = manager->get(newRequest(avatarUrl));
    if (!reply)
        return;
    // The count travels on the reply itself, so avatarReplyFinished() can read it back and two
    // overlapping loads do not mix their counts.
    reply->setProperty("redirections", redirections);
    connectReply(reply, SLOT(avatarReplyFinished()),
                 SLOT(onSilentError(QNetworkReply::NetworkError)));
}

void NimNet::avatarReplyFinished()
{
    QNetworkReply *reply = succeededReply(Q_FUNC_INFO);
    if (!reply)
        return;
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isValid() && !target.isEmpty()) {
        // The first reply carries 0, so its redirection counts as 1. The fifth gives 5, which is
        // still followed; the sixth gives 6 and ends the load.
        const int redirections = reply->property("redirections").toInt() + 1;
        if (redirections > maxAvatarRedirections) {
            qDebug() << Q_FUNC_INFO << "too many avatar redirections, giving up";
            return;
        }
        qDebug() << Q_FUNC_INFO << "loading avatar redirected";
        // The target may be relative: from /a/b.png, a redirection to c.png becomes /a/c.png on
        // the same host.
        requestAvatar(reply->url().resolved(target), redirections);
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "received pixmap looks like nothing";
        return;
    }
    qDebug() << Q_FUNC_INFO << "avatar loaded";
    emit changeUserIcon(QPixmap::fromImage(AvatarImage::decode(bytes)));
}

// Signs out locally without waiting for the service. The request has to be built before
// clearCredentials(), because it carries the token.
void NimNet::logout()
{
    qDebug() << Q_FUNC_INFO << "logout";
    abortCurrentUpload();
    if (!authToken.isEmpty() && authenticated) {
        QString url = apiUrl(true, REST) + QLatin1Char('?') +
                      buildParams({apiKeyParam(), QStringLiteral("action=logout"),
                                   QStringLiteral("auth_token=") + authToken},
                                  REST);
        QNetworkReply *reply = manager->get(newRequest(url));
        SecretText::wipe(url);
        connectReply(reply, nullptr, SLOT(onError(QNetworkReply::NetworkError)));
    }
    authenticated = false;
    clearCredentials();
    // Saving after clearing replaces the stored session with one of cleared fields, so the old
    // token does not come back at the next start.
    saveCredentials();
    saveFolderOptions();
}

// Loading stored credentials does not make this true; a login or a passed session check does.
bool NimNet::isAuthenticated() const
{
    return authenticated;
}

QString NimNet::userLogin() const
{
    return userLogin_;
}

QString NimNet::userId() const
{
    return userId_;
}

double NimNet::spaceAmount() const
{
    return spaceAmount_;
}

double NimNet::spaceUsed() const
{
    return spaceUsed_;
}

int NimNet::maxUploadSize() const
{
    // Limits of 2 GiB and more are reported as the largest int rather than wrapping around.
    if (maxUploadSize_ >= double(INT_MAX))
        return INT_MAX;
    // Converting a double outside the range of int is undefined in C++, so both ends are cut off
    // first. A limit of 3221225472 returns 2147483647, while 1048576 passes unchanged.
    if (maxUploadSize_ <= double(INT_MIN))
        return INT_MIN;
    return int(maxUploadSize_);
}

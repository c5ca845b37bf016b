// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NetworkFailure.h"
#include "ReplyLimit.h"
#include "UplinkEstimate.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPixmap>
#include <QSslError>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <array>
#include <memory>

class QMessageBox;
class QNetworkAccessManager;
class UploadConnectionPool;
class QNetworkRequest;
class QUpFile;
class QWidget;

// The program's client of the Nimbo cloud-storage service (REST interface 1.0, XML replies).
//
// One object lives on the main thread for the whole run; `main` makes a short-lived one for a
// logout-only run. Every exchange is asynchronous: requests go out through `manager`, their
// replies come back to the private finished/error slots, and outcomes leave as signals carrying
// a RESPONSE_STATUS or a network error.
//
// Where the service is (hosts, API key, extra trusted certificate authorities) comes from the
// "service" settings group, see ServiceSettings.h.
//
// The implementation is split by concern:
//   NimNet.cpp         construction, request building, reply status, icons, warning window
//   NimNetAuth.cpp     sign-in, session check, account and user information, avatar, logout
//   NimNetCredentials.cpp  the credentials file and the imports of older stores
//   NimNetUpload.cpp   upload queue and multipart upload (body device: QUpFile)
//   NimNetShare.cpp    public share link
//   NimNetTree.cpp     folder tree and upload folder
//   NimNetNetwork.cpp  proxy, TLS errors, transport error slots, sleep and resume
//
// Every request is made with newRequest() (it carries the trusted certificate authorities of the
// settings) and wired with connectReply(); anything written to the log that may hold a token, a
// digest or a key goes through SecretText::masked() first.
//
// Data members that share their name with the accessor that returns them carry a trailing
// underscore (apiKey_, useHttps_, ...); every other member has its plain name.
class NimNet : public QObject
{
    Q_OBJECT

public:
    // Outcome of one exchange with the service. The values are fixed: they travel in signals,
    // are written to the log and are turned into user texts by number. 0-27 and 29 are the
    // service's status words (see the status table in NimNet.cpp); 28, 30, 31 and 32 are the
    // client's own failures. A word the table does not know yields UNKNOWN_STATUS (-1), which
    // every caller treats like any failure it does not single out.
    enum RESPONSE_STATUS : int
    {
        LOGGED = 0,                    // "logged": signed in
        UPLOAD_OK = 1,                 // "upload_ok"
        GET_TICKET_OK = 2,             // "get_ticket_ok"
        S_FOLDER_EXISTS = 3,           // "s_folder_exists": folder creation found it already there
        CREATE_OK = 4,                 // "create_ok"
        SHARE_OK = 5,                  // "share_ok"
        GET_ACCOUNT_INFO_OK = 6,       // "get_account_info_ok"
        S_GET_USER_INFO = 7,           // "s_get_user_info"
        GET_AUTH_TOKEN_OK = 8,         // "get_auth_token_ok"
        LISTING_OK = 9,                // "listing_ok": folder tree follows
        NOT_LOGGED_IN = 10,            // "not_logged_in": the session token is not accepted
        GET_AUTH_TOKEN_ERROR = 11,     // "get_auth_token_error"
        WRONG_AUTH_TOKEN = 12,         // "wrong auth token" (with a space, as the service sends it)
        APPLICATION_RESTRICTED = 13,   // "application_restricted": API key refused
        UPLOAD_SOME_FILES_FAILED = 14, // "upload_some_files_failed"
        NOT_ENOUGH_FREE_SPACE = 15,    // "not_enough_free_space"
        FILESIZE_LIMIT_EXCEEDED = 16,  // "filesize_limit_exceeded"
        ACCESS_DENIED = 17,            // "access_denied"
        UPLOAD_WRONG_FOLDER_ID = 18,   // "upload_wrong_folder_id"
        UPLOAD_INVALID_FILE_NAME = 19, // "upload_invalid_file_name"
        NO_PARENT = 20,                // "no_parent"
        INVALID_FOLDER_NAME = 21,      // "invalid_folder_name"
        E_NO_ACCESS = 22,              // "e_no_access"
        E_NO_FOLDER_NAME = 23,         // "e_no_folder_name"
        FOLDER_NAME_TOO_BIG = 24,      // "folder_name_too_bid" (sic, the service's spelling)
        E_INPUT_PARAMS = 25,           // "e_input_params"
        INVALID_LOGIN = 26,            // "invalid_login": wrong login name or password
        LOGIN_LIMIT = 27,              // "login_limit": too many sign-in attempts
        SSL_ERROR = 28,                // no word: a request reported a TLS error
        E_FOLDER_ID = 29,              // "e_folder_id"
        FILE_OPEN_ERROR = 30,          // no word: the file to upload cannot be opened
        NETWORK_ERROR = 31,            // no word: no reply, or the reply carries a transport error
        XML_ERROR = 32,                // no word: the reply is not well-formed or not a response
    };
    Q_ENUM(RESPONSE_STATUS)

    // Not an enumerator: a status word missing from the table.
    static constexpr RESPONSE_STATUS UNKNOWN_STATUS = RESPONSE_STATUS(-1);

    // Request kinds of apiUrl() and buildParams().
    enum RequestKind : int
    {
        REST = 1, // "/rest", parameters as a query ("a=1&b=2")
        XML = 2,  // "/xml", parameters as a <request> document
    };

    static constexpr int FILE_TYPE_ICON_COUNT = 13;

    NimNet();
    ~NimNet() override;

    // --- service, requests and reply status (NimNet.cpp) ---
    void setApiKey(const QString &key);
    QString apiKey() const;
    void setUseHttps(bool https);
    bool useHttps() const;
    // Stored for the owner; the client's own logic does not consult it.
    void setRetryCount(int count);
    int retryCount() const;
    // Why the last exchange that failed on the network failed (None before any did).
    NetworkFailure lastFailure() const { return lastFailure_; }
    // The bounds every answer is read within (ReplyLimit::common), and those of the folder tree
    // (ReplyLimit::tree); an answer past them fails with a network error.
    void setReplyBounds(const ReplyLimit::Bounds &reply, const ReplyLimit::Bounds &tree);

    // A warning window; with withLog (and a log file open) it offers "Show log", which opens the
    // log file (showLogFile). The window is opened and returned at once
    // (it deletes itself when answered; its finished() carries the button pressed): callers run
    // in slots of replies and sockets, where waiting in a window's own loop is not safe. Title
    // and text are shown as plain text.
    QMessageBox *warningWithLog(QWidget *parent, const QString &title, const QString &text,
                                bool withLog);
    // "Show log": the log file in the desktop's viewer; where none opens it, its last lines in
    // a window of its own ("logWindow").
    static void showLogFile(const QString &logPath);

    // Icon of a file type 0-12 (see the table in NimNet.cpp); other types give type 0's icon.
    // The icon stays owned by the client.
    QIcon *fileTypeIcon(int type);

    // Reads a finished reply: the status word of its <response><status>, or one of the client's
    // own failures. `element`, when given, receives the root element for further reading.
    RESPONSE_STATUS responseStatus(QNetworkReply *reply, QDomElement *element);

    // Overwrites the characters of `text` in place and empties it. Used on every text holding a
    // session token, a key or a credential record once it is no longer needed.
    static void wipeString(QString &text);

    // --- sign-in and account (NimNetAuth.cpp) ---
    void directLogin(const QString &login, const QString &password);
    // Validates the session token restored from the credentials file; true when a check started.
    bool checkAuth();
    void logout();
    void getUserInfo();
    void loadAvatar(const QUrl &url);

    bool isAuthenticated() const;
    QString userLogin() const;
    QString userId() const;
    double spaceAmount() const;
    double spaceUsed() const;
    int maxUploadSize() const;

    // Where the encrypted session record is kept (the user's data folder).
    static QString credentialsFilePath();

    // --- upload queue (NimNetUpload.cpp) ---
    void addFileToUploadQueue(const QString &path);
    void closeFile();
    void abortCurrentUpload();
    int queueSize() const;
    bool isUploading() const;
    // How fast the last telling upload left, in bytes per second; 0 while unknown.
    double uplinkBytesPerSecond() const { return uplink.bytesPerSecond(); }
    QString currentUploadFile() const;

    // --- share (NimNetShare.cpp) ---
    void shareFile(const QString &id, const QString &fileName);

    // --- folder tree and upload folder (NimNetTree.cpp) ---
    void readTree(int folderId, bool nofiles, bool onelevel);
    virtual void parseTreeFromFile(const QString &path);
    void createFolder(QString name, const QString &parentId, QString rest);
    void setUploadFolder(const QString &name);
    void setUploadFolder(const QString &name, const QString &id);
    QString uploadFolder() const;
    QString uploadFolderId() const;
    QString uploadFolderLink() const;

    // A file the upload folder holds, as its listing names it.
    struct ListedFile
    {
        QString id;
        QString name;
        qint64 size = -1; // -1 when the service does not say
    };
    // Asks the service what the upload folder holds (NimNetListing.cpp); uploadFolderListed()
    // follows, with ok false when no listing came. Runs beside the folder tree: its entries never
    // reach the tree signals.
    void listUploadFolder();

    // --- network environment (NimNetNetwork.cpp) ---
    void readProxySettingsFromSystem();
    void enableProxying(const QString &host, const QString &port, QNetworkProxy::ProxyType type,
                        const QString &user, const QString &password);
    void setProxy(const QString &hostAndPort);

signals:
    void networkError(QNetworkReply::NetworkError error, QString errorString);
    void authError(NimNet::RESPONSE_STATUS err);
    void authCompleted();
    void disconnected();
    void changeUserIcon(QPixmap pixmap);
    void addUploadToLog(QString fileName, QString link);
    void accountInfoCompleted();
    void createFolderError(NimNet::RESPONSE_STATUS);
    void folderCreated(QString folderName, QString folderId);
    void uploadProgressSignal(int progress, qint64 uploaded, qint64 total);
    void startUploadSignal();
    void uploadComplete(QString link); // carries the file name the service stored the file under
    // Just before uploadComplete: the local path that was uploaded, which tells two files of the
    // same name apart, and the name the service stored it under.
    void uploadSucceeded(QString path, QString fileName);
    void queueEmpty();
    void uploadFailed(QString fileName, NimNet::RESPONSE_STATUS status);
    void shareSucceded(QString fileName, QString publicUrl);
    void shareFailed(NimNet::RESPONSE_STATUS);
    void notLoggedIn();
    void uploadQueueChanged();
    void fileSizeLimit(QString fileName);
    void treeFolder(QString id, QString parentId, QString name, QString link);
    void treeFile(QString id, QString parentId, QString name, QString link);
    void treeFinished();
    void uploadFolderListed(bool ok, QVector<NimNet::ListedFile> files);

public slots:
    void getAccountInfo(bool silent);
    void getAccountInfo();
    // Starts the next queued upload when possible; also the target of every retry timer.
    void startUpload();

private slots:
    void readTreeReadyRead();
    void readTreeFinished();
    void avatarReplyFinished();
    void directLoginFinished();
    void getUserInfoFinished();
    void getAccountInfoFinished();
    void getAccountInfoFinishedSilent();
    void shareFileFinished();
    void uploadFinished();
    void createFolderFinished();
    void onError(QNetworkReply::NetworkError);
    void onSilentError(QNetworkReply::NetworkError);
    void onReadTreeError(QNetworkReply::NetworkError);
    void onAuthError(QNetworkReply::NetworkError error);
    void onUploadError(QNetworkReply::NetworkError error);
    void onShareError(QNetworkReply::NetworkError error);
    void onCreateFolderError(QNetworkReply::NetworkError error);
    void onSslError(QList<QSslError> errors);
    void onUploadProgress(qint64 uploaded, qint64 total);
    void onPowerSleep();
    void onPowerResume();

private:
    // --- requests (NimNet.cpp) ---
    // scheme + main host + "/api/1.0" + "/rest" | "/xml" + ("/" + suffix)
    QString apiUrl(bool https, int kind, const QString &suffix = QString()) const;
    // Query text (REST) or <request> document (XML) of the "key=value" items; wipes the items.
    QString buildParams(QStringList params, int kind) const;
    // "api_key=<key>", or empty without a key.
    QString apiKeyParam() const;
    RESPONSE_STATUS statusFromWord(const QString &word) const;
    // A request for `url` (tolerant parsing) that trusts the configured extra certificate
    // authorities besides the system's. Every request of the client is made here.
    QNetworkRequest newRequest(const QString &url) const;
    // Connects the reply's TLS errors to onSslError and its transport error to `errorSlot`
    // (none when null); `finishedSlot` (may be null) gets finished(). The answer is read within
    // replyBounds unless it has bounds already (the tree) or bounds itself (the upload).
    void connectReply(QNetworkReply *reply, const char *finishedSlot, const char *errorSlot);
    // For a form posted through the manager: once its connection is up (the handshake done, or
    // the body handed over), Nagle goes off on it, so the body never waits for the service to
    // acknowledge the head. The manager keeps Nagle on and writes the two apart.
    void sendFormBodyAtOnce(QNetworkReply *reply);
    // The reply a finished/error slot runs for, or null (logged as "reply is NULL") when the
    // sender is not a reply.
    QNetworkReply *senderReply(const char *signature) const;
    // senderReply() when it finished without a transport error; else null, logged as
    // "reply error: <code>" under `signature` (the error slots report such failures).
    QNetworkReply *succeededReply(const char *signature) const;

    // --- sign-in and credentials (NimNetAuth.cpp) ---
    void onFinishAuth();
    // loadAvatar() with the number of redirections followed so far (at most 5 are followed).
    void requestAvatar(const QUrl &url, int redirections);
    void onGetAccountInfoCompleted();
    void onGetAccountInfoFailed();
    void saveCredentials();
    void loadCredentials();
    bool importLegacyCredentials();
    bool readLegacyUserRecord();
    void clearCredentials();

    // --- folder options and tree (NimNetTree.cpp) ---
    void loadFolderOptions();
    void saveFolderOptions();
    void processTree(const QDomElement &root);
    void parseFolderElement(const QDomElement &folder, const QString &parentId);
    void parseFileElement(const QDomElement &file, const QString &parentId);
    bool wrapInRoot(const QString &path);
    void parseTreeDir(const QString &dir);

    QNetworkAccessManager *manager = nullptr; // owned
    QNetworkReply *uploadReply = nullptr;     // the running upload; not owned
    // Connections to the upload host kept open between uploads; owned (child of the client).
    UploadConnectionPool *uploadConnections = nullptr;
    QString apiKey_;
    bool useHttps_ = true;
    bool loadAvatars = true;
    bool authenticated = false;
    bool authInProgress = false;
    QString authToken;
    QString userId_;
    QString avatarUrl;
    QString userLogin_;
    QString email;
    QString uploadFolderName;
    QString uploadFolderId_;   // "0" is the account's root
    double spaceAmount_ = 0;   // bytes
    double spaceUsed_ = 0;     // bytes
    double maxUploadSize_ = 0; // bytes; 0 means unknown
    int lastProgress = -1;
    QStringList uploadQueue;
    QUpFile *uploadFile = nullptr; // owned (child of the client)
    QString currentUploadPath;
    QHash<QString, RESPONSE_STATUS> statusTable;
    std::array<std::unique_ptr<QIcon>, FILE_TYPE_ICON_COUNT> fileIcons;
    bool wasDisconnected = false;
    int folderWaits = 0; // startUpload() calls spent waiting for the upload folder's identifier
    int retryCount_ = 3;
    NetworkFailure lastFailure_;
    // Keeps why `sender` (a reply) failed, for lastFailure().
    void noteFailure(const QObject *sender, QNetworkReply::NetworkError error);
    qint64 bytesTotal = 0;
    qint64 bytesSent = 0;
    QElapsedTimer uploadClock;
    UplinkEstimate uplink;
    QString treeTempFile;
    QString pendingFolderPath;
    bool sleptDuringUpload = false;
    bool resumedFromSleep = false;
    ReplyLimit::Bounds replyBounds = ReplyLimit::common;
    ReplyLimit::Bounds treeBounds = ReplyLimit::tree;
    // Extra certificate authorities of a self-hosted service, read once at construction.
    QList<QSslCertificate> extraCaCertificates;

    // Reads the reply a finished slot runs for into status and root and logs "<what> finished
    // with status=<n>" under `signature`. False, with nothing read, when the sender is not a
    // reply or the reply failed on the network (logged as "reply error: <code>"; the error slots
    // report such failures).
    bool readFinishedReply(const char *signature, const char *what, RESPONSE_STATUS *status,
                           QDomElement *root);
};

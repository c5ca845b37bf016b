// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QSettings;

// Runs the project's reference service (nimbo-reference) for one test: a fresh data folder,
// free HTTP and HTTPS ports on 127.0.0.1, the accounts and API key the test asks for. The
// service stops when the object is destroyed; restart() keeps its data.
//
//     ReferenceService service; // demo@example.com / "demo", trusted certificate
//     QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
//     settings: main host = service.hostAndPort(), API key = service.apiKey(),
//               trust QSslCertificate::fromPath(service.caCertificatePath())
//     service.injectFault("upload", ReferenceService::Fault::CloseAfterUpload);
//     ... client uploads ...
//     QCOMPARE(service.lastUploadBody(), expectedBody);
//
// Action names for faults and recordings: authorization, get_account_info, get_user_info,
// logout, public_share, get_account_tree, create_folder, upload, shared, avatar, folder_page,
// version; for faults also "any" (the next request of whatever kind) and "unknown".
// The service's messages go to the test's standard error; with SNAPVALE_SERVICE_LOG set in the
// environment it also writes one line per request there.
class ReferenceService
{
public:
    struct Account
    {
        QString login;
        QString password;
        qint64 quota = 0;     // bytes
        qint64 fileLimit = 0; // bytes, the largest file the account may upload
    };
    enum class Certificate
    {
        Trusted,  // signed by the test authority of caCertificatePath()
        Untrusted // self-signed: a client trusting only the test authority gets a TLS error
    };
    enum class Fault
    {
        Status,           // a well-formed reply with the status word given as argument
        BareWord,         // the body is the word given as argument, nothing else
        MalformedXml,     // a reply that is not well-formed XML
        NulByte,          // the normal reply followed by a NUL byte and junk
        EmptyBody,        // HTTP 200 with an empty body
        Close,            // the connection is closed instead of an answer
        CloseMidUpload,   // upload only: closed after half of the body (see injectCloseMidUpload)
        CloseAfterUpload, // upload only: the file is stored, then the connection closed unanswered
        Body,             // HTTP 200 whose whole body is the argument, whatever it holds
    };
    struct Options
    {
        Options();
        QList<Account> accounts;    // default: demoAccount() only
        QString apiKey;             // default: "snapvale-test-key"
        bool faultInjection = true; // accept fault commands
        Certificate certificate = Certificate::Trusted;
        bool record = true; // keep the last request heads and upload body
        int loginLimit = 5; // failed sign-ins per login before "login_limit"
    };

    // demo@example.com, password "demo", 1 GiB quota, 100 MiB per file.
    static Account demoAccount();

    explicit ReferenceService(const Options &options = Options());
    ~ReferenceService();
    ReferenceService(const ReferenceService &) = delete;
    ReferenceService &operator=(const ReferenceService &) = delete;

    bool isRunning() const;
    QString errorString() const;
    // Stops the service and starts it again on the same ports with the same data folder.
    bool restart();
    // The two halves of restart(), for an outage that lasts: between them nothing answers.
    void stop();
    bool start();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    // The port that speaks both HTTP and HTTPS, like the service's own host does.
    quint16 port() const { return portNumber; }
    // "127.0.0.1:<port()>", the value for the client's host settings: every request of the
    // client, whatever its scheme, can go there.
    QString hostAndPort() const;
    // Ports that speak only one scheme, and "127.0.0.1:<that port>".
    quint16 httpPort() const { return httpPortNumber; }
    quint16 httpsPort() const { return httpsPortNumber; }
    QString hostAndPort(bool https) const;
    // "http(s)://127.0.0.1:<port()>"
    QUrl baseUrl(bool https) const;
    QString apiKey() const { return options.apiKey; }
    QString dataPath() const;

    // Points the program's settings at this service (hosts, API key, the test authority) and
    // the demo account, with no start at login.
    void writeClientSettings(QSettings &settings) const;

    // PEM file of the test authority the client should trust for HTTPS.
    static QString caCertificatePath();
    static QList<QSslCertificate> caCertificates();
    // PEM file of the self-signed certificate used with Certificate::Untrusted.
    static QString untrustedCertificatePath();

    // Faults apply to the next request of the action, once each, in the order armed. Every
    // call returns false when the service refused the command (see errorString()).
    bool injectFault(const QString &action, Fault fault, const QString &word = QString());
    bool injectDelay(const QString &action, int milliseconds);
    bool injectHttpError(const QString &action, int httpStatus);
    // Closes the upload connection once afterBytes of the body arrived (-1: half the body).
    bool injectCloseMidUpload(qint64 afterBytes = -1);
    // An answer that never ends: `opening` (a reply's opening up to its status when empty), then
    // filler in pieces of `pieceBytes`, `pauseMs` apart, until the client goes away.
    bool injectEndless(const QString &action, int pauseMs = 0, qint64 pieceBytes = 64 * 1024,
                       const QByteArray &opening = QByteArray());
    bool clearFaults();
    // How many redirects the avatar address of get_user_info goes through (default 1).
    bool setAvatarRedirects(int count);
    // Replaces the version file's content (empty restores the default "<version>-><link>\n").
    bool setVersionFile(const QByteArray &content);
    // Tree listings of the root as several XML files (the root, then one per sub-folder).
    bool setTreeSplit(bool on);

    // The raw body of the last upload, byte for byte, and where it is kept.
    QByteArray lastUploadBody() const;
    QString lastUploadBodyPath() const;
    // Request line ("POST /api/1.0/upload/...") and headers of the last request of an action
    // (of any action when empty), names and values as sent. When that request came over plain
    // HTTP on port(), the headers are in the order sent; otherwise they are ordered by name.
    QString lastRequestLine(const QString &action = QString()) const;
    QList<QPair<QByteArray, QByteArray>>
    lastRequestHeaders(const QString &action = QString()) const;
    // Content of a stored file by its id (as in the upload reply); empty when there is none.
    QByteArray storedFile(const QString &fileId) const;

    // The body behind a link of the service (a share link, say), fetched over HTTP or HTTPS
    // trusting the test authority; empty on any failure. Runs the event loop while it waits.
    static QByteArray download(const QString &link, int timeoutMs = 30000);

    // Signs in directly (blocking) and returns the session token, or "" on failure.
    QString signIn(const Account &account, bool https = false);

    // The service's command line, for logs and for running it by hand.
    QStringList arguments() const;

private:
    bool command(const QByteArray &line);
    QByteArray readLine(int timeoutMs);
    QByteArray recordFile(const QString &action, bool raw = false) const;

    Options options;
    QTemporaryDir dataDir;
    std::unique_ptr<QProcess> process;
    QByteArray pendingOutput;
    QString error;
    quint16 portNumber = 0;
    quint16 httpPortNumber = 0;
    quint16 httpsPortNumber = 0;
};

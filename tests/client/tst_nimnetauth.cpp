// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientTestSupport.h"
#include "CredentialCipher.h"
#include "CredentialRecord.h"
#include "MachineKey.h"
#include "NimNet.h"
#include "RandomText.h"
#include "ReferenceService.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <memory>

using namespace ClientTestSupport;
using Status = NimNet::RESPONSE_STATUS;

namespace {

// Upper limit in milliseconds for one wait. QSignalSpy::wait() returns as soon as the signal
// arrives, so a passing test does not spend this time.
constexpr int wait = 15000;

// Stands for a fresh start of the application: the tests read userLogin() right after this call,
// so a stored session is loaded during construction. The API key comes from the settings as they
// are now, so useService() has to run first.
std::unique_ptr<NimNet> newClient()
{
    auto net = std::make_unique<NimNet>();
    net->setApiKey(QSettings().value(QStringLiteral("service/apiKey")).toString());
    return net;
}

// Reads the first argument of each recorded emission as a Status, so it fits signals such as
// authError that carry the status first. Comparing the whole list checks number and order of the
// errors together.
QList<int> statuses(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &call : spy)
        list << int(call.at(0).value<Status>());
    return list;
}

// Signs `net` in with `account` and waits for the whole sign-in, avatar included.
bool signIn(NimNet &net, const ReferenceService::Account &account)
{
    // Both spies exist before the login starts, so no emission is missed.
    QSignalSpy completed(&net, &NimNet::authCompleted);
    QSignalSpy icon(&net, &NimNet::changeUserIcon);
    net.directLogin(account.login, account.password);
    // The avatar may arrive while authCompleted is still awaited. QSignalSpy::wait() sees new
    // emissions only, so the count is tested first; otherwise an icon that came early would cost a
    // full timeout and a false failure.
    return completed.wait(wait) && (icon.count() > 0 || icon.wait(wait));
}

// authCompleted and accountInfoCompleted by name, in the order the client emits them.
class SessionSignals : public QObject
{
public:
    explicit SessionSignals(NimNet *net)
    {
        // Both signals append to one list because two separate spies cannot tell which came first.
        // With this object as the context, the connections end when it is destroyed.
        connect(net, &NimNet::authCompleted, this, [this] { order << QStringLiteral("auth"); });
        connect(net, &NimNet::accountInfoCompleted, this,
                [this] { order << QStringLiteral("account"); });
    }
    QStringList order;
};

// Returns 0 when the file cannot be examined, for example because it does not exist. Callers have
// to rule out 0 before they compare two results.
ino_t inode(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Whether Nagle is off on each of this process's TCP connections to `port` on 127.0.0.1 (where
// the reference service listens), in descriptor order.
QList<int> noDelayTowards(quint16 port)
{
    QList<int> states;
    // The entries are links, and those of sockets point to names such as "socket:[123]" that are
    // no paths. QDir treats them as broken links and lists them only with QDir::System.
    const QStringList names =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : names) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int type = 0;
        socklen_t size = sizeof type;
        // Drops whatever is not a TCP connection towards the port. A descriptor that is no socket,
        // or is already closed again, fails the first call. The port compared is the peer's, which
        // picks the client's end of a connection; it arrives in network byte order, hence ntohs().
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM ||
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        // Stays -1 if the option cannot be read, which keeps a failure apart from 0 (Nagle on) and
        // 1 (Nagle off).
        int on = -1;
        // getsockopt() overwrites the size it is given, so it is set again before the second use.
        size = sizeof on;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size);
        states << on;
    }
    return states;
}

} // namespace

// Sign-in, the session check, account and user information, logout and the credentials file,
// each through a real exchange with the reference service.
class TestNimNetAuth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInFillsTheAccountAndLoadsTheAvatarThroughARedirect();
    void signInRefusalsArePassedOn_data();
    void signInRefusalsArePassedOn();
    void repeatedFailuresReachTheLoginLimit();
    void signInTransportErrorIsANetworkError();
    void untrustedCertificateGivesOneSslErrorPerList();
    void avatarRedirectionsAreBounded();
    void storedSessionIsCheckedOnceAndSignsIn();
    void checkWithoutStoredTokenEndsInNotLoggedIn();
    void silentAccountRefreshUpdatesTheNumbers();
    void queryRequestsSendTheirParametersInOrder();
    void secretsNeverReachTheLog();
    void replyTable_data();
    void replyTable();

    void signInStoresEightFieldsOwnerOnly();
    void nonAsciiLoginStillPadsToEightBytes();
    void legacyKeysImportTenFieldsOnceAndAreCleared();
    void legacyUserRecordIsImported();
    void fileOfAnotherMachineKeyLoadsNothing();
    void logoutEndsTheSessionAndLeavesOnlyRandomText();
    void saveReplacesTheFileInsteadOfRewritingIt();

private:
    QTemporaryDir home;
    // Replaced by init() for each test function and data row. Tests that need other options put
    // their own service here and call useService() again.
    std::unique_ptr<ReferenceService> service;
};

void TestNimNetAuth::initTestCase()
{
    QVERIFY(home.isValid());
    isolate(home);
}

// QtTest runs this before each test function and each data row, so the service's sessions, faults
// and login counts do not carry over.
void TestNimNetAuth::init()
{
    service = std::make_unique<ReferenceService>();
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    useService(*service);
}

// Runs after failed tests too. Settings and credentials file both go, because either can hold a
// session that the next client would load.
void TestNimNetAuth::cleanup()
{
    service.reset();
    QSettings().clear();
    QFile::remove(NimNet::credentialsFilePath());
}

void TestNimNetAuth::signInFillsTheAccountAndLoadsTheAvatarThroughARedirect()
{
    auto net = newClient();
    QSignalSpy completed(net.get(), &NimNet::authCompleted);
    QSignalSpy account(net.get(), &NimNet::accountInfoCompleted);
    QSignalSpy icon(net.get(), &NimNet::changeUserIcon);
    QSignalSpy errors(net.get(), &NimNet::authError);
    SessionSignals session(net.get());
    LogCapture log;
    // One redirection makes two avatar requests, which the log lines counted below confirm.
    QVERIFY(service->setAvatarRedirects(1));

    net->directLogin(QStringLiteral("demo@example.com"), QStringLiteral("demo"));

    QVERIFY(completed.wait(wait));
    // The form's body went out without waiting for the service to acknowledge its head: the
    // connection it took, kept for the next request, has Nagle off.
    const QList<int> noDelay = noDelayTowards(service->port());
    // The option values are joined only to make a failure readable.
    QStringList states;
    for (int state : noDelay)
        states << QString::number(state);
    // One connection with Nagle off is enough, as others to the same port may be open at this
    // moment.
    QVERIFY2(noDelay.contains(1), qPrintable(states.join(QLatin1Char(' '))));
    QVERIFY(icon.count() > 0 || icon.wait(wait));
    QVERIFY(errors.isEmpty());
    QCOMPARE(account.count(), 1);
    // The sign-in reply carries the account numbers: they are announced before the session.
    QCOMPARE(session.order, (QStringList{QStringLiteral("account"), QStringLiteral("auth")}));
    QVERIFY(net->isAuthenticated());
    QCOMPARE(net->userLogin(), QStringLiteral("demo@example.com"));
    QVERIFY(!net->userId().isEmpty());
    // One GiB, 1073741824 bytes, which a double holds exactly.
    QCOMPARE(net->spaceAmount(), double(qint64(1) << 30));
    QCOMPARE(net->spaceUsed(), 0.0);
    // 100 MiB, that is 104857600 bytes.
    QCOMPARE(net->maxUploadSize(), 100 << 20);
    const QPixmap avatar = icon.first().at(0).value<QPixmap>();
    QVERIFY(!avatar.isNull());
    QCOMPARE(log.count(QStringLiteral("loading avatar redirected")), 1);
    QCOMPARE(log.count(QStringLiteral("avatar loaded")), 1);
    // The first request and the redirected one, both under loadAvatar's name.
    int avatarRequests = 0;
    for (const QString &line : log.lines())
        avatarRequests +=
            line.startsWith(QLatin1String("void NimNet::loadAvatar(const QUrl&) loading avatar "));
    QCOMPARE(avatarRequests, 2);
    QVERIFY(log.text().contains(QLatin1String("direct login finished with status= 0")));
    // The sign-in goes over https whatever the switch says.
    QVERIFY(service->lastRequestLine(QStringLiteral("authorization"))
                .startsWith(QLatin1String("POST /api/1.0/xml")));
}

void TestNimNetAuth::signInRefusalsArePassedOn_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<int>("status");
    // An empty API key in a row keeps the valid key from newClient(), so these first two rows fail
    // on login or password alone.
    QTest::newRow("wrong password") << "demo@example.com"
                                    << "nope" << QString() << int(NimNet::INVALID_LOGIN);
    QTest::newRow("unknown login") << "nobody@example.com"
                                   << "demo" << QString() << int(NimNet::INVALID_LOGIN);
    QTest::newRow("API key the service does not know")
        << "demo@example.com"
        << "demo"
        << "not-our-key" << int(NimNet::APPLICATION_RESTRICTED);
    // The "-" stands for having no key, since an empty column already means that the valid one is
    // kept.
    QTest::newRow("no API key at all") << "demo@example.com"
                                       << "demo"
                                       << "-" << int(NimNet::APPLICATION_RESTRICTED);
}

void TestNimNetAuth::signInRefusalsArePassedOn()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, apiKey);
    QFETCH(int, status);
    auto net = newClient();
    if (!apiKey.isEmpty())
        net->setApiKey(apiKey == QLatin1String("-") ? QString() : apiKey);
    QSignalSpy errors(net.get(), &NimNet::authError);
    QSignalSpy completed(net.get(), &NimNet::authCompleted);

    net->directLogin(login, password);

    QVERIFY(errors.wait(wait));
    // Comparing the whole list also shows that one refusal gives one authError and no second
    // report.
    QCOMPARE(statuses(errors), QList<int>{status});
    QVERIFY(completed.isEmpty());
    QVERIFY(!net->isAuthenticated());
}

void TestNimNetAuth::signInTransportErrorIsANetworkError()
{
    // A port nobody listens on: the connection is refused.
    QTcpServer probe;
    // The system picks a free port; closing the listener leaves a number where a connection is
    // refused at once instead of running into a timeout.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // Overrides the host that init() configured, before the client is created.
    QSettings().setValue(QStringLiteral("service/mainHost"),
                         QStringLiteral("127.0.0.1:%1").arg(closedPort));
    auto net = newClient();
    QSignalSpy errors(net.get(), &NimNet::authError);
    QSignalSpy network(net.get(), &NimNet::networkError);

    net->directLogin(QStringLiteral("demo@example.com"), QStringLiteral("demo"));

    QVERIFY(errors.wait(wait));
    // One failure is reported twice: authError gives the client's own status, and networkError
    // gives Qt's error code for the cause.
    QCOMPARE(statuses(errors), QList<int>{int(NimNet::NETWORK_ERROR)});
    QCOMPARE(network.count(), 1);
    QCOMPARE(network.first().at(0).value<QNetworkReply::NetworkError>(),
             QNetworkReply::ConnectionRefusedError);
    // The limit stays 0 until account numbers have arrived.
    QCOMPARE(net->maxUploadSize(), 0);
    QVERIFY(!net->isAuthenticated());
}

void TestNimNetAuth::repeatedFailuresReachTheLoginLimit()
{
    ReferenceService::Options options;
    // With a limit of 2, attempts 1 and 2 are answered as a wrong login and attempt 3 as
    // LOGIN_LIMIT.
    options.loginLimit = 2;
    // Takes the place of the service from init(). The client must not be created before
    // useService() has named the new one, because newClient() reads its key from the settings.
    service = std::make_unique<ReferenceService>(options);
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    useService(*service);
    auto net = newClient();
    QSignalSpy errors(net.get(), &NimNet::authError);

    for (int attempt = 1; attempt <= 3; ++attempt) {
        net->directLogin(QStringLiteral("demo@example.com"), QStringLiteral("wrong"));
        // Each attempt is answered before the next begins, so the statuses arrive in the order of
        // the attempts.
        QVERIFY(errors.wait(wait));
    }
    QCOMPARE(statuses(errors),
             (QList<int>{NimNet::INVALID_LOGIN, NimNet::INVALID_LOGIN, NimNet::LOGIN_LIMIT}));
}

void TestNimNetAuth::untrustedCertificateGivesOneSslErrorPerList()
{
    ReferenceService::Options options;
    // Makes the TLS handshake fail, so the login is never answered as accepted or refused.
    options.certificate = ReferenceService::Certificate::Untrusted;
    service = std::make_unique<ReferenceService>(options);
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    useService(*service);
    auto net = newClient();
    QSignalSpy errors(net.get(), &NimNet::authError);
    QSignalSpy completed(net.get(), &NimNet::authCompleted);
    LogCapture log;

    net->directLogin(QStringLiteral("demo@example.com"), QStringLiteral("demo"));

    // The handshake's error list, then the failed request itself.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, wait);
    QCOMPARE(statuses(errors), (QList<int>{NimNet::SSL_ERROR, NimNet::NETWORK_ERROR}));
    // One handshake can report several certificate errors. Each may have its log line, while
    // authError comes once for the list, so the lines have no fixed number.
    QVERIFY(log.count(QStringLiteral("SSL error: ")) >= 1);
    QVERIFY(completed.isEmpty());
    QVERIFY(!net->isAuthenticated());
}

void TestNimNetAuth::avatarRedirectionsAreBounded()
{
    // One more than the client follows: five redirections are logged as followed, and the sixth
    // ends in the "too many" message.
    QVERIFY(service->setAvatarRedirects(6));
    auto net = newClient();
    QSignalSpy completed(net.get(), &NimNet::authCompleted);
    QSignalSpy icon(net.get(), &NimNet::changeUserIcon);
    LogCapture log;

    net->directLogin(QStringLiteral("demo@example.com"), QStringLiteral("demo"));

    // The sign-in completes all the same; a missing avatar does not undo it.
    QVERIFY(completed.wait(wait));
    QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QLatin1String("too many avatar redirections")),
                             wait);
    QCOMPARE(log.count(QStringLiteral("loading avatar redirected")), 5);
    QVERIFY(icon.isEmpty());

    // Five redirections are still followed.
    QVERIFY(service->setAvatarRedirects(5));
    // Fetching the user information loads the avatar again. The count of redirections must start
    // from zero for each load, or the five from the sign-in would already use up the limit.
    net->getUserInfo();
    QVERIFY(icon.wait(wait));
    QVERIFY(!icon.first().at(0).value<QPixmap>().isNull());
}

void TestNimNetAuth::storedSessionIsCheckedOnceAndSignsIn()
{
    {
        // This client is gone before the next one is created, which therefore has just the stored
        // record to go by.
        auto first = newClient();
        QVERIFY(signIn(*first, ReferenceService::demoAccount()));
    }
    auto net = newClient();
    // A stored session gives the login name at once but does not count as signed in until the
    // service has confirmed it.
    QVERIFY(!net->isAuthenticated());
    QCOMPARE(net->userLogin(), QStringLiteral("demo@example.com"));
    QSignalSpy completed(net.get(), &NimNet::authCompleted);
    QSignalSpy account(net.get(), &NimNet::accountInfoCompleted);
    QSignalSpy notLoggedIn(net.get(), &NimNet::notLoggedIn);
    SessionSignals session(net.get());
    LogCapture log;

    QVERIFY(net->checkAuth());
    // False means that no second check was started, because the first is still waiting for its
    // answer.
    QVERIFY(!net->checkAuth());

    QVERIFY(completed.wait(wait));
    QVERIFY(account.count() > 0 || account.wait(wait));
    // Leaves time for a surplus signal or request to show up; the counts of exactly one below
    // would otherwise be taken too early.
    QTest::qWait(300);
    QCOMPARE(log.count(QStringLiteral("getting account info")), 1);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(account.count(), 1);
    // A checked session is taken up first, then the fresh numbers are announced.
    QCOMPARE(session.order, (QStringList{QStringLiteral("auth"), QStringLiteral("account")}));
    QVERIFY(notLoggedIn.isEmpty());
    QVERIFY(net->isAuthenticated());
    QCOMPARE(net->spaceAmount(), double(qint64(1) << 30));
    QCOMPARE(net->maxUploadSize(), 100 << 20);
    QVERIFY(log.text().contains(QLatin1String("auth token valid")));
}

void TestNimNetAuth::checkWithoutStoredTokenEndsInNotLoggedIn()
{
    auto net = newClient();
    QSignalSpy notLoggedIn(net.get(), &NimNet::notLoggedIn);
    QSignalSpy errors(net.get(), &NimNet::authError);

    // True means that the check has started, not that a session exists. The request goes out even
    // without a token, and the service's answer leads to notLoggedIn.
    QVERIFY(net->checkAuth());

    QVERIFY(notLoggedIn.wait(wait));
    QVERIFY(errors.isEmpty());
    QVERIFY(!net->isAuthenticated());
    QVERIFY(service->lastRequestLine(QStringLiteral("get_account_info"))
                .startsWith(QLatin1String("GET /api/1.0/rest?")));
    // The check is over: another one may start.
    QVERIFY(net->checkAuth());
    QVERIFY(notLoggedIn.wait(wait));
}

void TestNimNetAuth::silentAccountRefreshUpdatesTheNumbers()
{
    auto net = newClient();
    QVERIFY(signIn(*net, ReferenceService::demoAccount()));
    QSignalSpy account(net.get(), &NimNet::accountInfoCompleted);
    QSignalSpy network(net.get(), &NimNet::networkError);

    // The argument makes the refresh silent: success still announces the numbers, but a refusal
    // does not come out as authError.
    net->getAccountInfo(true);
    QVERIFY(account.wait(wait));

    // A refused silent refresh is only logged.
    QVERIFY(service->injectFault(QStringLiteral("get_account_info"),
                                 ReferenceService::Fault::Status, QStringLiteral("not_logged_in")));
    QSignalSpy errors(net.get(), &NimNet::authError);
    LogCapture log;
    net->getAccountInfo(true);
    // With no signal to wait for, the log line shows that the refusal has been handled. Only then
    // do the empty spies mean anything.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.text().contains(QLatin1String("get account info finished with status= 10")), wait);
    QVERIFY(errors.isEmpty());
    // The one emission is from the successful refresh above; the refused one added none.
    QCOMPARE(account.count(), 1);
    QVERIFY(network.isEmpty());

    // The same refusal of a plain refresh reaches the owner.
    QVERIFY(service->injectFault(QStringLiteral("get_account_info"),
                                 ReferenceService::Fault::Status, QStringLiteral("not_logged_in")));
    net->getAccountInfo();
    QVERIFY(errors.wait(wait));
    QCOMPARE(statuses(errors), QList<int>{NimNet::NOT_LOGGED_IN});
}

void TestNimNetAuth::queryRequestsSendTheirParametersInOrder()
{
    auto net = newClient();
    QVERIFY(signIn(*net, ReferenceService::demoAccount()));
    CredentialRecord::Session session;
    // The token has to be read before logout(), which overwrites the stored record with random
    // text.
    QVERIFY(CredentialRecord::parse(readCredentialRecord(), &session));
    QSignalSpy account(net.get(), &NimNet::accountInfoCompleted);
    net->getAccountInfo();
    QVERIFY(account.wait(wait));
    net->logout();
    // logout() is not awaited through a signal here, so the service is polled until it has seen
    // the request.
    QTRY_VERIFY_WITH_TIMEOUT(!service->lastRequestLine(QStringLiteral("logout")).isEmpty(), wait);

    const QString head = QStringLiteral("/api/1.0/rest?api_key=") + service->apiKey();
    const QString user = QStringLiteral("&auth_token=") + session.authToken +
                         QStringLiteral("&user_id=") + session.userId;
    // Cuts the target out of a request line: in "GET /path HTTP/1.1", split at spaces, it is part
    // 1. The comparison is on the raw text, so order and encoding of the parameters count.
    auto target = [this](const char *action) {
        return service->lastRequestLine(QLatin1String(action)).section(QLatin1Char(' '), 1, 1);
    };
    QCOMPARE(target("get_account_info"), head + QStringLiteral("&action=get_account_info") + user);
    QCOMPARE(target("get_user_info"), head + QStringLiteral("&action=get_user_info") + user);
    // Unlike the other two requests, logout sends the token without a user_id.
    QCOMPARE(target("logout"),
             head + QStringLiteral("&action=logout&auth_token=") + session.authToken);
}

void TestNimNetAuth::secretsNeverReachTheLog()
{
    // Starts before the client exists and outlives it, so messages from its construction and
    // destruction are covered as well.
    LogCapture log;
    QString token;
    {
        auto net = newClient();
        QVERIFY(signIn(*net, ReferenceService::demoAccount()));
        CredentialRecord::Session session;
        QVERIFY(CredentialRecord::parse(readCredentialRecord(), &session));
        // Kept outside the scope, because the record it comes from is overwritten by the logout
        // below.
        token = session.authToken;
        // A reply the client cannot read is logged whole: the token in it is masked.
        QVERIFY(service->injectFault(
            QStringLiteral("get_account_info"), ReferenceService::Fault::MalformedXml,
            QStringLiteral("logged</status><auth_token>%1</auth_token><status>").arg(token)));
        QSignalSpy errors(net.get(), &NimNet::authError);
        net->getAccountInfo();
        QVERIFY(errors.wait(wait));
        QCOMPARE(statuses(errors), QList<int>{NimNet::XML_ERROR});

        // An HTTP error's text names the whole request address, token and key included.
        QVERIFY(service->injectHttpError(QStringLiteral("get_user_info"), 500));
        QSignalSpy networkErrors(net.get(), &NimNet::networkError);
        net->getUserInfo();
        QVERIFY(networkErrors.wait(wait));
        // The second argument of networkError is the error text, the first is Qt's code.
        const QString shown = networkErrors.first().at(1).toString();
        QVERIFY2(!shown.isEmpty(), "no error text");
        QVERIFY2(!shown.contains(token), "session token in the error text");
        QVERIFY2(!shown.contains(service->apiKey()), "API key in the error text");
        // The logout request carries the token in its address, so its log output belongs to what
        // is searched below.
        net->logout();
    }
    QVERIFY(!token.isEmpty());
    // The digest is the MD5 of login and password written together without a separator. It is
    // built here from the known account so that it can be searched for.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash("demo@example.comdemo", QCryptographicHash::Md5).toHex());
    const QString text = log.text();
    // These two checks show that the unreadable reply was really logged. Without them the searches
    // for secrets would pass on an empty log.
    QVERIFY(text.contains(QLatin1String("XML Was: ")));
    QVERIFY(text.contains(QLatin1String("<auth_token>***</auth_token>")));
    QVERIFY2(!text.contains(token), "session token in the log");
    QVERIFY2(!text.contains(digest), "password digest in the log");
    QVERIFY2(!text.contains(service->apiKey()), "API key in the log");
}

void TestNimNetAuth::replyTable_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("fault"); // 0 none, 1 connection closed, 2 HTTP error
    QTest::addColumn<int>("status");
    // The reply is no XML at all, yet the word alone is understood, with the same code that a
    // refused session has in the log.
    QTest::newRow("bare word") << QByteArray("not_logged_in") << 0 << 10;
    // The length is given because a QByteArray made from the bare literal would end at the first
    // NUL. The XML takes 44 bytes, the NUL 1, "<junk" 5 and the literal's own terminator 1, 51 in
    // all. Text after the first NUL must not spoil the reply.
    QTest::newRow("NUL in the body")
        << QByteArray("<response><status>logged</status></response>\0<junk", 51) << 0 << 0;
    // Tag names are matched with their case, so "Status" is not accepted as the status.
    QTest::newRow("status tag in another case")
        << QByteArray("<response><Status>logged</Status></response>") << 0 << 32;
    // A well-formed reply with an unfamiliar word has its own code, different from those of
    // unreadable replies and transport errors.
    QTest::newRow("unknown word") << QByteArray(
                                         "<response><status>what_is_this</status></response>")
                                  << 0 << -1;
    QTest::newRow("connection closed without an answer") << QByteArray() << 1 << 31;
    // The body alone would read as a success; the HTTP error has to win over it.
    QTest::newRow("HTTP error status")
        << QByteArray("<response><status>logged</status></response>") << 2 << 31;
}

void TestNimNetAuth::replyTable()
{
    QFETCH(QByteArray, body);
    QFETCH(int, fault);
    QFETCH(int, status);
    // The row's body is served as the version file, which a plain GET can fetch without any
    // session.
    QVERIFY(service->setVersionFile(body));
    // Armed for every attempt: the network library tries again when the connection closes
    // before any answer.
    for (int i = 0; fault == 1 && i < 3; ++i)
        QVERIFY(service->injectFault(QStringLiteral("version"), ReferenceService::Fault::Close));
    if (fault == 2)
        QVERIFY(service->injectHttpError(QStringLiteral("version"), 500));
    auto net = newClient();
    // The request bypasses the client's own network code, so responseStatus() is tested on a
    // finished reply by itself.
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(
        QNetworkRequest(service->baseUrl(false).resolved(QUrl("/apps/web/snapvale/version"))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(wait));
    QDomElement root;
    QCOMPARE(int(net->responseStatus(reply, &root)), status);
    // The root element is examined for a successful reply only, as the other rows need not yield
    // one.
    if (status == 0)
        QCOMPARE(root.tagName(), QStringLiteral("response"));
    // A missing reply counts as a transport error, and the root pointer may be null when the
    // caller does not need the element.
    QCOMPARE(int(net->responseStatus(nullptr, nullptr)), 31);
    // A check that fails above returns early; the reply is then deleted by the manager, which is
    // its parent.
    delete reply;
}

void TestNimNetAuth::signInStoresEightFieldsOwnerOnly()
{
    auto net = newClient();
    QVERIFY(signIn(*net, ReferenceService::demoAccount()));

    const QString record = readCredentialRecord();
    // The values sit between filler: token at 1, login at 3, user id at 5. The e-mail has no field
    // of its own here because it equals the login.
    const QStringList fields = record.split(QLatin1Char('|'));
    QCOMPARE(fields.size(), 8);
    QCOMPARE(fields.at(3), QStringLiteral("demo@example.com"));
    QCOMPARE(fields.at(5), net->userId());
    // Neither the password ("demo") nor its digest is kept: every other field is random filler
    // of at least 8 characters.
    QVERIFY(!fields.contains(ReferenceService::demoAccount().password));
    QVERIFY(!record.contains(QString::fromLatin1(
        QCryptographicHash::hash("demo@example.comdemo", QCryptographicHash::Md5).toHex())));
    const QFileInfo file(NimNet::credentialsFilePath());
    // Mode 0600. Qt reports a file of the current user with both the Owner and the User flags, so
    // four flags stand for two permission bits.
    QCOMPARE(file.permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile raw(file.filePath());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    QVERIFY(!content.contains("demo"));
    // The file must be Base64 text from its first byte to its last, with no header or readable
    // field around it.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+=*$"))
                .match(QString::fromLatin1(content))
                .hasMatch());

    // A fresh client takes the session back and the service accepts it.
    auto again = newClient();
    QCOMPARE(again->userLogin(), QStringLiteral("demo@example.com"));
    QCOMPARE(again->userId(), net->userId());
    QSignalSpy completed(again.get(), &NimNet::authCompleted);
    QVERIFY(again->checkAuth());
    QVERIFY(completed.wait(wait));
}

void TestNimNetAuth::nonAsciiLoginStillPadsToEightBytes()
{
    // Accented letters take two bytes in UTF-8: this login has 18 characters but 21 bytes. A
    // record padded by its number of characters would miss the multiple of 8 that the cipher's
    // blocks need.
    const ReferenceService::Account account{QStringLiteral("jérôme@exämple.org"),
                                            QStringLiteral("pässwörd"), qint64(1) << 30,
                                            qint64(1) << 20};
    ReferenceService::Options options;
    options.accounts = {account};
    service = std::make_unique<ReferenceService>(options);
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    useService(*service);

    auto net = newClient();
    QVERIFY(signIn(*net, account));
    QCOMPARE(net->userLogin(), account.login);

    const QByteArray plain = decryptedCredentialBytes();
    QVERIFY(!plain.isEmpty());
    // Looks at the decrypted bytes themselves, because the length of a decoded QString would count
    // characters.
    QCOMPARE(plain.size() % 8, 0);
    // The record must reach its length with filler text, not with NUL bytes.
    QCOMPARE(plain.indexOf('\0'), -1);
    const QStringList fields = QString::fromUtf8(plain).split(QLatin1Char('|'));
    QCOMPARE(fields.size(), 8);
    QCOMPARE(fields.at(3), account.login);
    QCOMPARE(newClient()->userLogin(), account.login);
}

void TestNimNetAuth::legacyKeysImportTenFieldsOnceAndAreCleared()
{
    // The token comes from the service directly, so no client has written a credentials file and
    // the old settings are the only source.
    const QString token = service->signIn(ReferenceService::demoAccount(), true);
    QVERIFY(!token.isEmpty());
    const QString userId = QStringLiteral("1");
    {
        QSettings settings;
        // The old settings hold the token in scrambled form. Running the plain token through
        // unscrambleLegacy() gives a value that the import turns back into it, as field 1 shows
        // below. The user id is treated the same way.
        settings.setValue(QStringLiteral("auth/authToken"),
                          CredentialCipher::unscrambleLegacy(token));
        settings.setValue(QStringLiteral("auth/login"), QStringLiteral("demo"));
        settings.setValue(QStringLiteral("auth/email"), QStringLiteral("demo@example.com"));
        settings.setValue(QStringLiteral("auth/userId"),
                          CredentialCipher::unscrambleLegacy(userId));
        settings.setValue(QStringLiteral("auth/accessId"), QStringLiteral("x"));
    }
    // Creating the client does the whole import: it reads the old keys, writes the credentials
    // file and clears the keys.
    auto net = newClient();
    QCOMPARE(net->userLogin(), QStringLiteral("demo"));
    QCOMPARE(net->userId(), userId);

    const QStringList fields = readCredentialRecord().split(QLatin1Char('|'));
    // Login "demo" and the e-mail differ here, so the record grows from 8 to 10 fields: token at
    // 1, login at 3, e-mail at 5 and user id at 7.
    QCOMPARE(fields.size(), 10);
    QCOMPARE(fields.at(1), token);
    QCOMPARE(fields.at(3), QStringLiteral("demo"));
    QCOMPARE(fields.at(5), QStringLiteral("demo@example.com"));
    QCOMPARE(fields.at(7), userId);
    QSettings settings;
    // The old keys may not keep their values, or the session would remain readable in the
    // settings. This includes auth/accessId, which no check above looks for in the record.
    for (const char *key :
         {"auth/authToken", "auth/login", "auth/email", "auth/userId", "auth/accessId"})
        QCOMPARE(settings.value(QLatin1String(key)).toString(), QString());

    // The imported token is the live session.
    QSignalSpy completed(net.get(), &NimNet::authCompleted);
    QVERIFY(net->checkAuth());
    QVERIFY(completed.wait(wait));

    // Reloaded from the file, 10 fields give the e-mail its own value.
    auto again = newClient();
    QCOMPARE(again->userLogin(), QStringLiteral("demo"));
    QCOMPARE(again->userId(), userId);
}

void TestNimNetAuth::legacyUserRecordIsImported()
{
    const QString token = service->signIn(ReferenceService::demoAccount(), true);
    // The older format is one text of ten lines: the token first, login and e-mail next, the user
    // id as the fifth and the upload folder, 77, as the tenth. Empty lines have to stay, since a
    // value is found by its position.
    QSettings().setValue(QStringLiteral("defaltuser"),
                         token + QStringLiteral("\ndemo@example.com\ndemo@example.com\n\n1\n"
                                                "1073741824\n0\n104857600\n\n77"));
    auto net = newClient();
    QCOMPARE(net->userLogin(), QStringLiteral("demo@example.com"));
    QCOMPARE(net->uploadFolderId(), QStringLiteral("77"));
    QCOMPARE(QSettings().value(QStringLiteral("defaltuser")).toString(), QString());
    const QStringList fields = readCredentialRecord().split(QLatin1Char('|'));
    // Login and e-mail are the same in this record, so the short form with 8 fields is written.
    QCOMPARE(fields.size(), 8);
    QCOMPARE(fields.at(1), token);
}

void TestNimNetAuth::fileOfAnotherMachineKeyLoadsNothing()
{
    // The filler in the record comes from randomString(), so the generator is seeded before
    // compose() uses it.
    RandomText::seedRandom();
    // The record itself is well formed. If nothing is loaded from it, the reason is the key and
    // not its layout.
    QString record = CredentialRecord::compose(
        {QStringLiteral("tok"), QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("5")},
        &RandomText::randomString);
    QByteArray data = record.toUtf8();
    QString otherKey = MachineKey::machineKey(MachineKey::Pieces{
        "elsewhere", "otherhost", "debian 12", "mallory", {"00:11:22:33:44:55"}});
    // Guards the test's premise: with equal keys the file would simply be readable.
    QVERIFY(otherKey != MachineKey::machineKey());
    const QByteArray encrypted = CredentialCipher::encryptValue(data, otherKey);
    // No client has saved anything in this test, so the directory may not exist yet.
    QVERIFY(QDir().mkpath(QFileInfo(NimNet::credentialsFilePath()).absolutePath()));
    QFile file(NimNet::credentialsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(encrypted);
    // Writes out the buffered bytes before the client opens the file.
    file.close();

    auto net = newClient();
    // Text decrypted with the wrong key must be taken as no session at all, not as a login made of
    // garbage.
    QCOMPARE(net->userLogin(), QString());
    QCOMPARE(net->userId(), QString());
    QVERIFY(!net->isAuthenticated());
    QSignalSpy notLoggedIn(net.get(), &NimNet::notLoggedIn);
    QVERIFY(net->checkAuth());
    QVERIFY(notLoggedIn.wait(wait));
}

void TestNimNetAuth::logoutEndsTheSessionAndLeavesOnlyRandomText()
{
    auto net = newClient();
    QVERIFY(signIn(*net, ReferenceService::demoAccount()));
    QSignalSpy network(net.get(), &NimNet::networkError);
    CredentialRecord::Session session;
    // Taken before logout() destroys the stored copy, as the old token is needed at the end to ask
    // the service about it.
    QVERIFY(CredentialRecord::parse(readCredentialRecord(), &session));

    // The local part is finished when this returns: the checks that follow run without waiting for
    // the service, so a slow or lost answer cannot keep the session on disk.
    net->logout();

    QVERIFY(!net->isAuthenticated());
    QCOMPARE(net->userLogin(), QString());
    QCOMPARE(net->userId(), QString());
    QCOMPARE(net->spaceAmount(), 0.0);
    QCOMPARE(net->maxUploadSize(), 0);
    QCOMPARE(net->uploadFolderId(), QString());
    const QString record = readCredentialRecord();
    QCOMPARE(record.size(), 256);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{256}$")).match(record).hasMatch());
    // 256 is a multiple of 8 (32 blocks), so the random text is encrypted without extra padding.
    QCOMPARE(decryptedCredentialBytes().size(), 256);
    QTRY_VERIFY_WITH_TIMEOUT(service->lastRequestLine(QStringLiteral("logout"))
                                 .startsWith(QLatin1String("GET /api/1.0/rest?")),
                             wait);
    QVERIFY(network.isEmpty());

    // The service no longer knows the session.
    QNetworkAccessManager manager;
    QUrl url = service->baseUrl(false).resolved(QUrl(QStringLiteral("/api/1.0/rest")));
    url.setQuery(QStringLiteral("api_key=%1&action=get_account_info&auth_token=%2")
                     .arg(service->apiKey(), session.authToken));
    // The old token is sent by hand because the client no longer has it. The wait above made sure
    // that the service had received the logout first.
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(wait));
    QCOMPARE(int(net->responseStatus(reply, nullptr)), int(NimNet::NOT_LOGGED_IN));
    delete reply;

    auto again = newClient();
    QCOMPARE(again->userLogin(), QString());
}

void TestNimNetAuth::saveReplacesTheFileInsteadOfRewritingIt()
{
    auto net = newClient();
    QVERIFY(signIn(*net, ReferenceService::demoAccount()));
    const QString path = NimNet::credentialsFilePath();
    // The inode number tells a new file from the old one with new contents, which the path cannot
    // do.
    const ino_t before = inode(path);
    QVERIFY(before != 0);

    net->logout();

    const ino_t after = inode(path);
    QVERIFY(after != 0);
    // A replacement is written while the old file still exists, so the two have different inode
    // numbers; writing into the existing file would keep the number.
    QVERIFY2(after != before, "the file was rewritten in place");
    // Hidden files are listed too, so a temporary file left behind by the replacement would show
    // up next to the credentials file.
    const QStringList entries = QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(entries, QStringList{QFileInfo(path).fileName()});
    // Mode 0700 for the directory, again reported through both the Owner and the User flags.
    QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                 QFile::WriteUser | QFile::ExeUser);
}

// The avatar arrives as a QPixmap, which needs a GUI application object, so the variant without
// one would not do.
QTEST_MAIN(TestNimNetAuth)
#include "tst_nimnetauth.moc"

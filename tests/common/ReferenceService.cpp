// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceService.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// Applies to launching the process and then to each line awaited before "ready", not to the
// startup as a whole.
const int startTimeoutMs = 20000;
const int commandTimeoutMs = 10000;

QString certificateDir()
{
    return QStringLiteral(SNAPVALE_TEST_CERT_DIR);
}

QByteArray encoded(const QString &value)
{
    // Commands are single lines of space-separated key=value words, so a space or newline inside a
    // value would split it. "a b" becomes "a%20b".
    return QUrl::toPercentEncoding(value);
}

} // namespace

ReferenceService::Options::Options()
    : accounts{ReferenceService::demoAccount()}, apiKey(QStringLiteral("snapvale-test-key"))
{
}

ReferenceService::Account ReferenceService::demoAccount()
{
    // The shifts give 1073741824 and 104857600 bytes.
    return Account{QStringLiteral("demo@example.com"), QStringLiteral("demo"), qint64(1) << 30,
                   qint64(100) << 20};
}

ReferenceService::ReferenceService(const Options &options) : options(options)
{
    // The constructor can't return a failure. Here process stays null, so isRunning() is false,
    // stop() does nothing and errorString() holds the reason.
    if (!dataDir.isValid()) {
        error = QStringLiteral("cannot create a data folder: ") + dataDir.errorString();
        return;
    }
    start();
}

ReferenceService::~ReferenceService()
{
    stop();
}

void ReferenceService::writeClientSettings(QSettings &settings) const
{
    // The port numbers are known only after a successful start(), so settings written before that
    // would point at port 0.
    settings.setValue(QStringLiteral("service/mainHost"), hostAndPort());
    settings.setValue(QStringLiteral("service/uploadHost"), hostAndPort());
    // The overload with an argument selects the port that speaks plain HTTP only, unlike the two
    // hosts above, which get the combined port.
    settings.setValue(QStringLiteral("service/updateHost"), hostAndPort(false));
    settings.setValue(QStringLiteral("service/apiKey"), apiKey());
    settings.setValue(QStringLiteral("service/caCertificates"), QStringList{caCertificatePath()});
    settings.setValue(QStringLiteral("options/startAtLogin"), false);
    // This is the demo login even when the options list other accounts.
    settings.setValue(QStringLiteral("options/lastUserName"), demoAccount().login);
}

QString ReferenceService::caCertificatePath()
{
    return certificateDir() + QStringLiteral("/ca.pem");
}

QList<QSslCertificate> ReferenceService::caCertificates()
{
    return QSslCertificate::fromPath(caCertificatePath());
}

QString ReferenceService::untrustedCertificatePath()
{
    return certificateDir() + QStringLiteral("/untrusted.pem");
}

QString ReferenceService::dataPath() const
{
    return dataDir.path() + QStringLiteral("/service");
}

QString ReferenceService::hostAndPort(bool https) const
{
    return host() + QLatin1Char(':') + QString::number(https ? httpsPortNumber : httpPortNumber);
}

QString ReferenceService::hostAndPort() const
{
    return host() + QLatin1Char(':') + QString::number(portNumber);
}

QUrl ReferenceService::baseUrl(bool https) const
{
    return QUrl((https ? QStringLiteral("https://") : QStringLiteral("http://")) + hostAndPort());
}

bool ReferenceService::isRunning() const
{
    // The port is still 0 while the first start() waits for "ready", so a process that is up but
    // not yet announced doesn't count. After stop() the port keeps its value and the null process
    // gives the answer.
    return process && process->state() == QProcess::Running && portNumber != 0;
}

QString ReferenceService::errorString() const
{
    return error;
}

QStringList ReferenceService::arguments() const
{
    // The certificate and its key must come from the same pair, so one flag picks both.
    const bool untrusted = options.certificate == Certificate::Untrusted;
    const QString cert = certificateDir() + (untrusted ? "/untrusted.pem" : "/server.pem");
    const QString key = certificateDir() + (untrusted ? "/untrusted.key" : "/server.key");
    // All three ports are 0 until the first start() has read the chosen ones. Later starts pass
    // those numbers back, which keeps addresses already handed to a client valid across restart().
    QStringList args{QStringLiteral("--data"),         dataPath(),
                     QStringLiteral("--port"),         QString::number(portNumber),
                     QStringLiteral("--http-port"),    QString::number(httpPortNumber),
                     QStringLiteral("--https-port"),   QString::number(httpsPortNumber),
                     QStringLiteral("--cert"),         cert,
                     QStringLiteral("--key"),          key,
                     QStringLiteral("--api-key"),      options.apiKey,
                     QStringLiteral("--login-limit"),  QString::number(options.loginLimit),
                     QStringLiteral("--control-stdin")};
    for (const Account &account : options.accounts) {
        args << QStringLiteral("--account")
             << QStringLiteral("%1:%2:%3:%4")
                    .arg(account.login, account.password)
                    .arg(account.quota)
                    .arg(account.fileLimit);
    }
    if (options.faultInjection)
        args << QStringLiteral("--fault-injection");
    if (options.record)
        args << QStringLiteral("--record");
    if (qEnvironmentVariableIsSet("SNAPVALE_SERVICE_LOG"))
        args << QStringLiteral("--log");
    return args;
}

bool ReferenceService::start()
{
    // Replacing the pointer destroys a previous QProcess, whose destructor kills a process that is
    // still running, so call stop() first for an orderly end.
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output left over from an earlier process must not be taken for this one's port lines or
    // answers.
    pendingOutput.clear();
    process->start(QStringLiteral(NIMBO_REFERENCE_BINARY), arguments());
    if (!process->waitForStarted(startTimeoutMs)) {
        error = QStringLiteral("nimbo-reference did not start: ") + process->errorString();
        process.reset();
        return false;
    }
    // Collected in locals and stored only after "ready", so a failed start leaves the earlier port
    // numbers in place for the next attempt.
    quint16 both = 0, http = 0, https = 0;
    for (;;) {
        const QByteArray line = readLine(startTimeoutMs);
        // Null means the time ran out or the process ended; an empty line is not null and is
        // skipped like any other unknown line.
        if (line.isNull()) {
            error = QStringLiteral("nimbo-reference did not become ready (see its messages)");
            stop();
            return false;
        }
        // The offsets are the prefix lengths: "https-port 8443" has 11 characters before the
        // number, giving 8443. startsWith() looks only at the beginning, so "port " can't match
        // the two longer names.
        if (line.startsWith("http-port "))
            http = static_cast<quint16>(line.mid(10).toUInt());
        else if (line.startsWith("https-port "))
            https = static_cast<quint16>(line.mid(11).toUInt());
        else if (line.startsWith("port "))
            both = static_cast<quint16>(line.mid(5).toUInt());
        else if (line == "ready")
            break;
    }
    portNumber = both;
    httpPortNumber = http;
    httpsPortNumber = https;
    error.clear();
    return true;
}

void ReferenceService::stop()
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        // The end of its input tells the service to stop; signals are the fallback.
        process->closeWriteChannel();
        // Each stage waits up to 5 seconds before the next, so a process that ignores both
        // requests holds the caller for about 10 seconds before it is killed.
        if (!process->waitForFinished(5000)) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    // Only the process goes away. The ports and the data folder stay, and start() uses them again.
    process.reset();
}

bool ReferenceService::restart()
{
    stop();
    return start();
}

QByteArray ReferenceService::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A read may bring several lines or a part of one, so the remainder stays in pendingOutput
        // for the next call. From "http-port 8080\nrea" the first line is returned and "rea" is
        // kept.
        const int newline = pendingOutput.indexOf('\n');
        if (newline >= 0) {
            QByteArray line = pendingOutput.left(newline);
            pendingOutput.remove(0, newline + 1);
            // Callers read a null array as failure, so a blank line has to come back as empty but
            // not null.
            return line.isNull() ? QByteArray("") : line;
        }
        if (!process || process->state() != QProcess::Running || deadline.hasExpired())
            return QByteArray();
        // The remaining time can reach 0 between the check above and this call, so at least 1 ms
        // is passed.
        process->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        pendingOutput += process->readAllStandardOutput();
    }
}

bool ReferenceService::command(const QByteArray &line)
{
    if (!isRunning()) {
        error = QStringLiteral("the service is not running");
        return false;
    }
    // Commands are strictly one line out and one line back. The call blocks without running the
    // test's event loop, so the command has been answered before the test goes on.
    process->write(line + '\n');
    process->waitForBytesWritten(commandTimeoutMs);
    const QByteArray answer = readLine(commandTimeoutMs);
    // Any answer other than "ok" is a refusal, and its text is what errorString() reports.
    if (answer == "ok")
        return true;
    error =
        answer.isNull() ? QStringLiteral("no answer from the service") : QString::fromUtf8(answer);
    return false;
}

bool ReferenceService::injectFault(const QString &action, Fault fault, const QString &word)
{
    // Indexed by the value of Fault, so the words must stay in the enum's order: Status is 0 and
    // gives "status", Body is 8 and gives "body". A new enumerator needs its word at the same
    // position.
    static const char *const kinds[] = {"status", "bare",  "malformed",        "nul",
                                        "empty",  "close", "close_mid_upload", "close_after_upload",
                                        "body"};
    QByteArray line = "fault action=" + encoded(action) + " kind=" + kinds[static_cast<int>(fault)];
    // Left out when empty. Status with the word "login_limit" on upload sends "fault action=upload
    // kind=status word=login_limit".
    if (!word.isEmpty())
        line += " word=" + encoded(word);
    return command(line);
}

bool ReferenceService::injectDelay(const QString &action, int milliseconds)
{
    // A delay of 500 on upload sends "fault action=upload kind=delay ms=500".
    return command("fault action=" + encoded(action) +
                   " kind=delay ms=" + QByteArray::number(milliseconds));
}

bool ReferenceService::injectHttpError(const QString &action, int httpStatus)
{
    return command("fault action=" + encoded(action) +
                   " kind=http_error code=" + QByteArray::number(httpStatus));
}

bool ReferenceService::injectCloseMidUpload(qint64 afterBytes)
{
    QByteArray line = "fault action=upload kind=close_mid_upload";
    // A negative count omits the field, which selects the half-body default; 0 is a real value and
    // is sent as "bytes=0".
    if (afterBytes >= 0)
        line += " bytes=" + QByteArray::number(afterBytes);
    return command(line);
}

bool ReferenceService::injectEndless(const QString &action, int pauseMs, qint64 pieceBytes,
                                     const QByteArray &opening)
{
    QByteArray line = "fault action=" + encoded(action) +
                      " kind=endless ms=" + QByteArray::number(pauseMs) +
                      " bytes=" + QByteArray::number(pieceBytes);
    // The bytes are encoded directly instead of through encoded(), which takes a QString, so an
    // opening that isn't valid text arrives unchanged.
    if (!opening.isEmpty())
        line += " word=" + opening.toPercentEncoding();
    return command(line);
}

bool ReferenceService::clearFaults()
{
    return command("clear");
}

bool ReferenceService::setAvatarRedirects(int count)
{
    return command("avatar redirects=" + QByteArray::number(count));
}

bool ReferenceService::setVersionFile(const QByteArray &content)
{
    // The field is sent even when the content is empty, since "version text=" is the request to
    // restore the default.
    return command("version text=" + content.toPercentEncoding());
}

bool ReferenceService::setTreeSplit(bool on)
{
    return command(on ? "tree split=1" : "tree split=0");
}

QString ReferenceService::lastUploadBodyPath() const
{
    return dataPath() + QStringLiteral("/record/last-upload-body.bin");
}

QByteArray ReferenceService::lastUploadBody() const
{
    QFile file(lastUploadBodyPath());
    // An empty result can mean an empty body as well as no recording at all, for instance when
    // options.record is off.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ReferenceService::recordFile(const QString &action, bool raw) const
{
    const QString kind = raw ? QStringLiteral("raw") : QStringLiteral("head");
    // For upload the names are "last-upload-head.txt" and "last-upload-raw.txt"; without an action
    // the fixed names cover the last request of any kind.
    const QString name = action.isEmpty() ? (raw ? QStringLiteral("last-raw-head.txt")
                                                 : QStringLiteral("last-request-head.txt"))
                                          : QStringLiteral("last-%1-%2.txt").arg(action, kind);
    QFile file(dataPath() + QStringLiteral("/record/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ReferenceService::lastRequestLine(const QString &action) const
{
    const QByteArray text = recordFile(action);
    // With nothing recorded the text is empty, and so is the line returned.
    return QString::fromUtf8(text.left(text.indexOf('\n')));
}

QList<QPair<QByteArray, QByteArray>>
ReferenceService::lastRequestHeaders(const QString &action) const
{
    // The raw record keeps the order but exists only for plain HTTP on port(); it belongs to
    // the same request when the request lines agree.
    QByteArray text = recordFile(action);
    const QByteArray raw = recordFile(action, true);
    if (!raw.isEmpty() && raw.left(raw.indexOf('\n')) == text.left(text.indexOf('\n')))
        text = raw;
    QList<QPair<QByteArray, QByteArray>> headers;
    const QList<QByteArray> lines = text.split('\n');
    // Starts at 1 to skip the request line. Only the first ": " splits, so a value may contain
    // another one, and lines without a name, such as the blank one at the end, are dropped.
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(": ");
        if (colon > 0)
            headers.append(qMakePair(lines[i].left(colon), lines[i].mid(colon + 2)));
    }
    return headers;
}

QByteArray ReferenceService::storedFile(const QString &fileId) const
{
    // The id becomes part of a path, so only 1 to 18 digits are accepted; anything with a slash or
    // dots returns empty before a file is opened.
    if (!QRegularExpression(QStringLiteral("^[0-9]{1,18}$")).match(fileId).hasMatch())
        return QByteArray();
    QFile file(dataPath() + QStringLiteral("/files/") + fileId);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ReferenceService::download(const QString &link, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(link)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The test authority is added to the default ones here, whereas signIn() trusts it alone.
    tls.setCaCertificates(tls.caCertificates() + caCertificates());
    request.setSslConfiguration(tls);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first ends the loop, the reply or the timeout, so the state of the reply has
    // to be checked afterwards.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    // After a timeout the reply isn't finished, so a partly received body is discarded, not
    // returned as if complete.
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QByteArray body = ok ? reply->readAll() : QByteArray();
    // An empty file also yields an empty body, so this warning is what tells a failure apart from
    // it.
    if (!ok)
        qWarning("download of %s failed after %lld ms: %s (HTTP %d)", qPrintable(link),
                 static_cast<long long>(clock.elapsed()),
                 reply->isFinished() ? qPrintable(reply->errorString()) : "no answer",
                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    // Ends a transfer that is still going after a timeout.
    reply->abort();
    reply->deleteLater();
    return body;
}

QString ReferenceService::signIn(const Account &account, bool https)
{
    const QByteArray digest =
        QCryptographicHash::hash((account.login + account.password).toLatin1(),
                                 QCryptographicHash::Md5)
            .toHex();
    // The key and the login are escaped so that "&" or "<" keeps the XML well-formed. Passing all
    // three values to one arg() call also keeps a "%2" inside a value from being replaced.
    QString xml = QStringLiteral("<request><api_key>%1</api_key><action>authorization</action>"
                                 "<login>%2</login><password>%3</password><method>md5</method>"
                                 "</request>")
                      .arg(options.apiKey.toHtmlEscaped(), account.login.toHtmlEscaped(),
                           QString::fromLatin1(digest));
    QNetworkAccessManager manager;
    // Both schemes go to the combined port; `https` changes only the scheme and the TLS setup.
    QNetworkRequest request(baseUrl(https).toString() + QStringLiteral("/api/1.0/xml"));
    if (https) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(caCertificates());
        request.setSslConfiguration(ssl);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml"));
    QNetworkReply *reply = manager.post(request, xml.toUtf8());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(commandTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    // The token must follow the "logged" status immediately, with no whitespace between the tags.
    // Any other reply counts as a failed sign-in.
    const QRegularExpressionMatch match =
        QRegularExpression(
            QStringLiteral("<status>logged</status><auth_token>([^<]+)</auth_token>"))
            .match(QString::fromUtf8(answer));
    if (!match.hasMatch()) {
        // The whole reply is kept for errorString(); after a timeout it is empty and the message
        // ends at the colon.
        error = QStringLiteral("sign-in failed: ") + QString::fromUtf8(answer);
        return QString();
    }
    return match.captured(1);
}

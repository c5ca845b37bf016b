// SPDX-License-Identifier: GPL-3.0-or-later
#include "NimNet.h"
#include "DesktopOpener.h"
#include "LogTail.h"

#include "LogHandler.h"
#include "PlainMessageBox.h"
#include "ReplyReader.h"
#include "RequestBuilder.h"
#include "SecretText.h"
#include "ServiceSettings.h"
#include "TcpNoDelay.h"
#include "UploadConnectionPool.h"
#include "UploadReply.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSslConfiguration>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// File-type icons by type number; the owner classifies file names into these numbers.
const char *const fileIconResources[NimNet::FILE_TYPE_ICON_COUNT] = {
    ":/res/icon_file.png", ":/res/icon_image.png",    ":/res/icon_video.png", ":/res/icon_ai.png",
    ":/res/icon_psd.png",  ":/res/icon_bookmark.png", ":/res/icon_doc.png",   ":/res/icon_xls.png",
    ":/res/icon_ppt.png",  ":/res/icon_fla.png",      ":/res/icon_music.png", ":/res/icon_html.png",
    ":/res/icon_zip.png",
};

// Connects `signal` of the application object when it has one: the program's application
// object announces sleep and resume, a plain QApplication (tests, tools) does not.
void connectApplication(const char *signal, QObject *receiver, const char *slot)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const QByteArray normalized = QMetaObject::normalizedSignature(signal + 1);
    if (app->metaObject()->indexOfSignal(normalized.constData()) >= 0)
        QObject::connect(app, signal, receiver, slot);
}

} // namespace

NimNet::NimNet() : QObject(nullptr)
{
    qDebug() << Q_FUNC_INFO << "NimNet initializing";
    qRegisterMetaType<NimNet::RESPONSE_STATUS>("NimNet::RESPONSE_STATUS");
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    connectApplication(SIGNAL(powerResume()), this, SLOT(onPowerResume()));
    connectApplication(SIGNAL(powerSleep()), this, SLOT(onPowerSleep()));
    statusTable = ReplyReader::statusTable();
    manager = new QNetworkAccessManager(this);
    uploadConnections = new UploadConnectionPool(this);
    // Replies are not needed once their slots have run; deleting them then keeps a long run from
    // growing.
    manager->setAutoDeleteReplies(true);
    extraCaCertificates = ServiceSettings::extraCaCertificates();
    loadCredentials();
    loadFolderOptions();
}

NimNet::~NimNet()
{
    if (uploadReply) {
        // Abort without the retry that abortCurrentUpload() would schedule.
        QNetworkReply *reply = uploadReply;
        uploadReply = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
    saveFolderOptions();
    closeFile();
    manager->disconnect();
    delete manager;
    manager = nullptr;
    SecretText::wipe(authToken);
    qDebug() << Q_FUNC_INFO << "NimNet done";
}

void NimNet::setApiKey(const QString &key)
{
    apiKey_ = key;
}

QString NimNet::apiKey() const
{
    return apiKey_;
}

void NimNet::setUseHttps(bool https)
{
    useHttps_ = https;
}

bool NimNet::useHttps() const
{
    return useHttps_;
}

void NimNet::setRetryCount(int count)
{
    retryCount_ = count;
}

int NimNet::retryCount() const
{
    return retryCount_;
}

void NimNet::setReplyBounds(const ReplyLimit::Bounds &reply, const ReplyLimit::Bounds &tree)
{
    replyBounds = reply;
    treeBounds = tree;
}

void NimNet::wipeString(QString &text)
{
    SecretText::wipe(text);
}

QString NimNet::apiUrl(bool https, int kind, const QString &suffix) const
{
    return RequestBuilder::apiUrl(ServiceSettings::mainHost(), https, kind, suffix);
}

QString NimNet::buildParams(QStringList params, int kind) const
{
    return RequestBuilder::buildParams(std::move(params), kind);
}

QString NimNet::apiKeyParam() const
{
    return RequestBuilder::apiKeyParam(apiKey_);
}

NimNet::RESPONSE_STATUS NimNet::statusFromWord(const QString &word) const
{
    return statusTable.value(word, UNKNOWN_STATUS);
}

QNetworkRequest NimNet::newRequest(const QString &url) const
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    if (!extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(tls.caCertificates() + extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    return request;
}

void NimNet::connectReply(QNetworkReply *reply, const char *finishedSlot, const char *errorSlot)
{
    if (!reply)
        return;
    if (!qobject_cast<UploadReply *>(reply)) {
        ReplyLimit::watch(reply, replyBounds);
        if (reply->operation() == QNetworkAccessManager::PostOperation)
            sendFormBodyAtOnce(reply);
    }
    if (finishedSlot)
        connect(reply, SIGNAL(finished()), this, finishedSlot);
    if (errorSlot)
        connect(reply, SIGNAL(errorOccurred(QNetworkReply::NetworkError)), this, errorSlot);
    connect(reply, &QNetworkReply::sslErrors, this, &NimNet::onSslError);
}

void NimNet::sendFormBodyAtOnce(QNetworkReply *reply)
{
    // The connection's far end: the service, or the proxy the application's settings give for
    // it (loopback addresses are never proxied).
    const QUrl url = reply->url();
    quint16 port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    if (!proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy)
        port = proxies.first().port();
    const auto noDelay = [port] { TcpNoDelay::applyToPeerPort(port); };
    // Over TLS the handshake's end comes before the body is handed to the connection; over
    // plain HTTP the first sign is the body's progress, and a body already waiting goes out then.
    connect(reply, &QNetworkReply::encrypted, this, noDelay);
    connect(reply, &QNetworkReply::uploadProgress, this, [noDelay](qint64 sent, qint64 total) {
        if (total > 0 && sent == total)
            noDelay();
    });
}

QNetworkReply *NimNet::senderReply(const char *signature) const
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        qDebug() << signature << "reply is NULL";
    return reply;
}

QNetworkReply *NimNet::succeededReply(const char *signature) const
{
    QNetworkReply *reply = senderReply(signature);
    if (reply && reply->error() != QNetworkReply::NoError) {
        qDebug() << signature << "reply error: " << int(reply->error());
        return nullptr;
    }
    return reply;
}

NimNet::RESPONSE_STATUS NimNet::responseStatus(QNetworkReply *reply, QDomElement *element)
{
    if (!reply || reply->error() != QNetworkReply::NoError)
        return NETWORK_ERROR;
    // Watched replies never hold more; this keeps a reply from elsewhere to the same bound.
    if (reply->bytesAvailable() > replyBounds.bytes) {
        qDebug() << Q_FUNC_INFO << "XML Error: Refused: the answer holds" << reply->bytesAvailable()
                 << "bytes";
        return XML_ERROR;
    }
    ReplyReader::Reading reading = ReplyReader::read(reply->read(replyBounds.bytes), statusTable);
    for (const QString &line : qAsConst(reading.log))
        qDebug().noquote() << Q_FUNC_INFO << line;
    if (element && !reading.root.isNull())
        *element = reading.root;
    return reading.status;
}

void NimNet::showLogFile(const QString &logPath)
{
    // The desktop's viewer for text files, or, where none opens it, the log's end in a window
    // of our own. The opener lives on its own: the message box may be gone before it answers.
    auto *opener = new DesktopOpener(QCoreApplication::instance());
    connect(opener, &DesktopOpener::failed, opener,
            [opener, logPath](const QUrl &, const QString &why) {
                opener->deleteLater();
                qDebug() << "the log could not be opened:" << why;
                auto *window = new QDialog;
                window->setAttribute(Qt::WA_DeleteOnClose);
                window->setObjectName(QStringLiteral("logWindow"));
                window->setWindowTitle(tr("Snapvale log: %1").arg(QFileInfo(logPath).fileName()));
                auto *layout = new QVBoxLayout(window);
                auto *where = new QLabel(logPath, window);
                where->setTextFormat(Qt::PlainText);
                where->setTextInteractionFlags(Qt::TextSelectableByMouse);
                auto *text = new QPlainTextEdit(window);
                text->setReadOnly(true);
                text->setLineWrapMode(QPlainTextEdit::NoWrap);
                text->setPlainText(LogTail::ofFile(logPath));
                text->moveCursor(QTextCursor::End);
                auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
                connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
                layout->addWidget(where);
                layout->addWidget(text, 1);
                layout->addWidget(buttons);
                window->resize(760, 420);
                window->show();
                window->raise();
            });
    // Done with it once the opener has ended well: give it time, then let it go.
    QTimer::singleShot(60000, opener, &QObject::deleteLater);
    opener->open(QUrl::fromLocalFile(logPath));
}

QMessageBox *NimNet::warningWithLog(QWidget *parent, const QString &title, const QString &text,
                                    bool withLog)
{
    // Opened, never run: the caller is often a slot of a reply, a socket or a timer, and a
    // window's own event loop would run the whole program inside it.
    const QString logPath = LogHandler::logFilePath();
    if (logPath.isEmpty() || !withLog)
        return PlainMessageBox::openNew(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);

    qDebug() << Q_FUNC_INFO << "error message: " << text;
    auto *box = new PlainMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setInformativeText(tr("for more information, click the button \"Show log\""));
    QPushButton *showLog = box->addButton(tr("Show log"), QMessageBox::ActionRole);
    box->setDefaultButton(QMessageBox::Ok);
    connect(box, &QMessageBox::buttonClicked, box, [showLog, logPath](QAbstractButton *button) {
        if (button == showLog)
            showLogFile(logPath);
    });
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
    box->raise();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = box->frameGeometry();
        frame.moveCenter(screen->geometry().center());
        box->move(frame.topLeft());
    }
    return box;
}

QIcon *NimNet::fileTypeIcon(int type)
{
    if (type < 0 || type >= FILE_TYPE_ICON_COUNT)
        type = 0;
    std::unique_ptr<QIcon> &icon = fileIcons[size_t(type)];
    if (!icon)
        icon = std::make_unique<QIcon>(QString::fromLatin1(fileIconResources[type]));
    return icon.get();
}

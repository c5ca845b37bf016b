// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortalScreenCast.h"

#include "PortalScreenshot.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

namespace {

// Runs the ScreenCast portal's exchange as one blocking call. open() clears the earlier outcome,
// starts a worker thread on run() and waits for it, so the members run() writes need no lock.
// run() takes the portal's steps in order on a private bus connection and stops at the first
// failure or after the step the caller named last; `reached`, `failed` and `reason` keep the
// outcome. Within it, a local lambda pairs a portal call with a ResponseWaiter and an event loop.
// close() finds the connection again by `connectionName`, so it has to run before another run()
// replaces that name.
const char defaultService[] = "org.freedesktop.portal.Desktop";
const char portalPath[] = "/org/freedesktop/portal/desktop";
const char screenCastInterface[] = "org.freedesktop.portal.ScreenCast";
const char requestInterface[] = "org.freedesktop.portal.Request";
const char sessionInterface[] = "org.freedesktop.portal.Session";

// Receives one Request's Response on the exchange's thread.
class ResponseWaiter : public QObject
{
    Q_OBJECT

public:
    // Tells an answer from a timeout, since both end the event loop in run().
    bool answered = false;
    // Starts as a refusal, so that a waiter without an answer does not read as success, which is
    // 0.
    uint response = 2;
    QVariantMap results;

signals:
    void done();

public slots:
    void onResponse(uint code, const QVariantMap &values)
    {
        // The first answer wins. Two subscriptions can lead here, one for the expected request
        // path and one for the path the portal returned.
        if (answered)
            return;
        answered = true;
        response = code;
        results = values;
        emit done();
    }
};

// An (ii) pair as the bus delivers it inside a variant.
bool readPair(const QVariant &value, int &first, int &second)
{
    // On false neither output has been touched, so the caller's defaults stand.
    if (!value.canConvert<QDBusArgument>())
        return false;
    // Has to be const: QDBusArgument overloads beginStructure() on constness, and the non-const
    // one is for writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType)
        return false;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return true;
}

// Reads an array of (node, properties) structures. A value of another shape gives an empty list,
// which run() reports as a refusal.
QList<PortalScreenCast::Stream> readStreams(const QVariant &value)
{
    QList<PortalScreenCast::Stream> streams;
    if (!value.canConvert<QDBusArgument>())
        return streams;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType)
        return streams;
    argument.beginArray();
    while (!argument.atEnd()) {
        PortalScreenCast::Stream stream;
        QVariantMap properties;
        argument.beginStructure();
        argument >> stream.node >> properties;
        argument.endStructure();
        // Both pairs are optional. A size of (1920, 1080) is taken over, while (0, 1080) or a
        // missing one leaves the stream's default, invalid QSize. A missing position stays at (0,
        // 0).
        int x = 0, y = 0, width = 0, height = 0;
        if (readPair(properties.value(QStringLiteral("position")), x, y))
            stream.position = QPoint(x, y);
        if (readPair(properties.value(QStringLiteral("size")), width, height) && width > 0 &&
            height > 0)
            stream.size = QSize(width, height);
        streams << stream;
    }
    argument.endArray();
    return streams;
}

// Separates "nothing on the bus serves this interface" from "the portal turned the call down".
// run() maps the first to NoPortal and the second to Refused, which lead to different texts for
// the user.
bool missingService(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

QString replyError(const QDBusMessage &reply)
{
    // Some errors come without a message; the error's name then still gives the log a reason.
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

} // namespace

PortalScreenCast::PortalScreenCast(const QString &name) : service(name)
{
    // The argument goes before the environment variable, and that before the default; a later
    // source is used only while the name is still empty.
    if (service.isEmpty())
        service = qEnvironmentVariable("SNAPVALE_SCREENCAST_PORTAL");
    if (service.isEmpty())
        service = QLatin1String(defaultService);
}

PortalScreenCast::~PortalScreenCast()
{
    close();
    // A descriptor that was not fetched with takePipeWireFd() still belongs to this object. The
    // `::` is needed because the member close() hides the system call.
    if (pipeWireFd >= 0)
        ::close(pipeWireFd);
}

int PortalScreenCast::takePipeWireFd()
{
    const int fd = pipeWireFd;
    // Hands over ownership: the destructor skips -1, and a second call returns -1 instead of the
    // same descriptor.
    pipeWireFd = -1;
    return fd;
}

// The order of the tests is the preference. 3 (hidden and embedded) gives 2, 5 (hidden and
// metadata) gives 1, and 4 alone gives 0, as the metadata mode is not asked for.
uint PortalScreenCast::chooseCursorMode(uint available)
{
    if (available & CursorEmbedded)
        return CursorEmbedded;
    if (available & CursorHidden)
        return CursorHidden;
    return 0;
}

// `detail` is used for a refusal only; the other cases have fixed texts. The switch has no default
// label, so a compiler can warn when a new Failure is not handled here.
QString PortalScreenCast::failureText(Failure failure, const QString &detail)
{
    switch (failure) {
    case Failure::None:
        return QString();
    case Failure::Cancelled:
        return QCoreApplication::translate("PortalScreenCast",
                                           "The screencast was cancelled: no screen was chosen.");
    case Failure::NoPortal:
        return QCoreApplication::translate(
            "PortalScreenCast",
            "Screencasts in a Wayland session need the desktop's screencast portal "
            "(xdg-desktop-portal with the backend of your desktop), and none answered.");
    case Failure::TimedOut:
        return QCoreApplication::translate("PortalScreenCast",
                                           "The desktop's screencast portal did not answer.");
    case Failure::Refused:
        break;
    }
    QString text = QCoreApplication::translate(
        "PortalScreenCast", "The desktop's screencast portal refused the screencast.");
    if (!detail.isEmpty())
        text += QLatin1Char(' ') + detail;
    return text;
}

bool PortalScreenCast::open(const QString &restoreToken, int timeoutMs, int chooserTimeoutMs,
                            Step last)
{
    // Has to come first: run() overwrites the connection name and session path by which close()
    // finds an earlier session.
    close();
    reached = Step::Connect;
    failed = Failure::None;
    reason.clear();
    started.clear();
    nextToken.clear();
    QElapsedTimer clock;
    clock.start();
    QThread *worker = QThread::create([this, restoreToken, timeoutMs, chooserTimeoutMs, last] {
        run(restoreToken, timeoutMs, chooserTimeoutMs, last);
    });
    worker->start();
    // Every step ends itself after its timeout; the thread must not outlive what it writes.
    worker->wait();
    delete worker;
    qDebug() << "ScreenCast portal" << service << "answered in" << clock.elapsed() << "ms, step"
             << int(reached) << (failed == Failure::None ? QString() : reason);
    return failed == Failure::None;
}

void PortalScreenCast::run(const QString &restoreToken, int timeoutMs, int chooserTimeoutMs,
                           Step last)
{
    // QtDBus keeps connections by name for the whole process, so each run needs a name of its own.
    // The counter is atomic because several objects may be opening sessions on different threads.
    static QAtomicInteger<quint32> serial;
    const quint32 number = ++serial;
    connectionName = QStringLiteral("snapvale-screencast-%1").arg(number);
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    // Returns void, so that `return fail(...)` records the failure and leaves run() in one
    // statement.
    const auto fail = [this](Failure failure, const QString &why) {
        failed = failure;
        reason = why;
    };
    if (!bus.isConnected())
        return fail(Failure::NoPortal, QStringLiteral("no session bus"));

    // An error reads as 0, which could also be a real value; `reply` is handed back so that the
    // caller can tell the two apart.
    const auto property = [&](const char *name, QDBusMessage &reply) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QLatin1String(portalPath), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << QLatin1String(screenCastInterface) << QLatin1String(name);
        reply = bus.call(call, QDBus::Block, timeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage
                   ? qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toUInt()
                   : 0u;
    };
    QDBusMessage reply;
    portalVersion = property("version", reply);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(missingService(reply) ? Failure::NoPortal : Failure::Refused,
                    replyError(reply));
    // An error is not fatal here: the modes then read as 0, chooseCursorMode() gives 0, and
    // SelectSources goes out without a cursor mode.
    const uint cursorModes = property("AvailableCursorModes", reply);
    chosenCursorMode = chooseCursorMode(cursorModes);

    // Process 4711 in its second run gets snapvale4711_2, to which the steps add _create, _select
    // or _start. The tokens become elements of object paths, hence only letters, digits and
    // underscores.
    const QString prefix =
        QStringLiteral("snapvale%1_%2").arg(QCoreApplication::applicationPid()).arg(number);
    // One portal call answered by a Request's Response; false (with the failure set) unless
    // the response was 0.
    const auto request = [&](const QString &method, const QList<QVariant> &arguments,
                             const QString &token, int answerMs, QVariantMap &results) {
        // `token` has to equal the handle_token inside `arguments`, because the path to listen on
        // is derived from it.
        const QString expected = PortalScreenshot::requestPath(bus.baseService(), token);
        // Local to one call, so that each request starts unanswered and the subscriptions go away
        // with the waiter.
        ResponseWaiter waiter;
        QEventLoop loop;
        QObject::connect(&waiter, &ResponseWaiter::done, &loop, &QEventLoop::quit);
        // Subscribed before the call: the answer may come before the call returns.
        bus.connect(service, expected, QLatin1String(requestInterface), QStringLiteral("Response"),
                    &waiter, SLOT(onResponse(uint, QVariantMap)));
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QLatin1String(portalPath), QLatin1String(screenCastInterface), method);
        call.setArguments(arguments);
        // `timeoutMs` limits only the direct reply, which brings the request's path. The wait for
        // the Response has its own limit, `answerMs`.
        const QDBusMessage answer = bus.call(call, QDBus::Block, timeoutMs);
        if (answer.type() != QDBusMessage::ReplyMessage) {
            fail(missingService(answer) ? Failure::NoPortal : Failure::Refused,
                 method + QStringLiteral(": ") + replyError(answer));
            return false;
        }
        const QString handle = qvariant_cast<QDBusObjectPath>(answer.arguments().value(0)).path();
        // Portals older than the handle token answer on a path of their own choosing.
        if (!handle.isEmpty() && handle != expected)
            bus.connect(service, handle, QLatin1String(requestInterface),
                        QStringLiteral("Response"), &waiter, SLOT(onResponse(uint, QVariantMap)));
        // If the Response has been delivered already, done() was emitted before the loop ran, and
        // only the timer would end the wait.
        if (!waiter.answered) {
            // The loop is the timer's context, so a timer still pending when the answer arrives is
            // dropped with the loop.
            QTimer::singleShot(answerMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!waiter.answered) {
            fail(Failure::TimedOut, method + QStringLiteral(": no answer in %1 ms").arg(answerMs));
            return false;
        }
        // Kept apart from the other non-zero codes, because closing the chooser is the user's
        // decision and gets its own text.
        if (waiter.response == 1) {
            fail(Failure::Cancelled, method + QStringLiteral(": cancelled"));
            return false;
        }
        if (waiter.response != 0) {
            fail(Failure::Refused,
                 method + QStringLiteral(": refused (response %1)").arg(waiter.response));
            return false;
        }
        results = waiter.results;
        return true;
    };

    // `reached` is set before each step's call, so that after a failure it names the step that
    // failed.
    reached = Step::CreateSession;
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), prefix + QStringLiteral("_create"));
    options.insert(QStringLiteral("session_handle_token"), prefix);
    QVariantMap results;
    if (!request(QStringLiteral("CreateSession"), {options}, prefix + QStringLiteral("_create"),
                 timeoutMs, results))
        return;
    // The handle comes as a string from some portals, as an object path from others.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    sessionPath = handle.userType() == qMetaTypeId<QDBusObjectPath>()
                      ? qvariant_cast<QDBusObjectPath>(handle).path()
                      : handle.toString();
    // The later calls have to name the session, and close() sends Close only for a path that is
    // not empty.
    if (sessionPath.isEmpty())
        return fail(Failure::Refused, QStringLiteral("CreateSession: no session handle"));
    // Sets the step and leaves in one statement. The connection stays open, so the session lives
    // until close().
    if (last == Step::CreateSession)
        return void(reached = Step::Done);

    reached = Step::SelectSources;
    // The options are built anew for each step: each request needs its own handle_token, and the
    // other keys belong to one method only.
    options.clear();
    options.insert(QStringLiteral("handle_token"), prefix + QStringLiteral("_select"));
    options.insert(QStringLiteral("types"), uint(1)); // MONITOR
    options.insert(QStringLiteral("multiple"), false);
    // The option is tied to the interface's version as well as to a usable mode. A portal of
    // version 3 can thus get a cursor mode, but not the persistence options below.
    if (chosenCursorMode != 0 && portalVersion >= 2)
        options.insert(QStringLiteral("cursor_mode"), chosenCursorMode);
    if (portalVersion >= 4) {
        // The choice is kept until the user withdraws it, so the chooser is asked once.
        options.insert(QStringLiteral("persist_mode"), uint(2));
        // The portal hands out UUIDs and refuses the whole selection for anything else; a token
        // that is none (a settings file edited by hand) is left out, and the user is asked.
        if (!QUuid::fromString(restoreToken).isNull())
            options.insert(QStringLiteral("restore_token"), restoreToken);
    }
    if (!request(QStringLiteral("SelectSources"),
                 {QVariant::fromValue(QDBusObjectPath(sessionPath)), options},
                 prefix + QStringLiteral("_select"), timeoutMs, results))
        return;
    if (last == Step::SelectSources)
        return void(reached = Step::Done);

    reached = Step::Start;
    options.clear();
    options.insert(QStringLiteral("handle_token"), prefix + QStringLiteral("_start"));
    // The empty string stands for the parent window: the chooser is not attached to one of the
    // program's windows.
    if (!request(QStringLiteral("Start"),
                 {QVariant::fromValue(QDBusObjectPath(sessionPath)), QString(), options},
                 prefix + QStringLiteral("_start"), chooserTimeoutMs, results))
        return;
    started = readStreams(results.value(QStringLiteral("streams")));
    nextToken = results.value(QStringLiteral("restore_token")).toString();
    // A response of 0 alone is not enough; without a stream there is no node to record from.
    if (started.isEmpty())
        return fail(Failure::Refused, QStringLiteral("Start: no stream"));
    if (last == Step::Start)
        return void(reached = Step::Done);

    reached = Step::OpenPipeWireRemote;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(portalPath),
                                                       QLatin1String(screenCastInterface),
                                                       QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(sessionPath)) << QVariantMap();
    const QDBusMessage answer = bus.call(call, QDBus::Block, timeoutMs);
    // With an error reply, the cast yields an invalid descriptor, so it can be made before the
    // reply's type is checked.
    const QDBusUnixFileDescriptor fd =
        qvariant_cast<QDBusUnixFileDescriptor>(answer.arguments().value(0));
    if (answer.type() != QDBusMessage::ReplyMessage || !fd.isValid())
        return fail(Failure::Refused,
                    QStringLiteral("OpenPipeWireRemote: ") +
                        (answer.type() == QDBusMessage::ReplyMessage ? QStringLiteral("no remote")
                                                                     : replyError(answer)));
    // QDBusUnixFileDescriptor closes its own descriptor when it is destroyed, so a duplicate is
    // kept that outlives `fd` and `answer`.
    pipeWireFd = ::dup(fd.fileDescriptor());
    if (pipeWireFd < 0)
        return fail(Failure::Refused, QStringLiteral("OpenPipeWireRemote: no descriptor left"));
    reached = Step::Done;
}

void PortalScreenCast::close()
{
    // The name is set at the start of run(), even if connecting then fails, so a failed open() is
    // cleaned up here too. It is cleared at the end, which makes a second call do nothing.
    if (connectionName.isEmpty())
        return;
    {
        // The inner scope ends this reference to the connection before disconnectFromBus(); a copy
        // still held would keep the connection alive.
        QDBusConnection bus(connectionName);
        if (!sessionPath.isEmpty() && bus.isConnected()) {
            // Not waited for: leaving the bus ends the session as well.
            bus.call(QDBusMessage::createMethodCall(service, sessionPath,
                                                    QLatin1String(sessionInterface),
                                                    QStringLiteral("Close")),
                     QDBus::NoBlock);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    connectionName.clear();
    sessionPath.clear();
}

#include "PortalScreenCast.moc"

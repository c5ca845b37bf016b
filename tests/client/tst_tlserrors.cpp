// SPDX-License-Identifier: GPL-3.0-or-later
// TLS error lists against a service whose certificate nobody trusts: an entry that is no error
// may pass, a real error behind or before it never does, over the manager's replies and over
// uploads alike.
#include "ClientSession.h"
#include "NimNet.h"
#include "ReferenceService.h"
#include "UploadEvents.h"

#include <QChildEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QSslError>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int wait = 15000;

enum class Tamper
{
    Untouched,      // the client sees the handshake's list as it is
    HarmlessFirst,  // the list again, with an entry that is no error in front
    HarmlessLast,   // the list again, with an entry that is no error at its end
    WaveEverything, // the hook itself ignores every error: the request must then go through
};

// Reaches every reply made as a child of `owner` and, when it reports TLS errors, shows the
// client the list as `tamper` says, the way a man in the middle would like the client to see it.
class TlsListTamper : public QObject
{
public:
    TlsListTamper(QObject *owner, Tamper tamper) : tamper(tamper)
    {
        owner->installEventFilter(this);
    }

    int reports = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ChildAdded)
            return false;
        // The child is still being built; it is looked at once the event loop comes back,
        // before any of its network work has happened.
        QPointer<QObject> child = static_cast<QChildEvent *>(event)->child();
        QMetaObject::invokeMethod(
            this,
            [this, child] {
                if (auto *reply = qobject_cast<QNetworkReply *>(child.data()))
                    hook(reply);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    void hook(QNetworkReply *reply)
    {
        connect(reply, &QNetworkReply::sslErrors, this,
                [this, reply](const QList<QSslError> &list) {
                    if (inside)
                        return;
                    ++reports;
                    QList<QSslError> shown = list;
                    switch (tamper) {
                    case Tamper::Untouched:
                        return;
                    case Tamper::WaveEverything:
                        reply->ignoreSslErrors();
                        return;
                    case Tamper::HarmlessFirst:
                        shown.prepend(QSslError());
                        break;
                    case Tamper::HarmlessLast:
                        shown.append(QSslError());
                        break;
                    }
                    inside = true;
                    emit reply->sslErrors(shown);
                    inside = false;
                });
    }

    Tamper tamper;
    bool inside = false;
};

QList<int> statuses(const QSignalSpy &spy)
{
    QList<int> list;
    for (const QList<QVariant> &call : spy)
        list << int(call.at(0).value<NimNet::RESPONSE_STATUS>());
    return list;
}

// One report of TLS failure per list the client was shown: the handshake's own, and the
// tampered one when there is one. This shows the tampered list did reach the client.
int listsShown(Tamper tamper)
{
    return tamper == Tamper::Untouched ? 1 : 2;
}

} // namespace

Q_DECLARE_METATYPE(Tamper)

class TestTlsErrors : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir files;

    static void tamperRows()
    {
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<bool>("passes");
        QTest::newRow("real errors alone are refused") << Tamper::Untouched << false;
        QTest::newRow("a no-error entry in front does not let them pass")
            << Tamper::HarmlessFirst << false;
        QTest::newRow("a no-error entry at the end does not let them pass")
            << Tamper::HarmlessLast << false;
        QTest::newRow("ignoring them all would have let the request through")
            << Tamper::WaveEverything << true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid() && files.isValid());
        ClientSession::isolate(home);
    }

    void managerRepliesRefuseARealErrorBesideAHarmlessOne_data() { tamperRows(); }
    void managerRepliesRefuseARealErrorBesideAHarmlessOne()
    {
        QFETCH(Tamper, tamper);
        QFETCH(bool, passes);
        ReferenceService::Options options;
        options.certificate = ReferenceService::Certificate::Untrusted;
        ReferenceService impostor(options);
        QVERIFY2(impostor.isRunning(), qPrintable(impostor.errorString()));
        ClientSession session(impostor, true);
        auto *manager = session.client->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        TlsListTamper tamperer(manager, tamper);
        QSignalSpy completed(session.client.get(), &NimNet::authCompleted);
        QSignalSpy errors(session.client.get(), &NimNet::authError);

        session.client->directLogin(QStringLiteral("demo@example.com"), QStringLiteral("demo"));

        if (passes) {
            QVERIFY(completed.wait(wait));
            QVERIFY(!impostor.lastRequestLine(QStringLiteral("authorization")).isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(statuses(errors).contains(NimNet::NETWORK_ERROR), wait);
        QCOMPARE(tamperer.reports, 1);
        QCOMPARE(statuses(errors).count(NimNet::SSL_ERROR), listsShown(tamper));
        QVERIFY(completed.isEmpty());
        QVERIFY(!session.client->isAuthenticated());
        // Refused in the handshake: not a byte of the request reached the impostor.
        QVERIFY(impostor.lastRequestLine(QStringLiteral("authorization")).isEmpty());
    }

    void uploadsRefuseARealErrorBesideAHarmlessOne_data() { tamperRows(); }
    void uploadsRefuseARealErrorBesideAHarmlessOne()
    {
        QFETCH(Tamper, tamper);
        QFETCH(bool, passes);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, true);
        QVERIFY(session.signIn());
        ReferenceService::Options options;
        options.certificate = ReferenceService::Certificate::Untrusted;
        ReferenceService impostor(options);
        QVERIFY2(impostor.isRunning(), qPrintable(impostor.errorString()));
        QSettings().setValue(QStringLiteral("service/uploadHost"), impostor.hostAndPort());
        TlsListTamper tamperer(session.client.get(), tamper);
        UploadEvents events(session.client.get());
        QSignalSpy errors(session.client.get(), &NimNet::authError);

        const QString path = files.path() + QStringLiteral("/secret.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not for the impostor") > 0);
        file.close();
        session.client->addFileToUploadQueue(path);

        if (passes) {
            QTRY_VERIFY_WITH_TIMEOUT(!impostor.lastRequestLine(QStringLiteral("upload")).isEmpty(),
                                     wait);
            return;
        }
        QVERIFY(events.waitFor("uploadFailed"));
        QCOMPARE(
            events.starting("uploadFailed"),
            QStringList{"uploadFailed " + path + ' ' + QString::number(NimNet::NETWORK_ERROR)});
        QCOMPARE(events.starting("networkError"),
                 QStringList{"networkError " +
                             QString::number(int(QNetworkReply::SslHandshakeFailedError))});
        QCOMPARE(tamperer.reports, 1);
        QCOMPARE(statuses(errors).size(), listsShown(tamper));
        QCOMPARE(statuses(errors).count(NimNet::SSL_ERROR), listsShown(tamper));
        QVERIFY(impostor.lastRequestLine(QStringLiteral("upload")).isEmpty());
        QVERIFY(impostor.lastUploadBody().isEmpty());
    }
};

QTEST_MAIN(TestTlsErrors)
#include "tst_tlserrors.moc"

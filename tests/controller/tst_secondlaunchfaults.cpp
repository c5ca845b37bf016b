// SPDX-License-Identifier: GPL-3.0-or-later
// A second launch that names a file the running program cannot take ends in a message window.
// The message arrives through the real single-instance socket; answering the window leaves the
// program running, and the next launch's file still reaches its link. Names made of markup are
// shown as written.
#include "CommandLine.h"
#include "ControllerFixture.h"
#include "LaunchMessage.h"
#include "SingleApplication.h"

#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The running instance's socket lives here; second launches are told to look here too.
QByteArray runtimeFolder;

const char *const secondLaunchSwitch = "--second-launch";

// Folders whose names make a link around a picture, as a hostile file name would.
const QString linkAndImage =
    QStringLiteral("<a href=\"file:/etc/passwd\"><img src=\"/usr/share/pixmaps/debian-logo.png\">"
                   "</a>");

constexpr qint64 fileLimit = 64 * 1024;

} // namespace

class TestSecondLaunchFaults : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;

    // Runs this program again as a second launch with `arguments`, from the home folder.
    int secondLaunch(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromLocal8Bit(runtimeFolder));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess launch;
        launch.setProcessEnvironment(environment);
        launch.setWorkingDirectory(fixture.homePath());
        launch.start(QCoreApplication::applicationFilePath(),
                     QStringList{QLatin1String(secondLaunchSwitch)} + arguments);
        // The event loop runs meanwhile: the running instance must answer.
        if (!ControllerFixture::waitFor([&] { return launch.state() == QProcess::NotRunning; },
                                        20000))
            launch.kill();
        launch.waitForFinished(5000);
        return launch.exitStatus() == QProcess::NormalExit ? launch.exitCode() : -1;
    }

    QString writeFile(const QString &path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QByteArray block(4096, 'x');
        for (qint64 written = 0; written < size; written += block.size())
            file.write(block.left(int(qMin<qint64>(block.size(), size - written))));
        return path;
    }

private slots:
    void initTestCase()
    {
        ReferenceService::Options options;
        ReferenceService::Account small = ReferenceService::demoAccount();
        small.fileLimit = fileLimit;
        options.accounts = {small};
        service = std::make_unique<ReferenceService>(options);
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
    }

    void aFaultyFileIsAnsweredAndTheProgramGoesOn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name"); // inside the home folder
        QTest::addColumn<QString>("says"); // the window's text starts so; empty: no window due
        QTest::newRow("missing file") << "missing"
                                      << "no/such/file.txt"
                                      << "File not found: ";
        QTest::newRow("missing file named a link around a picture")
            << "missing" << linkAndImage << "File not found: ";
        QTest::newRow("file over the size limit") << "oversized"
                                                  << "big.bin"
                                                  << "Error upload file ";
        QTest::newRow("file over the size limit named a link around a picture")
            << "oversized" << linkAndImage << "Error upload file ";
        QTest::newRow("FIFO") << "fifo"
                              << "pipe"
                              << "";
        QTest::newRow("unreadable file") << "unreadable"
                                         << "locked.txt"
                                         << "Error opening file to upload ";
    }

    void aFaultyFileIsAnsweredAndTheProgramGoesOn()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, says);
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("every file is readable to root");

        ControllerFixture::configure(*service, {{QStringLiteral("automaticUpload"), true},
                                                {QStringLiteral("delete_other_files"), false}});
        auto controller = std::make_unique<PreferencesWidget>();
        QVERIFY(ControllerFixture::signIn(*controller));
        QVERIFY(ControllerFixture::waitFor(
            [&] { return controller->cloudClient()->maxUploadSize() == fileLimit; }));

        const QString path = fixture.homePath() + QLatin1Char('/') + name;
        if (kind == QLatin1String("oversized")) {
            QVERIFY(!writeFile(path, 2 * fileLimit).isEmpty());
        } else if (kind == QLatin1String("fifo")) {
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("unreadable")) {
            QVERIFY(!writeFile(path, 100).isEmpty());
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }

        // Every message window that shows is answered as a user would, with OK; its labels
        // must show their texts as written.
        QStringList shown;
        QStringList notPlain;
        QTimer answerer;
        answerer.setInterval(50);
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            shown << box->text();
            const QList<QLabel *> labels = box->findChildren<QLabel *>();
            for (QLabel *label : labels)
                if (!label->text().isEmpty() &&
                    (label->textFormat() != Qt::PlainText || label->openExternalLinks()))
                    notPlain << label->text();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        answerer.start();

        QCOMPARE(secondLaunch({path}), 0);
        if (!says.isEmpty()) {
            QVERIFY(ControllerFixture::waitFor([&] { return !shown.isEmpty(); }));
            QVERIFY2(shown.first().startsWith(says), qPrintable(shown.first()));
            QVERIFY2(shown.first().contains(name), qPrintable(shown.first()));
        }

        // Still running: the next launch's file arrives and its link works.
        const QByteArray content = QByteArray("after ") + QTest::currentDataTag();
        const QString next = fixture.homePath() + QStringLiteral("/next.txt");
        QFile nextFile(next);
        QVERIFY(nextFile.open(QIODevice::WriteOnly));
        nextFile.write(content);
        nextFile.close();
        const QString before = QGuiApplication::clipboard()->text();
        QCOMPARE(secondLaunch({next}), 0);
        const QString link = ControllerFixture::waitForLink(before);
        QVERIFY(!link.isEmpty());
        QCOMPARE(ReferenceService::download(link), content);
        QVERIFY2(notPlain.isEmpty(), qPrintable(notPlain.join(QLatin1Char('\n'))));
        answerer.stop();
        QFile::remove(path);
        QFile::remove(next);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], secondLaunchSwitch) == 0) {
        // A second launch, as the program makes one: its arguments go to the running instance.
        SingleApplication app(argc, argv);
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (!app.isRunning())
            return 3;
        const QString message = LaunchMessage::encode(
            CommandLine::forwarded(arguments, QDir::currentPath()), QDir::currentPath());
        return app.sendMessage(message, 5000) ? 0 : 4;
    }
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/snapvale-launch-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return 5;
    runtimeFolder = folder;
    qputenv("XDG_RUNTIME_DIR", runtimeFolder);
    SingleApplication app(argc, argv);
    // This process is the running instance the second launches talk to.
    if (app.isRunning())
        return 6;
    TestSecondLaunchFaults test;
    const int failures = QTest::qExec(&test, argc, argv);
    QDir(QString::fromLocal8Bit(runtimeFolder)).removeRecursively();
    return failures;
}

#include "tst_secondlaunchfaults.moc"

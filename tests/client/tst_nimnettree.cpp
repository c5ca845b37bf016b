// SPDX-License-Identifier: GPL-3.0-or-later
#include "NimNet.h"
#include "ReferenceService.h"
#include "UserPrivateDir.h"
#include "ZipWriter.h"

#include <QBuffer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for one wait on the service. Waits end as soon as the signal comes, so the full time
// is spent only when it does not come.
const int waitMs = 15000;

// Holds the first three arguments of one treeFolder signal. The fourth is left out, and
// nestedTreeReportsParentsBeforeChildren() reads it from the spy itself.
struct Folder
{
    QString id;
    QString parentId;
    QString name;
};

// Keeps the order in which the signals came, which the check of parents before children relies on.
QList<Folder> foldersOf(const QSignalSpy &spy)
{
    QList<Folder> folders;
    for (const QList<QVariant> &args : spy)
        folders.append({args.at(0).toString(), args.at(1).toString(), args.at(2).toString()});
    return folders;
}

// Returns a pointer into the given list, or null when no folder has the name. The list must
// outlive the pointer, so callers keep it in a variable instead of passing a temporary. Of several
// folders with one name the first is found.
const Folder *named(const QList<Folder> &folders, const QString &name)
{
    for (const Folder &folder : folders) {
        if (folder.name == name)
            return &folder;
    }
    return nullptr;
}

// Answers every request with one fixed HTTP reply: a service that sends what no honest service
// would, such as a tree archive whose entries lead out of their folder.
class FixedReplyServer : public QTcpServer
{
public:
    explicit FixedReplyServer(QByteArray body) : body(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection may stand for several waiting connections, hence the loop until
            // null.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // The socket is also the context object, so the connection ends with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                // Sockets are children of the server and would otherwise pile up until it is
                // destroyed.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Called for each piece of a request that arrives, and answers once the head and the whole
    // body are there.
    void serve(QTcpSocket *socket)
    {
        // TCP may split the request anywhere. What has come so far is kept on the socket, so
        // parallel connections do not mix.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        const int headEnd = request.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QRegularExpression lengthHeader(QStringLiteral("content-length: *([0-9]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const auto match = lengthHeader.match(QString::fromLatin1(request.left(headEnd)));
        // A request without the header has no body to wait for, so it counts as length 0.
        const int length = match.hasMatch() ? match.captured(1).toInt() : 0;
        // The 4 stands for the blank line "\r\n\r\n" itself. With a head of 120 bytes and a body
        // of 50, the reply waits for 120 + 4 + 50 = 174 bytes.
        if (request.size() < headEnd + 4 + length)
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                      "Connection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes after the written data has gone out, in line with the "Connection: close" header.
        // The disconnected signal then deletes the socket.
        socket->disconnectFromHost();
    }

    QByteArray body;
};

// Replaces the parsing step and does not call the base class, so the unpacked files are recorded
// byte for byte.
class TreeRecorder : public NimNet
{
public:
    void parseTreeFromFile(const QString &path) override
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content is copied within the call because the unpacked file is removed afterwards.
        contents.append(file.readAll());
    }
    QList<QByteArray> contents;
};

} // namespace

// Every test starts with a new service and cleared settings from init(). Most then call
// startClient(), prepare folders with selectFolder(), attach signal spies and let the client work
// through the event loop. Tests compare what the client signals with what the service holds and
// what the settings contain.
class tst_NimNetTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nestedTreeReportsParentsBeforeChildren_data();
    void nestedTreeReportsParentsBeforeChildren();
    void treeOfTwoFilesFinishesTwice();
    void oneLevelTreeListsOnlyTheTopFolders();
    void treeWithoutListingReportsNothingAndLeavesNoFiles_data();
    void treeWithoutListingReportsNothingAndLeavesNoFiles();
    void treeArchiveLeadingOutsideExtractsNothingThere();
    void replacedParsingGetsEachUnpackedFile();

    void twoLevelPathCreatesBothLevels_data();
    void twoLevelPathCreatesBothLevels();
    void existingFolderCountsAsCreated();
    void refusalsReachCreateFolderError_data();
    void refusalsReachCreateFolderError();
    void missingParentIsRefused();
    void rootSelectedWithoutAnyRequest();
    void leadingSeparatorKeepsTheNamedFolder();
    void reservedCharactersStayInTheFolderName();
    void currentPathIsNotCreatedAgain();
    void signOutDuringAPathDropsItsRest();
    void signedOutClientCreatesNothing();
    void folderLinkOpensTheFolderPage();
    void folderLinkWithABlankInTheNameIsEncoded();
    void folderGivenWithIdIsKeptAndSavedLater();

private:
    bool startClient(bool https, NimNet *client = nullptr);
    bool signIn();
    // Sets the upload folder and waits for the service's answer; returns the folder id.
    QString selectFolder(const QString &path);
    QList<Folder> readWholeTree();
    QStringList treeLeftovers() const;

    QTemporaryDir home;
    std::unique_ptr<ReferenceService> service;
    // Declared last and so destroyed first: the client goes before the service it talks to, and
    // both go before the temporary home.
    std::unique_ptr<NimNet> net;
};

// Runs once, before any client or QSettings exists, so that configuration, data and temporary
// files all land in the temporary home and not in the user's own folders.
void tst_NimNetTree::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("TMPDIR", home.filePath(QStringLiteral("tmp")).toUtf8());
    // Setting TMPDIR does not create the folder, so it is made here.
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("tmp"))));
    // QSettings objects made without arguments choose their file by these two names. The tests use
    // such objects to read what the client has saved.
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
}

// Runs before each test and each data row. The addresses are written anew because each new service
// has its own, and they must be in place before the test makes its client.
void tst_NimNetTree::init()
{
    service = std::make_unique<ReferenceService>();
    QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
    QSettings settings;
    // Removes what the client before has saved, for example the folder "Given" with id 42 from
    // folderGivenWithIdIsKeptAndSavedLater().
    settings.clear();
    settings.setValue(QStringLiteral("service/mainHost"), service->hostAndPort());
    settings.setValue(QStringLiteral("service/uploadHost"), service->hostAndPort());
    settings.setValue(QStringLiteral("service/caCertificates"),
                      QStringList{ReferenceService::caCertificatePath()});
    // Signing in finds or creates the upload folder; the root keeps the account empty.
    settings.setValue(QStringLiteral("options/uploadFolder"), QString());
    // Keeps a sign-in saved by an earlier test from carrying over, which the tests with a
    // signed-out client depend on.
    QFile::remove(NimNet::credentialsFilePath());
}

void tst_NimNetTree::cleanup()
{
    // The client goes first because its destructor may still save the upload folder. The next
    // init() clears the settings after that.
    net.reset();
    service.reset();
}

// Takes ownership of `client`, which the caller must not delete. Without one it makes a plain
// NimNet. Key and protocol are set before signing in, so that the sign-in itself already uses
// them.
bool tst_NimNetTree::startClient(bool https, NimNet *client)
{
    net.reset(client ? client : new NimNet);
    net->setApiKey(service->apiKey());
    net->setUseHttps(https);
    return signIn();
}

bool tst_NimNetTree::signIn()
{
    QSignalSpy completed(net.get(), &NimNet::authCompleted);
    const ReferenceService::Account account = ReferenceService::demoAccount();
    net->directLogin(account.login, account.password);
    // The signal alone is not taken as success: the client must also count as signed in. A timeout
    // gives false as well.
    return completed.wait(waitMs) && net->isAuthenticated();
}

// Returns an empty string for any failure: a timeout, a refusal, more than one folderCreated, or a
// signal for a path other than the client's current one. It suits only paths that differ from the
// current one, since choosing the same path again sends no signal.
QString tst_NimNetTree::selectFolder(const QString &path)
{
    QSignalSpy created(net.get(), &NimNet::folderCreated);
    QSignalSpy refused(net.get(), &NimNet::createFolderError);
    net->setUploadFolder(path);
    // The root is reported during setUploadFolder() itself. wait() looks for a further signal and
    // would then time out, so the spy is checked first. A refusal does not end the wait early, so
    // it costs the full waitMs.
    if (created.isEmpty() && !created.wait(waitMs))
        return QString();
    if (!refused.isEmpty() || created.count() != 1)
        return QString();
    if (created.at(0).at(0).toString() != net->uploadFolder())
        return QString();
    return created.at(0).at(1).toString();
}

// Returns at the first treeFinished, so it fits a tree sent as one file. After setTreeSplit(true)
// the signal comes twice and the second part would be missing. An empty list means timeout.
QList<Folder> tst_NimNetTree::readWholeTree()
{
    QSignalSpy folders(net.get(), &NimNet::treeFolder);
    QSignalSpy finished(net.get(), &NimNet::treeFinished);
    // The last argument chooses the depth: false reads all levels, true the top one, as in
    // oneLevelTreeListsOnlyTheTopFolders().
    net->readTree(0, true, false);
    if (!finished.wait(waitMs))
        return {};
    return foldersOf(folders);
}

// Looks for files and folders left in the private temporary folder by a tree request, hidden ones
// included. Tests expect an empty list, also after failed requests.
QStringList tst_NimNetTree::treeLeftovers() const
{
    return QDir(UserPrivateDir::temporaryFolder())
        .entryList({QStringLiteral("nimbo*"), QStringLiteral("unzip*"), QStringLiteral("xml*")},
                   QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void tst_NimNetTree::nestedTreeReportsParentsBeforeChildren_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("over http") << false;
    QTest::newRow("over https") << true;
}

void tst_NimNetTree::nestedTreeReportsParentsBeforeChildren()
{
    QFETCH(bool, https);
    QVERIFY(startClient(https));
    // Creates three folders, each inside the one before, and returns the id of the innermost. With
    // Delta and the nameless root the account then holds five.
    const QString gammaId = selectFolder(QStringLiteral("Alpha/Beta/Gamma"));
    QVERIFY(!gammaId.isEmpty());
    QVERIFY(!selectFolder(QStringLiteral("Delta")).isEmpty());

    // The spies are attached after the folders are made, so they record this tree request alone.
    QSignalSpy folders(net.get(), &NimNet::treeFolder);
    QSignalSpy files(net.get(), &NimNet::treeFile);
    QSignalSpy finished(net.get(), &NimNet::treeFinished);
    net->readTree(0, false, false);
    QVERIFY(finished.wait(waitMs));

    QCOMPARE(finished.count(), 1);
    QCOMPARE(files.count(), 0);
    const QList<Folder> tree = foldersOf(folders);
    QStringList names;
    // Starts with the root id because the root is itself reported with a parent. Then Alpha passes
    // since "0" is known, Beta since Alpha's id was added, and Gamma since Beta's was. Gamma ahead
    // of Beta would fail.
    QSet<QString> seen{QStringLiteral("0")};
    for (const Folder &folder : tree) {
        names << folder.name;
        QVERIFY2(seen.contains(folder.parentId), qPrintable(folder.name + " before its parent"));
        seen.insert(folder.id);
    }
    // Sorted because the order among siblings is not the point here. The root has an empty name
    // and comes first.
    names.sort();
    QCOMPARE(names, (QStringList{"", "Alpha", "Beta", "Delta", "Gamma"}));
    // The comparison of names above has shown that all five exist, so named() cannot return null
    // in these lines.
    QCOMPARE(named(tree, QString())->id, QStringLiteral("0"));
    QCOMPARE(named(tree, QStringLiteral("Gamma"))->id, gammaId);
    QCOMPARE(named(tree, QStringLiteral("Gamma"))->parentId, named(tree, "Beta")->id);
    QCOMPARE(named(tree, QStringLiteral("Beta"))->parentId, named(tree, "Alpha")->id);
    for (const QList<QVariant> &args : folders)
        QCOMPARE(args.at(3).toString(), QString());
    // Checked without waiting: the files have to be gone by the time treeFinished has been
    // handled.
    QCOMPARE(treeLeftovers(), QStringList());
}

void tst_NimNetTree::treeOfTwoFilesFinishesTwice()
{
    QVERIFY(startClient(false));
    QVERIFY(!selectFolder(QStringLiteral("Only/Child")).isEmpty());
    // Switched on after the folders exist. The service then sends the tree as two files in one
    // archive, and the client reports the end of each.
    QVERIFY(service->setTreeSplit(true));

    QSignalSpy folders(net.get(), &NimNet::treeFolder);
    QSignalSpy finished(net.get(), &NimNet::treeFinished);
    net->readTree(0, true, false);
    // Waits for the count because a single wait() would return after the first file.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, waitMs);

    // Each file's top folder is reported below the root id "0".
    const QList<Folder> tree = foldersOf(folders);
    // The root, Only and Child. A folder reported from both files would raise the number.
    QCOMPARE(tree.size(), 3);
    QCOMPARE(named(tree, QStringLiteral("Only"))->parentId, QStringLiteral("0"));
    QCOMPARE(named(tree, QStringLiteral("Child"))->parentId, named(tree, "Only")->id);
    QCOMPARE(treeLeftovers(), QStringList());
}

void tst_NimNetTree::oneLevelTreeListsOnlyTheTopFolders()
{
    QVERIFY(startClient(false));
    QVERIFY(!selectFolder(QStringLiteral("Top/Below")).isEmpty());
    QVERIFY(!selectFolder(QStringLiteral("Second")).isEmpty());

    QSignalSpy folders(net.get(), &NimNet::treeFolder);
    QSignalSpy finished(net.get(), &NimNet::treeFinished);
    net->readTree(0, true, true);
    QVERIFY(finished.wait(waitMs));

    QStringList names;
    for (const Folder &folder : foldersOf(folders))
        names << folder.name;
    // Compared unsorted, so the order counts too: Second comes before Top although Top was created
    // first. Below must be missing, as it lies one level deeper.
    QCOMPARE(names, (QStringList{"", "Second", "Top"}));
    // The service keeps the request line, which shows that the tree was asked for by POST.
    const QString request = service->lastRequestLine(QStringLiteral("get_account_tree"));
    QVERIFY2(request.startsWith(QStringLiteral("POST /api/1.0/rest")), qPrintable(request));
}

void tst_NimNetTree::treeWithoutListingReportsNothingAndLeavesNoFiles_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("word");

    using Fault = ReferenceService::Fault;
    QTest::newRow("signed-out answer") << int(Fault::Status) << "not_logged_in";
    QTest::newRow("bare status word") << int(Fault::BareWord) << "listing_ok";
    QTest::newRow("malformed answer") << int(Fault::MalformedXml) << "";
    QTest::newRow("empty answer") << int(Fault::EmptyBody) << "";
    // -1 is no Fault value. The test takes a negative number as a sign to inject HTTP status 500
    // instead.
    QTest::newRow("server error") << -1 << "";
    // The status word is the one of a good answer, but no tree follows it, so the word alone must
    // not count as a listing.
    QTest::newRow("listing without tree") << int(Fault::Status) << "listing_ok";
}

// The broken request should give no signal, and silence cannot be waited for. So a healthy request
// follows it, and its treeFinished marks the point by which the first one has been dealt with.
void tst_NimNetTree::treeWithoutListingReportsNothingAndLeavesNoFiles()
{
    QFETCH(int, fault);
    QFETCH(QString, word);
    QVERIFY(startClient(false));
    if (fault < 0)
        QVERIFY(service->injectHttpError(QStringLiteral("get_account_tree"), 500));
    else
        QVERIFY(service->injectFault(QStringLiteral("get_account_tree"),
                                     ReferenceService::Fault(fault), word));

    QSignalSpy finished(net.get(), &NimNet::treeFinished);
    QSignalSpy folders(net.get(), &NimNet::treeFolder);
    net->readTree(0, true, true);
    // A second, healthy request is answered after the broken one and closes the window.
    net->readTree(0, true, true);
    QVERIFY(finished.wait(waitMs));
    // Leaves a little time for a surplus signal to arrive before the counting.
    QTest::qWait(50);

    // One finish, from the healthy request. Had the broken one reported its end too, there would
    // be two.
    QCOMPARE(finished.count(), 1);
    // The account is empty because signing in used the root as upload folder, so the root is the
    // one folder listed.
    QCOMPARE(folders.count(), 1);
    QCOMPARE(treeLeftovers(), QStringList());
}

// Serves an archive with one ordinary entry and two whose names climb out of the target folder.
// The ordinary one must be reported and the other two must leave neither a folder signal nor a
// file.
void tst_NimNetTree::treeArchiveLeadingOutsideExtractsNothingThere()
{
    QBuffer zip;
    zip.open(QIODevice::ReadWrite);
    {
        ZipWriter writer(&zip);
        writer.addFile(QStringLiteral("good.xml"), "<folder id=\"7\" name=\"good\"/>");
        writer.addFile(QStringLiteral("../escape.xml"), "<folder id=\"666\" name=\"evil\"/>");
        writer.addFile(QStringLiteral("../../escape.xml"), "<folder id=\"667\" name=\"evil\"/>");
        // The directory of a ZIP archive stands at its end, so the writer has to finish before the
        // buffer is read.
        writer.close();
    }
    FixedReplyServer hostile("<?xml version=\"1.0\"?><response><status>listing_ok</status><tree>" +
                             zip.data().toBase64() + "</tree></response>");
    QVERIFY(hostile.listen(QHostAddress::LocalHost));
    // Replaces the address written by init() and must come before the client is made. The
    // replacement server speaks plain HTTP, hence setUseHttps(false) below.
    QSettings().setValue(QStringLiteral("service/mainHost"),
                         QStringLiteral("127.0.0.1:%1").arg(hostile.serverPort()));
    net = std::make_unique<NimNet>();
    net->setUseHttps(false);

    QSignalSpy folders(net.get(), &NimNet::treeFolder);
    QSignalSpy finished(net.get(), &NimNet::treeFinished);
    net->readTree(0, true, false);
    QVERIFY(finished.wait(waitMs));

    QCOMPARE(finished.count(), 1);
    // The two bad entries are skipped without giving up the whole archive: "good" still arrives.
    QCOMPARE(foldersOf(folders).size(), 1);
    QCOMPARE(foldersOf(folders).at(0).name, QStringLiteral("good"));
    // For an archive unpacked one level below this folder, "../escape.xml" would land in it and
    // "../../escape.xml" beside it. Both places are looked at.
    const QString privateTemp = UserPrivateDir::temporaryFolder();
    QVERIFY(!QFile::exists(privateTemp + QStringLiteral("/escape.xml")));
    QVERIFY(!QFile::exists(QDir(privateTemp).absoluteFilePath(QStringLiteral("../escape.xml"))));
    QCOMPARE(treeLeftovers(), QStringList());
}

void tst_NimNetTree::replacedParsingGetsEachUnpackedFile()
{
    // Becomes the property of `net` in startClient(). The plain pointer stays valid until
    // cleanup() and gives access to `contents`.
    auto *recorder = new TreeRecorder;
    QVERIFY(startClient(false, recorder));
    QVERIFY(!selectFolder(QStringLiteral("One")).isEmpty());
    QVERIFY(service->setTreeSplit(true));

    recorder->readTree(0, true, false);
    // Waits for the recorded files themselves, one entry for each of the two files in the archive.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->contents.size(), 2, waitMs);

    // The subclass sees the fragments as they came, before any wrapping.
    for (const QByteArray &content : qAsConst(recorder->contents))
        QVERIFY2(content.startsWith("<folder"), content.constData());
    // Tried repeatedly because the files are removed only after the replaced parsing has returned.
    QTRY_COMPARE_WITH_TIMEOUT(treeLeftovers(), QStringList(), waitMs);
}

void tst_NimNetTree::twoLevelPathCreatesBothLevels_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("path");
    QTest::newRow("slash, over http") << false << "First/Second";
    // A backslash separates levels just as a slash does.
    QTest::newRow("backslash, over https") << true << "First\\Second";
}

void tst_NimNetTree::twoLevelPathCreatesBothLevels()
{
    QFETCH(bool, https);
    QFETCH(QString, path);
    QVERIFY(startClient(https));

    QSignalSpy created(net.get(), &NimNet::folderCreated);
    net->setUploadFolder(path);
    QVERIFY(created.wait(waitMs));
    // One signal for the whole path: the first level is created on the way and not reported.
    QCOMPARE(created.count(), 1);
    const QString secondId = created.at(0).at(1).toString();
    // The path is reported as it was given, so the backslash of the second row is not turned into
    // a slash.
    QCOMPARE(created.at(0).at(0).toString(), path);

    const QList<Folder> tree = readWholeTree();
    QVERIFY(named(tree, QStringLiteral("First")));
    QVERIFY(named(tree, QStringLiteral("Second")));
    QCOMPARE(named(tree, QStringLiteral("First"))->parentId, QStringLiteral("0"));
    QCOMPARE(named(tree, QStringLiteral("Second"))->id, secondId);
    const QString firstId = named(tree, QStringLiteral("First"))->id;
    QCOMPARE(named(tree, QStringLiteral("Second"))->parentId, firstId);
    // The second level was asked for below the first folder.
    const QString request = service->lastRequestLine(QStringLiteral("create_folder"));
    // The closing '&' makes sure the whole id is compared: with firstId "12", "parent_id=123&"
    // does not match.
    QVERIFY2(request.contains(QStringLiteral("parent_id=") + firstId + QLatin1Char('&')),
             qPrintable(request));
    QVERIFY2(request.contains(QStringLiteral("name=Second&")), qPrintable(request));

    QCOMPARE(net->uploadFolder(), path);
    QCOMPARE(net->uploadFolderId(), secondId);
    // Saved as soon as the folder is created, while the client still exists.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("options/uploadFolder")).toString(), path);
    QCOMPARE(settings.value(QStringLiteral("options/uploadFolderId")).toString(), secondId);
}

void tst_NimNetTree::existingFolderCountsAsCreated()
{
    QVERIFY(startClient(false));
    const QString id = selectFolder(QStringLiteral("Same"));
    QVERIFY(!id.isEmpty());
    // Choosing the current path again sends no request, so another folder is chosen in between.
    // Otherwise the second "Same" would not reach the service.
    QVERIFY(!selectFolder(QStringLiteral("Elsewhere")).isEmpty());

    QCOMPARE(selectFolder(QStringLiteral("Same")), id);
    QCOMPARE(net->uploadFolderId(), id);
    // The root, Same and Elsewhere: the second request for Same has added nothing.
    QCOMPARE(readWholeTree().size(), 3);
}

// Rows with an empty `injected` and no server error get the service's own refusal. The others get
// a prepared answer, so an otherwise valid name fails.
void tst_NimNetTree::refusalsReachCreateFolderError_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("injected"); // status word answered instead, "" for none
    QTest::addColumn<bool>("serverError");
    QTest::addColumn<int>("expected");

    QTest::newRow("invalid name") << ".."
                                  << "" << false << int(NimNet::INVALID_FOLDER_NAME);
    QTest::newRow("name too long")
        << QString(300, QLatin1Char('n')) << "" << false << int(NimNet::FOLDER_NAME_TOO_BIG);
    // The first level succeeds here and the second fails. The path as a whole still counts as
    // refused, with no folderCreated for "Fine".
    QTest::newRow("second level refused") << "Fine/.."
                                          << "" << false << int(NimNet::INVALID_FOLDER_NAME);
    QTest::newRow("no access") << "Blocked"
                               << "e_no_access" << false << int(NimNet::E_NO_ACCESS);
    QTest::newRow("unknown word") << "Odd"
                                  << "no_such_word" << false << int(NimNet::UNKNOWN_STATUS);
    // The word reports success but no id comes with it. The client needs the id for the next level
    // and for the settings, so it treats the answer as faulty.
    QTest::newRow("created without an id") << "Idless"
                                           << "create_ok" << false << int(NimNet::XML_ERROR);
    QTest::newRow("server error") << "Failing"
                                  << "" << true << int(NimNet::NETWORK_ERROR);
}

void tst_NimNetTree::refusalsReachCreateFolderError()
{
    QFETCH(QString, path);
    QFETCH(QString, injected);
    QFETCH(bool, serverError);
    QFETCH(int, expected);
    QVERIFY(startClient(false));
    // A refusal must leave the id as it was, so it is noted before the attempt.
    const QString before = net->uploadFolderId();
    if (!injected.isEmpty())
        QVERIFY(service->injectFault(QStringLiteral("create_folder"),
                                     ReferenceService::Fault::Status, injected));
    if (serverError)
        QVERIFY(service->injectHttpError(QStringLiteral("create_folder"), 503));

    QSignalSpy refused(net.get(), &NimNet::createFolderError);
    QSignalSpy created(net.get(), &NimNet::folderCreated);
    net->setUploadFolder(path);
    QVERIFY(refused.wait(waitMs));

    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).value<NimNet::RESPONSE_STATUS>(),
             NimNet::RESPONSE_STATUS(expected));
    QCOMPARE(created.count(), 0);
    QCOMPARE(net->uploadFolderId(), before);
    // An injected fault that is still pending would otherwise hit the next folder.
    QVERIFY(service->clearFaults());
    // The failed chain is over: the next folder is created as usual.
    QVERIFY(!selectFolder(QStringLiteral("Afterwards")).isEmpty());
}

void tst_NimNetTree::missingParentIsRefused()
{
    QVERIFY(startClient(false));
    QSignalSpy refused(net.get(), &NimNet::createFolderError);
    // Calls createFolder() directly because a path given to setUploadFolder() starts at the root
    // and cannot name a parent that does not exist.
    net->createFolder(QStringLiteral("Orphan"), QStringLiteral("987654321"), QString());
    QVERIFY(refused.wait(waitMs));
    QCOMPARE(refused.at(0).at(0).value<NimNet::RESPONSE_STATUS>(), NimNet::NO_PARENT);
}

void tst_NimNetTree::rootSelectedWithoutAnyRequest()
{
    QVERIFY(startClient(false));
    // Moves away from the root first, so that choosing it again is a real change.
    QVERIFY(!selectFolder(QStringLiteral("Somewhere")).isEmpty());
    const QString lastRequest = service->lastRequestLine(QStringLiteral("create_folder"));

    QSignalSpy created(net.get(), &NimNet::folderCreated);
    net->setUploadFolder(QStringLiteral("/"));

    // Checked without an event loop in between: the root needs no answer from the service, so the
    // signal is sent during the call. "/" holds no folder name and is stored as an empty path with
    // id "0".
    QCOMPARE(created.count(), 1);
    QCOMPARE(created.at(0).at(0).toString(), QString());
    QCOMPARE(created.at(0).at(1).toString(), QStringLiteral("0"));
    QCOMPARE(net->uploadFolder(), QString());
    QCOMPARE(net->uploadFolderId(), QStringLiteral("0"));
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("options/uploadFolder")).toString(), QString());
    QCOMPARE(settings.value(QStringLiteral("options/uploadFolderId")).toString(),
             QStringLiteral("0"));
    // The latest create_folder line is still the one for Somewhere.
    QCOMPARE(service->lastRequestLine(QStringLiteral("create_folder")), lastRequest);
}

void tst_NimNetTree::leadingSeparatorKeepsTheNamedFolder()
{
    QVERIFY(startClient(false));
    // Empty parts are dropped, so "/Shots//2026/" means Shots and, inside it, 2026. Id "0" would
    // mean that the leading slash was taken for the root.
    const QString id = selectFolder(QStringLiteral("/Shots//2026/"));
    QVERIFY(!id.isEmpty());
    QVERIFY(id != QStringLiteral("0"));
    const QList<Folder> tree = readWholeTree();
    QCOMPARE(named(tree, QStringLiteral("2026"))->id, id);
    QCOMPARE(named(tree, QStringLiteral("Shots"))->parentId, QStringLiteral("0"));
    // The root and the two named folders, with none made from the empty parts.
    QCOMPARE(tree.size(), 3);
}

void tst_NimNetTree::reservedCharactersStayInTheFolderName()
{
    QVERIFY(startClient(false));
    // In a query '&' and '=' separate parameters, '+' can mean a blank, '%' starts an escape and
    // '#' ends the query. Any of them sent unencoded would cut or change the name. The tree then
    // has to bring back exactly the same text.
    const QString name = QStringLiteral("Tom & Jerry+1 = 100% #ä");
    const QString id = selectFolder(name);
    QVERIFY(!id.isEmpty());
    const QList<Folder> tree = readWholeTree();
    QVERIFY(named(tree, name));
    QCOMPARE(named(tree, name)->id, id);
}

void tst_NimNetTree::currentPathIsNotCreatedAgain()
{
    QVERIFY(startClient(false));
    QVERIFY(!selectFolder(QStringLiteral("Current")).isEmpty());

    QSignalSpy created(net.get(), &NimNet::folderCreated);
    // Should do nothing. The change to "Other" right after it gives the test a signal to wait for,
    // and a signal for "Current" would make the count 2.
    net->setUploadFolder(QStringLiteral("Current"));
    net->setUploadFolder(QStringLiteral("Other"));
    QVERIFY(created.wait(waitMs));
    QTest::qWait(50);

    QCOMPARE(created.count(), 1);
    QCOMPARE(created.at(0).at(0).toString(), QStringLiteral("Other"));
}

void tst_NimNetTree::signOutDuringAPathDropsItsRest()
{
    QVERIFY(startClient(false));
    // Holds back the answer for Outer, so that logout() comes while the path is half done and
    // Inner has not been asked for.
    QVERIFY(service->injectDelay(QStringLiteral("create_folder"), 300));
    QSignalSpy notLoggedIn(net.get(), &NimNet::notLoggedIn);
    QSignalSpy created(net.get(), &NimNet::folderCreated);
    net->setUploadFolder(QStringLiteral("Outer/Inner"));
    net->logout();
    QVERIFY(notLoggedIn.wait(waitMs));
    QCOMPARE(created.count(), 0);

    // The next sign-in finds the path again instead of finding a chain that never ends.
    QVERIFY(signIn());
    // The signal may come during signIn() or after it, so the count is checked repeatedly; wait()
    // would miss one that had already arrived.
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, waitMs);
    QCOMPARE(created.at(0).at(0).toString(), QStringLiteral("Outer/Inner"));
    const QList<Folder> tree = readWholeTree();
    QCOMPARE(named(tree, QStringLiteral("Inner"))->id, net->uploadFolderId());
}

void tst_NimNetTree::signedOutClientCreatesNothing()
{
    // Made directly because startClient() would sign in.
    net = std::make_unique<NimNet>();
    net->setApiKey(service->apiKey());
    QSignalSpy notLoggedIn(net.get(), &NimNet::notLoggedIn);
    QSignalSpy created(net.get(), &NimNet::folderCreated);

    net->setUploadFolder(QStringLiteral("Later"));
    QCOMPARE(net->uploadFolder(), QStringLiteral("Later"));
    // Choosing a folder while signed out is just remembered, without complaint. A direct
    // createFolder() is answered with notLoggedIn at once, as the count right after the call
    // shows.
    QCOMPARE(notLoggedIn.count(), 0);
    net->createFolder(QStringLiteral("Later"), QStringLiteral("0"), QString());
    QCOMPARE(notLoggedIn.count(), 1);
    QCOMPARE(created.count(), 0);
    QCOMPARE(net->uploadFolderLink(), QString());

    // Signing in creates the folder chosen meanwhile.
    QVERIFY(signIn());
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, waitMs);
    QCOMPARE(created.at(0).at(0).toString(), QStringLiteral("Later"));
}

void tst_NimNetTree::folderLinkOpensTheFolderPage()
{
    QVERIFY(startClient(true));
    const QString id = selectFolder(QStringLiteral("Linked"));
    QVERIFY(!id.isEmpty());

    const QString link = net->uploadFolderLink();
    QCOMPARE(link,
             QStringLiteral("https://%1/files/0/f/%2/Linked").arg(service->hostAndPort(), id));

    QNetworkAccessManager manager;
    // The braces matter: with round brackets this line would declare a function, not a request.
    QNetworkRequest request{QUrl(link)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This manager is separate from the client and does not know the service's own certificate
    // authority. Without it the TLS connection would be refused.
    tls.setCaCertificates(ReferenceService::caCertificates());
    request.setSslConfiguration(tls);
    // Declared after the manager and so destroyed before it. The spy below is early enough, since
    // the reply arrives through the event loop.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    QVERIFY(done.wait(waitMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(reply->readAll().contains("Linked"));
}

void tst_NimNetTree::folderLinkWithABlankInTheNameIsEncoded()
{
    QVERIFY(startClient(true));
    const QString id = selectFolder(QStringLiteral("Snapvale Uploads"));
    QVERIFY(!id.isEmpty());

    const QString link = net->uploadFolderLink();
    // arg() with two arguments fills the two lowest place markers, %1 and %2. "%20" looks like a
    // marker as well but finds no argument left, so it stays as the encoded blank. A third
    // argument would replace it.
    QCOMPARE(link, QStringLiteral("https://%1/files/0/f/%2/Snapvale%20Uploads")
                       .arg(service->hostAndPort(), id));
    // A strict reading of the link accepts it, as the browser hand-off does.
    QVERIFY(QUrl(link, QUrl::StrictMode).isValid());

    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(link, QUrl::StrictMode)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(ReferenceService::caCertificates());
    request.setSslConfiguration(tls);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    QVERIFY(done.wait(waitMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

// A folder given together with its id is taken as it is: no request, no signal and, for the
// moment, no change in the settings.
void tst_NimNetTree::folderGivenWithIdIsKeptAndSavedLater()
{
    QVERIFY(startClient(false));
    const QString lastRequest = service->lastRequestLine(QStringLiteral("create_folder"));
    QSignalSpy created(net.get(), &NimNet::folderCreated);

    net->setUploadFolder(QStringLiteral("Given"), QStringLiteral("42"));

    QCOMPARE(net->uploadFolder(), QStringLiteral("Given"));
    QCOMPARE(net->uploadFolderId(), QStringLiteral("42"));
    QCOMPARE(created.count(), 0);
    QCOMPARE(service->lastRequestLine(QStringLiteral("create_folder")), lastRequest);
    // Still the empty value that init() wrote.
    QCOMPARE(QSettings().value(QStringLiteral("options/uploadFolder")).toString(), QString());

    // Destroying the client is what saves path and id, so the settings are read again after this.
    net.reset();
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("options/uploadFolder")).toString(),
             QStringLiteral("Given"));
    QCOMPARE(settings.value(QStringLiteral("options/uploadFolderId")).toString(),
             QStringLiteral("42"));
}

// init() and cleanup() run around each data row as well, so every row has a service of its own.
QTEST_MAIN(tst_NimNetTree)
#include "tst_nimnettree.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences window as a user meets it: signing in and out, the account page, Save and
// Cancel, the autostart entry, drops onto the window, and every failure of the service in the
// window or notice it ends in.
#include "AutostartEntry.h"
#include "ControllerFixture.h"
#include "LogHandler.h"
#include "ServiceSettings.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBrowser>

// Drives a real preferences widget against a local service started by the test program, and checks
// what the user would see: controls, message windows, notices, stored settings and files that
// arrive. One service and one notice recorder serve the whole run, while each test builds its own
// controller through startController, after the settings have been put in place. Faults are armed
// in the service just before the request they are meant for. The fixture supplies the answers to
// message windows and collects their texts and the links opened, so these lists have to be cleared
// between uses.
class TestPreferencesWindow : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    // Made in initTestCase rather than with the object, so that a service that does not start is
    // reported as a test failure with its own error text.
    std::unique_ptr<ReferenceService> service;
    // Collects notices over the whole run and is not cleared between tests. A test therefore
    // remembers the record count before it acts and looks only at what came after.
    NotificationRecorder notices;

    // An account whose files may be at most 1 MiB.
    static ReferenceService::Account smallAccount()
    {
        // The last value, 1 << 20, is 1,048,576 bytes. The size-limit row sends 3 << 20 bytes,
        // which is 3,145,728, and expects this limit to be told as "1.0 Mb".
        return {QStringLiteral("small@example.com"), QStringLiteral("small"), qint64(1) << 30,
                qint64(1) << 20};
    }

    // Fills in three options only where the caller has not set them, so a test can still choose
    // the opposite. The map is taken by value and the caller's own stays as it was. The options
    // are configured before the widget is constructed, because tests expect its controls to show
    // them from the start. A login button that can be pressed is taken as the sign that the start
    // is over; running out of time there is not itself a failure.
    std::unique_ptr<PreferencesWidget> startController(QVariantMap options = {})
    {
        if (!options.contains(QStringLiteral("automaticUpload")))
            options.insert(QStringLiteral("automaticUpload"), true);
        if (!options.contains(QStringLiteral("copyUrlToClipboard")))
            options.insert(QStringLiteral("copyUrlToClipboard"), true);
        // Keeps uploaded files on disk, which lets a test compare the source with what the service
        // hands back.
        if (!options.contains(QStringLiteral("delete_other_files")))
            options.insert(QStringLiteral("delete_other_files"), false);
        ControllerFixture::configure(*service, options);
        auto controller = std::make_unique<PreferencesWidget>();
        // The stored session, if any, has been checked.
        (void)ControllerFixture::waitFor(
            [&] { return child<QPushButton>(*controller, "loginPushButton")->isEnabled(); });
        return controller;
    }

    // Finds a control by its object name, which must match the name given in the window. A missing
    // one ends the whole program with qFatal, so callers use the result without a null check.
    // QVERIFY would not do here: on failure it returns without a value.
    template <typename T>
    static T *child(PreferencesWidget &controller, const char *name)
    {
        T *found = controller.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }

    // Does nothing when no account is signed in. A new controller may already be signed in from a
    // stored session, so tests that need the logged-out page call this first.
    static void signOut(PreferencesWidget &controller)
    {
        if (controller.cloudClient()->isAuthenticated())
            child<QPushButton>(controller, "logoutPushButton")->click();
    }

    // The first line of every expected error text. The texts in fixture.answered are the title,
    // the text and the informative text with a line break between them, so a window without
    // informative text ends in a line break.
    static QString errorTitle() { return QStringLiteral("Snapvale 1.0.42 Error"); }

    QStringList noticesSince(int from) const
    {
        return ControllerFixture::noticesSince(notices, from);
    }

    // Returns an empty string when the file cannot be opened or is written short. On success the
    // QFile closes as it leaves scope, so the contents are flushed before a caller uploads the
    // path. An existing file of that name is replaced, which the data rows rely on when they all
    // write file.bin.
    QString makeFile(const QString &name, const QByteArray &content)
    {
        const QString path = fixture.homePath() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

private slots:
    // Runs once, before all tests. The small account has to be in the options before the service
    // is constructed from them; later tests sign in to it by the login and password given there.
    void initTestCase()
    {
        ReferenceService::Options options;
        options.accounts << smallAccount();
        service = std::make_unique<ReferenceService>(options);
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
        // As the program runs: warnings offer the log.
        LogHandler::install(true);
        QVERIFY(!LogHandler::logFilePath().isEmpty());
    }

    void cleanupTestCase() { LogHandler::install(false); }

    // Qt Test runs this before every test function and again before every data row. It drops what
    // the previous one may have left: answers already recorded, a link on the clipboard, and armed
    // faults that no request used up.
    void init()
    {
        fixture.answered.clear();
        QGuiApplication::clipboard()->clear();
        QVERIFY(service->clearFaults());
    }

    // Walks the sign-in by keyboard alone: Return in the e-mail field only moves the focus, Return
    // in the password field sends the form. After a refusal the controls must work again, the
    // password must be empty and the focus must be back on it, so the user can simply type once
    // more.
    void wrongPasswordIsToldAndFocusGoesToThePassword()
    {
        auto controller = startController();
        signOut(*controller);
        controller->showOptions();
        auto *email = child<QLineEdit>(*controller, "userEmailLineEdit");
        auto *password = child<QLineEdit>(*controller, "passwordLineEdit");
        auto *login = child<QPushButton>(*controller, "loginPushButton");
        QCOMPARE(controller->currentIndex(), 0);
        // Return in the e-mail field moves on to the password.
        email->setText(ReferenceService::demoAccount().login);
        email->setFocus();
        QTest::keyClick(email, Qt::Key_Return);
        QCOMPARE(controller->focusWidget(), password);

        password->setText(QStringLiteral("not the password"));
        // Arranged before the key press, so that the answer is ready whenever the message window
        // opens.
        fixture.answerNextMessage(QStringLiteral("OK"));
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(ControllerFixture::waitFor([&] { return !fixture.answered.isEmpty(); }));
        // The closing line break is the separator before an informative text that is empty here.
        QCOMPARE(fixture.answered.first(),
                 errorTitle() + QStringLiteral("\nInvalid login information\n"));
        QVERIFY(login->isEnabled() && email->isEnabled() && password->isEnabled());
        QVERIFY(password->text().isEmpty());
        QCOMPARE(controller->focusWidget(), password);
        QVERIFY(!controller->cloudClient()->isAuthenticated());
        // The logged-out page offers to register, with the two links of the settings.
        const QString html = child<QTextBrowser>(*controller, "textBrowser")->toHtml();
        QVERIFY(html.contains(QStringLiteral("Don't have an account?")));
        QVERIFY(html.contains(QStringLiteral("Register for a free 5GB account")));
        QVERIFY(html.contains(QStringLiteral("learn more")));
        QVERIFY(html.contains(ServiceSettings::signUpLink().toHtmlEscaped()));
        QVERIFY(html.contains(ServiceSettings::homeLink().toHtmlEscaped()));
        // Starts from an empty list, so the comparison below sees only the link of this click.
        fixture.opened.clear();
        // Emits the browser's signal directly instead of aiming a mouse click at the link's place
        // in the laid-out text. What is tested is the window's reaction to the signal.
        emit child<QTextBrowser>(*controller, "textBrowser")
            ->anchorClicked(QUrl(ServiceSettings::signUpLink()));
        QCOMPARE(fixture.opened, QList<QUrl>{QUrl(ServiceSettings::signUpLink())});
    }

    // Signs in with a login other than the stored lastUserName and expects the options to fall
    // back to their defaults. Each stored value is the opposite of the expected one: delete_file,
    // mute and copyUrlToClipboard go from false to true, editor goes from true to false.
    void anotherAccountStartsFromTheDefaultOptions()
    {
        {
            // This controller exists only to end a session left by an earlier test. The braces
            // destroy it before the settings of the other account are written and the second
            // controller starts.
            auto controller = startController();
            signOut(*controller);
        }
        // One more leftover of the other account. After the sign-in both the client and the folder
        // box must name "Snapvale Uploads" again.
        QSettings().setValue(QStringLiteral("options/uploadFolder"), QStringLiteral("Elsewhere"));
        auto controller = startController(
            {{QStringLiteral("lastUserName"), QStringLiteral("someone.else@example.com")},
             {QStringLiteral("delete_file"), false},
             {QStringLiteral("mute"), false},
             {QStringLiteral("editor"), true},
             {QStringLiteral("copyUrlToClipboard"), false}});
        // Shows that the other account's options were really loaded. Without this check the test
        // could pass even if nothing had to be reset.
        QVERIFY(!child<QCheckBox>(*controller, "deleteScreenshotsCheckBox")->isChecked());
        QVERIFY(ControllerFixture::signIn(*controller));
        const Options &options = controller->currentOptions();
        QVERIFY(options.deleteFile);
        QVERIFY(options.mute);
        QVERIFY(!options.editor);
        QVERIFY(options.copyUrlToClipboard);
        QCOMPARE(options.lastUserName, ReferenceService::demoAccount().login);
        QVERIFY(child<QCheckBox>(*controller, "deleteScreenshotsCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>(*controller, "muteCheckBox")->isChecked());
        QVERIFY(!child<QCheckBox>(*controller, "annotateCheckBox")->isChecked());
        QCOMPARE(controller->cloudClient()->uploadFolder(), QStringLiteral("Snapvale Uploads"));
        QCOMPARE(child<QComboBox>(*controller, "folderComboBox")->currentText(),
                 QStringLiteral("Snapvale Uploads"));
    }

    // Follows one signed-in session through the account page: usage line, folder list, a newly
    // typed folder, the browser link and a drop onto the window. The steps build on each other, so
    // their order matters: the dropped file is sent while "Reports" is the upload folder.
    void accountPageShowsUsageAndFolders()
    {
        auto controller = startController();
        QVERIFY(ControllerFixture::signIn(*controller));
        QVERIFY(!controller->isVisible()); // signing in closes the window
        QCOMPARE(child<QLabel>(*controller, "lbUsername")->text(),
                 ReferenceService::demoAccount().login);
        const QString usage = child<QLabel>(*controller, "lbUsedInfo")->text();
        // The used share is matched only by its form, for example "0.01% (0.00 GB) of 1.00 GB
        // used", because other tests upload to the same service and change the figure. The total
        // is fixed.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d% \\(\\d+\\.\\d\\d GB\\) of "
                                                   "1\\.00 GB used$"))
                     .match(usage)
                     .hasMatch(),
                 qPrintable(usage));

        // The folder list comes from the account's tree: the root, the upload folder, the rest.
        auto *folders = child<QComboBox>(*controller, "folderComboBox");
        // The answer comes later, so the test waits for at least two entries before it reads them
        // by position.
        controller->cloudClient()->readTree(0, true, true);
        QVERIFY(ControllerFixture::waitFor([&] { return folders->count() >= 2; }));
        QCOMPARE(folders->itemText(0), QStringLiteral("/"));
        QCOMPARE(folders->itemText(1), QStringLiteral("Snapvale Uploads"));

        // A typed folder name becomes the upload folder; the service makes it.
        controller->showOptions();
        folders->setEditText(QStringLiteral("Reports"));
        // Setting the text from code does not emit editingFinished; that comes from Return or from
        // losing the focus. It is invoked by name to stand for the user finishing the entry.
        QMetaObject::invokeMethod(folders->lineEdit(), "editingFinished");
        // The name changes at once, but the folder's id is known only after the service has
        // answered, and the list entry may follow later still. Hence one direct comparison and two
        // waits.
        QCOMPARE(controller->cloudClient()->uploadFolder(), QStringLiteral("Reports"));
        QVERIFY(ControllerFixture::waitFor(
            [&] { return !controller->cloudClient()->uploadFolderId().isEmpty(); }));
        QVERIFY(ControllerFixture::waitFor(
            [&] { return folders->findText(QStringLiteral("Reports")) >= 0; }));

        // "View Folder" opens the folder's page in the browser and hides the window.
        fixture.opened.clear();
        child<QPushButton>(*controller, "viewFolder_pushButton")->click();
        QCOMPARE(fixture.opened.size(), 1);
        QCOMPARE(fixture.opened.first().toString(), controller->cloudClient()->uploadFolderLink());
        QVERIFY(!controller->isVisible());

        // Files dropped onto the window are uploaded.
        const QString path = makeFile(QStringLiteral("dropped on the window.txt"), "dropped\n");
        // Both events below keep only a pointer to this object, so it has to outlive them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        controller->showOptions();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // A drop is preceded by an enter event that the window must accept. sendEvent delivers on
        // the spot, so the result can be read in the next line.
        QApplication::sendEvent(controller.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(controller.get(), &drop);
        const QString link = ControllerFixture::waitForLink(QString());
        QVERIFY(!link.isEmpty());
        QCOMPARE(ReferenceService::download(link), QByteArray("dropped\n"));
        // Undoes the change to "Reports", so that later tests do not inherit it.
        controller->cloudClient()->setUploadFolder(QStringLiteral("Snapvale Uploads"), QString());
    }

    // Covers the four ways out of the window. Cancel puts the controls back and stores nothing,
    // Escape stores nothing, and the keypad's Enter and the OK button store what the controls
    // show.
    void cancelRestoresSaveStores()
    {
        auto controller = startController({{QStringLiteral("copyUrlToClipboard"), true},
                                           {QStringLiteral("mute"), true},
                                           {QStringLiteral("delete_other_files"), false}});
        auto *copyUrl = child<QCheckBox>(*controller, "copyUrlCheckBox");
        auto *mute = child<QCheckBox>(*controller, "muteCheckBox");
        auto *deleteOther = child<QCheckBox>(*controller, "deleteOtherFilesCheckBox");
        controller->showOptions();
        controller->setCurrentIndex(1);
        copyUrl->setChecked(false);
        mute->setChecked(false);
        deleteOther->setChecked(true);
        child<QPushButton>(*controller, "cancelpushButton")->click();
        QVERIFY(!controller->isVisible());
        // All three boxes were flipped above, so each one proves that Cancel restored it. The next
        // line checks that the stored value was not touched either.
        QVERIFY(copyUrl->isChecked() && mute->isChecked() && !deleteOther->isChecked());
        QVERIFY(QSettings().value(QStringLiteral("options/mute")).toBool());

        // Escape closes like Cancel does not save; the keypad's Enter saves.
        controller->showOptions();
        mute->setChecked(false);
        QTest::keyClick(controller.get(), Qt::Key_Escape);
        QVERIFY(!controller->isVisible());
        QVERIFY(QSettings().value(QStringLiteral("options/mute")).toBool());
        // The mute box is not unticked again here. The change made before Escape is still in the
        // window, and Enter is what finally stores it; unlike Cancel, Escape does not put the
        // controls back.
        controller->showOptions();
        QTest::keyClick(controller.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!controller->isVisible());
        QVERIFY(!QSettings().value(QStringLiteral("options/mute")).toBool());
        QVERIFY(!controller->currentOptions().mute);

        controller->showOptions();
        copyUrl->setChecked(false);
        child<QPushButton>(*controller, "okpushButton")->click();
        QVERIFY(!QSettings().value(QStringLiteral("options/copyUrlToClipboard")).toBool());
    }

    // The page shows labels while the settings hold short words: "both" appears as "Both mixed",
    // "webm" as "WebM", and "Desktop sound" is stored as "desktop". The same choices are made
    // twice, first dropped with Cancel and then kept with OK.
    void screencastSoundAndFormatAreChosenOnThePage()
    {
        // Written before the controller is built, since the boxes are expected to show these
        // values as soon as it is up.
        QSettings().setValue(QStringLiteral("screencast/format"), QStringLiteral("webm"));
        QSettings().setValue(QStringLiteral("screencast/sound"), QStringLiteral("both"));
        auto controller = startController({});
        auto *sound = child<QComboBox>(*controller, "screencastSoundComboBox");
        auto *format = child<QComboBox>(*controller, "screencastFormatComboBox");
        QCOMPARE(sound->currentText(), QStringLiteral("Both mixed"));
        QCOMPARE(format->currentText(), QStringLiteral("WebM"));
        controller->showOptions();
        controller->setCurrentIndex(1);
        // Every choice fits on the fixed-size page.
        QVERIFY(sound->isVisible() && format->isVisible());
        // Maps the box's lower right corner into window coordinates. If the page were too tall for
        // the window, this point would fall outside its rectangle.
        QVERIFY(controller->rect().contains(
            format->mapTo(controller.get(), format->rect().bottomRight())));
        sound->setCurrentText(QStringLiteral("Desktop sound"));
        format->setCurrentText(QStringLiteral("MP4"));
        child<QPushButton>(*controller, "cancelpushButton")->click();
        QCOMPARE(format->currentText(), QStringLiteral("WebM"));
        QCOMPARE(QSettings().value(QStringLiteral("screencast/format")).toString(),
                 QStringLiteral("webm"));

        controller->showOptions();
        sound->setCurrentText(QStringLiteral("Desktop sound"));
        format->setCurrentText(QStringLiteral("MP4"));
        child<QPushButton>(*controller, "okpushButton")->click();
        QCOMPARE(QSettings().value(QStringLiteral("screencast/format")).toString(),
                 QStringLiteral("mp4"));
        QCOMPARE(QSettings().value(QStringLiteral("screencast/sound")).toString(),
                 QStringLiteral("desktop"));
        QCOMPARE(controller->currentOptions().screencastFormat, QStringLiteral("mp4"));
        // Removing a group name removes every key below it, so format and sound both return to
        // unset for the tests that follow.
        QSettings().remove(QStringLiteral("screencast"));
    }

    // Ticking the option writes an entry that starts this very program. Unticking it does not
    // delete the file: the entry stays and says Hidden=true, which by the desktop entry rules
    // makes it count as absent. That is why the second open must succeed.
    void autostartEntryFollowsTheOption()
    {
        auto controller = startController({{QStringLiteral("startAtLogin"), false}});
        const QString entry =
            fixture.homePath() + QStringLiteral("/config/autostart/snapvale.desktop");
        QCOMPARE(AutostartEntry::path(), entry);
        QVERIFY(!AutostartEntry::isEnabled());
        auto *launch = child<QCheckBox>(*controller, "startAtLoginCheckBox");
        auto *save = child<QPushButton>(*controller, "okpushButton");

        controller->showOptions();
        launch->setChecked(true);
        save->click();
        QVERIFY(AutostartEntry::isEnabled());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray on = file.readAll();
        file.close();
        QVERIFY(on.contains("Exec="));
        QVERIFY(on.contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
        QVERIFY(!on.contains("Hidden=true"));

        controller->showOptions();
        launch->setChecked(false);
        save->click();
        QVERIFY(!AutostartEntry::isEnabled());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Hidden=true"));
    }

    // Each row arms one fault and names its outcome. In the texts %1 stands for the uploaded
    // file's path and %2 for the service's host and port, both known only at run time and filled
    // in by the test. An empty message is checked, as no window may open; an empty notice only
    // means that notices are not looked at.
    void failuresEndInTheirMessages_data()
    {
        QTest::addColumn<QString>("phase");   // "sign-in" or "upload"
        QTest::addColumn<QString>("fault");   // what the service does to the request
        QTest::addColumn<QString>("word");    // the status word of a refusal
        QTest::addColumn<QString>("message"); // title, text and informative text; "" none
        QTest::addColumn<QString>("notice");  // "summary|body"; "" none
        QTest::addColumn<bool>("arrives");    // the file still ends as a link

        // Carries its own leading line break, the separator before the informative text. Rows
        // without it end their text in "\n" instead.
        const QString log = QStringLiteral("\nfor more information, click the button \"Show log\"");
        const QString title = errorTitle() + QLatin1Char('\n');
        QTest::newRow("sign-in: application restricted")
            << "sign-in"
            << "status"
            << "application_restricted"
            << title +
                   "The application is blocked by Nimbo. Contact us please to check this issue\n"
            << "" << false;
        QTest::newRow("sign-in: login limit") << "sign-in"
                                              << "status"
                                              << "login_limit" << title + "Logins limit reached\n"
                                              << "" << false;
        QTest::newRow("sign-in: token error")
            << "sign-in"
            << "status"
            << "get_auth_token_error"
            << title + "A generic error occurred, try again and report the problem to us" + log
            << "" << false;
        // The one refusal of a sign-in in this table that is told in a notice and opens no window.
        QTest::newRow("sign-in: not logged in")
            << "sign-in"
            << "status"
            << "not_logged_in"
            << ""
            << "Warning|You are not logged in, trying to log in again" << false;
        QTest::newRow("sign-in: unknown word")
            << "sign-in"
            << "status"
            << "what_is_this" << title + "Unexpected error type -1" + log << "" << false;
        QTest::newRow("sign-in: bad XML")
            << "sign-in"
            << "malformed"
            << "" << title + "The application does not understand the server reply" + log << ""
            << false;
        QTest::newRow("sign-in: empty reply")
            << "sign-in"
            << "empty"
            << "" << title + "The application does not understand the server reply" + log << ""
            << false;
        // A stray NUL byte after a complete reply does no harm: among the sign-in rows this is the
        // one that must end signed in.
        QTest::newRow("sign-in: NUL after the reply") << "sign-in"
                                                      << "nul"
                                                      << ""
                                                      << ""
                                                      << "" << false;
        QTest::newRow("sign-in: cut connection") << "sign-in"
                                                 << "close"
                                                 << ""
                                                 << ""
                                                 << "" << false;
        QTest::newRow("sign-in: HTTP error") << "sign-in"
                                             << "http"
                                             << ""
                                             << ""
                                             << "" << false;

        QTest::newRow("upload: invalid file name")
            << "upload"
            << "status"
            << "upload_invalid_file_name" << title + "The file name is not valid" + log << ""
            << false;
        QTest::newRow("upload: application restricted")
            << "upload"
            << "status"
            << "application_restricted"
            << title + "The application is restricted to do this upload" + log << "" << false;
        QTest::newRow("upload: not logged in")
            << "upload"
            << "status"
            << "not_logged_in" << title + "You are not logged in" + log << "" << false;
        // The same unknown word gives a general text here, whereas the sign-in reports "Unexpected
        // error type -1".
        QTest::newRow("upload: unknown word")
            << "upload"
            << "status"
            << "what_is_this" << title + "Error uploading file" + log << "" << false;
        QTest::newRow("upload: bad XML")
            << "upload"
            << "malformed"
            << "" << title + "Application cannot understand the server response" + log << ""
            << false;
        QTest::newRow("upload: empty reply")
            << "upload"
            << "empty"
            << "" << title + "Application cannot understand the server response" + log << ""
            << false;
        QTest::newRow("upload: NUL after the reply") << "upload"
                                                     << "nul"
                                                     << ""
                                                     << ""
                                                     << "" << true;
        // Network failures are said in a notice that names the service and the cause, and
        // tried again by the program itself: no window waits for an answer, and the file arrives.
        const QString answered503 =
            QStringLiteral("The service at %2 answered with an error (HTTP 503).");
        const QString closed =
            QStringLiteral("The service at %2 closed the connection before it answered.");
        QTest::newRow("upload: HTTP error, tried again")
            << "upload"
            << "http"
            << ""
            << ""
            << "Network error|Unable to upload file file.bin\n" + answered503 << true;
        QTest::newRow("upload: cut connection, tried again")
            << "upload"
            << "cut"
            << ""
            << ""
            << "Network error|Unable to upload file file.bin\n" + closed << true;
        // Told twice, in a window and in a notice, with the same text under different titles. This
        // row uses the small account.
        QTest::newRow("upload: over the size limit")
            << "upload"
            << "size"
            << "" << title + "Error upload file %1.\nFile size limit 1.0 Mb exceeded.\n"
            << "Error|Error upload file %1.\nFile size limit 1.0 Mb exceeded." << false;
    }
    // Arms the fault, starts the sign-in or the upload, then checks the window, the notice, the
    // state of the controls and the arrival of the file, as far as the row asks for each.
    void failuresEndInTheirMessages()
    {
        QFETCH(QString, phase);
        QFETCH(QString, fault);
        QFETCH(QString, word);
        QFETCH(QString, message);
        QFETCH(QString, notice);
        QFETCH(bool, arrives);

        const bool small = fault == QLatin1String("size");
        const ReferenceService::Account account =
            small ? smallAccount() : ReferenceService::demoAccount();
        // The stored name matches the account about to sign in. With a different name the sign-in
        // would reset the options chosen by startController to their defaults.
        auto controller = startController({{QStringLiteral("lastUserName"), account.login}});
        const int noticesBefore = notices.records().size();
        const QString action = phase == QLatin1String("sign-in") ? QStringLiteral("authorization")
                                                                 : QStringLiteral("upload");
        // Returns whether the service accepted the fault. It is called only once the session is in
        // the state the row needs, so that the preparation does not meet the fault itself. The
        // size row needs no fault and falls through to true, as the account's own limit refuses
        // the file.
        const auto arm = [&] {
            using Fault = ReferenceService::Fault;
            if (fault == QLatin1String("status"))
                return service->injectFault(action, Fault::Status, word);
            if (fault == QLatin1String("malformed"))
                return service->injectFault(action, Fault::MalformedXml);
            if (fault == QLatin1String("empty"))
                return service->injectFault(action, Fault::EmptyBody);
            if (fault == QLatin1String("nul"))
                return service->injectFault(action, Fault::NulByte);
            if (fault == QLatin1String("close")) {
                // The network layer sends a request again when a connection kept from an
                // earlier request closes before any answer (it takes that for a stale
                // connection): every try is cut.
                bool armed = true;
                // Faults left over from the eight are cleared by init before the next row.
                for (int i = 0; i < 8; ++i)
                    armed = armed && service->injectFault(action, Fault::Close);
                return armed;
            }
            if (fault == QLatin1String("http"))
                return service->injectHttpError(action, 503);
            if (fault == QLatin1String("cut"))
                return service->injectCloseMidUpload(1 << 20);
            return true;
        };

        // Arranged only when a window is expected, so that no unused answer is left waiting.
        if (!message.isEmpty())
            fixture.answerNextMessage(QStringLiteral("OK"));
        QString path;
        if (phase == QLatin1String("sign-in")) {
            signOut(*controller);
            controller->showOptions();
            child<QLineEdit>(*controller, "userEmailLineEdit")->setText(account.login);
            child<QLineEdit>(*controller, "passwordLineEdit")->setText(account.password);
            QVERIFY(arm());
            child<QPushButton>(*controller, "loginPushButton")->click();
        } else {
            // startController may have restored a session of the demo account, which has to end
            // before the small account can sign in.
            if (small)
                signOut(*controller);
            QVERIFY(ControllerFixture::signIn(*controller, account));
            QVERIFY(arm());
            // A cut is seen as one only while much of the body has not left yet: more than the
            // loopback socket buffers hold.
            const int size = fault == QLatin1String("cut") ? 32 << 20 : small ? 3 << 20 : 1000;
            path = makeFile(QStringLiteral("file.bin"), QByteArray(size, 'f'));
            controller->uploadFiles({path});
        }
        // Done only now because the path exists only after the file has been made. In the sign-in
        // phase the path is empty, and those rows contain no placeholder.
        message.replace(QStringLiteral("%1"), path);
        notice.replace(QStringLiteral("%1"), path);
        message.replace(QStringLiteral("%2"), service->hostAndPort());
        notice.replace(QStringLiteral("%2"), service->hostAndPort());

        auto *login = child<QPushButton>(*controller, "loginPushButton");
        if (!message.isEmpty()) {
            QVERIFY(ControllerFixture::waitFor([&] { return !fixture.answered.isEmpty(); }, 20000));
            QCOMPARE(fixture.answered.first(), message);
        }
        if (!notice.isEmpty()) {
            // Waited for by its text: the sign-in's own notice may come first.
            QVERIFY(notices.waitForCount(noticesBefore + 1, 10000));
            (void)ControllerFixture::waitFor(
                [&] { return noticesSince(noticesBefore).contains(notice); }, 10000);
            // The wait above drops its result, so this is the real check; on failure it lists
            // every notice that did come.
            QVERIFY2(noticesSince(noticesBefore).contains(notice),
                     qPrintable(noticesSince(noticesBefore).join(QLatin1String(" / "))));
        }
        if (phase == QLatin1String("sign-in")) {
            // The sign-in controls are given back, whatever happened.
            QVERIFY(ControllerFixture::waitFor([&] { return login->isEnabled(); }));
            QVERIFY(child<QLineEdit>(*controller, "userEmailLineEdit")->isEnabled());
            QVERIFY(child<QLineEdit>(*controller, "passwordLineEdit")->isEnabled());
            // Of the sign-in rows only the one with the NUL byte ends signed in; all others must
            // leave the client without a session.
            QCOMPARE(controller->cloudClient()->isAuthenticated(), fault == QLatin1String("nul"));
        }
        if (arrives) {
            // A network failure is tried again after the first delay of the retries (5 s).
            const QString link = ControllerFixture::waitForLink(QString(), 60000);
            QVERIFY2(!link.isEmpty(), "the file did not arrive");
            // Compares against the source on disk, so the upload must also have left the file in
            // place.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(ReferenceService::download(link), file.readAll());
        }
        if (message.isEmpty()) {
            // Something that does not happen cannot be waited for. A late window gets 300 ms to
            // appear, with events still being processed, before its absence is accepted.
            QTest::qWait(300);
            QVERIFY2(fixture.answered.isEmpty(),
                     qPrintable(fixture.answered.join(QLatin1String(" / "))));
        }
        // Ends the session of the small account, so that the next controller does not start with
        // its 1 MiB limit.
        if (small)
            signOut(*controller);
    }
};

// Creates a QApplication, which widgets need, and runs the tests in the order in which the slots
// are declared.
QTEST_MAIN(TestPreferencesWindow)
#include "tst_preferenceswindow.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Every message window of the tray program that names outside text (file names, the version
// file's text) shows it as written: plain text, no link to click, no picture; the update
// window's only way out to the browser is the link the update check validated.
#include "ControllerFixture.h"

#include <QLabel>

namespace {

// A file name made of folders that, read as markup, are a link around a picture.
const QString linkAndImagePath = QStringLiteral("/tmp/<a href=\"file:///etc/passwd\"><img "
                                                "src=\"/usr/share/pixmaps/debian-logo.png\"></a>");
// A file name without slashes that, read as markup, is a link and a picture.
const QString linkAndImageName =
    QStringLiteral("<a href=file:etc><img src=usr.share.pixmaps.debian-logo.png>click");
const QString versionWithLinkAndImage =
    QStringLiteral("1.0.99 <a href=\"file:///etc/passwd\"><img "
                   "src=\"/usr/share/pixmaps/debian-logo.png\">notes</a>");

} // namespace

class TestMessageWindows : public QObject
{
    Q_OBJECT

private:
    ControllerFixture fixture;
    std::unique_ptr<ReferenceService> service;
    NotificationRecorder notices;

    // The labels of `box` that show text are all plain and open nothing; one of them shows
    // `literal` as written.
    static bool showsAsWritten(QMessageBox *box, const QString &literal, QString *why)
    {
        bool found = false;
        const QList<QLabel *> labels = box->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            if (label->text().isEmpty())
                continue;
            if (label->textFormat() != Qt::PlainText || label->openExternalLinks() ||
                (label->textInteractionFlags() & Qt::LinksAccessibleByMouse)) {
                *why = QStringLiteral("not plain: ") + label->text();
                return false;
            }
            found = found || label->text().contains(literal);
        }
        if (!found)
            *why = QStringLiteral("no label shows ") + literal;
        return found;
    }

private slots:
    void initTestCase()
    {
        service = std::make_unique<ReferenceService>();
        QVERIFY2(service->isRunning(), qPrintable(service->errorString()));
        QVERIFY(notices.start());
    }

    void outsideTextIsShownAsWritten_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("outside"); // what comes from outside
        QTest::addColumn<QString>("literal"); // what a label must show as written
        QTest::addColumn<QString>("answer");
        QTest::newRow("update notice, version text of a link around a picture")
            << "update" << versionWithLinkAndImage
            << QStringLiteral("A newer version %1 of this application").arg(versionWithLinkAndImage)
            << "Update now";
        QTest::newRow("File not found, a name of a link around a picture")
            << "not found" << linkAndImagePath
            << QStringLiteral("File not found: ") + linkAndImagePath << "OK";
        QTest::newRow("File size limit, a name of a link around a picture")
            << "size limit" << linkAndImagePath
            << QStringLiteral("Error upload file ") + linkAndImagePath << "OK";
        QTest::newRow("Error opening file, a name of a link and a picture")
            << "open error" << QStringLiteral("/tmp/") + linkAndImageName
            << QStringLiteral("Error opening file to upload ") + linkAndImageName << "OK";
        // A network failure is tried again by the program itself: its notice is the only text.
        QTest::newRow("network error notice, a name of a link and a picture")
            << "network" << QStringLiteral("/tmp/") + linkAndImageName << linkAndImageName << "";
    }

    void outsideTextIsShownAsWritten()
    {
        QFETCH(QString, window);
        QFETCH(QString, outside);
        QFETCH(QString, literal);
        QFETCH(QString, answer);
        const bool update = window == QLatin1String("update");
        QVERIFY(service->setVersionFile(
            update
                ? "1.0.99->https://downloads.example.org/snapvale.deb->->" + outside.toUtf8() + "\n"
                : QByteArray()));
        ControllerFixture::configure(*service, {{QStringLiteral("automaticUpload"), true}});
        fixture.opened.clear();
        auto controller = std::make_unique<PreferencesWidget>();
        QVERIFY(ControllerFixture::signIn(*controller));

        PreferencesWidget *c = controller.get();
        const int noticesBefore = notices.records().size();
        if (window == QLatin1String("not found")) {
            c->uploadFiles({outside});
        } else if (window == QLatin1String("size limit")) {
            QVERIFY(QMetaObject::invokeMethod(c, "onFileSizeLimit", Q_ARG(QString, outside)));
        } else if (window == QLatin1String("open error")) {
            QVERIFY(
                QMetaObject::invokeMethod(c, "onUploadFailed", Q_ARG(QString, outside),
                                          Q_ARG(NimNet::RESPONSE_STATUS, NimNet::FILE_OPEN_ERROR)));
        } else if (window == QLatin1String("network")) {
            QVERIFY(
                QMetaObject::invokeMethod(c, "onUploadFailed", Q_ARG(QString, outside),
                                          Q_ARG(NimNet::RESPONSE_STATUS, NimNet::NETWORK_ERROR)));
        }

        if (answer.isEmpty()) {
            // No window: the notice shows the name as written, its markup read as text.
            const auto shown = [&] {
                const QStringList texts = ControllerFixture::noticesSince(notices, noticesBefore);
                return std::any_of(texts.begin(), texts.end(),
                                   [&](const QString &text) { return text.contains(literal); });
            };
            QVERIFY2(ControllerFixture::waitFor(shown, 10000),
                     qPrintable(ControllerFixture::noticesSince(notices, noticesBefore)
                                    .join(QLatin1String(" / "))));
            QVERIFY(!QApplication::activeModalWidget());
            QVERIFY(service->setVersionFile(QByteArray()));
            return;
        }
        QMessageBox *box = nullptr;
        QVERIFY(ControllerFixture::waitFor([&] {
            box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->isVisible();
        }));
        QString why;
        QVERIFY2(showsAsWritten(box, literal, &why), qPrintable(why));
        QAbstractButton *pressed = nullptr;
        for (QAbstractButton *button : box->buttons())
            if (button->text().remove(QLatin1Char('&')) == answer)
                pressed = button;
        QVERIFY(pressed);
        pressed->click();
        QVERIFY(ControllerFixture::waitFor([] { return !QApplication::activeModalWidget(); }));
        // Only the link the update check validated was ever handed to the desktop's opener.
        if (update)
            QCOMPARE(
                fixture.opened,
                QList<QUrl>{QUrl(QStringLiteral("https://downloads.example.org/snapvale.deb"))});
        else
            QVERIFY(fixture.opened.isEmpty());
        QVERIFY(service->setVersionFile(QByteArray()));
    }
};

QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"

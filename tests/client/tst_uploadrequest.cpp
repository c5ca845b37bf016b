// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the upload and share requests, on values alone.
#include "ShareRequest.h"
#include "UploadRequest.h"

#include <QTest>

class TestUploadRequest : public QObject
{
    Q_OBJECT

private slots:
    void uploadAddressCarriesTokenAndFolder_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("url");
        QTest::newRow("https") << true << "https://up.example:8443/api/1.0/upload/tok/42";
        QTest::newRow("http") << false << "http://up.example:8443/api/1.0/upload/tok/42";
    }
    void uploadAddressCarriesTokenAndFolder()
    {
        QFETCH(bool, https);
        QFETCH(QString, url);
        QCOMPARE(UploadRequest::url("up.example:8443", https, "tok", "42"), url);
    }

    void boundaryIsTwoDashesAndTheNumber()
    {
        QCOMPARE(UploadRequest::boundary(0), QByteArray("--0"));
        QCOMPARE(UploadRequest::boundary(32767), QByteArray("--32767"));
    }

    void headersAreTheFormsInTheirOrder()
    {
        const auto headers = UploadRequest::headers("up.example", "nimbo.example", "--123");
        QStringList lines;
        for (const auto &header : headers)
            lines.append(QString::fromLatin1(header.first + ": " + header.second));
        QCOMPARE(lines,
                 (QStringList{
                     "Host: up.example",
                     "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.1.3) "
                     "Gecko/20090824 Firefox/3.5.3 (.NET CLR 3.5.30729)",
                     "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                     "Accept-Language: en-us;q=0.7,en;q=0.3",
                     "Accept-Encoding: gzip,deflate",
                     "Accept-Charset: windows-1251,utf-8;q=0.7,*;q=0.7",
                     "Keep-Alive: 300",
                     "Connection: keep-alive",
                     "Referer: https://nimbo.example",
                     "Content-Type: multipart/form-data; boundary=--123",
                 }));
    }

    void bodyHeaderAndFooterAreByteExact()
    {
        QCOMPARE(UploadRequest::bodyHeader("--7", "/home/ü/a b.png"),
                 QByteArray("----7\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\n"
                            "file_upload\r\n----7\r\nContent-Disposition: form-data; "
                            "name=\"sfile\"; filename=\"/home/\xc3\xbc/a b.png\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n"));
        // The separator stands twice after the file: an empty part without headers follows it.
        QCOMPARE(UploadRequest::bodyFooter("--7"),
                 QByteArray("\r\n----7\r\n\r\n----7\r\nContent-Disposition: form-data; "
                            "name=\"description\"\r\n\r\n\r\n----7\r\nContent-Disposition: "
                            "form-data; name=\"agree\"\r\n\r\n1\r\n----7--\r\n"));
    }

    void pathThatWouldEndTheFileNameIsEscaped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("double quote") << "/t/say \"hi\".txt" << QByteArray("/t/say %22hi%22.txt");
        QTest::newRow("line break") << "/t/a\r\nb" << QByteArray("/t/a%0D%0Ab");
        QTest::newRow("percent stays") << "/t/100%.txt" << QByteArray("/t/100%.txt");
    }
    void pathThatWouldEndTheFileNameIsEscaped()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, written);
        QVERIFY(
            UploadRequest::bodyHeader("--1", path).contains("filename=\"" + written + "\"\r\n"));
    }

    void shareRequestIsWrittenOutInFull_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::newRow("https with key")
            << true << "k1"
            << "https://main:1/api/1.0/rest?action=public_share&api_key=k1&auth_token=T"
               "&target=file&target_id=9&password=&message=&emails=";
        QTest::newRow("http, empty key stays")
            << false << ""
            << "http://main:1/api/1.0/rest?action=public_share&api_key=&auth_token=T"
               "&target=file&target_id=9&password=&message=&emails=";
    }
    void shareRequestIsWrittenOutInFull()
    {
        QFETCH(bool, https);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QCOMPARE(ShareRequest::url("main:1", https, key, "T", "9"), url);
    }

    void publicLinkFollowsTheScheme()
    {
        QCOMPARE(ShareRequest::publicLink("main", true, "abc"), QString("https://main/shared/abc"));
        QCOMPARE(ShareRequest::publicLink("main", false, "abc"), QString("http://main/shared/abc"));
        QCOMPARE(ShareRequest::publicLink("main", false, ""), QString("http://main/shared/"));
    }
};

QTEST_APPLESS_MAIN(TestUploadRequest)
#include "tst_uploadrequest.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Message windows and tool tips show outside text (file names, version texts, the service's
// words) exactly as written: nothing in it is read as markup, shows a picture or opens a link.
#include "PlainMessageBox.h"
#include "PlainToolTip.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

// Feeds strings full of markup to PlainMessageBox and PlainToolTip and checks that they come out
// as the same characters. One table of strings serves the text given at construction, the text set
// on an open window, the text already in an ordinary QMessageBox when makePlain runs, and tool
// tips. The window tests look into the box's labels through one shared helper, while the tool tip
// test repeats the choice between rich and plain text on the returned string. The last test
// follows a box from openNew through its answer to its deletion.
class TestPlainText : public QObject
{
    Q_OBJECT

private:
    // The label that shows `text`, or none; every label must be plain and open nothing.
    static QLabel *plainLabelShowing(QMessageBox &box, const QString &text)
    {
        // Stays null when no label matches, so a missing text and a label with the wrong settings
        // both fail the caller's QVERIFY.
        QLabel *showing = nullptr;
        const QList<QLabel *> labels = box.findChildren<QLabel *>();
        for (QLabel *label : labels) {
            // A label without text, such as one that holds only the icon, has no markup to judge.
            if (label->text().isEmpty())
                continue;
            // One wrong label ends the search with null even if the wanted text was already found,
            // so each lookup also vouches for the other labels of the box.
            if (label->textFormat() != Qt::PlainText || label->openExternalLinks() ||
                (label->textInteractionFlags() & Qt::LinksAccessibleByMouse))
                return nullptr;
            // QLabel::text() gives back the string that was set, not what is drawn, so equality
            // alone would also hold for a label that renders markup. The format check above closes
            // that gap.
            if (label->text() == text)
                showing = label;
        }
        return showing;
    }

private slots:
    void hostileTextIsShownAsWritten_data()
    {
        // The column name has to match the QFETCH in each test that borrows this table.
        QTest::addColumn<QString>("text");
        QTest::newRow("file name made of a link around an image, slashes as folders")
            << QStringLiteral("/home/u/<a href=\"file:///etc/passwd\"><img "
                              "src=\"/usr/share/pixmaps/debian-logo.png\"></a>");
        QTest::newRow("version text with a link and an image")
            << QStringLiteral("1.0.99 <a href=\"file:///etc/passwd\"><img "
                              "src=\"/usr/share/pixmaps/debian-logo.png\"></a>");
        QTest::newRow("a picture alone") << QStringLiteral("<img src=\"/etc/passwd\">");
        QTest::newRow("a whole document") << QStringLiteral(
            "<html><body><h1>big</h1><a href=\"javascript:x\">click</a></body></html>");
        QTest::newRow("rich-text marker") << QStringLiteral("<qt><b>bold</b></qt>");
        // Read as HTML this would turn into "<b> & <", so decoding even once changes the text.
        QTest::newRow("entities stay entities") << QStringLiteral("&lt;b&gt; &amp; &#60;");
        QTest::newRow("a web link") << QStringLiteral("https://example.org/<b>x</b>");
        QTest::newRow("lines of a service answer")
            << QStringLiteral("Error upload file <i>a</i>.\nFile size limit 1.0 Mb exceeded.");
    }

    void hostileTextIsShownAsWritten()
    {
        QFETCH(QString, text);
        PlainMessageBox box(QMessageBox::Warning, text, text, QMessageBox::Ok);
        // The prefix makes the two strings differ, so each lookup below can match only its own
        // label.
        box.setInformativeText(QStringLiteral("informative ") + text);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(plainLabelShowing(box, text));
        QVERIFY(plainLabelShowing(box, QStringLiteral("informative ") + text));
        QCOMPARE(box.textFormat(), Qt::PlainText);
    }

    void textsSetOnAnOpenWindowArePlain_data() { hostileTextIsShownAsWritten_data(); }

    void textsSetOnAnOpenWindowArePlain()
    {
        QFETCH(QString, text);
        // The box opens with harmless text, so the strings under test arrive through the setters
        // after the window is shown, and the constructor cannot be what makes them plain.
        PlainMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("x"),
                            QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setText(text);
        box.setInformativeText(text + QStringLiteral("!"));
        QVERIFY(plainLabelShowing(box, text));
        QVERIFY(plainLabelShowing(box, text + QStringLiteral("!")));
    }

    void textsSetOnAPlainQMessageBoxBecomePlain_data() { hostileTextIsShownAsWritten_data(); }

    void textsSetOnAPlainQMessageBoxBecomePlain()
    {
        QFETCH(QString, text);
        QMessageBox box;
        box.setText(text);
        box.setInformativeText(text + QStringLiteral("!"));
        // Called after both texts are set: it has to change labels that already exist and hold
        // markup.
        PlainMessageBox::makePlain(&box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(plainLabelShowing(box, text));
        QVERIFY(plainLabelShowing(box, text + QStringLiteral("!")));
    }

    void toolTipsReadAsWritten_data() { hostileTextIsShownAsWritten_data(); }

    void toolTipsReadAsWritten()
    {
        QFETCH(QString, text);
        const QString tip = PlainToolTip::of(QStringLiteral("Uploading ") + text);
        // What the tool tip's label makes of it: the literal text, no anchor, no picture.
        QTextDocument document;
        // A QLabel left on automatic format makes this same test, so the string passes whether it
        // comes back untouched or escaped, as long as the reader sees the original characters.
        if (Qt::mightBeRichText(tip))
            document.setHtml(tip);
        else
            document.setPlainText(tip);
        // Both sides are simplified because the row with a line break may come back with different
        // white space. Only the other characters have to agree.
        QCOMPARE(document.toPlainText().simplified(),
                 (QStringLiteral("Uploading ") + text).simplified());
        // An escaped tag starts with "&lt;a " and passes; a raw one would be found here.
        QVERIFY(!tip.contains(QLatin1String("<a ")));
        QVERIFY(!tip.contains(QLatin1String("<img")));
    }

    void ordinaryToolTipsStayAsTheyAre()
    {
        // The second text has a "<" that opens no tag, so that character alone must not cause
        // escaping.
        for (const QString &text : {QStringLiteral("Uploading shot.png [50%]"),
                                    QStringLiteral("Ctrl+<: this key sequence already in use")})
            QCOMPARE(PlainToolTip::of(text), text);
    }

    void anOpenedWindowAnswersLaterAndGoes()
    {
        // The QPointer turns null when the box is deleted, which lets the end of the test ask
        // about it without touching freed memory.
        QPointer<PlainMessageBox> box = PlainMessageBox::openNew(
            QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("<b>x</b>"),
            QMessageBox::Ok | QMessageBox::Retry, nullptr);
        QVERIFY(box);
        // Returned at once: the window waits for its answer without a loop of its own.
        QVERIFY(box->isVisible());
        // The spy has to be in place before the click, since the signal is expected by the time
        // click() returns.
        QSignalSpy finished(box.data(), &QDialog::finished);
        box->button(QMessageBox::Retry)->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QMessageBox::Retry));
        // Waits with events running, so a deletion put off until the event loop turns is seen as
        // well.
        QTRY_VERIFY(!box);
    }
};

QTEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"

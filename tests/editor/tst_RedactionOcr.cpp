// SPDX-License-Identifier: GPL-3.0-or-later
// A redaction area hides the text under it from OCR: tesseract reads a rendered line of text
// before, and none of its words after a blur or pixelate area is drawn over it, at a small and
// a large text size.
#include "GraphicsBlurItem.h"
#include "ImageEditorScene.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Words that OCR must not find again; long enough that a stray match means a real read.
const QStringList secretWords = {"invoice", "alice", "example", "password", "hunter", "payment"};
const QString line = QStringLiteral("Invoice for alice@example.org password hunter2 payment");

} // namespace

class RedactionOcrTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void redactedTextCannotBeRead_data();
    void redactedTextCannotBeRead();

private:
    QString read(const QImage &image);
    QStringList wordsFound(const QString &text) const;

    QTemporaryDir scratch;
    QString tesseract;
};

void RedactionOcrTest::initTestCase()
{
    QVERIFY(scratch.isValid());
    tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    QVERIFY2(!tesseract.isEmpty(), "tesseract is not installed (scripts/packages.txt)");
}

QString RedactionOcrTest::read(const QImage &image)
{
    const QString file = scratch.filePath(QStringLiteral("line.png"));
    if (!image.save(file))
        return QString();
    QProcess ocr;
    // One line of text; no threads, the machine is shared.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    ocr.setProcessEnvironment(environment);
    ocr.start(tesseract, {file, QStringLiteral("stdout"), QStringLiteral("--psm"),
                          QStringLiteral("7"), QStringLiteral("-l"), QStringLiteral("eng")});
    if (!ocr.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(ocr.readAllStandardOutput());
}

QStringList RedactionOcrTest::wordsFound(const QString &text) const
{
    QStringList found;
    const QString lower = text.toLower();
    for (const QString &word : secretWords) {
        if (lower.contains(word))
            found.append(word);
    }
    return found;
}

void RedactionOcrTest::redactedTextCannotBeRead_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("style");
    QTest::newRow("blur over 16-pixel text") << 16 << int(GraphicsBlurItem::Blur);
    QTest::newRow("blur over 40-pixel text") << 40 << int(GraphicsBlurItem::Blur);
    QTest::newRow("pixelate over 16-pixel text") << 16 << int(GraphicsBlurItem::Pixelate);
    QTest::newRow("pixelate over 40-pixel text") << 40 << int(GraphicsBlurItem::Pixelate);
}

void RedactionOcrTest::redactedTextCannotBeRead()
{
    QFETCH(int, pixelSize);
    QFETCH(int, style);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const QRect textBox(20, pixelSize, metrics.horizontalAdvance(line), metrics.height());
    QImage page(textBox.right() + 20, textBox.bottom() + pixelSize, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, line);
    painter.end();

    const QStringList before = wordsFound(read(page));
    QVERIFY2(before.size() >= 4, qPrintable(before.join(',')));

    // The area as a user draws it: over the line, a little beyond its box.
    ImageEditorScene scene;
    scene.setImage(QPixmap::fromImage(page));
    auto *area = new GraphicsBlurItem(QRectF(textBox).adjusted(-4, -3, 4, 3));
    area->setStyle(GraphicsBlurItem::Style(style));
    scene.addItem(area);
    QImage redacted(page.size(), QImage::Format_RGB32);
    QPainter render(&redacted);
    scene.render(&render, QRectF(), scene.sceneRect());
    render.end();

    const QString after = read(redacted);
    QVERIFY2(wordsFound(after).isEmpty(), qPrintable(after));
    // What lies beside the area is untouched.
    QCOMPARE(redacted.pixel(2, 2), page.pixel(2, 2));
}

QTEST_MAIN(RedactionOcrTest)
#include "tst_RedactionOcr.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "AvatarImage.h"

#include <QFile>
#include <QtTest>

namespace {

// Gives empty bytes when the file can't be opened.
QByteArray sample(const char *name)
{
    QFile file(QStringLiteral(SNAPVALE_SOURCE_DIR "/tests/client/avatars/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The image plugins this process has loaded, by file name.
QStringList loadedImagePlugins()
{
    // Linux lists every file mapped into the process here, loaded shared libraries included.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList plugins;
    // Files under /proc report size zero, so everything is read at once instead of looping until
    // the reported end.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int at = line.indexOf("/imageformats/");
        if (at >= 0) {
            // 14 is the length of "/imageformats/", which leaves just the file name.
            const QString name = QString::fromUtf8(line.mid(at + 14));
            // One library is mapped in several segments, each with its own line, so repeats are
            // skipped.
            if (!plugins.contains(name))
                plugins << name;
        }
    }
    return plugins;
}

} // namespace

// QTest runs the slots in the order they are declared. The plugin test has to stay first because a
// plugin loaded by another test would still be mapped and break its empty starting list.
class TestAvatarImage : public QObject
{
    Q_OBJECT

private slots:
    // First, while this process has loaded no image plugin yet.
    void aPngIsDecodedWithoutLoadingAnyPluginAndAJpegWithItsOwnAlone();
    void formatIsReadOffTheSignature_data();
    void formatIsReadOffTheSignature();
    void dataOfNoKnownSignatureIsStillRecognised();
    void whatIsNoPictureGivesANullImage_data();
    void whatIsNoPictureGivesANullImage();
};

void TestAvatarImage::aPngIsDecodedWithoutLoadingAnyPluginAndAJpegWithItsOwnAlone()
{
    QVERIFY2(loadedImagePlugins().isEmpty(), qPrintable(loadedImagePlugins().join(' ')));

    const QImage png = AvatarImage::decode(sample("avatar.png"));
    QCOMPARE(png.size(), QSize(3, 2));
    QCOMPARE(png.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(png.pixelColor(1, 1), QColor(Qt::blue));
    // Still empty after a successful decode: the PNG reader is built into Qt's GUI library.
    QVERIFY2(loadedImagePlugins().isEmpty(), qPrintable(loadedImagePlugins().join(' ')));

    const QImage jpeg = AvatarImage::decode(sample("avatar.jpg"));
    QCOMPARE(jpeg.size(), QSize(3, 2));
    // JPEG is lossy, so any red from 216 up passes.
    QVERIFY(qAbs(jpeg.pixelColor(0, 0).red() - 255) < 40);
    // Exactly one name is expected; a decode that tried other plugins too would leave theirs here
    // as well.
    QCOMPARE(loadedImagePlugins(), QStringList{QStringLiteral("libqjpeg.so")});
}

void TestAvatarImage::formatIsReadOffTheSignature_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << sample("avatar.png") << QByteArray("png");
    QTest::newRow("jpeg") << sample("avatar.jpg") << QByteArray("jpeg");
    // The explicit length matters: without it the array would end at the first zero byte of the
    // literal.
    QTest::newRow("gif 89a") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << QByteArray("gif");
    QTest::newRow("gif 87a") << QByteArray("GIF87a\x01\x00\x01\x00", 10) << QByteArray("gif");
    QTest::newRow("bmp") << QByteArray("BM").append(12, '\0') << QByteArray("bmp");
    QTest::newRow("webp") << QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) << QByteArray("webp");
    // RIFF is a container shared by several formats, so the four letters after the size field must
    // decide.
    QTest::newRow("riff but not webp")
        << QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16) << QByteArray();
    // The full signature has eight bytes; six must not be enough.
    QTest::newRow("png cut inside its signature") << QByteArray("\x89PNG\r\n", 6) << QByteArray();
    // The same two letters followed by twelve more bytes count as bmp above, so the letters alone
    // don't settle it.
    QTest::newRow("two bytes of bmp") << QByteArray("BM") << QByteArray();
    QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                         << QByteArray();
    QTest::newRow("html") << QByteArray("<html><body>Not found</body></html>") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestAvatarImage::formatIsReadOffTheSignature()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, format);
    QCOMPARE(AvatarImage::formatOf(bytes), format);
}

void TestAvatarImage::dataOfNoKnownSignatureIsStillRecognised()
{
    // An XPM picture: text, with no signature of the ones named above.
    const QByteArray xpm = "/* XPM */\n"
                           "static const char *avatar[] = {\n"
                           "\"2 1 2 1\",\n"
                           "\"r c #ff0000\",\n"
                           "\"b c #0000ff\",\n"
                           "\"rb\"};\n";
    // Confirms first that no signature matches, so the decode below has to recognise the format
    // some other way.
    QVERIFY(AvatarImage::formatOf(xpm).isEmpty());
    const QImage image = AvatarImage::decode(xpm);
    QCOMPARE(image.size(), QSize(2, 1));
    // The pixel row is "rb", so x = 1 is the blue one.
    QCOMPARE(image.pixelColor(1, 0), QColor(Qt::blue));
}

void TestAvatarImage::whatIsNoPictureGivesANullImage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray png = sample("avatar.png");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("an error page") << QByteArray("<html><body>Not found</body></html>");
    QTest::newRow("a png's signature and nothing else") << png.left(8);
    // The header is intact here, but a partly decoded picture must not be returned.
    QTest::newRow("a png cut short") << png.left(png.size() / 2);
    // The JPEG data is complete, but the PNG signature in front of it makes the whole unreadable.
    QTest::newRow("a png's signature before a jpeg") << png.left(8) + sample("avatar.jpg");
    QTest::newRow("a bmp's signature before garbage") << QByteArray("BM").append(40, '\x7f');
}

void TestAvatarImage::whatIsNoPictureGivesANullImage()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(AvatarImage::decode(bytes).isNull());
}

// QImage works without a GUI application; the core application supplies the library paths in which
// plugins are looked up.
QTEST_GUILESS_MAIN(TestAvatarImage)
#include "tst_avatarimage.moc"

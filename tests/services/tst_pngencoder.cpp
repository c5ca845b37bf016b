// SPDX-License-Identifier: GPL-3.0-or-later
// The capture PNG writer: every kind of picture a screen gives comes back pixel for pixel from
// Qt's decoder and from ImageMagick's, and pngcheck finds the file sound.
#include "PngEncoder.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include <cstring>

// Lets a Filter travel through the QVariant-based test table as a column of its own. It must stand
// at global scope, before the first use of the type in addColumn() or QFETCH.
Q_DECLARE_METATYPE(PngEncoder::Filter)

namespace {

// Not registered as a metatype, so the test tables carry these values as int and cast them back.
enum class Content
{
    Noise,        // every pixel its own colour, as a photograph's fine detail
    FlatUi,       // large flat areas, thin lines and a gradient: thousands of colours
    FewColours,   // a flat screen of text on a few colours
    TwoColours,   // black text on white
    NoiseAlpha,   // random colours with random alpha
    FewAlpha,     // few colours, some of them translucent
    SingleColour, // one colour
};

// Builds a picture from its arguments alone: the generator is seeded here and drawn from in row
// order, so a failing case gives the same pixels on each run.
QImage makeImage(Content content, int width, int height, quint32 seed)
{
    // This choice also decides what hasAlphaChannel() later tells the encoder call and pam(). The
    // contents that use RGB32 all set the top byte to 0xff, as that format expects.
    const bool alpha = content == Content::NoiseAlpha || content == Content::FewAlpha;
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const quint32 few[] = {0xff202124, 0xffffffff, 0xff1a73e8, 0xffe8eaed, 0xff5f6368,
                           0xffd93025, 0xff188038, 0xfff9ab00, 0xff9aa0a6, 0xfff1f3f4};
    const quint32 fewAlpha[] = {0x00000000, 0x80ff0000, 0xff00ff00, 0x400000ff, 0xffffffff};
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            quint32 p = 0;
            switch (content) {
            case Content::Noise:
                // Forces the pixel opaque and takes the other 24 bits at random, so a picture of
                // some size has far more than the 256 colours a palette can hold.
                p = 0xff000000 | (random.generate() & 0xffffff);
                break;
            case Content::NoiseAlpha:
                // All 32 bits are random, so some pixels are fully transparent yet have a colour,
                // and the Qt comparison expects that colour back too.
                p = random.generate();
                break;
            case Content::FlatUi:
                // The top eighth is a gradient in green: at width 1366, x = 683 gives 683 * 255 /
                // 1365 = 127, so 0xff007f40. Its 256 greens with the line colour, seven light
                // shades and white make 265 colours, just too many for a palette. qMax avoids
                // dividing by zero at width 1.
                if (y < height / 8)
                    p = 0xff000000 | quint32(x * 255 / qMax(1, width - 1)) << 8 | 0x40;
                else if (x % 97 == 0 || y % 41 == 0)
                    p = 0xff5f6368;
                else if ((x / 64 + y / 48) % 3 == 0)
                    p = 0xfff1f3f4 - quint32(y % 7);
                else
                    p = 0xffffffff;
                break;
            case Content::FewColours:
                // Blocks of 7 by 5 pixels step through the list: x = 14, y = 10 gives 2 * 3 + 2 =
                // 8. One pixel in four, on average, takes the next colour, so the blocks are not
                // perfectly regular.
                p = few[(x / 7 * 3 + y / 5 + int(random.bounded(4) == 0)) % 10];
                break;
            case Content::TwoColours:
                p = random.bounded(5) == 0 ? 0xff000000 : 0xffffffff;
                break;
            case Content::FewAlpha:
                // The five colours follow each other along a row and each row starts three further
                // on, so neighbours always differ, both across and down.
                p = fewAlpha[(x + y * 3) % 5];
                break;
            case Content::SingleColour:
                p = 0xff336699;
                break;
            }
            row[x] = p;
        }
    }
    return image;
}

// The source as ImageMagick's PAM, a plain dump of RGBA samples an independent tool can read.
QByteArray pam(const QImage &image)
{
    QByteArray out = "P7\nWIDTH " + QByteArray::number(image.width()) + "\nHEIGHT " +
                     QByteArray::number(image.height()) +
                     "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // Without an alpha channel the top byte of a pixel has no meaning, so 0xff is written and the
    // picture reads as opaque.
    const bool alpha = image.hasAlphaChannel();
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 p = row[x];
            // Shifts put the samples in R, G, B, A order whatever the byte order of the machine:
            // 0xff336699 becomes 33 66 99 ff.
            out.append(char(p >> 16));
            out.append(char(p >> 8));
            out.append(char(p));
            out.append(char(alpha ? p >> 24 : 0xff));
        }
    }
    return out;
}

int colourTypeOf(const QByteArray &png)
{
    // The colour type follows the 8-byte signature, the IHDR length and name (4 + 4), width and
    // height (4 + 4) and the bit depth (1), which makes offset 25. Data too short to have it, an
    // empty result included, gives -1 and matches no expected type.
    return png.size() > 25 ? int(uchar(png.at(25))) : -1;
}

QString run(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    // ImageMagick's compare prints its metric on standard error, so the streams are merged to have
    // the number in the returned text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started at all, so both cases end with exit code
    // -1.
    if (!process.waitForFinished(120000)) {
        *exitCode = -1;
        return QStringLiteral("did not finish");
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

} // namespace

class tst_PngEncoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picturesReadBackPixelForPixel_data();
    void picturesReadBackPixelForPixel();
    void everyFilterAndLevelReadsBack_data();
    void everyFilterAndLevelReadsBack();
    void runsTooKeepsTheSmallerForm();
    void paletteFilesAreSmallerThanTruecolour();
    void rowsTooWideForOneBandStillEncode();
    void emptyOrBadGeometryGivesNothing();

private:
    // Decodes `png` with Qt and with ImageMagick (unless `withImageMagick` is false: its limits
    // refuse very wide pictures) and checks both against `source`, and the file against pngcheck.
    void checkReadsBack(const QByteArray &png, const QImage &source, bool withImageMagick = true);

    // Holds the two files handed to the outside tools, and is removed with everything in it when
    // the test object goes.
    QTemporaryDir dir;
    QString compareTool;
    QString pngcheckTool;
};

// QtTest calls this before the other tests and runs none of them if it fails, so a missing tool
// fails the run instead of quietly weakening the checks.
void tst_PngEncoder::initTestCase()
{
    QVERIFY(dir.isValid());
    compareTool = QStandardPaths::findExecutable(QStringLiteral("compare"));
    pngcheckTool = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    QVERIFY2(!compareTool.isEmpty(), "ImageMagick's compare is needed (package imagemagick)");
    QVERIFY2(!pngcheckTool.isEmpty(), "pngcheck is needed (package pngcheck)");
}

// The check macros return from this helper only. The calling test is marked as failed but goes on
// with its next statement.
void tst_PngEncoder::checkReadsBack(const QByteArray &png, const QImage &source,
                                    bool withImageMagick)
{
    const QImage decoded = QImage::fromData(png, "PNG");
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded.size(), source.size());
    // The decoder may hand back an indexed or RGB32 image, so both sides are brought to ARGB32
    // first; opaque formats get alpha 0xff and whole pixels can be compared as one number.
    const QImage expected = source.convertToFormat(QImage::Format_ARGB32);
    const QImage actual = decoded.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < expected.height(); ++y) {
        const auto *want = reinterpret_cast<const quint32 *>(expected.constScanLine(y));
        const auto *got = reinterpret_cast<const quint32 *>(actual.constScanLine(y));
        for (int x = 0; x < expected.width(); ++x) {
            if (want[x] != got[x]) {
                // Stops at the first wrong pixel and prints both values as eight hex digits, alpha
                // first, with its position.
                QFAIL(qPrintable(QStringLiteral("Qt reads %1 at %2,%3, expected %4")
                                     .arg(got[x], 8, 16, QLatin1Char('0'))
                                     .arg(x)
                                     .arg(y)
                                     .arg(want[x], 8, 16, QLatin1Char('0'))));
            }
        }
    }

    // The names are the same for every call, so each call overwrites the files of the one before.
    const QString pngPath = dir.filePath(QStringLiteral("out.png"));
    const QString pamPath = dir.filePath(QStringLiteral("source.pam"));
    QFile pngFile(pngPath);
    QVERIFY(pngFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(pngFile.write(png), qint64(png.size()));
    // Closing writes out buffered bytes; pngcheck and compare open the file by name from their own
    // processes.
    pngFile.close();
    QFile pamFile(pamPath);
    QVERIFY(pamFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    pamFile.write(pam(source));
    pamFile.close();

    int code = 0;
    const QString check = run(pngcheckTool, {QStringLiteral("-q"), pngPath}, &code);
    QVERIFY2(code == 0, qPrintable(QStringLiteral("pngcheck: ") + check));
    if (!withImageMagick)
        return;
    // Absolute error: the number of pixels that differ in any channel, alpha included.
    const QString differing =
        run(compareTool,
            {QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-alpha"),
             QStringLiteral("on"), pngPath, pamPath, QStringLiteral("null:")},
            &code);
    // Both conditions count: a non-zero code stands for a difference or an error, and the text
    // must be exactly the number 0, with no warning around it.
    QVERIFY2(code == 0 && differing == QLatin1String("0"),
             qPrintable(QStringLiteral("ImageMagick compare: ") + differing));
}

// The last column is the PNG colour type expected in the header: 2 for RGB, 3 for a palette, 6 for
// RGB with alpha.
void tst_PngEncoder::picturesReadBackPixelForPixel_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colourType");

    QTest::newRow("photo-like noise, full screen in many bands")
        << int(Content::Noise) << 1920 << 1080 << 2;
    QTest::newRow("flat user interface with a gradient")
        << int(Content::FlatUi) << 1366 << 768 << 2;
    QTest::newRow("ten colours become a palette") << int(Content::FewColours) << 1280 << 800 << 3;
    QTest::newRow("black text on white becomes a palette")
        << int(Content::TwoColours) << 640 << 480 << 3;
    // Noise, yet a single pixel is a single colour, so a palette is expected here where the larger
    // noise pictures give RGB.
    QTest::newRow("one pixel") << int(Content::Noise) << 1 << 1 << 3;
    QTest::newRow("one colour") << int(Content::SingleColour) << 300 << 200 << 3;
    QTest::newRow("odd width noise") << int(Content::Noise) << 333 << 257 << 2;
    // This and the next row take each dimension down to 1, while random pixels in the thousands
    // still keep the picture beyond a palette.
    QTest::newRow("one column, many rows") << int(Content::Noise) << 1 << 3001 << 2;
    QTest::newRow("one row, many columns") << int(Content::Noise) << 4099 << 1 << 2;
    QTest::newRow("translucent noise keeps its alpha")
        << int(Content::NoiseAlpha) << 641 << 359 << 6;
    // Five colours fit in a palette even though some are translucent, so type 3 is expected and
    // not 6.
    QTest::newRow("few translucent colours become a palette with transparency")
        << int(Content::FewAlpha) << 257 << 129 << 3;
}

void tst_PngEncoder::picturesReadBackPixelForPixel()
{
    QFETCH(int, content);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colourType);
    const QImage source = makeImage(Content(content), width, height, 4711);
    // The encoder takes its stride in pixels, not bytes, hence the division by 4: a row of 333
    // pixels is 1332 bytes and gives 333.
    const QByteArray png =
        PngEncoder::encode(reinterpret_cast<const quint32 *>(source.constBits()), source.width(),
                           source.height(), source.bytesPerLine() / 4, source.hasAlphaChannel());
    QVERIFY(!png.isEmpty());
    QCOMPARE(colourTypeOf(png), colourType);
    checkReadsBack(png, source);
}

void tst_PngEncoder::everyFilterAndLevelReadsBack_data()
{
    QTest::addColumn<PngEncoder::Filter>("filter");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("runs");
    QTest::newRow("no filter, level 0 (stored)") << PngEncoder::Filter::None << 0 << 0 << false;
    QTest::newRow("sub, level 1") << PngEncoder::Filter::Sub << 1 << 0 << false;
    QTest::newRow("up, level 1, one thread") << PngEncoder::Filter::Up << 1 << 1 << false;
    QTest::newRow("average, level 3") << PngEncoder::Filter::Average << 3 << 0 << false;
    QTest::newRow("paeth, level 6, three threads") << PngEncoder::Filter::Paeth << 6 << 3 << false;
    QTest::newRow("adaptive, level 9") << PngEncoder::Filter::Adaptive << 9 << 0 << false;
    // Each band also deflated as runs, the smaller form kept.
    QTest::newRow("paeth, level 1, runs too") << PngEncoder::Filter::Paeth << 1 << 0 << true;
    QTest::newRow("up, level 6, runs too, one thread") << PngEncoder::Filter::Up << 6 << 1 << true;
}

void tst_PngEncoder::everyFilterAndLevelReadsBack()
{
    QFETCH(PngEncoder::Filter, filter);
    QFETCH(int, level);
    QFETCH(int, threads);
    QFETCH(bool, runs);
    // Bands of flat areas and noise, so the filters meet both, across several bands.
    QImage source = makeImage(Content::FlatUi, 1001, 700, 1).convertToFormat(QImage::Format_ARGB32);
    const QImage noise = makeImage(Content::NoiseAlpha, 1001, 700, 2);
    // Replaces rows 300 to 399 with noise. Copying whole lines works because both images are
    // ARGB32 and 1001 pixels wide; the conversion above also gives the source an alpha channel,
    // without which pam() would write the noise as opaque.
    for (int y = 300; y < 400; ++y)
        std::memcpy(source.scanLine(y), noise.constScanLine(y), size_t(source.bytesPerLine()));
    PngEncoder::Settings settings;
    settings.filter = filter;
    settings.level = level;
    settings.threads = threads;
    settings.tryRunLengths = runs;
    const QByteArray png =
        PngEncoder::encode(reinterpret_cast<const quint32 *>(source.constBits()), source.width(),
                           source.height(), source.bytesPerLine() / 4, true, settings);
    // The noise rows bring in far more than 256 colours and alpha is passed as true, so type 6 is
    // expected for every filter and level.
    QCOMPARE(colourTypeOf(png), 6);
    checkReadsBack(png, source);
}

void tst_PngEncoder::runsTooKeepsTheSmallerForm()
{
    // A smooth picture with fine grain (a photograph's sky, say) is smaller deflated as runs; a
    // flat interface with thin lines gains little or nothing, and is never larger.
    QImage smooth(1920, 1080, QImage::Format_RGB32);
    QRandomGenerator grain(7);
    for (int y = 0; y < smooth.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(smooth.scanLine(y));
        for (int x = 0; x < smooth.width(); ++x) {
            const int shade = int(96 + 60 * std::sin(x / 150.0) + 60 * std::cos(y / 110.0));
            // One value from 0 to 2 is added to all three channels, so the grain changes
            // brightness and stays small beside the smooth shading.
            const int fine = int(grain.bounded(3));
            line[x] = qRgb(shade + fine, shade / 2 + 40 + fine, 200 - shade / 3 + fine);
        }
    }
    const QImage flat = makeImage(Content::FlatUi, 1920, 1080, 4);
    // The flag says whether trying runs must give a clearly smaller file, or only one that is no
    // larger.
    const std::pair<QImage, bool> cases[] = {{smooth, true}, {flat, false}};
    for (const auto &[source, runsSmaller] : cases) {
        const auto *bits = reinterpret_cast<const quint32 *>(source.constBits());
        PngEncoder::Settings plain;
        plain.filter = PngEncoder::Filter::Paeth;
        // Keeps the palette out of it, so the sizes differ only through the way the bands are
        // deflated.
        plain.allowPalette = false;
        // Copied from `plain` so that tryRunLengths is the only setting in which the two encodings
        // differ.
        PngEncoder::Settings runs = plain;
        runs.tryRunLengths = true;
        const QByteArray usual = PngEncoder::encode(bits, 1920, 1080, 1920, false, plain);
        const QByteArray either = PngEncoder::encode(bits, 1920, 1080, 1920, false, runs);
        const QString sizes =
            QStringLiteral("%1 against %2 bytes").arg(either.size()).arg(usual.size());
        // The smooth picture must shrink by more than a twentieth: against 1000 bytes, 949 passes
        // (18980 < 19000) and 950 does not. Multiplying both sides avoids the rounding of an
        // integer division.
        if (runsSmaller)
            QVERIFY2(either.size() * 20 < usual.size() * 19, qPrintable(sizes));
        else
            QVERIFY2(either.size() <= usual.size(), qPrintable(sizes));
        checkReadsBack(either, source, false);
    }
}

void tst_PngEncoder::paletteFilesAreSmallerThanTruecolour()
{
    const QImage source = makeImage(Content::FewColours, 1920, 1080, 9);
    const auto *bits = reinterpret_cast<const quint32 *>(source.constBits());
    PngEncoder::Settings truecolour;
    truecolour.allowPalette = false;
    const QByteArray rgb = PngEncoder::encode(bits, 1920, 1080, 1920, false, truecolour);
    // Encoded with the default settings, so this also checks that a palette is chosen without
    // being asked for.
    const QByteArray indexed = PngEncoder::encode(bits, 1920, 1080, 1920, false);
    QCOMPARE(colourTypeOf(rgb), 2);
    QCOMPARE(colourTypeOf(indexed), 3);
    // The palette file must be under two thirds of the RGB one: against 900 bytes, 599 passes
    // (1797 < 1800) and 600 does not.
    QVERIFY2(indexed.size() * 3 < rgb.size() * 2,
             qPrintable(QStringLiteral("%1 against %2 bytes").arg(indexed.size()).arg(rgb.size())));
    checkReadsBack(rgb, source);
}

void tst_PngEncoder::rowsTooWideForOneBandStillEncode()
{
    // 70,000 RGB pixels make a filtered row larger than one band holds.
    const QImage source = makeImage(Content::Noise, 70000, 3, 5);
    // With the filter byte a row is 3 * 70000 + 1 = 210001 bytes. Three such rows make the encoder
    // go from one oversized row to the next as well.
    const QByteArray png =
        PngEncoder::encode(reinterpret_cast<const quint32 *>(source.constBits()), source.width(),
                           source.height(), source.bytesPerLine() / 4, false);
    QCOMPARE(colourTypeOf(png), 2);
    checkReadsBack(png, source, false);
}

void tst_PngEncoder::emptyOrBadGeometryGivesNothing()
{
    // The only pixel that may be read in these calls, so each bad size has to be refused before
    // any row is touched.
    const quint32 pixel = 0xff000000;
    QVERIFY(PngEncoder::encode(&pixel, 0, 1, 1, false).isEmpty());
    QVERIFY(PngEncoder::encode(&pixel, 1, 0, 1, false).isEmpty());
    // Two pixels per row with a stride of one: rows would overlap, and the second pixel lies
    // outside the buffer.
    QVERIFY(PngEncoder::encode(&pixel, 2, 1, 1, false).isEmpty());
    QVERIFY(PngEncoder::encode(nullptr, 1, 1, 1, false).isEmpty());
}

// QImage needs no GUI application object, so the test runs on a machine without a display.
QTEST_GUILESS_MAIN(tst_PngEncoder)
#include "tst_pngencoder.moc"

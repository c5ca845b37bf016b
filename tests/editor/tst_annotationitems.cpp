// SPDX-License-Identifier: GPL-3.0-or-later
// The annotation items on their own: geometry, hit shapes and what they paint, on a plain white
// image in an editor scene rendered offscreen.
#include "GraphicsArrowItem.h"
#include "GraphicsBlurItem.h"
#include "GraphicsCropItem.h"
#include "GraphicsEllipseItem.h"
#include "GraphicsPenItem.h"
#include "GraphicsPixmapItem.h"
#include "GraphicsRectItem.h"
#include "GraphicsStarItem.h"
#include "GraphicsTextItem.h"
#include "ImageEditorScene.h"

#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

namespace {
// Draws the scene into an image of exactly the scene's size, so one scene unit covers one pixel
// and, with the image at the origin, out.pixel(x, y) shows scene point (x, y). The sampled
// coordinates in the tests below rely on this mapping.
QImage render(ImageEditorScene &scene)
{
    QImage out(scene.sceneRect().size().toSize(), QImage::Format_RGB32);
    // No item in these tests is magenta, so a spot the scene leaves unpainted cannot pass for
    // image or annotation.
    out.fill(Qt::magenta);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter);
    return out;
}

QPixmap plain(int width, int height, const QColor &colour = Qt::white)
{
    // A new QPixmap has undefined contents until it is filled, so without the fill the comparisons
    // against white would be meaningless.
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

qreal distance(const QPointF &a, const QPointF &b)
{
    return QLineF(a, b).length();
}
} // namespace

// The tests share no state. Those that need pixels build a scene on the stack, give it a plain or
// striped image, add new items, render and sample the result; the arrow head and star outlines are
// checked as bare polygons without a scene. Items passed to addItem belong to the scene and are
// deleted with it.
class AnnotationItemsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these private slots through the meta object. A slot ending in _data fills a
    // table first, and the test of the same name then runs once for each row, so both names must
    // change together.
    void arrowHeadIsTriangleAtEndPoint_data();
    void arrowHeadIsTriangleAtEndPoint();
    void starPointsUpFromLoweredCentre();
    void shapeDecidesWhatCatchesClicks_data();
    void shapeDecidesWhatCatchesClicks();
    void annotationsPaintOnlyInsideTheImage();
    void cropShadesOutsideAndGlowFades();
    void stampIsStretchedToItsRectangle();
    void textWrapsAtPlateWidthAndIsCutOffBelow();
    void strokeOfTwoPointsIsDrawnAndHit();
    void blurAtImageEdgesStaysInsideItsArea_data();
    void blurAtImageEdgesStaysInsideItsArea();
    void blurAreasDoNotFeedEachOther();
    void stackingPutsItemsAboveOrBelowTheOthers();
};

void AnnotationItemsTest::arrowHeadIsTriangleAtEndPoint_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<qreal>("size");

    // The expected side length is given apart from the line, so the same checks serve a
    // horizontal, a vertical and a slanted arrow. The last row, with size 0, takes the early exit
    // of the test.
    QTest::newRow("pointing right, pen 4") << QLineF(10, 50, 110, 50) << qreal(12);
    QTest::newRow("pointing down") << QLineF(50, 10, 50, 110) << qreal(12);
    QTest::newRow("pointing up and left") << QLineF(110, 110, 10, 30) << qreal(18);
    QTest::newRow("line without head") << QLineF(10, 10, 90, 60) << qreal(0);
}

void AnnotationItemsTest::arrowHeadIsTriangleAtEndPoint()
{
    QFETCH(QLineF, line);
    QFETCH(qreal, size);

    QPointF shaftEnd;
    // headPolygon returns the head and writes the point where the shaft must stop to its third
    // argument. For (10, 50) to (110, 50) and size 12 the tip is (110, 50) and the shaft ends at
    // (98, 50).
    const QPolygonF head = GraphicsArrowItem::headPolygon(line, size, &shaftEnd);
    // Without a head there is nothing to make room for, so the shaft has to reach the end of the
    // line. The exact comparison with 0 works because the row passes a literal 0.
    if (size == 0) {
        QVERIFY(head.isEmpty());
        QCOMPARE(shaftEnd, line.p2());
        return;
    }
    QCOMPARE(head.size(), 3);
    QCOMPARE(head.at(0), line.p2());
    // Equilateral with side `size` (to the rounding of the angle constants).
    QVERIFY(qAbs(distance(head.at(0), head.at(1)) - size) < 0.05);
    QVERIFY(qAbs(distance(head.at(0), head.at(2)) - size) < 0.05);
    QVERIFY(qAbs(distance(head.at(1), head.at(2)) - size) < 0.05);
    // The shaft stops `size` pixels back from the tip, on the line.
    QVERIFY(qAbs(distance(shaftEnd, line.p2()) - size) < 0.05);
    // The distances from the start to the shaft end and from there to the tip add up to the line's
    // length only if the shaft end lies on the segment: 88 + 12 = 100 in the first row.
    QVERIFY(qAbs(distance(line.p1(), shaftEnd) + size - line.length()) < 0.05);
    // Both back corners lie behind the tip.
    const QPointF back = (head.at(1) + head.at(2)) / 2;
    // A triangle mirrored beyond the tip would pass the side checks too. In the first row the
    // middle of the back edge lies about 10.4 behind the tip, 89.6 from the start; mirrored, it
    // would be 110.4 away and fail.
    QVERIFY(distance(line.p1(), back) < line.length());
}

void AnnotationItemsTest::starPointsUpFromLoweredCentre()
{
    GraphicsStarItem star(QRectF(10, 20, 100, 100));
    star.setPen(QPen(Qt::red, 4));
    // The third argument asks for a closed outline, which repeats the first point at the end: 11
    // points instead of 10.
    const QPolygonF outline = star.starPolygon(98, 98, true);
    QCOMPARE(outline.size(), 11);
    QCOMPARE(outline.first(), outline.last());
    // The centre sits at 55% of the height rather than half: (59, 73.9) for a star starting at
    // (10, 20). The first point is 49 straight above it, at (59, 24.9).
    const QPointF centre(10 + 49, 20 + 0.55 * 98);
    QVERIFY(distance(outline.at(0), QPointF(centre.x(), centre.y() - 49)) < 1e-9);
    // Even points lie on the outer circle of radius 49 and odd ones on the inner circle of radius
    // 19.6. The eleventh point is left out because it was already compared with the first.
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? 0.2 * 98 : 0.5 * 98;
        QVERIFY(qAbs(distance(outline.at(i), centre) - radius) < 1e-9);
    }
    QCOMPARE(star.starPolygon(98, 98, false).size(), 10);
}

void AnnotationItemsTest::shapeDecidesWhatCatchesClicks_data()
{
    // "outlined" means that the item is drawn without filling, "selected" decides whether its
    // handles count, and "hit" is the expected answer for the scene position in "point".
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("outlined");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("hit");

    // All items span (50, 50) to (150, 150) with a pen of 4.
    QTest::newRow("filled rectangle, inside")
        << "rect" << false << QPointF(100, 100) << false << true;
    QTest::newRow("outlined rectangle, inside lets clicks through")
        << "rect" << true << QPointF(100, 100) << false << false;
    QTest::newRow("outlined rectangle, on its edge")
        << "rect" << true << QPointF(51, 100) << false << true;
    // These two rows fix which part of a corner handle belongs to the hit shape. Around the corner
    // (50, 50), the point 6 outside on both axes is caught, while the point 6 inside falls through
    // the hollow rectangle.
    QTest::newRow("outlined rectangle, inner part of a handle square")
        << "rect" << true << QPointF(56, 56) << true << false;
    QTest::newRow("outlined rectangle, outer part of a handle square")
        << "rect" << true << QPointF(44, 44) << true << true;
    QTest::newRow("handle square of an unselected item")
        << "rect" << false << QPointF(44, 44) << false << false;
    QTest::newRow("outlined ellipse, inside")
        << "ellipse" << true << QPointF(100, 100) << false << false;
    QTest::newRow("filled ellipse, inside")
        << "ellipse" << false << QPointF(100, 100) << false << true;
    QTest::newRow("outlined star, on a point's edge")
        << "star" << true << QPointF(99, 52) << false << true;
    QTest::newRow("outlined star, its middle")
        << "star" << true << QPointF(99, 105) << false << false;
    QTest::newRow("filled star, its middle")
        << "star" << false << QPointF(99, 105) << false << true;
    // The arrow runs along y = 150 from x = 50 to x = 150 with a head of size 12, so (144, 150) is
    // 6 behind the tip, and (100, 120) in the next row is 30 above the shaft.
    QTest::newRow("arrow, its head") << "arrow" << false << QPointF(144, 150) << false << true;
    QTest::newRow("arrow, beside the shaft")
        << "arrow" << false << QPointF(100, 120) << false << false;
    // With a width of 0 the rectangle has no inside to click on, so the handle 6 to the left of
    // its corner is what still lets the user grab and widen it.
    QTest::newRow("collapsed rectangle keeps its handles while selected")
        << "flat" << false << QPointF(44, 50) << true << true;
    QTest::newRow("stamp, inside") << "stamp" << false << QPointF(100, 100) << false << true;
}

void AnnotationItemsTest::shapeDecidesWhatCatchesClicks()
{
    QFETCH(QString, kind);
    QFETCH(bool, outlined);
    QFETCH(QPointF, point);
    QFETCH(bool, selected);
    QFETCH(bool, hit);

    ImageEditorScene scene;
    scene.setImage(plain(200, 200));
    const QRectF r(50, 50, 100, 100);
    const QPen pen(Qt::red, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    QGraphicsItem *item = nullptr;
    if (kind == "rect" || kind == "flat" || kind == "star" || kind == "stamp") {
        // Star and stamp derive from the rectangle item, so one pointer is enough to set the pen,
        // brush and outlined state of the four kinds.
        GraphicsRectItem *rect = nullptr;
        if (kind == "star")
            rect = new GraphicsStarItem(r);
        else if (kind == "stamp")
            rect = new GraphicsPixmapItem(plain(10, 10, Qt::blue), r);
        else
            rect = new GraphicsRectItem(kind == "flat" ? QRectF(50, 50, 0, 100) : r);
        rect->setPen(pen);
        rect->setBrush(Qt::red);
        rect->setOutlined(outlined);
        item = rect;
    } else if (kind == "ellipse") {
        auto *ellipse = new GraphicsEllipseItem(r);
        ellipse->setPen(pen);
        ellipse->setBrush(Qt::red);
        ellipse->setOutlined(outlined);
        item = ellipse;
    } else {
        // An unknown kind would also end up here, so a new kind in the table needs its own branch
        // above.
        auto *arrow = new GraphicsArrowItem(QLineF(50, 150, 150, 150));
        arrow->setPen(pen);
        arrow->setArrowSize(12);
        item = arrow;
    }
    scene.addItem(item);
    item->setSelected(selected);
    render(scene); // the arrow keeps the head of its last paint for its shape
    // contains() expects item coordinates, hence the mapping from the scene. The next check asks
    // the scene instead, which is the way a click finds its item, and both must agree.
    QCOMPARE(item->contains(item->mapFromScene(point)), hit);
    QCOMPARE(scene.itemAt(point, QTransform()) == item, hit);
}

void AnnotationItemsTest::annotationsPaintOnlyInsideTheImage()
{
    // The image is placed in a bigger target, so anything outside it would show on magenta.
    ImageEditorScene scene;
    scene.setImage(plain(100, 100));
    auto *rect = new GraphicsRectItem(QRectF(60, 60, 80, 80));
    rect->setPen(QPen(Qt::red, 4));
    rect->setBrush(Qt::red);
    scene.addItem(rect);
    auto *arrow = new GraphicsArrowItem(QLineF(50, 20, 160, 20));
    arrow->setPen(QPen(Qt::blue, 4));
    scene.addItem(arrow);

    QImage out(200, 200, QImage::Format_RGB32);
    out.fill(Qt::magenta);
    QPainter painter(&out);
    // Source and target are the same 200 x 200 square, which keeps the scale at 1:1 and covers 100
    // pixels beyond the image to the right and below. The default source, the scene's own
    // rectangle, would leave that part out of the picture.
    scene.render(&painter, QRectF(0, 0, 200, 200), QRectF(0, 0, 200, 200));
    painter.end();
    // Each item is sampled once inside the image and once beyond its edge at 100. The rectangle
    // reaches to 140 and the arrow to 160, so unclipped painting would colour (120, 120) and (130,
    // 20).
    QCOMPARE(QColor(out.pixel(90, 90)), QColor(Qt::red));
    QCOMPARE(QColor(out.pixel(120, 120)), QColor(Qt::magenta));
    QCOMPARE(QColor(out.pixel(70, 20)), QColor(Qt::blue));
    QCOMPARE(QColor(out.pixel(130, 20)), QColor(Qt::magenta));
}

void AnnotationItemsTest::cropShadesOutsideAndGlowFades()
{
    ImageEditorScene scene;
    scene.setImage(plain(200, 200));
    auto *crop = new GraphicsCropItem(QRectF(50, 50, 100, 100));
    scene.addItem(crop);
    // The shading covers the whole image, and an item may paint only within its bounding
    // rectangle, so that rectangle has to be larger than the crop frame itself.
    QVERIFY(crop->boundingRect().contains(QRectF(0, 0, 200, 200)));
    const QImage out = render(scene);

    QCOMPARE(QColor(out.pixel(100, 100)), QColor(Qt::white));
    // Half-dark shading far from the frame, on all four sides.
    for (const QPoint far : {QPoint(20, 100), QPoint(100, 20), QPoint(100, 180), QPoint(180, 100)})
        QVERIFY2(qAbs(qRed(out.pixel(far)) - 128) < 4,
                 qPrintable(QString::number(qRed(out.pixel(far)))));
    // White inner frame, black frame, then a glow that fades out into the shading.
    QCOMPARE(QColor(out.pixel(51, 100)), QColor(Qt::white));
    QCOMPARE(QColor(out.pixel(50, 100)), QColor(Qt::black));
    // The level must rise strictly at each of the five pixels from x = 49 down to x = 45. Starting
    // from 0 also demands that the first pixel beside the black frame is already lighter than
    // black.
    int previous = 0;
    for (int d = 1; d <= 5; ++d) {
        const int level = qRed(out.pixel(50 - d, 100));
        QVERIFY2(level > previous, qPrintable(QStringLiteral("%1 at %2").arg(level).arg(d)));
        previous = level;
    }
    // After five pixels the glow has to meet the flat shading, so that no visible step remains
    // where it ends.
    QVERIFY(qAbs(previous - qRed(out.pixel(20, 100))) < 4);
}

void AnnotationItemsTest::stampIsStretchedToItsRectangle()
{
    QPixmap halves(20, 20);
    halves.fill(Qt::red);
    {
        // The inner block ends the painter before the pixmap is handed on, since a pixmap should
        // not be used elsewhere while it is still being painted on.
        QPainter painter(&halves);
        painter.fillRect(10, 0, 10, 20, Qt::blue);
    }
    ImageEditorScene scene;
    scene.setImage(plain(200, 100));
    scene.addItem(new GraphicsPixmapItem(halves, QRectF(0, 20, 200, 60)));
    const QImage out = render(scene);
    // The 20 x 20 stamp is stretched 10 times in width and 3 times in height, so its colour seam
    // moves from 10 to x = 100. Samples 10 pixels to either side stay clear of any smoothing at
    // the seam.
    QCOMPARE(QColor(out.pixel(90, 50)), QColor(Qt::red));
    QCOMPARE(QColor(out.pixel(110, 50)), QColor(Qt::blue));
    QCOMPARE(QColor(out.pixel(100, 10)), QColor(Qt::white));
}

void AnnotationItemsTest::textWrapsAtPlateWidthAndIsCutOffBelow()
{
    ImageEditorScene scene;
    scene.setImage(plain(300, 200));
    auto *text = new GraphicsTextItem(
        QStringLiteral("A long line of words that cannot fit on one line of the plate"),
        QRectF(20, 20, 120, 30));
    text->setDefaultTextColor(Qt::black);
    // With neither background nor frame, the letters are the only dark pixels, which is what lets
    // the test count ink.
    text->setBackgroundBrush(Qt::NoBrush);
    text->setFramePen(Qt::NoPen);
    scene.addItem(text);

    QCOMPARE(text->document()->textWidth(), 120.0);
    // The document itself keeps its full height, more than twice that of the 30 pixel plate. The
    // cut therefore has to happen while painting, and the test really has lines that could spill
    // out.
    QVERIFY(text->document()->size().height() > 60);
    const QImage out = render(scene);
    // Counts the pixels whose red value is below 128. QRect::bottom() and right() name the last
    // row and column inside the rectangle, so the loops include them.
    auto inkIn = [&out](const QRect &area) {
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                ink += qRed(out.pixel(x, y)) < 128;
        }
        return ink;
    };
    QVERIFY(inkIn(QRect(20, 20, 120, 30)) > 10);
    // The rest of the wrapped text, below the plate, is not shown; nor is anything beside it.
    QCOMPARE(inkIn(QRect(0, 51, 300, 149)), 0);
    QCOMPARE(inkIn(QRect(141, 0, 159, 200)), 0);
}

void AnnotationItemsTest::strokeOfTwoPointsIsDrawnAndHit()
{
    ImageEditorScene scene;
    scene.setImage(plain(200, 100));
    auto *stroke = new GraphicsPenItem(QPointF(40, 50));
    stroke->setPen(QPen(QColor(0, 0, 255, 100), 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    scene.addItem(stroke);
    // This repeats the position given to the constructor and must not add a point: the stroke has
    // 2 points after the next call, not 3.
    stroke->addPoint(QPointF(40, 50));
    stroke->addPoint(QPointF(160, 50));
    QCOMPARE(stroke->strokePoints().size(), 2);
    // The points span x from 40 to 160 at y = 50. Half the pen width of 20 is added on every side,
    // which gives (30, 40) to (170, 60).
    QCOMPARE(stroke->strokeRect(), QRectF(30, 40, 140, 20));
    const QImage live = render(scene);
    // The live image was taken before this call and the finished one after it, so the two pictures
    // cover the stroke without and with its hit mask.
    stroke->rebuildHitMask();
    QVERIFY(stroke->hasHitMask());
    const QImage finished = render(scene);

    for (const QImage &out : {live, finished}) {
        const QColor middle(out.pixel(100, 50));
        // Plain blending of blue at alpha 100 over white leaves blue at 255 and lowers red to
        // about 155. The wide range accepts that but rejects both opaque blue and bare white.
        QVERIFY2(middle.blue() == 255 && middle.red() < 200 && middle.red() > 80,
                 qPrintable(middle.name()));
        QCOMPARE(QColor(out.pixel(100, 70)), QColor(Qt::white));
    }
    // The stroke looks the same while drawn and once finished.
    const QColor drawn(live.pixel(100, 50));
    const QColor done(finished.pixel(100, 50));
    QVERIFY2(qAbs(drawn.red() - done.red()) <= 2 && qAbs(drawn.green() - done.green()) <= 2,
             qPrintable(drawn.name() + QLatin1Char(' ') + done.name()));
    QVERIFY(stroke->contains(QPointF(100, 52)));
    // The point is 15 from the centre line, beyond the half width of 10, whereas the one before it
    // is 2 away.
    QVERIFY(!stroke->contains(QPointF(100, 65)));
}

void AnnotationItemsTest::blurAtImageEdgesStaysInsideItsArea_data()
{
    QTest::addColumn<QRectF>("area");

    QTest::newRow("touching the left edge") << QRectF(0, 40, 60, 40);
    // This area ends at y = 155, which leaves five sharp rows below it in the image 160 pixels
    // high.
    QTest::newRow("5 pixels above the bottom edge") << QRectF(70, 115, 60, 40);
    QTest::newRow("at an odd position") << QRectF(101, 31, 47, 33);
    QTest::newRow("reaching past the right edge") << QRectF(170, 10, 80, 40);
}

void AnnotationItemsTest::blurAtImageEdgesStaysInsideItsArea()
{
    QFETCH(QRectF, area);

    // Vertical stripes of 4 pixels: every pixel is near an edge the blur must soften.
    QImage stripes(200, 160, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 160; ++y)
            stripes.setPixel(x, y, (x / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    ImageEditorScene scene;
    scene.setImage(QPixmap::fromImage(stripes));
    scene.addItem(new GraphicsBlurItem(area));
    const QImage out = render(scene);

    // The part beyond the image cannot be seen, so it must not count. For the area from x = 170 to
    // 250, 30 of its 80 columns remain, which makes 1200 pixels, of which more than 900 must be
    // softened.
    const QRect inside = area.toRect() & stripes.rect();
    int softened = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            // Stripes start at 0 or 255, so a level from 41 to 214 shows that the blur mixed
            // neighbours. Pixels outside the area must match the source exactly.
            const int level = qRed(out.pixel(x, y));
            if (inside.contains(x, y))
                softened += level > 40 && level < 215;
            else
                QCOMPARE(out.pixel(x, y), stripes.pixel(x, y));
        }
    }
    QVERIFY2(
        softened > inside.width() * inside.height() * 3 / 4,
        qPrintable(QStringLiteral("%1 of %2").arg(softened).arg(inside.width() * inside.height())));
}

void AnnotationItemsTest::blurAreasDoNotFeedEachOther()
{
    QImage stripes(200, 160, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 160; ++y)
            stripes.setPixel(x, y, (x / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    ImageEditorScene scene;
    scene.setImage(QPixmap::fromImage(stripes));
    auto *lower = new GraphicsBlurItem(QRectF(20, 20, 100, 100));
    scene.addItem(lower);
    // The reference picture has to be taken before the second area exists.
    const QImage alone = render(scene);
    // A second blur area over the right part of the first.
    auto *upper = new GraphicsBlurItem(QRectF(90, 40, 80, 60));
    scene.addItem(upper);
    upper->setZValue(1);
    const QImage both = render(scene);

    // The overlap is skipped because the second area may change it. If the first area took the
    // second one's output as its input, its remaining pixels near the border at x = 90 would
    // differ.
    for (int y = 20; y < 120; ++y) {
        for (int x = 20; x < 120; ++x) {
            if (!QRect(90, 40, 80, 60).contains(x, y))
                QCOMPARE(both.pixel(x, y), alone.pixel(x, y));
        }
    }
}

void AnnotationItemsTest::stackingPutsItemsAboveOrBelowTheOthers()
{
    ImageEditorScene scene;
    scene.setImage(plain(300, 100));
    QList<GraphicsRectItem *> rects;
    for (int i = 0; i < 3; ++i) {
        // The rectangles start 60 apart and are 80 wide, so neighbours overlap by 20 while the
        // first and third do not touch. The extra one at x = 250 overlaps none of them.
        rects << new GraphicsRectItem(QRectF(20 + 60 * i, 20, 80, 60));
        scene.addItem(rects.last());
    }
    auto *apart = new GraphicsRectItem(QRectF(250, 20, 30, 30));
    scene.addItem(apart);
    rects[0]->setZValue(0);
    rects[1]->setZValue(5);
    rects[2]->setZValue(2);
    apart->setZValue(9);

    // Above every item of the scene.
    scene.bringToFront(rects[0]);
    // The highest value in the scene is 9, and the item is placed 0.001 above it, although it does
    // not overlap the item that has it.
    QVERIFY(qAbs(rects[0]->zValue() - 9.001) < 1e-9);

    // Above or below only the items it overlaps.
    rects[0]->setZValue(0);
    rects[1]->setSelected(true);
    scene.sendToBack();
    // The selected middle rectangle overlaps those at 0 and 2, so it goes to 0 - 0.001. Bringing
    // it forward then gives 2 + 0.001; the item at 9 is ignored because it lies apart.
    QVERIFY(qAbs(rects[1]->zValue() - -0.001) < 1e-9);
    scene.bringToFront();
    QVERIFY(qAbs(rects[1]->zValue() - 2.001) < 1e-9);
}

// The macro supplies main() with an application object, which pixmaps and text need. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AnnotationItemsTest)
#include "tst_annotationitems.moc"

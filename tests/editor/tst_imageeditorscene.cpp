// SPDX-License-Identifier: GPL-3.0-or-later
// The annotation scene as the user meets it: mouse and key events sent to a real view under the
// X server, outcomes read from the scene and from the pixels the view paints.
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

#include <QApplication>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

namespace {
// The three colours differ from each other, and from both greys of the checkerboard, by far more
// than the tolerance of near() in at least one channel, so a match cannot be mistaken.
const QColor Green(0xACC800);
const QColor Red(0xDB4102);
const QColor Blue(0x0025FF);

// Cells of 8 pixels in two greys: uniform areas to compare against, edges for the blur to soften.
QPixmap checkerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A cell is light when its column and row numbers add up to an odd number. Pixel (160, 120) is
    // the first of cell (20, 15), sum 35, and so has the level 200; the cells to its left and
    // above are at 60.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, ((x / 8 + y / 8) % 2) ? qRgb(200, 200, 200) : qRgb(60, 60, 60));
    }
    return QPixmap::fromImage(image);
}

// Compares channel by channel and ignores alpha; one channel off by more than the tolerance is
// enough to fail. Negated with a tolerance of 4, it demands a visible difference.
bool near(QRgb a, const QColor &b, int tolerance = 12)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
           qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// Besides serving failure messages, the text is used to compare pixels exactly, so that a failing
// QCOMPARE prints both colours in readable form.
QString describe(QRgb c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}
} // namespace

// One scene and one view serve all tests, and init() puts the scene back to a known state before
// each of them. A test sets a mode, sends mouse or key events through the helpers and then
// inspects the items or a grab of the viewport. View, scene and image share the same 400 x 300
// coordinates, so a position means the same in an event, in an item and in a picture.
class ImageEditorSceneTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test treats these two names specially: initTestCase() runs once before the first test,
    // init() before every test and every row of a table.
    void initTestCase();
    void init();

    void dragDrawsItemOfMode_data();
    void dragDrawsItemOfMode();
    void clickWithoutDragCreatesNothingButAHighlighterDot_data();
    void clickWithoutDragCreatesNothingButAHighlighterDot();
    void handleDraggedPastOppositeCornerFlipsTheShape_data();
    void handleDraggedPastOppositeCornerFlipsTheShape();
    void colourChangeRestylesTheSelection();
    void blurChangesOnlyThePixelsUnderIt();
    void cropFinishesWith_data();
    void cropFinishesWith();
    void textTypedAfterDoubleClickAppearsAndDeleteEditsIt();
    void pressOnItemInDrawingModeSelectsButStrokesAreDrawnOver();
    void doubleClickMakesItemOfDefaultSize_data();
    void doubleClickMakesItemOfDefaultSize();
    void rightClickReturnsToSelectMode();
    void rubberBandSelectsAndDeleteRemoves();
    void closedHighlighterLoopCatchesClicksInside();
    void cropFrameMovesOnlyInsideTheImage();
    void arrowEndShowsCursorNearItButGrabsInWholeSquare();

private:
    // A graphics view receives its mouse events through the viewport widget, so the helpers send
    // them there; key events go to the view itself.
    QWidget *viewport() const { return view->viewport(); }
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void moveTo(QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton);
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void doubleClick(QPoint pos);
    void key(Qt::Key key);
    // What the view shows with nothing selected and nothing focused, as in an export.
    QImage shown();
    template <typename T>
    QList<T *> itemsOf() const;

    // The scene is a child of the test object and outlives the single tests, so whatever a test
    // changes in it has to be undone by init().
    ImageEditorScene *scene = nullptr;
    QGraphicsView *view = nullptr;
    // The untouched original. Tests compare against it after the scene's own background has been
    // cropped or drawn over.
    QPixmap image;
};

void ImageEditorSceneTest::initTestCase()
{
    image = checkerboard(400, 300);
    scene = new ImageEditorScene(this);
    view = new QGraphicsView(scene);
    // A frame or scroll bars would take space from the 400 x 300 view, and the viewport would then
    // no longer cover the image pixel for pixel.
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The default alignment centres a scene that is smaller than the view. Anchored at the top
    // left, the image keeps its origin at viewport position (0, 0) even after a crop has made it
    // smaller.
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    view->setFixedSize(400, 300);
    view->show();
    view->activateWindow();
    // Key events and text editing need an active window with focus. If the window is not activated
    // in time, the check fails here instead of in some later test.
    QVERIFY(QTest::qWaitForWindowActive(view));
    view->setFocus();
}

void ImageEditorSceneTest::init()
{
    // Several tests count the items of the whole scene and expect exactly those they made, so they
    // depend on this call leaving no annotation of the previous test behind. It also brings back
    // the full size after a crop.
    scene->setImage(image);
    scene->setMode(ImageEditorScene::SelectMode);
    // Line, fill and text share one colour, so a probe of a filled shape expects the same green
    // whether it meets the pen or the brush.
    scene->setLineColor(Green);
    scene->setFillColor(Green);
    scene->setTextColor(Green);
    // The stamp row of doubleClickMakesItemOfDefaultSize() expects the size of this picture, 128 x
    // 48, so replacing it means changing that row.
    scene->setStampImage(QStringLiteral(":/res/shape_mustache.png"));
    view->setFocus();
}

void ImageEditorSceneTest::send(QEvent::Type type, QPoint pos, Qt::MouseButton button,
                                Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, pos, viewport()->mapToGlobal(pos), button, buttons, modifiers);
    // sendEvent delivers the event at once and does not take ownership, so an event on the stack
    // is fine and its effects can be checked as soon as the helper returns.
    QApplication::sendEvent(viewport(), &event);
}

void ImageEditorSceneTest::press(QPoint pos, Qt::MouseButton button,
                                 Qt::KeyboardModifiers modifiers)
{
    // The button is passed twice because, in a press event, the set of held buttons already
    // includes the one just pressed. A release event leaves it out.
    send(QEvent::MouseButtonPress, pos, button, button, modifiers);
}

void ImageEditorSceneTest::moveTo(QPoint pos, Qt::MouseButtons buttons)
{
    // A move event names no button of its own, just the held ones. Passing Qt::NoButton for those
    // turns the move into hovering.
    send(QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

void ImageEditorSceneTest::release(QPoint pos, Qt::MouseButton button,
                                   Qt::KeyboardModifiers modifiers)
{
    send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, modifiers);
}

// Hovers to the start first, as a real pointer would, then presses, moves in eight steps and
// releases. The last step, i = 8, lands exactly on the target, whatever rounding the steps before
// it had.
void ImageEditorSceneTest::drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
{
    moveTo(from, Qt::NoButton);
    press(from, Qt::LeftButton, modifiers);
    for (int i = 1; i <= 8; ++i)
        moveTo(from + (to - from) * i / 8);
    release(to, Qt::LeftButton, modifiers);
}

// Follows the order in which Qt reports a real double click: press, release, double click,
// release. The scene therefore handles an ordinary click first, and a mode in which a click has an
// effect sees that too.
void ImageEditorSceneTest::doubleClick(QPoint pos)
{
    press(pos);
    release(pos);
    send(QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
    release(pos);
}

void ImageEditorSceneTest::key(Qt::Key key)
{
    QTest::keyClick(view, key);
}

QImage ImageEditorSceneTest::shown()
{
    // Handles, selection frames and the text cursor would otherwise end up in the compared pixels.
    // The side effect matters to callers: a test that needs a selection afterwards has to make it
    // again.
    scene->clearSelection();
    scene->setFocusItem(nullptr);
    return viewport()->grab().toImage();
}

// Matches the exact type number, so a subclass with a Type of its own is not found under its base
// class. That match is also what justifies the static_cast. The list follows the scene's stacking
// order, not the order of creation.
template <typename T>
QList<T *> ImageEditorSceneTest::itemsOf() const
{
    QList<T *> found;
    const QList<QGraphicsItem *> all = scene->items();
    for (QGraphicsItem *item : all) {
        if (item->type() == T::Type)
            found << static_cast<T *>(item);
    }
    return found;
}

// What a sampled pixel must show after drawing: the line colour within the usual tolerance,
// exactly its old colour, or a colour that differs by more than 4 in some channel.
enum class Probe
{
    LineColour,
    Unchanged,
    Changed
};
// Test tables keep their cells in QVariant-like storage, so a custom enum has to be declared as a
// meta type before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Probe)

void ImageEditorSceneTest::dragDrawsItemOfMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<Probe>("expected");

    // Drawn from (100, 80) to (220, 180); (160, 130) is the middle.
    const QPoint middle(160, 130);
    QTest::newRow("filled square covers its inside")
        << int(ImageEditorScene::SquareMode) << int(GraphicsRectItem::Type) << middle
        << Probe::LineColour;
    QTest::newRow("outlined square shows the image inside it")
        << int(ImageEditorScene::OutlinedSquareMode) << int(GraphicsRectItem::Type) << middle
        << Probe::Unchanged;
    QTest::newRow("outlined square draws its edge")
        << int(ImageEditorScene::OutlinedSquareMode) << int(GraphicsRectItem::Type)
        << QPoint(160, 81) << Probe::LineColour;
    QTest::newRow("filled circle") << int(ImageEditorScene::CircleMode)
                                   << int(GraphicsEllipseItem::Type) << middle << Probe::LineColour;
    QTest::newRow("outlined circle shows the image inside it")
        << int(ImageEditorScene::OutlinedCircleMode) << int(GraphicsEllipseItem::Type) << middle
        << Probe::Unchanged;
    // The star's centre lies at 55% of its height, here around y = 135, so the probe is taken a
    // little below the middle of the rectangle.
    QTest::newRow("filled star") << int(ImageEditorScene::StarMode) << int(GraphicsStarItem::Type)
                                 << QPoint(160, 140) << Probe::LineColour;
    QTest::newRow("outlined star is hollow")
        << int(ImageEditorScene::OutlinedStarMode) << int(GraphicsStarItem::Type)
        << QPoint(160, 140) << Probe::Unchanged;
    QTest::newRow("line runs from press to release")
        << int(ImageEditorScene::LineMode) << int(GraphicsArrowItem::Type) << middle
        << Probe::LineColour;
    // The probe is 4 pixels back from the release point on both axes, almost on the line, and so
    // falls within the head.
    QTest::newRow("arrow head ends at the release point")
        << int(ImageEditorScene::ArrowMode) << int(GraphicsArrowItem::Type) << QPoint(216, 176)
        << Probe::LineColour;
    // The probe is the middle of a checkerboard cell, 4 pixels from its edges. The blur has to
    // reach that far to change it.
    QTest::newRow("blur area") << int(ImageEditorScene::BlurMode) << int(GraphicsBlurItem::Type)
                               << QPoint(164, 124) << Probe::Changed;
    QTest::newRow("stamp") << int(ImageEditorScene::StampMode) << int(GraphicsPixmapItem::Type)
                           << QPoint(160, 110) << Probe::Changed;
    QTest::newRow("text plate") << int(ImageEditorScene::TextMode) << int(GraphicsTextItem::Type)
                                << QPoint(210, 170) << Probe::Changed;
}

void ImageEditorSceneTest::dragDrawsItemOfMode()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(QPoint, probe);
    QFETCH(Probe, expected);

    const QImage before = shown();
    // The spy is set up before the drag, so it can show that one drag announces exactly one new
    // item.
    QSignalSpy created(scene, &ImageEditorScene::newItemCreated);
    scene->setMode(ImageEditorScene::Mode(mode));
    drag(QPoint(100, 80), QPoint(220, 180));

    QCOMPARE(created.count(), 1);
    QCOMPARE(scene->items().count(), 1);
    QGraphicsItem *item = scene->items().first();
    QCOMPARE(item->type(), type);
    QVERIFY(item->isSelected());
    // The expected area is the drawn rectangle less 10 pixels on each side. This leaves room for
    // shapes that do not fill their rectangle to the edge, yet still catches a wrong position or
    // size.
    QVERIFY(item->sceneBoundingRect().contains(QRectF(110, 90, 100, 80)));

    // Grabbing through shown() drops the selection that was just checked, so no handle can cover
    // the probe.
    const QImage after = shown();
    const QRgb pixel = after.pixel(probe);
    switch (expected) {
    case Probe::LineColour:
        QVERIFY2(near(pixel, Green), qPrintable(describe(pixel)));
        break;
    case Probe::Unchanged:
        QCOMPARE(describe(pixel), describe(before.pixel(probe)));
        break;
    case Probe::Changed:
        QVERIFY2(!near(pixel, before.pixel(probe), 4), qPrintable(describe(pixel)));
        break;
    }
    // Far from the drawing nothing changed.
    for (const QPoint far : {QPoint(20, 20), QPoint(380, 280), QPoint(300, 40)})
        QCOMPARE(describe(after.pixel(far)), describe(before.pixel(far)));
}

void ImageEditorSceneTest::clickWithoutDragCreatesNothingButAHighlighterDot_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("items");

    QTest::newRow("square, click") << int(ImageEditorScene::SquareMode) << QPoint(0, 0) << 0;
    // The offsets (5, 4) and (5, 5) lie on either side of the limit. The distance is the sum of
    // both axes: 9 is still taken for a click, 10 for a drag.
    QTest::newRow("square, drag of 9 pixels")
        << int(ImageEditorScene::SquareMode) << QPoint(5, 4) << 0;
    QTest::newRow("square, drag of 10 pixels")
        << int(ImageEditorScene::SquareMode) << QPoint(5, 5) << 1;
    QTest::newRow("arrow, click") << int(ImageEditorScene::ArrowMode) << QPoint(0, 0) << 0;
    QTest::newRow("text, click starts typing")
        << int(ImageEditorScene::TextMode) << QPoint(0, 0) << 1;
    QTest::newRow("step marker, click") << int(ImageEditorScene::StepMode) << QPoint(0, 0) << 1;
    QTest::newRow("pixelate, click") << int(ImageEditorScene::PixelateMode) << QPoint(0, 0) << 0;
    QTest::newRow("pen, click leaves a dot") << int(ImageEditorScene::PenMode) << QPoint(0, 0) << 1;
    // The one item expected here is the crop frame itself, which stays in the scene while the crop
    // is pending.
    QTest::newRow("crop, click") << int(ImageEditorScene::CropMode) << QPoint(0, 0) << 1;
    QTest::newRow("highlighter, click")
        << int(ImageEditorScene::HighlightMode) << QPoint(0, 0) << 1;
}

void ImageEditorSceneTest::clickWithoutDragCreatesNothingButAHighlighterDot()
{
    QFETCH(int, mode);
    QFETCH(QPoint, offset);
    QFETCH(int, items);

    const QImage before = shown();
    scene->setMode(ImageEditorScene::Mode(mode));
    const QPoint at(200, 150);
    press(at);
    // A plain click sends no move event at all, so the rows with a zero offset test press and
    // release alone.
    if (!offset.isNull())
        moveTo(at + offset);
    release(at + offset);
    QCOMPARE(scene->items().count(), items);

    if (mode == ImageEditorScene::HighlightMode) {
        // A dot of the highlighter's width, translucent over the image.
        const QImage after = shown();
        const QRgb dot = after.pixel(at);
        // The dot must differ from the image and, in the next check, from the pure line colour.
        // Together this means that it is see-through. A pixel 20 to the right must be unchanged,
        // which limits its width.
        QVERIFY2(!near(dot, before.pixel(at), 4), qPrintable(describe(dot)));
        QVERIFY2(!near(dot, Green, 4), qPrintable(describe(dot)));
        QCOMPARE(describe(after.pixel(at + QPoint(20, 0))),
                 describe(before.pixel(at + QPoint(20, 0))));
    }
    if (mode == ImageEditorScene::CropMode) {
        // A frame that was only clicked stays pending until Escape; it is never applied empty.
        QVERIFY(scene->isCropPending());
        key(Qt::Key_Return);
        QCOMPARE(scene->backgroundImage().size(), image.size());
    }
}

void ImageEditorSceneTest::handleDraggedPastOppositeCornerFlipsTheShape_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("filled square") << int(ImageEditorScene::SquareMode);
    QTest::newRow("filled circle") << int(ImageEditorScene::CircleMode);
    QTest::newRow("text") << int(ImageEditorScene::TextMode);
    QTest::newRow("stamp") << int(ImageEditorScene::StampMode);
}

void ImageEditorSceneTest::handleDraggedPastOppositeCornerFlipsTheShape()
{
    QFETCH(int, mode);

    // The mode stays a drawing mode for the whole test, so the second drag also shows that a press
    // on a handle resizes the item instead of drawing another one.
    scene->setMode(ImageEditorScene::Mode(mode));
    drag(QPoint(100, 80), QPoint(200, 160));
    QCOMPARE(scene->selectedItems().count(), 1);
    QGraphicsItem *item = scene->selectedItems().first();

    // Hovering the top-left handle shows the resize cursor; dragging it past the bottom-right
    // corner flips the shape, which then grows from its old bottom-right corner.
    moveTo(QPoint(101, 81), Qt::NoButton);
    // This position is one pixel outside the shape's corner at (100, 80), so the handle has to
    // react beyond the outline as well.
    moveTo(QPoint(99, 79), Qt::NoButton);
    QVERIFY(item->hasCursor());
    QCOMPARE(item->cursor().shape(), Qt::SizeFDiagCursor);
    drag(QPoint(100, 80), QPoint(260, 230));
    QCOMPARE(scene->items().count(), 1);
    // Whatever the item stores under key 1 must be unset or false again once the handle is
    // released.
    QVERIFY(!item->data(1).toBool());

    QRectF r;
    // dynamic_cast accepts the stamp as well, since it derives from the rectangle item, while
    // qgraphicsitem_cast compares type numbers.
    if (auto *rect = dynamic_cast<GraphicsRectItem *>(item))
        r = rect->mapRectToScene(rect->rect());
    else if (auto *ellipse = qgraphicsitem_cast<GraphicsEllipseItem *>(item))
        r = ellipse->mapRectToScene(ellipse->rect());
    else if (auto *text = qgraphicsitem_cast<GraphicsTextItem *>(item))
        r = text->rect();
    // The bottom-right corner (200, 160) stays fixed while the dragged one ends at (260, 230). The
    // result is normalised, with a positive width of 60 and height of 70.
    QCOMPARE(r, QRectF(200, 160, 60, 70));

    const QImage after = shown();
    const QImage original = image.toImage();
    // (150, 120) was inside the old shape and must show the bare image again; (230, 180) is inside
    // the flipped one.
    QCOMPARE(describe(after.pixel(150, 120)), describe(original.pixel(150, 120)));
    QVERIFY2(!near(after.pixel(230, 180), original.pixel(230, 180), 4),
             qPrintable(describe(after.pixel(230, 180))));
    // (230, 195) is the centre of the new rectangle, which a filled square and a filled circle
    // both cover.
    if (mode == ImageEditorScene::SquareMode || mode == ImageEditorScene::CircleMode)
        QVERIFY2(near(after.pixel(230, 195), Green), qPrintable(describe(after.pixel(230, 195))));
}

void ImageEditorSceneTest::colourChangeRestylesTheSelection()
{
    scene->setMode(ImageEditorScene::OutlinedSquareMode);
    drag(QPoint(40, 40), QPoint(140, 140));
    scene->setMode(ImageEditorScene::SquareMode);
    drag(QPoint(200, 40), QPoint(300, 140));
    auto rects = itemsOf<GraphicsRectItem>();
    QCOMPARE(rects.count(), 2);
    const QImage before = shown();

    // Both selected: the second with Control held.
    scene->setMode(ImageEditorScene::SelectMode);
    // An outlined square lets clicks pass through its inside, so it has to be picked by its edge
    // at x = 40. The filled one can be clicked in the middle.
    press(QPoint(41, 90));
    release(QPoint(41, 90));
    press(QPoint(250, 90), Qt::LeftButton, Qt::ControlModifier);
    release(QPoint(250, 90), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(scene->selectedItems().count(), 2);

    // As the colour menu does: line, fill and text colour in turn.
    scene->setLineColor(Red);
    scene->setFillColor(Blue);
    scene->setTextColor(Blue);

    const QImage after = shown();
    QVERIFY2(near(after.pixel(90, 41), Red), qPrintable(describe(after.pixel(90, 41))));
    // The new fill colour must not fill the outlined square: its inside still shows the image.
    QCOMPARE(describe(after.pixel(90, 90)), describe(before.pixel(90, 90)));
    QVERIFY2(near(after.pixel(250, 90), Blue), qPrintable(describe(after.pixel(250, 90))));
    for (GraphicsRectItem *rect : rects) {
        QCOMPARE(rect->pen().color(), Red);
        // The outlined state decides about the brush, so even after setFillColor an outlined item
        // has none.
        QCOMPARE(rect->brush().style(), rect->isOutlined() ? Qt::NoBrush : Qt::SolidPattern);
    }
}

void ImageEditorSceneTest::blurChangesOnlyThePixelsUnderIt()
{
    // An arrow under the area is blurred with the image; another blur area does not take part.
    scene->setMode(ImageEditorScene::ArrowMode);
    drag(QPoint(60, 150), QPoint(340, 150));
    const QImage before = shown();

    scene->setMode(ImageEditorScene::BlurMode);
    drag(QPoint(100, 100), QPoint(200, 200));
    auto blurs = itemsOf<GraphicsBlurItem>();
    QCOMPARE(blurs.count(), 1);
    // The new blur item is selected after the drag, and its handles reach beyond the area. shown()
    // removes them; otherwise the exact comparison outside the area would fail.
    const QImage after = shown();

    const QRect area(100, 100, 100, 100);
    int changedInside = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            // Outside the area a single differing pixel fails the test. Inside, more than 5000 of
            // the 10000 pixels must change, since some may keep their value by chance.
            const bool same = after.pixel(x, y) == before.pixel(x, y);
            if (area.contains(x, y))
                changedInside += same ? 0 : 1;
            else if (!same)
                QFAIL(qPrintable(
                    QStringLiteral("pixel (%1, %2) outside the area changed").arg(x).arg(y)));
        }
    }
    QVERIFY2(changedInside > area.width() * area.height() / 2,
             qPrintable(QString::number(changedInside)));
    // Cell edges are softened: inside a cell corner neither grey remains.
    const QRgb soft = after.pixel(160, 120);
    QVERIFY2(qRed(soft) > 70 && qRed(soft) < 190, qPrintable(describe(soft)));
    // The arrow beneath is shown blurred.
    QVERIFY2(!near(after.pixel(150, 150), Green, 4), qPrintable(describe(after.pixel(150, 150))));
    // The same arrow 10 pixels left of the area keeps its pure colour, so the blur changes the
    // picture and not the arrow.
    QVERIFY2(near(after.pixel(90, 150), Green), qPrintable(describe(after.pixel(90, 150))));

    // A blur area lower than 2 pixels paints nothing.
    blurs.first()->setRect(QRectF(100, 100, 100, 1.5));
    const QImage flat = shown();
    QCOMPARE(describe(flat.pixel(160, 120)), describe(before.pixel(160, 120)));
}

void ImageEditorSceneTest::cropFinishesWith_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("applied");

    QTest::newRow("Return applies") << "return" << true;
    QTest::newRow("Enter applies") << "enter" << true;
    QTest::newRow("double click applies") << "double click" << true;
    QTest::newRow("Escape cancels") << "escape" << false;
    QTest::newRow("right click cancels") << "right click" << false;
    QTest::newRow("a drawing tool cancels") << "tool" << false;
}

void ImageEditorSceneTest::cropFinishesWith()
{
    QFETCH(QString, gesture);
    QFETCH(bool, applied);

    // One annotation inside the future crop, one entirely outside it.
    scene->setMode(ImageEditorScene::SquareMode);
    drag(QPoint(80, 70), QPoint(120, 110));
    // The pointer is kept to prove later that the very same item survives the crop, not a copy of
    // it.
    GraphicsRectItem *inside = itemsOf<GraphicsRectItem>().first();
    drag(QPoint(300, 220), QPoint(360, 270));
    QCOMPARE(itemsOf<GraphicsRectItem>().count(), 2);

    // The crop drag starts over the annotation: crop mode ignores it.
    scene->setMode(ImageEditorScene::CropMode);
    // The frame spans 160 x 120 pixels from (100, 90). Its first corner is the centre of the first
    // square, so the press hits an item.
    drag(QPoint(100, 90), QPoint(260, 210));
    // Drawing the frame ends crop mode, but the crop itself is still pending; the two states are
    // separate.
    QCOMPARE(scene->mode(), int(ImageEditorScene::SelectMode));
    QVERIFY(scene->isCropPending());
    QCOMPARE(itemsOf<GraphicsCropItem>().count(), 1);

    // The shading darkens the part that will be cut away and leaves the frame's inside clear.
    const QImage shaded = viewport()->grab().toImage();
    QCOMPARE(describe(shaded.pixel(180, 150)), describe(image.toImage().pixel(180, 150)));
    QVERIFY(qRed(shaded.pixel(20, 20)) < qRed(image.toImage().pixel(20, 20)));

    // A press on empty space does nothing while the crop is pending.
    press(QPoint(380, 20));
    release(QPoint(380, 20));
    QVERIFY(scene->isCropPending());

    if (gesture == "return")
        key(Qt::Key_Return);
    else if (gesture == "enter")
        key(Qt::Key_Enter);
    else if (gesture == "double click")
        doubleClick(QPoint(180, 150));
    else if (gesture == "escape")
        key(Qt::Key_Escape);
    else if (gesture == "right click")
        press(QPoint(180, 150), Qt::RightButton), release(QPoint(180, 150), Qt::RightButton);
    else if (gesture == "tool")
        scene->setMode(ImageEditorScene::ArrowMode);

    QVERIFY(!scene->isCropPending());
    QCOMPARE(itemsOf<GraphicsCropItem>().count(), 0);
    // A cancelled crop has to leave no trace: image size, both annotations and scene rectangle are
    // as before.
    if (!applied) {
        QCOMPARE(scene->backgroundImage().size(), image.size());
        QCOMPARE(itemsOf<GraphicsRectItem>().count(), 2);
        QCOMPARE(scene->sceneRect(), QRectF(0, 0, 400, 300));
        return;
    }
    QCOMPARE(scene->backgroundImage().size(), QSize(160, 120));
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 160, 120));
    // The cut has to be exact to the pixel, so the whole image is compared with a copy of the same
    // part of the original.
    QCOMPARE(scene->backgroundImage().toImage(), image.copy(100, 90, 160, 120).toImage());
    // The annotation outside is gone, the other keeps its place on the image.
    QCOMPARE(itemsOf<GraphicsRectItem>(), QList<GraphicsRectItem *>{inside});
    // The scene's origin moves to the crop's corner, so the square at (80, 70) moves to (80 - 100,
    // 70 - 90) = (-20, -20). It now reaches past the image but is not trimmed.
    QCOMPARE(inside->mapRectToScene(inside->rect()), QRectF(-20, -20, 40, 40));
    QImage result(160, 120, QImage::Format_RGB32);
    QPainter painter(&result);
    scene->clearSelection();
    // Renders without the view, as an export would. (5, 5) lies in the visible quarter of the
    // square, and (100, 80) corresponds to (200, 170) in the original.
    scene->render(&painter);
    painter.end();
    QVERIFY2(near(result.pixel(5, 5), Green), qPrintable(describe(result.pixel(5, 5))));
    QCOMPARE(describe(result.pixel(100, 80)), describe(image.toImage().pixel(200, 170)));
}

void ImageEditorSceneTest::textTypedAfterDoubleClickAppearsAndDeleteEditsIt()
{
    scene->setMode(ImageEditorScene::TextMode);
    // A double click on empty space makes a text of 150 x 80 centred on the pointer.
    doubleClick(QPoint(200, 150));
    auto texts = itemsOf<GraphicsTextItem>();
    // In text mode the first click of the double click can already create a text, as the click
    // table shows. Even so, one item must remain, with the default size: (200 - 75, 150 - 40)
    // gives (125, 110).
    QCOMPARE(texts.count(), 1);
    GraphicsTextItem *text = texts.first();
    QCOMPARE(text->rect(), QRectF(125, 110, 150, 80));
    QVERIFY(!text->isEditing());
    const QImage placeholder = shown();

    // A double click on it starts editing with the placeholder selected; typing replaces it.
    doubleClick(QPoint(200, 150));
    QVERIFY(text->isEditing());
    // The scene passes key events to its focus item, so typing would go nowhere without this.
    QCOMPARE(scene->focusItem(), text);
    QTest::keyClicks(view, QStringLiteral("Hello"));
    QCOMPARE(text->toPlainText(), QStringLiteral("Hello"));

    // Delete while editing deletes characters, not the item.
    key(Qt::Key_Home);
    // Home puts the cursor before the H, so Delete removes that letter.
    key(Qt::Key_Delete);
    QCOMPARE(text->toPlainText(), QStringLiteral("ello"));
    QCOMPARE(itemsOf<GraphicsTextItem>().count(), 1);

    // A click inside the text keeps the editing and places the cursor there.
    press(QPoint(260, 180));
    release(QPoint(260, 180));
    QVERIFY(text->isEditing());
    // The click was near the plate's lower right corner, beyond the last letter, so the cursor
    // goes to the end and the new character is appended.
    QTest::keyClicks(view, QStringLiteral("!"));
    QCOMPARE(text->toPlainText(), QStringLiteral("ello!"));

    // A click beside it ends the editing and draws nothing new.
    QSignalSpy lost(text, &GraphicsTextItem::lostFocus);
    press(QPoint(20, 280));
    release(QPoint(20, 280));
    QCOMPARE(lost.count(), 1);
    QVERIFY(!text->isEditing());
    // A selection left over would still be painted as a highlight after the editing has ended.
    QVERIFY(!text->textCursor().hasSelection());
    QCOMPARE(itemsOf<GraphicsTextItem>().count(), 1);

    const QImage typed = shown();
    int differing = 0;
    // Counts changed pixels over the whole plate, 150 x 80 from (125, 110). The exact shape of the
    // letters depends on the font, so only a minimum is required.
    for (int y = 110; y < 190; ++y) {
        for (int x = 125; x < 275; ++x)
            differing += typed.pixel(x, y) != placeholder.pixel(x, y);
    }
    QVERIFY(differing > 20);

    // Without an edit in progress, Delete removes the selected text item.
    text->setSelected(true);
    // The same key now reaches the scene's own handling because no text is being edited. The item
    // was selected again just before, since shown() had cleared the selection.
    key(Qt::Key_Delete);
    QCOMPARE(itemsOf<GraphicsTextItem>().count(), 0);
}

void ImageEditorSceneTest::pressOnItemInDrawingModeSelectsButStrokesAreDrawnOver()
{
    scene->setMode(ImageEditorScene::SquareMode);
    drag(QPoint(50, 50), QPoint(150, 150));
    scene->setMode(ImageEditorScene::HighlightMode);
    drag(QPoint(200, 100), QPoint(300, 100));
    // Clears what drawing left selected, so the selection checked below can only come from the
    // press.
    scene->clearSelection();

    scene->setMode(ImageEditorScene::CircleMode);
    drag(QPoint(100, 100), QPoint(180, 180));
    QCOMPARE(itemsOf<GraphicsEllipseItem>().count(), 0);
    QCOMPARE(scene->selectedItems(), QList<QGraphicsItem *>{itemsOf<GraphicsRectItem>().first()});
    // ...and the drag moved it.
    QCOMPARE(itemsOf<GraphicsRectItem>().first()->rect(), QRectF(130, 130, 100, 100));

    // The press is on the highlighter stroke and clear of the moved square, which ends at x = 230,
    // so the stroke alone could have stopped the drawing.
    drag(QPoint(250, 100), QPoint(330, 180));
    QCOMPARE(itemsOf<GraphicsEllipseItem>().count(), 1);
    QCOMPARE(itemsOf<GraphicsPenItem>().count(), 1);
}

void ImageEditorSceneTest::doubleClickMakesItemOfDefaultSize_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRectF>("expected");

    QTest::newRow("star, 25 x 25 from 12 pixels up and left")
        << int(ImageEditorScene::StarMode) << QRectF(188, 138, 25, 25);
    QTest::newRow("square, 40 x 40 centred")
        << int(ImageEditorScene::OutlinedSquareMode) << QRectF(180, 130, 40, 40);
    QTest::newRow("arrow, 150 x 150")
        << int(ImageEditorScene::ArrowMode) << QRectF(125, 75, 150, 150);
    // Centred on the pointer: 200 - 64 = 136 and 150 - 24 = 126.
    QTest::newRow("stamp, its image's size")
        << int(ImageEditorScene::StampMode) << QRectF(136, 126, 128, 48);
}

void ImageEditorSceneTest::doubleClickMakesItemOfDefaultSize()
{
    QFETCH(int, mode);
    QFETCH(QRectF, expected);

    scene->setMode(ImageEditorScene::Mode(mode));
    doubleClick(QPoint(200, 150));
    QCOMPARE(scene->items().count(), 1);
    QGraphicsItem *item = scene->items().first();
    QVERIFY(item->isSelected());
    // The cast covers star, square and stamp. An arrow has no rectangle, so the one spanned by its
    // start and end is compared, which also fixes its direction from top left to bottom right.
    if (auto *rect = dynamic_cast<GraphicsRectItem *>(item))
        QCOMPARE(rect->rect(), expected);
    else if (auto *arrow = qgraphicsitem_cast<GraphicsArrowItem *>(item))
        QCOMPARE(QRectF(arrow->line().p1(), arrow->line().p2()), expected);
    else
        QFAIL("unexpected item");
}

void ImageEditorSceneTest::rightClickReturnsToSelectMode()
{
    QSignalSpy modes(scene, &ImageEditorScene::modeChanged);
    scene->setMode(ImageEditorScene::ArrowMode);
    press(QPoint(200, 150), Qt::RightButton);
    release(QPoint(200, 150), Qt::RightButton);
    QCOMPARE(scene->mode(), int(ImageEditorScene::SelectMode));
    // One signal comes from setMode above and one from the right click. init() had set select mode
    // before the spy existed and is not counted.
    QCOMPARE(modes.count(), 2);
    QCOMPARE(modes.last().first().toInt(), int(ImageEditorScene::SelectMode));
    QCOMPARE(scene->items().count(), 0);
}

void ImageEditorSceneTest::rubberBandSelectsAndDeleteRemoves()
{
    scene->setMode(ImageEditorScene::SquareMode);
    drag(QPoint(50, 50), QPoint(100, 100));
    drag(QPoint(150, 50), QPoint(200, 100));
    drag(QPoint(300, 200), QPoint(350, 250));
    scene->setMode(ImageEditorScene::SelectMode);
    scene->clearSelection();

    // The band touches the first two.
    moveTo(QPoint(20, 20), Qt::NoButton);
    press(QPoint(20, 20));
    // The band ends at x = 160, just 10 pixels into the second square, so touching an item has to
    // be enough to select it.
    moveTo(QPoint(120, 70));
    moveTo(QPoint(160, 80));
    const QImage band = viewport()->grab().toImage();
    // This point is inside the band but above the squares, over plain grey. Blue clearly above red
    // can therefore come only from the band's tint.
    const QRgb inBand = band.pixel(120, 30);
    QVERIFY2(qBlue(inBand) > qRed(inBand) + 20, qPrintable(describe(inBand)));
    release(QPoint(160, 80));
    QCOMPARE(scene->selectedItems().count(), 2);

    // A drag on a selected item moves the whole selection.
    drag(QPoint(75, 75), QPoint(85, 95));
    auto rects = itemsOf<GraphicsRectItem>();
    QList<QRectF> places;
    for (GraphicsRectItem *rect : rects)
        places << rect->rect();
    // The selected squares moved by (10, 20) and the third stayed. contains() is used because the
    // list's order depends on stacking.
    QVERIFY(places.contains(QRectF(60, 70, 50, 50)));
    QVERIFY(places.contains(QRectF(160, 70, 50, 50)));
    QVERIFY(places.contains(QRectF(300, 200, 50, 50)));

    key(Qt::Key_Delete);
    QCOMPARE(itemsOf<GraphicsRectItem>().count(), 1);
    QCOMPARE(itemsOf<GraphicsRectItem>().first()->rect(), QRectF(300, 200, 50, 50));
}

void ImageEditorSceneTest::closedHighlighterLoopCatchesClicksInside()
{
    scene->setMode(ImageEditorScene::HighlightMode);
    // A square loop of 120 pixels with a few repeated positions.
    const QPoint corners[] = {{100, 80}, {220, 80}, {220, 200}, {100, 200}, {100, 80}};
    moveTo(corners[0], Qt::NoButton);
    press(corners[0]);
    for (int c = 1; c < 5; ++c) {
        for (int i = 1; i <= 10; ++i) {
            // Ten steps of 12 pixels per side. Each position is sent twice to imitate a pointer
            // that reports the same place again.
            const QPoint p = corners[c - 1] + (corners[c] - corners[c - 1]) * i / 10;
            moveTo(p);
            moveTo(p);
        }
    }
    auto strokes = itemsOf<GraphicsPenItem>();
    QCOMPARE(strokes.count(), 1);
    QVERIFY(!strokes.first()->hasHitMask());
    // Repeated positions add one point each.
    QCOMPARE(strokes.first()->strokePoints().count(), 41);
    release(corners[4]);
    // The hit mask is built on release, not while the stroke grows, which is why it was still
    // missing above.
    QVERIFY(strokes.first()->hasHitMask());
    QVERIFY(strokes.first()->isSelected());

    scene->setMode(ImageEditorScene::SelectMode);
    scene->clearSelection();
    // The click is 60 pixels from each side of the loop, far from the line itself, so the enclosed
    // area must belong to the hit shape.
    press(QPoint(160, 140));
    release(QPoint(160, 140));
    QCOMPARE(scene->selectedItems(), QList<QGraphicsItem *>{strokes.first()});

    // Drawn once, translucent: the line colour over the image, never darker where it overlaps.
    const QImage after = shown();
    // At this corner the stroke's start and end overlap, while the side is covered once. Both
    // pixels lie on dark cells, so equal results mean that the overlap is not blended twice.
    const QRgb corner = after.pixel(100, 80);
    const QRgb side = after.pixel(160, 80);
    QVERIFY2(!near(side, Green, 4) && !near(side, image.toImage().pixel(160, 80), 4),
             qPrintable(describe(side)));
    QVERIFY2(near(corner, QColor(side), 3), qPrintable(describe(corner)));
    // The inside catches clicks but is not painted.
    QCOMPARE(describe(after.pixel(160, 140)), describe(image.toImage().pixel(160, 140)));
}

void ImageEditorSceneTest::cropFrameMovesOnlyInsideTheImage()
{
    scene->setMode(ImageEditorScene::CropMode);
    drag(QPoint(100, 90), QPoint(260, 210));
    QVERIFY(scene->isCropPending());
    GraphicsCropItem *crop = itemsOf<GraphicsCropItem>().first();

    // Dragged by its inside far to the right and up, it stops at the image's edges.
    drag(QPoint(180, 150), QPoint(380, 20));
    // Unlimited, the frame would move by (200, -130) to (300, -40). It stops at x = 400 - 160 =
    // 240 and y = 0 and keeps its size instead of being cut.
    QCOMPARE(crop->rect(), QRectF(240, 0, 160, 120));
    QVERIFY(scene->isCropPending());
    key(Qt::Key_Return);
    QCOMPARE(scene->backgroundImage().toImage(), image.copy(240, 0, 160, 120).toImage());
}

void ImageEditorSceneTest::arrowEndShowsCursorNearItButGrabsInWholeSquare()
{
    scene->setMode(ImageEditorScene::ArrowMode);
    drag(QPoint(100, 150), QPoint(300, 150));
    GraphicsArrowItem *arrow = itemsOf<GraphicsArrowItem>().first();
    QVERIFY(arrow->isSelected());

    moveTo(QPoint(90, 140), Qt::NoButton);
    moveTo(QPoint(93, 143), Qt::NoButton);
    // (93, 143) is 7 from the start point on both axes, about 9.9 away, and shows no cursor. (95,
    // 145) is about 7.1 away and does.
    QVERIFY(!arrow->hasCursor());
    moveTo(QPoint(95, 145), Qt::NoButton);
    QVERIFY(arrow->hasCursor());
    QCOMPARE(arrow->cursor().shape(), Qt::SizeFDiagCursor);

    // A press where no cursor showed still grabs the start point, and moves only that.
    drag(QPoint(93, 143), QPoint(133, 43));
    // The start moves by the drag's offset (40, -100), from (100, 150) to (140, 50), and does not
    // jump to the pointer. The end keeps its place.
    QCOMPARE(arrow->line(), QLineF(140, 50, 300, 150));
}

// Supplies main() with a QApplication, which the view needs as a widget. The class is defined in
// this .cpp file, so its moc output has to be included below.
QTEST_MAIN(ImageEditorSceneTest)
#include "tst_imageeditorscene.moc"

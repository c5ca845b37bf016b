// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of every kind of change to the picture, driven through the window's real view
// and keys, with the rendered pixels compared against the picture before and after.
#include "EditorWindowHarness.h"
#include "GraphicsRectItem.h"
#include "GraphicsStepItem.h"
#include "GraphicsTextItem.h"
#include "SceneHistory.h"

#include <QAction>
#include <QUndoStack>

namespace {

// Drives a real editor window with drags, clicks and keys, then reads back the rendered picture,
// the scene's items and the undo stack. init() builds a new editor with the checkerboard open and
// cleanup() destroys it, so tests share the harness and the source image but no scene or history.
// The table-driven test sends each Change through two switches, one preparing the picture and one
// making the single change under test. Undo and redo must then reproduce the earlier images
// exactly.
enum class Change
{
    Add,
    Move,
    Resize,
    Recolour,
    Delete,
    BringForward,
    EditText,
    Crop,
    Pixelate,
};

// The picture needs detail: pixelating shows only where neighbouring pixels differ, so on a plain
// fill that row's before and after could be equal.
QPixmap checkerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Integer division gives squares of 20 pixels. At (25, 45) the sum is 1 + 2 = 3, odd, so light
    // grey; at (45, 45) it is 2 + 2 = 4, even, so blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, ((x / 20 + y / 20) % 2) ? qRgb(230, 230, 230) : qRgb(40, 90, 160));
    return QPixmap::fromImage(image);
}

} // namespace

// addColumn() and QFETCH pass the value through Qt's metatype system. The macro has to stand at
// global scope, hence after the unnamed namespace closes.
Q_DECLARE_METATYPE(Change)

class EditorHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachChangeIsUndoneAndRedone_data();
    void eachChangeIsUndoneAndRedone();
    void undoneCropBringsBackTheWholeImageAndTheItems();
    void savingKeepsTheHistory();
    void openingAnImageStartsAFreshHistory();
    void selectingAnItemAloneRecordsNothing();
    void stepMarkersCountAndRenumber();
    void clickWithTheTextToolStartsTyping();

private:
    void drawSquare(QPointF from, QPointF to);
    void chooseColour(QRgb rgb);
    QList<int> stepNumbers() const;

    EditorWindowHarness h;
    QPixmap image;
};

void EditorHistoryTest::initTestCase()
{
    // If this fails, Qt Test skips the test functions altogether.
    QVERIFY(h.setUpHome());
    image = checkerboard(480, 320);
}

void EditorHistoryTest::init()
{
    // Cleared before the editor is built, because savingKeepsTheHistory() counts on the default
    // save mode.
    QSettings().clear();
    h.createEditor();
    QVERIFY(h.open(image, h.path("shots/shot.png")));
}

void EditorHistoryTest::cleanup()
{
    h.editor.reset();
}

// Square mode lasts for the one drag. Back in select mode, a later press on a square picks it up
// instead of starting another.
void EditorHistoryTest::drawSquare(QPointF from, QPointF to)
{
    h.scene()->setMode(ImageEditorScene::SquareMode);
    h.drag(from, to);
    h.scene()->setMode(ImageEditorScene::SelectMode);
}

// As a click on a swatch of the colour menu does.
void EditorHistoryTest::chooseColour(QRgb rgb)
{
    // The search is recursive, so it also reaches actions that belong to menus inside the window.
    const QList<QAction *> actions = h.editor->findChildren<QAction *>();
    for (QAction *action : actions) {
        // An action without data would read as 0 and pass for black, so validity is checked first.
        // The mask drops the alpha byte, leaving 0xRRGGBB to compare. Actions owned directly by
        // the window are passed over.
        if (action->data().isValid() && action->data().toInt() == int(rgb & 0xFFFFFF) &&
            action->parent() != h.editor.get()) {
            action->trigger();
            return;
        }
    }
    // QFAIL returns from this helper only: the test is marked failed, but its caller runs on.
    QFAIL("no such colour entry");
}

// Returns the numbers from left to right, so the expected lists can be written in the order the
// markers were placed. The scene itself lists items by stacking order, which says nothing about
// position.
QList<int> EditorHistoryTest::stepNumbers() const
{
    QList<GraphicsStepItem *> steps;
    const QList<QGraphicsItem *> all = h.scene()->items();
    for (QGraphicsItem *item : all) {
        // The type check is what makes the static_cast valid.
        if (item->type() == GraphicsStepItem::Type)
            steps.append(static_cast<GraphicsStepItem *>(item));
    }
    std::sort(steps.begin(), steps.end(),
              [](GraphicsStepItem *a, GraphicsStepItem *b) { return a->pos().x() < b->pos().x(); });
    QList<int> numbers;
    for (GraphicsStepItem *step : steps)
        numbers.append(step->number());
    return numbers;
}

void EditorHistoryTest::eachChangeIsUndoneAndRedone_data()
{
    // Each row is a full run of the test with its own init() and cleanup(), so no change sees the
    // leftovers of another.
    QTest::addColumn<Change>("change");
    QTest::newRow("an item added") << Change::Add;
    QTest::newRow("an item moved") << Change::Move;
    QTest::newRow("an item resized by its handle") << Change::Resize;
    QTest::newRow("an item recoloured") << Change::Recolour;
    QTest::newRow("an item deleted") << Change::Delete;
    QTest::newRow("an item brought forward") << Change::BringForward;
    QTest::newRow("a text edited") << Change::EditText;
    QTest::newRow("the crop applied") << Change::Crop;
    QTest::newRow("a pixelated area added") << Change::Pixelate;
}

void EditorHistoryTest::eachChangeIsUndoneAndRedone()
{
    QFETCH(Change, change);
    ImageEditorScene *scene = h.scene();

    // What each change starts from, recorded as steps of its own.
    switch (change) {
    case Change::Add:
    case Change::Crop:
    case Change::Pixelate:
        break;
    case Change::BringForward:
        // This square covers x 60 to 160 and y 60 to 140, the next one x 120 to 220 and y 100 to
        // 180. They overlap from (120, 100) to (160, 140), and the two colours make their order
        // visible there.
        drawSquare(QPointF(60, 60), QPointF(160, 140));
        // A colour chosen with an item selected recolours that item, as the Recolour case shows.
        // Without this the first square could change too.
        scene->clearSelection();
        chooseColour(0x3A6AFF);
        // Drawn from its free corner: a press on the first square would pick that one.
        drawSquare(QPointF(220, 180), QPointF(120, 100));
        break;
    case Change::EditText:
        scene->setMode(ImageEditorScene::TextMode);
        // The double click at (100, 100) in the second switch has to land inside this box.
        h.drag(QPointF(60, 60), QPointF(300, 140));
        scene->setMode(ImageEditorScene::SelectMode);
        break;
    default:
        // Move, resize, recolour and delete share this square. Its centre is (110, 100), the point
        // they press on.
        drawSquare(QPointF(60, 60), QPointF(160, 140));
        break;
    }
    // Read after the preparation, so the later comparison counts the tested change alone.
    const int stepsBefore = scene->history()->stack()->count();
    const QImage before = h.picture();

    switch (change) {
    case Change::Add:
        drawSquare(QPointF(60, 60), QPointF(160, 140));
        break;
    case Change::Move:
        h.drag(QPointF(110, 100), QPointF(250, 200));
        break;
    case Change::Resize:
        h.click(QPointF(110, 100)); // selected, so its handles catch the pointer
        // The drag starts exactly on the square's bottom-right corner, where the handle is.
        h.drag(QPointF(160, 140), QPointF(230, 230));
        break;
    case Change::Recolour:
        h.click(QPointF(110, 100));
        chooseColour(0xD84CFF);
        break;
    case Change::Delete:
        h.click(QPointF(110, 100));
        h.key(Qt::Key_Delete);
        break;
    case Change::BringForward:
        // Selecting the lower square lifts it over the one it lies under.
        h.click(QPointF(70, 70));
        break;
    case Change::EditText:
        h.doubleClick(QPointF(100, 100));
        // Typing needs a focused text. Without one the letters would act as tool keys, H for
        // instance picking the highlighter.
        QVERIFY(scene->focusItem());
        h.type(QStringLiteral("Hello"));
        h.key(Qt::Key_Escape);
        QVERIFY(!scene->focusItem());
        break;
    case Change::Crop:
        scene->setMode(ImageEditorScene::CropMode);
        h.drag(QPointF(40, 40), QPointF(300, 200));
        // The drag only marks the area; Return applies the crop.
        h.key(Qt::Key_Return);
        break;
    case Change::Pixelate:
        h.key(Qt::Key_X);
        QCOMPARE(scene->mode(), int(ImageEditorScene::PixelateMode));
        h.drag(QPointF(50, 50), QPointF(250, 150));
        break;
    }
    // Exactly one step: were a change split in two, a single Ctrl+Z would stop halfway.
    QCOMPARE(scene->history()->stack()->count(), stepsBefore + 1);
    const QImage after = h.picture();
    // Without a visible difference the comparisons below would pass even if undo did nothing.
    QVERIFY(after != before);

    h.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(h.picture() == before);
    h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(h.picture() == after);
    // A second undo shows that the redone state can itself be undone, and it sets up the other
    // redo shortcut, Ctrl+Y.
    h.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(h.picture() == before);
    h.key(Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(h.picture() == after);

    // The two buttons do the same.
    SimpleButton *undo = h.button("undoToolButton");
    SimpleButton *redo = h.button("redoToolButton");
    QVERIFY(undo && redo);
    // The last key was a redo, so the stack stands at its newest step: something to undo, nothing
    // to redo.
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(h.picture() == before);
    QVERIFY(redo->isEnabled());
    QTest::mouseClick(redo, Qt::LeftButton);
    QVERIFY(h.picture() == after);
}

void EditorHistoryTest::undoneCropBringsBackTheWholeImageAndTheItems()
{
    ImageEditorScene *scene = h.scene();
    drawSquare(QPointF(60, 60), QPointF(160, 140));
    drawSquare(QPointF(340, 220), QPointF(440, 300)); // wholly outside the crop
    // Keyed by pointer because undo must bring back the same item objects, not copies; the loop
    // below calls into these pointers.
    QMap<QGraphicsItem *, QRectF> places;
    const QList<QGraphicsItem *> all = scene->items();
    for (QGraphicsItem *item : all)
        places.insert(item, item->sceneBoundingRect());
    QCOMPARE(places.size(), 2);
    const QImage whole = h.picture();

    scene->setMode(ImageEditorScene::CropMode);
    h.drag(QPointF(40, 40), QPointF(300, 200));
    h.key(Qt::Key_Return);
    // The crop from (40, 40) to (300, 200) is 260 by 160, and the scene starts at (0, 0) again.
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 260, 160));
    QCOMPARE(scene->items().size(), 1);

    h.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 480, 320));
    QCOMPARE(scene->backgroundImage().size(), QSize(480, 320));
    QCOMPARE(scene->items().size(), 2);
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        QCOMPARE(it.key()->scene(), scene);
        // Catches an undo that restores the image but leaves items shifted by the crop's 40 by 40
        // offset.
        QCOMPARE(it.key()->sceneBoundingRect(), it.value());
    }
    QVERIFY(h.picture() == whole);

    h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 260, 160));
    QCOMPARE(scene->items().size(), 1);
}

void EditorHistoryTest::savingKeepsTheHistory()
{
    const QImage original = h.picture();
    drawSquare(QPointF(60, 60), QPointF(160, 140));
    h.key(Qt::Key_C, Qt::ControlModifier);
    h.key(Qt::Key_S, Qt::ControlModifier); // the default mode uploads
    // Both exports come before the undo. One Ctrl+Z must still remove the square, so neither may
    // clear the history or add a step to it.
    QCOMPARE(h.exports.size(), 2);
    QCOMPARE(h.exports.at(0).kind, QStringLiteral("clipboard"));
    QCOMPARE(h.exports.at(1).kind, QStringLiteral("upload"));

    h.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(h.picture() == original);
}

void EditorHistoryTest::openingAnImageStartsAFreshHistory()
{
    drawSquare(QPointF(60, 60), QPointF(160, 140));
    // Checked first, so that the disabled button after the next open means something.
    QVERIFY(h.button("undoToolButton")->isEnabled());

    QVERIFY(h.open(image, h.path("shots/next.png")));
    QVERIFY(!h.button("undoToolButton")->isEnabled());
    QVERIFY(!h.button("redoToolButton")->isEnabled());
    const QImage fresh = h.picture();
    // With nothing to undo the key must leave the new picture alone, and the old square must not
    // return.
    h.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(h.picture() == fresh);
    QVERIFY(h.scene()->items().isEmpty());

    h.editor->clearImage();
    QCOMPARE(h.scene()->history()->stack()->count(), 0);
}

void EditorHistoryTest::selectingAnItemAloneRecordsNothing()
{
    // The squares lie far apart, unlike those of the BringForward case, where the same kind of
    // click does record a step.
    drawSquare(QPointF(60, 60), QPointF(160, 140));
    drawSquare(QPointF(300, 200), QPointF(400, 280));
    const int steps = h.scene()->history()->stack()->count();
    // Raised on selection, but over nothing it overlaps: the picture is the same.
    h.click(QPointF(110, 100));
    h.click(QPointF(350, 240));
    QCOMPARE(h.scene()->history()->stack()->count(), steps);
}

void EditorHistoryTest::stepMarkersCountAndRenumber()
{
    ImageEditorScene *scene = h.scene();
    // Chosen before the first marker, since the colour applies to what is drawn afterwards.
    chooseColour(0xDB4102);
    h.key(Qt::Key_N);
    QCOMPARE(scene->mode(), int(ImageEditorScene::StepMode));
    h.click(QPointF(100, 100));
    h.click(QPointF(200, 100));
    h.click(QPointF(300, 100));
    QCOMPARE(stepNumbers(), (QList<int>{1, 2, 3}));
    // In the current colour.
    QCOMPARE(h.picture().pixelColor(100, 110), QColor(0xDB4102));

    // In step mode the next click would go to the step tool instead of selecting the middle
    // marker.
    h.key(Qt::Key_V);
    h.click(QPointF(200, 100));
    h.key(Qt::Key_Delete);
    QCOMPARE(stepNumbers(), (QList<int>{1, 2}));
    const QImage renumbered = h.picture();

    h.key(Qt::Key_Z, Qt::ControlModifier);
    // One undo brings back both the marker and the old numbers, so deleting and renumbering must
    // form a single step.
    QCOMPARE(stepNumbers(), (QList<int>{1, 2, 3}));
    h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(stepNumbers(), (QList<int>{1, 2}));
    QVERIFY(h.picture() == renumbered);
}

void EditorHistoryTest::clickWithTheTextToolStartsTyping()
{
    ImageEditorScene *scene = h.scene();
    const QImage empty = h.picture();
    h.key(Qt::Key_T);
    h.click(QPointF(80, 90));
    // The cast gives null when nothing has focus or the focused item is of another type.
    auto *text = qgraphicsitem_cast<GraphicsTextItem *>(scene->focusItem());
    QVERIFY(text);
    QVERIFY(text->isEditing());
    QCOMPARE(text->rect().topLeft(), QPointF(80, 90));
    // Letters typed go to the text, not to the tool keys.
    h.type(QStringLiteral("Step to check"));
    // The typed words contain S, T, P, H and C, which are all tool keys, so a leaked letter would
    // change the mode.
    QCOMPARE(scene->mode(), int(ImageEditorScene::TextMode));
    QCOMPARE(text->toPlainText(), QStringLiteral("Step to check"));
    h.key(Qt::Key_Escape);
    QVERIFY(!text->isEditing());
    QVERIFY(h.picture() != empty);

    // One step for the whole text.
    h.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(h.picture() == empty);

    // A click that types nothing leaves nothing behind.
    h.click(QPointF(200, 200));
    QVERIFY(scene->focusItem());
    h.key(Qt::Key_Escape);
    // Polled, because the empty text may go only once the event loop runs.
    QTRY_VERIFY(scene->items().isEmpty());
}

// Supplies main() with a QApplication. The moc include is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(EditorHistoryTest)
#include "tst_EditorHistory.moc"

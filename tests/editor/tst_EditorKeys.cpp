// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keys (copy, save, save as, delete, one letter per tool) and its zoom: a large
// picture opens fitted, Ctrl+wheel and Ctrl+plus/minus zoom, Ctrl+0 shows 100 %, and drawing
// lands on the image pixels under the pointer at every zoom. The window opens wholly on the
// pointer's screen.
#include "EditorWindowHarness.h"
#include "GraphicsRectItem.h"
#include "ViewZoom.h"

#include <QFileDialog>
#include <QScreen>
#include <QWheelEvent>

// Feeds key, wheel and mouse events to a real editor window and checks what follows in the scene's
// mode and items, the zoom factor, the window's geometry and the harness's list of exports. init()
// clears the settings before it creates the editor and opens a 480 by 320 picture. Tests of other
// settings or sizes then create a new editor or open another picture. Dialog answers are
// registered before the key that opens the dialog.
class EditorKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyPutsThePictureOnTheClipboardAndKeepsTheMode();
    void saveRunsTheCurrentMode();
    void saveAsAsksForAFile();
    void deleteRemovesTheSelection();
    void aLetterPicksEachTool_data();
    void aLetterPicksEachTool();
    void zoomKeysAndWheel();
    void largePictureOpensFitted();
    void drawingLandsOnTheImagePixelsAtEveryZoom_data();
    void drawingLandsOnTheImagePixelsAtEveryZoom();
    void windowOpensWhollyOnThePointersScreen_data();
    void windowOpensWhollyOnThePointersScreen();

private:
    EditorWindowHarness h;
    QPixmap image;
};

void EditorKeysTest::initTestCase()
{
    QVERIFY(h.setUpHome());
    // The copy test expects exactly this size back.
    image = QPixmap(480, 320);
    image.fill(QColor(200, 60, 40));
}

void EditorKeysTest::init()
{
    // The default save mode, which uploads, holds only while no other choice is stored.
    QSettings().clear();
    h.createEditor();
    QVERIFY(h.open(image, h.path("shots/shot.png")));
}

void EditorKeysTest::cleanup()
{
    h.editor.reset();
}

void EditorKeysTest::copyPutsThePictureOnTheClipboardAndKeepsTheMode()
{
    h.key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(h.exports.size(), 1);
    QCOMPARE(h.exports.first().kind, QStringLiteral("clipboard"));
    // The exported picture has the image's own size, whatever the window shows.
    QCOMPARE(h.exports.first().pixmap.size(), QSize(480, 320));
    QCOMPARE(h.editor->currentSaveMode(), int(ImageEditor::SaveToNimbo));
}

void EditorKeysTest::saveRunsTheCurrentMode()
{
    h.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(h.exports.size(), 1);
    QCOMPARE(h.exports.first().kind, QStringLiteral("upload"));

    // Stored before the second createEditor(), so that the new editor starts in this mode.
    QSettings().setValue("imageeditor/saveMode", int(ImageEditor::SaveToDesktop));
    h.createEditor();
    QVERIFY(h.open(image, h.path("shots/shot.png")));
    h.key(Qt::Key_S, Qt::ControlModifier);
    // Still one: the list must start empty with the new editor, or the earlier upload would make
    // it two.
    QCOMPARE(h.exports.size(), 1);
    QCOMPARE(h.exports.first().kind, QStringLiteral("file"));
    QCOMPARE(h.exports.first().fileName, h.desktop() + "/shot.png");
}

void EditorKeysTest::saveAsAsksForAFile()
{
    const QString target = h.path("elsewhere/picked.png");
    QDir().mkpath(h.path("elsewhere"));
    QString caption;
    QString offered;
    // Registered before the key press because it answers the dialog once that appears. It writes
    // to locals by reference, so the test has to wait for the save before it returns.
    EditorWindowHarness::whenModalDialog([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // Inside the lambda QVERIFY leaves only the lambda; the test body goes on to its own
        // checks.
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        // value(0) yields an empty string when nothing is selected, where an index would be out of
        // range.
        offered = dialog->selectedFiles().value(0);
        EditorWindowHarness::typeFileName(dialog, target);
        // QFileDialog makes accept() protected, while in QDialog it is public, hence the cast.
        static_cast<QDialog *>(dialog)->accept();
    });
    h.key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // The dialog is opened, not waited for: the save follows its answer.
    QTRY_COMPARE(h.exports.size(), 1);
    QCOMPARE(caption, QStringLiteral("Save image"));
    // Offered in the pictures folder, which is made when missing, under the image's name.
    QCOMPARE(offered, h.pictures() + "/shot.png");
    QVERIFY(QFileInfo(h.pictures()).isDir());
    QCOMPARE(h.exports.size(), 1);
    QCOMPARE(h.exports.first().kind, QStringLiteral("file"));
    QCOMPARE(h.exports.first().fileName, target);
    // A save to a chosen file leaves the save mode alone.
    QCOMPARE(h.editor->currentSaveMode(), int(ImageEditor::SaveToNimbo));
}

void EditorKeysTest::deleteRemovesTheSelection()
{
    h.scene()->setMode(ImageEditorScene::SquareMode);
    h.drag(QPointF(50, 50), QPointF(150, 150));
    h.drag(QPointF(250, 50), QPointF(350, 150));
    QCOMPARE(h.scene()->items().size(), 2);
    // Drawing the second square leaves only that one selected, so Delete has a single target.
    QCOMPARE(h.scene()->selectedItems().size(), 1);
    h.key(Qt::Key_Delete);
    QCOMPARE(h.scene()->items().size(), 1);
    // The survivor is the first square, centred at (50 + 150) / 2 = 100. The second was centred at
    // 300.
    QCOMPARE(h.scene()->items().first()->sceneBoundingRect().center().x(), 100.0);
}

void EditorKeysTest::aLetterPicksEachTool_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("button");
    QTest::newRow("H highlighter")
        << int(Qt::Key_H) << int(ImageEditorScene::HighlightMode) << "highlightToolButton";
    QTest::newRow("P pen") << int(Qt::Key_P) << int(ImageEditorScene::PenMode) << "penToolButton";
    QTest::newRow("T text") << int(Qt::Key_T) << int(ImageEditorScene::TextMode)
                            << "textToolButton";
    QTest::newRow("A arrow") << int(Qt::Key_A) << int(ImageEditorScene::ArrowMode)
                             << "arrowToolButton";
    QTest::newRow("N step marker")
        << int(Qt::Key_N) << int(ImageEditorScene::StepMode) << "stepToolButton";
    // S picks whichever shape is current, and with cleared settings that is the outlined circle.
    QTest::newRow("S current shape")
        << int(Qt::Key_S) << int(ImageEditorScene::OutlinedCircleMode) << "shapeToolButton";
    QTest::newRow("B blur") << int(Qt::Key_B) << int(ImageEditorScene::BlurMode)
                            << "blurToolButton";
    // Blur and pixelate share one button, so only the mode tells the two rows apart.
    QTest::newRow("X pixelate") << int(Qt::Key_X) << int(ImageEditorScene::PixelateMode)
                                << "blurToolButton";
    QTest::newRow("C crop") << int(Qt::Key_C) << int(ImageEditorScene::CropMode)
                            << "cropToolButton";
}

// Each letter is checked three ways: the scene's mode, the active button and the key named in the
// tooltip. The end of the test covers both ways back to selecting.
void EditorKeysTest::aLetterPicksEachTool()
{
    QFETCH(int, key);
    QFETCH(int, mode);
    QFETCH(QString, button);

    h.key(key);
    QCOMPARE(h.scene()->mode(), mode);
    // The temporary byte array lives until the end of this statement, long enough for the call
    // that uses its pointer.
    SimpleButton *tool = h.button(button.toLatin1().constData());
    QVERIFY(tool);
    QVERIFY(tool->isActive());
    // Its tooltip names the key.
    const QString letter = QKeySequence(key).toString(QKeySequence::NativeText);
    // For H the tooltip has to end in " (H)".
    QVERIFY2(tool->toolTip().endsWith(QStringLiteral(" (%1)").arg(letter)),
             qPrintable(tool->toolTip()));

    // The same key again goes back to selecting; V always does.
    h.key(key);
    QCOMPARE(h.scene()->mode(), int(ImageEditorScene::SelectMode));
    // Picks the tool once more; otherwise V would be tested from a mode that is already select.
    h.key(key);
    h.key(Qt::Key_V);
    QCOMPARE(h.scene()->mode(), int(ImageEditorScene::SelectMode));
}

void EditorKeysTest::zoomKeysAndWheel()
{
    ViewZoom *zoom = h.editor->viewZoom();
    QCOMPARE(zoom->factor(), 1.0);
    h.key(Qt::Key_Plus, Qt::ControlModifier);
    // Each step multiplies or divides by 1.25: 1 becomes 1.25, then 1.5625, and one step back
    // gives 1.25 again.
    QCOMPARE(zoom->factor(), 1.25);
    // Plus is the shifted "=" on many keyboards, so the unshifted key zooms in as well.
    h.key(Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(zoom->factor(), 1.5625);
    h.key(Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(zoom->factor(), 1.25);
    h.key(Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(zoom->factor(), 1.0);

    // The viewport point over image pixel (100, 80), taken before the zoom so it can be mapped
    // back afterwards.
    const QPoint at = h.onView(QPointF(100, 80));
    // An angle delta of 120 is one notch of an ordinary wheel, and it must equal one key step.
    QWheelEvent up(QPointF(at), QPointF(h.viewport()->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.viewport(), &up);
    QCOMPARE(zoom->factor(), 1.25);
    // The pixel under the pointer stays under it.
    const QPointF under = h.view()->mapToScene(at);
    // Scroll positions are whole pixels, so the point may drift slightly; 1.5 image pixels are
    // allowed.
    QVERIFY2(qAbs(under.x() - 100) <= 1.5 && qAbs(under.y() - 80) <= 1.5,
             qPrintable(QStringLiteral("%1,%2").arg(under.x()).arg(under.y())));
    // Without Ctrl the wheel scrolls and leaves the zoom alone.
    QWheelEvent plain(QPointF(at), QPointF(h.viewport()->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.viewport(), &plain);
    QCOMPARE(zoom->factor(), 1.25);
}

void EditorKeysTest::largePictureOpensFitted()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // At twice the screen in both directions, fitting needs a factor of about a half or less,
    // which the 0.6 limit below leaves room for.
    QPixmap big(screen.width() * 2, screen.height() * 2);
    big.fill(Qt::darkGreen);
    QVERIFY(h.open(big, h.path("shots/big.png")));
    // The window system may apply the maximized state later, so it is polled, and the message
    // reports the window's state if it never comes.
    QTRY_VERIFY2(h.editor->isMaximized(),
                 qPrintable(QStringLiteral("state %1 visible %2 geometry %3x%4")
                                .arg(int(h.editor->windowState()))
                                .arg(h.editor->isVisible())
                                .arg(h.editor->width())
                                .arg(h.editor->height())));
    ViewZoom *zoom = h.editor->viewZoom();
    QTRY_VERIFY(zoom->factor() < 0.6);
    QVERIFY(zoom->isFitted());
    // The whole picture is in sight.
    const QRect shown = h.view()->mapFromScene(h.scene()->sceneRect()).boundingRect();
    // One pixel of slack on each side absorbs the rounding to whole view coordinates.
    QVERIFY2(h.viewport()->rect().adjusted(-1, -1, 1, 1).contains(shown),
             qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
    // Ctrl+0 means 100 % even for a picture that does not fit.
    h.key(Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(zoom->factor(), 1.0);
}

void EditorKeysTest::drawingLandsOnTheImagePixelsAtEveryZoom_data()
{
    QTest::addColumn<int>("zoomSteps"); // Ctrl+plus (positive) or Ctrl+minus presses from fit
    QTest::newRow("fitted") << 0;
    QTest::newRow("zoomed out") << -2;
    QTest::newRow("zoomed in") << 3;
}

void EditorKeysTest::drawingLandsOnTheImagePixelsAtEveryZoom()
{
    QFETCH(int, zoomSteps);
    QImage pattern(2400, 1600, QImage::Format_RGB32);
    pattern.fill(Qt::white);
    QVERIFY(h.open(QPixmap::fromImage(pattern), h.path("shots/wide.png")));
    // The steps below count from the fitted zoom, so wait until fitting has taken effect.
    QTRY_VERIFY(h.editor->viewZoom()->factor() < 1);
    for (int i = 0; i < qAbs(zoomSteps); ++i)
        h.key(zoomSteps > 0 ? Qt::Key_Plus : Qt::Key_Minus, Qt::ControlModifier);
    // Centred after zooming, so that both points of the drag lie inside the viewport.
    h.view()->centerOn(QPointF(1200, 800));

    // Two points of the viewport, and the image pixels under them.
    const QPoint from = h.view()->mapFromScene(QPointF(1150, 760));
    // The drag is 60 by 40 on screen at every zoom, so its size in the image varies: at a factor
    // of 0.5 it covers 120 by 80 image pixels.
    const QPoint to = from + QPoint(60, 40);
    // Mapping to the view rounded the point to a whole pixel, so the expected corners are mapped
    // back from there instead of reusing (1150, 760).
    const QPointF imageFrom = h.view()->mapToScene(from);
    const QPointF imageTo = h.view()->mapToScene(to);
    h.scene()->setDrawingColor(QColor(0, 0, 255));
    h.scene()->setMode(ImageEditorScene::SquareMode);
    h.send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    h.send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Six even moves, the last landing exactly on the end point. A move names no button as its
    // cause but reports the left one as held.
    for (int i = 1; i <= 6; ++i)
        h.send(QEvent::MouseMove, from + (to - from) * i / 6, Qt::NoButton, Qt::LeftButton);
    h.send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

    const QList<QGraphicsItem *> items = h.scene()->items();
    QCOMPARE(items.size(), 1);
    auto *square = static_cast<GraphicsRectItem *>(items.first());
    // Compares the item's own rectangle, since a bounding rectangle may include extra margin
    // around the shape.
    QCOMPARE(square->mapRectToScene(square->rect()), QRectF(imageFrom, imageTo));

    const QImage drawn = h.picture();
    const QPoint inside = ((imageFrom + imageTo) / 2).toPoint();
    QCOMPARE(drawn.pixelColor(inside), QColor(0, 0, 255));
    // Just outside the far corner the image is untouched (the shadow falls right and down).
    const QPoint before = imageFrom.toPoint() - QPoint(3, 3);
    QCOMPARE(drawn.pixelColor(before), QColor(Qt::white));
}

void EditorKeysTest::windowOpensWhollyOnThePointersScreen_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::newRow("top-left corner") << QPoint(2, 2);
    QTest::newRow("bottom-right corner") << QPoint(-3, -3); // from the screen's far corner
    QTest::newRow("middle") << QPoint(600, 500);
}

void EditorKeysTest::windowOpensWhollyOnThePointersScreen()
{
    QFETCH(QPoint, pointer);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // A negative x marks an offset from the far corner. On an area of 1920 by 1080 at the origin,
    // bottomRight() is (1919, 1079), so (-3, -3) becomes (1916, 1076).
    if (pointer.x() < 0)
        pointer = avail.bottomRight() + pointer;
    QVERIFY(h.open(image, h.path("shots/shot.png"), pointer));
    QVERIFY(!h.editor->isMaximized());
    // The frame includes the title bar and borders, so these too must be on the screen.
    const QRect frame = h.editor->frameGeometry();
    QVERIFY2(avail.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5,%6 %7x%8")
                                                   .arg(frame.x())
                                                   .arg(frame.y())
                                                   .arg(frame.width())
                                                   .arg(frame.height())
                                                   .arg(avail.x())
                                                   .arg(avail.y())
                                                   .arg(avail.width())
                                                   .arg(avail.height())));
}

QTEST_MAIN(EditorKeysTest)
#include "tst_EditorKeys.moc"

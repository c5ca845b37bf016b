// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the annotation scene: a full repaint of a 4K image with fifty annotations and a
// 1000x1000 blur area, the blur area alone, 200 undo and redo steps on that picture each
// followed by its repaint, and the cost per point of a long highlighter stroke drawn in a view.
#include "GraphicsArrowItem.h"
#include "GraphicsBlurItem.h"
#include "GraphicsEllipseItem.h"
#include "GraphicsPenItem.h"
#include "GraphicsRectItem.h"
#include "GraphicsStarItem.h"
#include "GraphicsTextItem.h"
#include "ImageEditorScene.h"
#include "SceneHistory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QStyleOptionGraphicsItem>
#include <QTest>
#include <QtMath>

#include <cstdio>
#include <ctime>

namespace {
// Builds a picture and its annotations from fixed random seeds, so repeated runs of one build time
// the same scene, and prints the figures to standard output. The repaint, blur and undo parts
// share one annotated scene and run in that order, because the undo part moves and recolours the
// annotations. They draw into images in memory and count elapsed time. The stroke part has its own
// scene in a real window, is fed with synthetic mouse events and counts the thread's CPU time.
QPixmap photoLikeImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The noise adds 0 to 31, so the gradients can pass 255 and wrap: at x = 3839 of 3840
            // the gradient is 254, and with noise 31 the sum 285 becomes 29. The third channel is
            // diagonal bands of 0 or 120 and reaches 151 at most, so it needs no wrap.
            const int noise = int(random.bounded(32));
            line[x] = qRgb((x * 255 / width + noise) % 256, (y * 255 / height + noise) % 256,
                           ((x + y) / 16 % 2) * 120 + noise);
        }
    }
    return QPixmap::fromImage(image);
}

// Adds 49 items of six kinds in turn, then the blur area as the fiftieth. The rectangles stay
// inside the 3840x2160 picture: the right edge is at most 3399 + 359 = 3758 and the bottom edge at
// most 1799 + 289 = 2088.
void addAnnotations(ImageEditorScene &scene)
{
    QRandomGenerator random(11);
    const QPen pen(QColor(0xACC800), 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    for (int i = 0; i < 49; ++i) {
        const QRectF r(random.bounded(3400), random.bounded(1800), 60 + random.bounded(300),
                       40 + random.bounded(250));
        QGraphicsItem *item = nullptr;
        switch (i % 6) {
        case 0: {
            auto *rect = new GraphicsRectItem(r);
            rect->setPen(pen);
            // Only multiples of 6 get here, so the rectangles alternate: 0, 12, 24, 36 and 48 are
            // outlines, while 6, 18, 30 and 42 are filled.
            rect->setOutlined(i % 12 == 0);
            if (!rect->isOutlined())
                rect->setBrush(QColor(0x3A6AFF));
            item = rect;
            break;
        }
        case 1: {
            auto *ellipse = new GraphicsEllipseItem(r);
            ellipse->setPen(pen);
            ellipse->setOutlined(true);
            item = ellipse;
            break;
        }
        case 2: {
            auto *star = new GraphicsStarItem(r);
            star->setPen(pen);
            star->setBrush(QColor(0xF3CE00));
            item = star;
            break;
        }
        case 3: {
            auto *arrow = new GraphicsArrowItem(QLineF(r.topLeft(), r.bottomRight()));
            arrow->setPen(pen);
            arrow->setArrowSize(12);
            item = arrow;
            break;
        }
        case 4: {
            auto *text =
                new GraphicsTextItem(QStringLiteral("Annotation %1 with a few words").arg(i), r);
            text->setBackgroundBrush(QColor(0, 0, 0, 203));
            text->setFramePen(Qt::NoPen);
            text->setDefaultTextColor(QColor(0xACC800));
            item = text;
            break;
        }
        default: {
            // A wide, translucent stroke of the start point and 59 more along a sine wave, which
            // swings half the rectangle's height to either side of its top edge.
            auto *stroke = new GraphicsPenItem(r.topLeft());
            stroke->setPen(QPen(QColor(0xAC, 0xC8, 0x00, 100), 26, Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
            for (int p = 1; p < 60; ++p)
                stroke->addPoint(r.topLeft() +
                                 QPointF(p * r.width() / 60, qSin(p / 6.0) * r.height() / 2));
            stroke->rebuildHitMask();
            item = stroke;
            break;
        }
        }
        scene.addItem(item);
        item->setZValue(i);
    }
    // The numbers of this rectangle are repeated in main, where the blur is painted alone and
    // where the sample is cut out; they have to change together.
    auto *blur = new GraphicsBlurItem(QRectF(1200, 600, 1000, 1000));
    scene.addItem(blur);
    blur->setZValue(25.5); // half the annotations above it, half beneath
}

// Returns the mean elapsed time of one repaint at scale 1, as the target has the size of the
// scene. The target is allocated before the clock starts, but setting up the painter counts.
// `rounds` must be above zero because the total is divided by it.
double renderMs(ImageEditorScene &scene, int rounds)
{
    QImage target(scene.sceneRect().size().toSize(), QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        QPainter painter(&target);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        scene.render(&painter);
    }
    return timer.nsecsElapsed() / 1e6 / rounds;
}

// CPU time of this thread: the X server's share of a repaint and other load on the machine
// do not count, which keeps the per-point figures comparable along the stroke.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Delivers one event synchronously, so the scene has handled it on return; repaints it schedules
// wait for the event loop. `buttons` is the state after the event: the left button for a press or
// a drag, none for the release. A move is caused by no button, hence NoButton there.
void sendMouse(QWidget *viewport, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The index is -1 when the option is absent and 0 is the program's name, so the later tests
    // ask for more than 0 and for a value after the option.
    const int sampleAt = args.indexOf(QStringLiteral("--blur-sample"));

    const QPixmap image = photoLikeImage(3840, 2160);
    ImageEditorScene bare;
    bare.setImage(image);
    ImageEditorScene scene;
    scene.setImage(image);
    addAnnotations(scene);

    renderMs(scene, 1); // warm up fonts and caches
    const double bareMs = renderMs(bare, 5);
    const double fullMs = renderMs(scene, 5);
    std::printf("repaint 3840x2160, bare image ms: %.1f\n", bareMs);
    std::printf("repaint 3840x2160, 50 annotations incl. 1000x1000 blur ms: %.1f\n", fullMs);
    std::printf("ratio annotated / bare: %.2f\n", fullMs / bareMs);
    // Saved before the undo part changes the annotations, so the file shows the scene that the
    // repaint figures belong to.
    const int frameAt = args.indexOf(QStringLiteral("--frame"));
    if (frameAt > 0 && frameAt + 1 < args.size()) {
        QImage frame(scene.sceneRect().size().toSize(), QImage::Format_RGB32);
        QPainter painter(&frame);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        scene.render(&painter);
        painter.end();
        frame.save(args.at(frameAt + 1));
    }

    // The blur area on its own, painted the way the view paints it.
    GraphicsBlurItem *blur = nullptr;
    // addAnnotations does not return the blur item, so it is looked up by its type; the code below
    // relies on finding one.
    const QList<QGraphicsItem *> all = scene.items();
    for (QGraphicsItem *item : all) {
        if (item->type() == GraphicsBlurItem::Type)
            blur = static_cast<GraphicsBlurItem *>(item);
    }
    QImage target(1000, 1000, QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    const int blurRounds = 5;
    for (int i = 0; i < blurRounds; ++i) {
        QPainter painter(&target);
        // Moves the area's corner at 1200, 600 to the origin of the target, which is just as large
        // as the area.
        painter.translate(-1200, -600);
        QStyleOptionGraphicsItem option;
        blur->paint(&painter, &option, nullptr);
    }
    std::printf("blur area paint ms: %.1f\n", timer.nsecsElapsed() / 1e6 / blurRounds);
    // Cuts the sample from the source image, so it holds the pixels beneath the blur area without
    // blur or annotations.
    if (sampleAt > 0 && sampleAt + 1 < args.size())
        image.copy(1200, 600, 1000, 1000).save(args.at(sampleAt + 1));

    // Undo and redo: 100 recorded changes (moves and recolourings of the annotations), then
    // 100 steps back and 100 forward, each step with the repaint it causes. Against one
    // repaint of the same picture: a ratio of 2 means the step costs as much as a repaint.
    {
        // Starts from a fresh history, so that the steps timed below are those recorded by the
        // loop.
        scene.history()->reset();
        const QList<QGraphicsItem *> annotations = scene.annotations();
        QRandomGenerator random(23);
        for (int i = 0; i < 100; ++i) {
            QGraphicsItem *item = annotations.at(i % annotations.size());
            // Every third change is a recolouring (i = 2, 5, ... 98), which makes 33 of them and
            // 67 moves. The colour is set through the selection, so only this item may be selected
            // at that moment. A move is made on the item directly and needs commitChange to be
            // recorded.
            if (i % 3 == 2) {
                scene.clearSelection();
                item->setSelected(true);
                scene.setDrawingColor(QColor::fromHsv(int(random.bounded(360)), 200, 220));
                item->setSelected(false);
            } else {
                item->moveBy(random.bounded(40) - 20, random.bounded(40) - 20);
                scene.commitChange();
            }
        }
        // Taken after the changes, so the baseline is a repaint of the altered picture and not of
        // the first one.
        const double repaintMs = renderMs(scene, 3);
        QImage frame(scene.sceneRect().size().toSize(), QImage::Format_RGB32);
        double stepOnlyMs = 0;
        QElapsedTimer total;
        total.start();
        int steps = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 100; ++i, ++steps) {
                // The inner clock covers the undo or redo call alone; `total` also covers the
                // repaint after it. Both sums are divided by the 200 steps.
                QElapsedTimer step;
                step.start();
                if (pass == 0)
                    scene.history()->undo();
                else
                    scene.history()->redo();
                stepOnlyMs += step.nsecsElapsed() / 1e6;
                QPainter painter(&frame);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                scene.render(&painter);
            }
        }
        const double perStepMs = total.nsecsElapsed() / 1e6 / steps;
        std::printf("undo/redo, %d steps on 3840x2160 with 50 annotations, ms per step incl. "
                    "repaint: %.1f (the step alone: %.2f)\n",
                    steps, perStepMs, stepOnlyMs / steps);
        std::printf("one repaint ms: %.1f\n", repaintMs);
        std::printf("ratio undo/redo step / repaint: %.2f (target at most 2)\n",
                    perStepMs / repaintMs);
    }

    // A highlighter stroke of 2000 points drawn in a view, one repaint per point.
    ImageEditorScene drawing;
    drawing.setImage(photoLikeImage(1600, 1000));
    QGraphicsView view(&drawing);
    // Without a frame, aligned to the top left and as large as the image, the view maps its pixels
    // one to one to the scene, so the points below are valid in both.
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setRenderHints(QPainter::Antialiasing);
    view.resize(1600, 1000);
    view.show();
    // Until the window is on screen its repaints cost nothing, which would flatter the start.
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::printf("the view never appeared on screen\n");
        return 1;
    }
    QTest::qWait(200);
    drawing.setMode(ImageEditorScene::HighlightMode);
    QWidget *viewport = view.viewport();
    const int points = 2000;
    const int batch = 200;
    auto pointAt = [](int i) {
        // A zigzag that keeps spreading, as a hand does while marking lines of text.
        const int row = i / 250;
        const int column = i % 250;
        const int x = 100 + (row % 2 ? 249 - column : column) * 5;
        return QPoint(x, 100 + row * 40 + int(10 * qSin(column / 5.0)));
    };
    sendMouse(viewport, QEvent::MouseButtonPress, pointAt(0), Qt::LeftButton);
    QVector<double> batchMs;
    double batchStart = threadCpuMs();
    for (int i = 1; i < points; ++i) {
        sendMouse(viewport, QEvent::MouseMove, pointAt(i), Qt::LeftButton);
        // Runs the repaint this point caused before the next one is sent; otherwise the updates of
        // several points would merge into one repaint.
        QApplication::processEvents();
        // Closes a batch at points 200, 400, ... 1800, which gives nine batches; the moves after
        // 1800 are drawn but not counted.
        if (i % batch == 0) {
            const double now = threadCpuMs();
            batchMs << now - batchStart;
            batchStart = now;
        }
    }
    sendMouse(viewport, QEvent::MouseButtonRelease, pointAt(points - 1), Qt::NoButton);
    QApplication::processEvents();
    std::printf("highlighter stroke, CPU ms per point by batches of %d:", batch);
    for (double ms : batchMs)
        std::printf(" %.3f", ms / batch);
    std::printf("\n");
    // Needs at least one full batch, so `points` must stay larger than `batch`. A ratio near 1
    // means that a point costs the same however long the stroke already is; 0.5 ms at first and
    // 1.0 ms at the end would print 2.00.
    const double first = batchMs.first() / batch;
    const double last = batchMs.last() / batch;
    std::printf("ratio last batch / first batch: %.2f\n", last / first);
    return 0;
}

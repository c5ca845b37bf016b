// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewZoom.h"

#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>

namespace {
// One wheel notch or key press: a factor of 1.25, so four steps double.
constexpr qreal Step = 1.25;
} // namespace

ViewZoom::ViewZoom(QGraphicsView *view) : QObject(view), view(view)
{
    // The viewport, not the view, receives the wheel events and has the size that fitting depends
    // on.
    view->viewport()->installEventFilter(this);
}

qreal ViewZoom::fittingFactor() const
{
    if (!view->scene())
        return 1;
    const QRectF image = view->scene()->sceneRect();
    const QSize room = view->viewport()->size();
    // Nothing to fit yet; this also keeps the divisions below away from zero.
    if (image.width() <= 0 || image.height() <= 0 || room.isEmpty())
        return 1;
    // A 1000x800 image in a 500x600 viewport gives the smaller of 0.5 and 0.75, so both sides fit.
    // A 200x100 image would give 2.5, which the next line cuts to 1.
    const qreal fit = qMin(room.width() / image.width(), room.height() / image.height());
    return qBound(MinimumFactor, qMin(qreal(1), fit), qreal(1));
}

void ViewZoom::apply(qreal factor)
{
    factor = qBound(MinimumFactor, factor, MaximumFactor);
    view->setTransform(QTransform::fromScale(factor, factor));
    // The transformation is set in any case, but listeners hear only of a real change, so zooming
    // in at the maximum emits nothing.
    if (!qFuzzyCompare(factor, factor_)) {
        factor_ = factor;
        emit factorChanged(factor_);
    }
}

void ViewZoom::fit()
{
    fitted = true;
    apply(fittingFactor());
}

void ViewZoom::setFactor(qreal factor)
{
    // Cleared first, so later resizes leave the user's factor alone.
    fitted = false;
    apply(factor);
}

void ViewZoom::zoomIn()
{
    setFactor(factor_ * Step);
}

void ViewZoom::zoomOut()
{
    setFactor(factor_ / Step);
}

void ViewZoom::actualSize()
{
    setFactor(1);
}

bool ViewZoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != view->viewport())
        return false;
    if (event->type() == QEvent::Resize && fitted) {
        apply(fittingFactor());
        // Not consumed: the view still has to handle its own resize.
        return false;
    }
    if (event->type() != QEvent::Wheel)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier))
        return false;
    const int delta = wheel->angleDelta().y();
    if (delta == 0)
        return true;
    // The image pixel under the pointer stays under it.
    const QPointF at = wheel->position();
    const QPointF scenePoint = view->mapToScene(at.toPoint());
    const QGraphicsView::ViewportAnchor anchor = view->transformationAnchor();
    // With another anchor the view would scroll by itself during the zoom, and the correction
    // below would come on top of that.
    view->setTransformationAnchor(QGraphicsView::NoAnchor);
    // A full notch is 120; a fine wheel's 60 gives the square root of 1.25, about 1.118, and a
    // negative delta zooms out.
    setFactor(factor_ * qPow(Step, delta / 120.0));
    const QPointF moved = view->mapFromScene(scenePoint);
    // If the point was at 100 and is now at 130, scrolling 30 further brings it back under the
    // pointer.
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() +
                                          int(moved.x() - at.x()));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() +
                                        int(moved.y() - at.y()));
    view->setTransformationAnchor(anchor);
    return true;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageEditorScene.h"

#include "GraphicsArrowItem.h"
#include "GraphicsBlurItem.h"
#include "GraphicsCropItem.h"
#include "GraphicsEllipseItem.h"
#include "GraphicsPenItem.h"
#include "GraphicsPixmapItem.h"
#include "GraphicsRectItem.h"
#include "GraphicsStarItem.h"
#include "GraphicsStepItem.h"
#include "GraphicsTextItem.h"
#include "ItemHandles.h"
#include "SceneHistory.h"

#include <QDebug>
#include <QFileInfo>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {
// A press and release closer than this (Manhattan distance) is a click, which makes nothing.
constexpr qreal MinimumDrag = 10;
// Must stay below 255: updateSelectedItems() tells a highlighter stroke from a pen line by an
// alpha under 255.
constexpr qreal HighlightAlpha = 100;

// Both ends are inclusive. The test compares enum values, so it depends on the order in which
// ImageEditorScene::Mode declares its modes: moving or inserting one can change what a range
// covers, here and in mousePressEvent().
bool isDrawingMode(int mode, int first, int last)
{
    return mode >= first && mode <= last;
}

// Modes that draw over what is there instead of picking it: every mode but selecting and
// cropping.
bool isCreatingMode(int mode)
{
    return isDrawingMode(mode, ImageEditorScene::OutlinedSquareMode, ImageEditorScene::StampMode) ||
           isDrawingMode(mode, ImageEditorScene::PixelateMode, ImageEditorScene::PenMode);
}

// Free-hand modes: a stroke follows the pointer from press to release.
bool isStrokeMode(int mode)
{
    return mode == ImageEditorScene::HighlightMode || mode == ImageEditorScene::PenMode;
}

// A text started by a plain click: wide enough for a few words, one line high; it grows
// downwards as lines are typed.
constexpr qreal ClickTextWidth = 220;
} // namespace

// QColor ignores the top byte of a plain RGB number, so 0xACC800 gives an opaque (172, 200, 0) for
// all three colours.
ImageEditorScene::ImageEditorScene(QObject *parent)
    : QGraphicsScene(parent), textFont_(QStringLiteral("Arial"), 12), textColor_(0xACC800),
      lineColor_(0xACC800), fillColor_(0xACC800)
{
    // newItemCreated may cross a queued connection or meet a signal spy.
    qRegisterMetaType<QGraphicsItem *>("QGraphicsItem*");
    history_ = new SceneHistory(this);
    history_->reset();
}

ImageEditorScene::~ImageEditorScene()
{
    // The items go while this is still a whole scene: a text that loses its focus on the way
    // calls back into it.
    closing = true;
    // With closing set, editorLostFocus() and commitChange() return at once, so a focus loss
    // during clear() neither starts a timer nor records anything.
    clear();
}

// ---- history

void ImageEditorScene::commitChange(bool countStacking)
{
    // The other methods here record through this function instead of calling history_->commit()
    // themselves, so this one test silences them all during destruction.
    if (!closing)
        history_->commit(countStacking);
}

// Returns the top-level items without the crop frame. Child items are left out because they move
// with their parent: cropToRect() would otherwise shift them twice.
QList<QGraphicsItem *> ImageEditorScene::annotations() const
{
    QList<QGraphicsItem *> all = items();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](QGraphicsItem *item) {
                                 return item->parentItem() ||
                                        item->type() == GraphicsCropItem::Type;
                             }),
              all.end());
    return all;
}

// Takes an item off the scene without deleting it. newItem and pressedItem are cleared first, so
// that no later mouse event works on an item that has left. Selection and focus are dropped while
// the scene still knows the item.
void ImageEditorScene::takeOff(QGraphicsItem *item)
{
    if (item == newItem)
        newItem = nullptr;
    if (item == pressedItem)
        pressedItem = nullptr;
    item->setSelected(false);
    if (item->hasFocus())
        setFocusItem(nullptr);
    // removeItem() hands ownership to the caller, so whoever calls takeOff() must pass the item on
    // or delete it.
    removeItem(item);
}

// The deletion for recorded annotations: the item stays alive in the hands of history_. Use
// removeAndDelete() for items that history_ does not hold.
void ImageEditorScene::discard(QGraphicsItem *item)
{
    takeOff(item);
    history_->adopt(item);
}

void ImageEditorScene::restorePicture(const QPixmap &image, const QRectF &rect)
{
    // Copies of a QPixmap share their cache key until one is changed, so this compares pictures
    // without looking at pixels. When picture and rect are both the same, no repaint is caused.
    if (image.cacheKey() == backgroundImage_.cacheKey() && rect == sceneRect())
        return;
    backgroundImage_ = image;
    setSceneRect(rect);
    // drawBackground() paints the picture, so cached layers have to be dropped as well for the new
    // one to show.
    invalidate();
}

// Closes gaps in the visible numbers while leaving sequence() alone. With sequences 0, 1 and 2,
// losing 1 makes the last marker number 2; if the marker with sequence 1 returns and this runs
// again, it is number 2 and the last is 3.
void ImageEditorScene::renumberSteps()
{
    QList<GraphicsStepItem *> steps;
    const QList<QGraphicsItem *> all = items();
    for (QGraphicsItem *item : all) {
        if (auto *step = qgraphicsitem_cast<GraphicsStepItem *>(item))
            steps.append(step);
    }
    std::sort(steps.begin(), steps.end(), [](GraphicsStepItem *a, GraphicsStepItem *b) {
        return a->sequence() < b->sequence();
    });
    for (int i = 0; i < steps.size(); ++i)
        steps.at(i)->setNumber(i + 1);
}

// ---- attributes

void ImageEditorScene::setLineColor(const QColor &color)
{
    // A pending crop frame is selected and mouseMoveEvent() handles it as a GraphicsRectItem, so
    // it has to go before updateSelectedItems() runs, or it could be restyled like an annotation.
    // The other attribute setters do the same.
    cancelCrop();
    lineColor_ = color;
    updateSelectedItems(true, false, false);
}

void ImageEditorScene::setFillColor(const QColor &color)
{
    cancelCrop();
    fillColor_ = color;
    updateSelectedItems(false, true, false);
}

void ImageEditorScene::setTextColor(const QColor &color)
{
    cancelCrop();
    textColor_ = color;
    updateSelectedItems(false, false, true);
}

void ImageEditorScene::setPenWidth(int width)
{
    cancelCrop();
    penWidth_ = width;
    // The pen flag covers width and colour together: selected items with a pen also take the
    // current line colour here.
    updateSelectedItems(true, false, false);
}

void ImageEditorScene::setDrawingColor(const QColor &color)
{
    cancelCrop();
    lineColor_ = color;
    fillColor_ = color;
    textColor_ = color;
    updateSelectedItems(true, true, true);
}

void ImageEditorScene::setTextFont(const QFont &font)
{
    cancelCrop();
    textFont_ = font;
    // Font and text colour travel under one flag, so selected texts also take textColor_.
    updateSelectedItems(false, false, true);
}

// Brings the selected items in line with the current attributes. The flags say which group
// changed; kinds of item that have no such attribute are passed over. The whole selection ends in
// a single commit.
void ImageEditorScene::updateSelectedItems(bool pen, bool brush, bool text)
{
    const QList<QGraphicsItem *> selection = selectedItems();
    for (QGraphicsItem *item : selection) {
        if (auto *step = qgraphicsitem_cast<GraphicsStepItem *>(item)) {
            // A step marker has just one colour to set, and it follows the fill colour; pen and
            // text changes leave it as it is.
            if (brush)
                step->setColor(fillColor_);
            continue;
        }
        // qgraphicsitem_cast compares type() exactly, while dynamic_cast also accepts classes
        // derived from the rect and ellipse items, so those are styled by this branch too.
        auto *shape = dynamic_cast<QAbstractGraphicsShapeItem *>(item);
        if (shape &&
            (dynamic_cast<GraphicsRectItem *>(item) || dynamic_cast<GraphicsEllipseItem *>(item))) {
            if (pen && shape->pen().style() != Qt::NoPen) {
                QPen p = shape->pen();
                p.setColor(lineColor_);
                p.setWidth(penWidth_);
                shape->setPen(p);
            }
            // An outlined shape has no brush and keeps none.
            if (brush && shape->brush().style() != Qt::NoBrush)
                shape->setBrush(QBrush(fillColor_, Qt::SolidPattern));
            continue;
        }
        if (auto *arrow = qgraphicsitem_cast<GraphicsArrowItem *>(item)) {
            if (pen) {
                // A plain line is an arrow item with size 0 and must stay without a head. A real
                // head is kept at three pen widths, as in createItem(): width 4 gives 12.
                if (arrow->arrowSize() > 0)
                    arrow->setArrowSize(3 * penWidth_);
                QPen p = arrow->pen();
                p.setColor(lineColor_);
                p.setWidth(penWidth_);
                arrow->setPen(p);
            }
        } else if (auto *stroke = qgraphicsitem_cast<GraphicsPenItem *>(item)) {
            if (pen) {
                // A free-hand pen line is opaque; a highlighter stroke is see-through.
                const bool highlighter = stroke->pen().color().alpha() < 255;
                // The highlighter test has to read the old pen before it is replaced. The alpha is
                // then put back into the new colour; with an opaque one the next call would take
                // the stroke for a pen line and give it penWidth_.
                QPen p = stroke->pen();
                QColor c = lineColor_;
                if (highlighter)
                    c.setAlpha(HighlightAlpha);
                p.setColor(c);
                p.setWidth(highlighter ? highlightWidth : penWidth_);
                stroke->setPen(p);
            }
        } else if (auto *label = qgraphicsitem_cast<GraphicsTextItem *>(item)) {
            if (text) {
                label->setFont(textFont_);
                label->setDefaultTextColor(textColor_);
            }
        }
    }
    commitChange();
}

// ---- image and stamp

void ImageEditorScene::setImage(const QPixmap &pixmap)
{
    // clear() deletes the items, so the pointers to them are dropped beforehand.
    newItem = nullptr;
    pressedItem = nullptr;
    rubberBandActive = false;
    clear();
    // No step marker is left after clear(), so the sequence can start again without meeting an old
    // value.
    stepSequence = 0;
    backgroundImage_ = pixmap;
    // A null pixmap has no size to offer; the scene keeps its former rect.
    if (!pixmap.isNull())
        setSceneRect(QRectF(QPointF(0, 0), pixmap.size()));
    invalidate();
    // Comes last, when the scene already has its new picture and rect and no items.
    history_->reset();
}

void ImageEditorScene::setStampImage(const QString &path)
{
    // For another suffix the stamp becomes null, and createItem() then makes nothing in stamp
    // mode.
    if (QFileInfo(path).suffix() == QLatin1String("png"))
        stampImage_ = QPixmap(path);
    else
        stampImage_ = QPixmap();
    stampImagePath_ = path;
}

// ---- modes and z order

void ImageEditorScene::setMode(ImageEditorScene::Mode mode)
{
    // This must run before mode_ changes: isCropPending() looks at mode_, so after a switch to a
    // drawing mode the frame would no longer be found and would stay on the scene. SelectMode is
    // spared because mouseReleaseEvent() switches to it while a finished frame still waits for
    // applyCrop() or cancelCrop().
    if (mode != SelectMode)
        cancelCrop();
    mode_ = mode;
    // Emitted even when the mode is the one already set.
    emit modeChanged(mode);
}

void ImageEditorScene::editorLostFocus(GraphicsTextItem *item)
{
    if (closing)
        return;
    // The item is inside its own focus-out handling here: an emptied text is dropped (and the
    // drop recorded) once that is over.
    if (item && item->document()->isEmpty()) {
        // By the time the timer fires the text may have been deleted, taken off the scene or given
        // the focus again; the guard and the two tests cover these cases. Having the scene as
        // context cancels the call if the scene itself is gone.
        QPointer<GraphicsTextItem> guard(item);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && guard->scene() == this && !guard->hasFocus())
                dropIfEmpty(guard);
        });
        return;
    }
    // Typing that leaves some text behind is recorded here as one change, when the focus goes.
    commitChange();
}

void ImageEditorScene::dropIfEmpty(GraphicsTextItem *text)
{
    if (text->document()->isEmpty()) {
        // A text that was never recorded (a click that started typing and got none) simply
        // goes; one that was emptied is a deletion that undo can take back.
        if (history_->records(text))
            discard(text);
        else
            removeAndDelete(text);
    }
    commitChange();
}

// Puts an item 0.001 above the highest one on the whole scene. The item counts itself too: alone
// at z 0 it ends at 0.001, and a crop frame created at z 100 ends at 100.001. Nothing is recorded
// here; that is left to the caller.
void ImageEditorScene::bringToFront(QGraphicsItem *selectedItem)
{
    if (!selectedItem)
        return;
    qreal z = 0;
    const QList<QGraphicsItem *> all = items();
    for (QGraphicsItem *item : all) {
        if (item->zValue() >= z)
            z = item->zValue() + 0.001;
    }
    selectedItem->setZValue(z);
}

// Looks just at the items that collide with the selected one, and never goes below 0. Overlapping
// items at 0.001 and 0.004 give 0.005; with no overlap the item gets 0. Selected items are handled
// in turn, so a later one sees the z already given to an earlier one.
void ImageEditorScene::bringToFront()
{
    const QList<QGraphicsItem *> selection = selectedItems();
    for (QGraphicsItem *selected : selection) {
        qreal z = 0;
        const QList<QGraphicsItem *> overlapping = selected->collidingItems();
        for (QGraphicsItem *item : overlapping) {
            if (item->zValue() >= z)
                z = item->zValue() + 0.001;
        }
        selected->setZValue(z);
    }
    commitChange(true);
}

// The mirror of bringToFront(), with 0 as its upper limit. Over items at 0.001 and 0.003 the
// result is 0, which is already below both; over one at -0.002 it is -0.003.
void ImageEditorScene::sendToBack()
{
    const QList<QGraphicsItem *> selection = selectedItems();
    for (QGraphicsItem *selected : selection) {
        qreal z = 0;
        const QList<QGraphicsItem *> overlapping = selected->collidingItems();
        for (QGraphicsItem *item : overlapping) {
            if (item->zValue() <= z)
                z = item->zValue() - 0.001;
        }
        selected->setZValue(z);
    }
    commitChange(true);
}

// Deletes for good, without telling history_, so it is meant for crop frames, unfinished items and
// texts that were never recorded. Passing newItem itself is fine: the parameter is a copy of the
// pointer and survives the reset.
void ImageEditorScene::removeAndDelete(QGraphicsItem *item)
{
    if (item == newItem)
        newItem = nullptr;
    if (item == pressedItem)
        pressedItem = nullptr;
    removeItem(item);
    delete item;
}

void ImageEditorScene::deleteSelection()
{
    // selectedItems() returns a list of its own, so items can leave the scene during the loop.
    const QList<QGraphicsItem *> selection = selectedItems();
    for (QGraphicsItem *item : selection) {
        // A crop frame is a tool and no annotation; it must not end up in history_.
        if (item->type() == GraphicsCropItem::Type)
            removeAndDelete(item);
        else
            discard(item);
    }
    // Runs before the commit, so the remaining markers have their final numbers when history_ is
    // called.
    renumberSteps();
    commitChange();
}

void ImageEditorScene::selectAll()
{
    setMode(SelectMode);
    const QList<QGraphicsItem *> all = items();
    for (QGraphicsItem *item : all)
        item->setSelected(true);
}

// ---- crop

bool ImageEditorScene::isCropPending() const
{
    // The frame is drawn in CropMode, but mouseReleaseEvent() then switches to SelectMode and
    // leaves it in newItem, so both modes count. Whoever clears newItem ends the pending state.
    return (mode_ == SelectMode || mode_ == CropMode) && newItem &&
           newItem->type() == GraphicsCropItem::Type;
}

// Does nothing without a pending frame, so callers need not ask first. There is no commit, since
// the annotations and the picture are unchanged.
void ImageEditorScene::cancelCrop()
{
    if (!isCropPending())
        return;
    removeAndDelete(newItem);
    invalidate();
}

void ImageEditorScene::applyCrop()
{
    if (!isCropPending())
        return;
    // The rect is copied out because the next line deletes the frame.
    const QRectF r = static_cast<GraphicsCropItem *>(newItem)->rect();
    removeAndDelete(newItem);
    // A frame collapsed to nothing would leave no image at all; it is dropped instead.
    if (int(r.width()) > 0 && int(r.height()) > 0)
        cropToRect(r);
    invalidate();
    // Without a background picture cropToRect() returns before its own commit; this call covers
    // that case.
    commitChange();
}

// rect is in scene coordinates, which are also picture pixels, because drawBackground() paints the
// picture unscaled at the origin.
void ImageEditorScene::cropToRect(const QRectF &rect)
{
    if (backgroundImage_.isNull()) {
        setSceneRect(QRectF(0, 0, rect.width(), rect.height()));
        return;
    }
    // Fractions are cut off: (10.6, 20.2) with size 100.9 x 50.5 becomes (10, 20) with size 100 x
    // 50.
    const QRect part(int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
    backgroundImage_ = backgroundImage_.copy(part);
    setSceneRect(QRectF(QPointF(0, 0), backgroundImage_.size()));
    invalidate();
    const QList<QGraphicsItem *> all = annotations();
    for (QGraphicsItem *item : all) {
        // Tested in the old coordinates, before the item moves. An item that overlaps the frame
        // just partly is kept whole. The kept ones follow the picture's new origin: with a frame
        // at (30, 40), an item at (50, 60) goes to (20, 20).
        const QRectF overlap = item->sceneBoundingRect() & rect;
        if (overlap.width() <= 0 || overlap.height() <= 0)
            discard(item);
        else
            item->moveBy(-rect.x(), -rect.y());
    }
    renumberSteps();
    commitChange();
}

// ---- creation

QRectF ImageEditorScene::dragRect() const
{
    // The size is negative when dragging left or up, and normalized() turns it round: from (50,
    // 60) to (20, 90) the size is -30 x 30, and the result starts at (20, 60) with size 30 x 30.
    return QRectF(pressPos, QSizeF(dragPos.x() - pressPos.x(), dragPos.y() - pressPos.y()))
        .normalized();
}

// Builds the item for the current mode from pressPos and dragPos, which the caller must set first.
// It returns nullptr, and adds nothing, when the mode makes no item or no stamp is loaded. The
// result stays in newItem, so that moves can shape it and the release can finish or drop it.
QGraphicsItem *ImageEditorScene::createItem()
{
    const QRectF r = dragRect();
    const QPen shapePen(lineColor_, penWidth_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    QGraphicsItem *item = nullptr;
    switch (mode_) {
    case HighlightMode: {
        auto *stroke = new GraphicsPenItem(pressPos);
        QColor c = lineColor_;
        c.setAlpha(HighlightAlpha);
        stroke->setPen(QPen(c, highlightWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        item = stroke;
        break;
    }
    case PenMode: {
        auto *stroke = new GraphicsPenItem(pressPos);
        QColor c = lineColor_;
        // Forces an opaque line, since updateSelectedItems() would take a see-through one for a
        // highlighter stroke.
        c.setAlpha(255);
        stroke->setPen(QPen(c, penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        item = stroke;
        break;
    }
    case StepMode:
        // The sequence fixes the order of creation; the visible number comes from renumberSteps()
        // below.
        item = new GraphicsStepItem(pressPos, fillColor_, stepSequence++);
        break;
    case OutlinedSquareMode:
    case SquareMode: {
        auto *rectItem = new GraphicsRectItem(r);
        rectItem->setPen(shapePen);
        // The outlined variant gets no brush, and that missing brush is how updateSelectedItems()
        // later knows not to fill it.
        if (mode_ == OutlinedSquareMode)
            rectItem->setOutlined(true);
        else
            rectItem->setBrush(QBrush(fillColor_, Qt::SolidPattern));
        item = rectItem;
        break;
    }
    case OutlinedCircleMode:
    case CircleMode: {
        auto *ellipse = new GraphicsEllipseItem(r);
        ellipse->setPen(shapePen);
        if (mode_ == OutlinedCircleMode)
            ellipse->setOutlined(true);
        else
            ellipse->setBrush(QBrush(fillColor_, Qt::SolidPattern));
        item = ellipse;
        break;
    }
    case StarMode:
    case OutlinedStarMode: {
        auto *star = new GraphicsStarItem(r);
        star->setPen(QPen(lineColor_, penWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        if (mode_ == OutlinedStarMode)
            star->setOutlined(true);
        else
            star->setBrush(QBrush(fillColor_, Qt::SolidPattern));
        item = star;
        break;
    }
    case LineMode:
    case ArrowMode: {
        auto *arrow = new GraphicsArrowItem(QLineF(pressPos, dragPos));
        arrow->setPen(QPen(lineColor_, penWidth_, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        arrow->setArrowSize(mode_ == ArrowMode ? 3 * penWidth_ : 0);
        item = arrow;
        break;
    }
    case TextMode: {
        auto *text = new GraphicsTextItem(tr("Double-click to edit text here ..."), r);
        // Lets editorLostFocus() record the finished typing or drop an empty text.
        connect(text, &GraphicsTextItem::lostFocus, this, &ImageEditorScene::editorLostFocus);
        text->setFont(textFont_);
        text->setFramePen(Qt::NoPen);
        text->setBackgroundBrush(QBrush(QColor(0, 0, 0, 203), Qt::SolidPattern));
        text->setDefaultTextColor(textColor_);
        text->setPos(pressPos);
        item = text;
        break;
    }
    case BlurMode:
        item = new GraphicsBlurItem(r);
        break;
    case PixelateMode: {
        auto *pixelate = new GraphicsBlurItem(r);
        pixelate->setStyle(GraphicsBlurItem::Pixelate);
        item = pixelate;
        break;
    }
    case StampMode:
        if (!stampImage_.isNull())
            item = new GraphicsPixmapItem(stampImage_, r);
        break;
    case CropMode:
        // The frame has to be the sole selected item. Its z of 100 lifts it far above annotations,
        // which rise in steps of 0.001.
        clearSelection();
        item = new GraphicsCropItem(r);
        item->setZValue(100);
        break;
    default:
        break;
    }
    if (!item)
        return nullptr;
    if (mode_ != CropMode)
        clearSelection();
    addItem(item);
    if (mode_ == CropMode) {
        // mousePressEvent() lets a press reach the handles of a pending frame only while the frame
        // is selected.
        item->setSelected(true);
        invalidate();
    }
    bringToFront(item);
    if (mode_ == StepMode)
        renumberSteps();
    // Emitted before newItem is set, so during a direct connection isCropPending() does not yet
    // see a new crop frame.
    emit newItemCreated(item);
    newItem = item;
    return item;
}

// ---- mouse and keys

QTransform ImageEditorScene::viewTransform() const
{
    // Hit tests need a view's transform for items that ignore scaling. The first view stands for
    // all, and the identity is used when there is none.
    const QList<QGraphicsView *> all = views();
    return all.isEmpty() ? QTransform() : all.first()->transform();
}

void ImageEditorScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // True only while the right button alone is held. The first such press gives up a pending crop
    // and keeps the mode; otherwise it ends typing, clears the selection and returns to
    // SelectMode.
    if (event->buttons() == Qt::RightButton) {
        if (isCropPending()) {
            cancelCrop();
        } else {
            setFocusItem(nullptr);
            clearSelection();
            setMode(SelectMode);
        }
        event->accept();
        return;
    }

    pressPos = event->scenePos();
    rubberBandActive = false;
    pressedItem = nullptr;
    QGraphicsItem *top = itemAt(event->scenePos(), viewTransform());
    const bool onHandle = top && top->hasCursor();

    // Stays null when the press counts as empty space for the current mode. In crop mode nothing
    // but a crop frame can be hit, and in pen mode nothing at all, so pen lines can start on top
    // of other items.
    QGraphicsItem *target = nullptr;
    if (top) {
        if (mode_ == CropMode)
            target = top->type() == GraphicsCropItem::Type ? top : nullptr;
        else if (isCreatingMode(mode_) && mode_ != PenMode)
            // Highlighter strokes can be drawn over; they count as empty space.
            target = top->type() == GraphicsPenItem::Type ? nullptr : top;
        else if (mode_ == SelectMode)
            target = top;
    }

    if (target && target == focusItem()) {
        // A press inside the text being edited places its cursor (and a drag selects text)
        // instead of ending the editing or moving the item.
        QGraphicsScene::mousePressEvent(event);
        return;
    }

    if (!target) {
        if (mode_ == SelectMode) {
            if (isCropPending())
                return;
            rubberBandActive = true;
            event->accept();
        }
    } else {
        pressedItem = target;
        // While a frame is pending, only a press on a handle of the selected item goes on. Other
        // presses return with pressedItem set, which still lets mouseMoveEvent() drag the item.
        if (isCropPending() && !(target->isSelected() && onHandle))
            return;
        if (QGraphicsItem *focused = focusItem())
            focused->clearFocus();
        if (!target->isSelected()) {
            target->setSelected(true);
            if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
                const QList<QGraphicsItem *> selection = selectedItems();
                for (QGraphicsItem *other : selection) {
                    if (other != target)
                        other->setSelected(false);
                }
            }
            event->accept();
        } else if (onHandle) {
            // The item starts resizing by the handle under the pointer.
            QGraphicsScene::mousePressEvent(event);
        }
        pressedItemWasSelected = target->isSelected();
        if (!newItem) {
            if (!event->isAccepted() && mode_ != SelectMode)
                QGraphicsScene::mousePressEvent(event);
            return;
        }
    }

    const bool onEmptySpace = !target;
    // A press that hit a target has already returned unless newItem is set, and then nothing is
    // created either. The ranges depend on the order of the Mode enum.
    const bool creates = isStrokeMode(mode_) ||
                         (event->button() == Qt::LeftButton && onEmptySpace &&
                          (isDrawingMode(mode_, OutlinedSquareMode, ArrowMode) ||
                           isDrawingMode(mode_, BlurMode, CropMode) ||
                           isDrawingMode(mode_, PixelateMode, StepMode))) ||
                         (mode_ == TextMode && !focusItem());
    if (!newItem && creates) {
        // Both points start equal, so the item begins with no size. dragPos would otherwise still
        // hold the last pointer position before the press.
        pressPos = dragPos = event->scenePos();
        clearSelection();
        setFocusItem(nullptr);
        if (createItem())
            event->accept();
    }
    // In text mode a click beside the text being edited only ends the editing.
    if (!event->isAccepted() && mode_ != SelectMode)
        QGraphicsScene::mousePressEvent(event);
}

// Rect, ellipse and text items are moved by shifting their own rect, the rest by their position.
// delta is in scene coordinates.
void ImageEditorScene::moveSelection(const QPointF &delta)
{
    const QRectF image = sceneRect();
    const QList<QGraphicsItem *> selection = selectedItems();
    for (QGraphicsItem *item : selection) {
        if (auto *rectItem = dynamic_cast<GraphicsRectItem *>(item)) {
            QRectF r = rectItem->mapRectToScene(rectItem->rect()).translated(delta);
            if (rectItem->keepsInsideImage()) {
                // The rect is moved and keeps its size: in an image from 0 to 100, one from 80 to
                // 110 goes to 70 to 100. Left and top are tested last and so win for an item
                // larger than the image: 120 wide, it ends at 0 to 120.
                if (r.right() > image.right())
                    r.moveRight(image.right());
                if (r.left() < image.left())
                    r.moveLeft(image.left());
                if (r.bottom() > image.bottom())
                    r.moveBottom(image.bottom());
                if (r.top() < image.top())
                    r.moveTop(image.top());
            }
            rectItem->setRect(rectItem->mapRectFromScene(r));
        } else if (auto *ellipse = qgraphicsitem_cast<GraphicsEllipseItem *>(item)) {
            ellipse->setRect(ellipse->rect().translated(delta));
        } else if (auto *text = qgraphicsitem_cast<GraphicsTextItem *>(item)) {
            text->setRect(text->rect().translated(delta));
        } else {
            item->moveBy(delta.x(), delta.y());
        }
    }
}

void ImageEditorScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    const bool leftHeld = event->buttons() & Qt::LeftButton;
    // Handled before pressedItem, so in the free-hand modes a drag never moves an item.
    if (leftHeld && isStrokeMode(mode_)) {
        if (auto *stroke = qgraphicsitem_cast<GraphicsPenItem *>(newItem))
            stroke->addPoint(event->scenePos());
        return;
    }
    if (leftHeld && pressedItem) {
        if (!pressedItemWasSelected) {
            if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
                const QList<QGraphicsItem *> selection = selectedItems();
                for (QGraphicsItem *other : selection) {
                    if (other != pressedItem) {
                        other->setSelected(false);
                        qDebug() << "deselected item " << other->type();
                    }
                }
            }
            pressedItem->setSelected(true);
        }
        // An item being resized by its handle needs the event itself, so it is left unaccepted and
        // reaches the base class below.
        if (!pressedItem->data(ItemHandles::ResizingKey).toBool()) {
            const QPointF delta = event->scenePos() - pressPos;
            if (!delta.isNull())
                moveSelection(delta);
            // Makes the next delta count from here: a press at x 10 with moves to 13 and 17 shifts
            // by 3 and then 4, not 3 and 7.
            pressPos = event->scenePos();
            event->accept();
        }
    } else if (leftHeld && rubberBandActive) {
        dragPos = event->scenePos();
        update();
        event->accept();
    }

    dragPos = event->scenePos();
    if (newItem) {
        const QRectF r = dragRect();
        switch (mode_) {
        case OutlinedSquareMode:
        case SquareMode:
        case StarMode:
        case OutlinedStarMode:
        case BlurMode:
        case PixelateMode:
        case StampMode:
        case CropMode: {
            // These casts hold only while mode_ is still the mode in which createItem() built
            // newItem. A pending crop frame in SelectMode falls through to the default and keeps
            // its rect.
            auto *rectItem = static_cast<GraphicsRectItem *>(newItem);
            rectItem->setRect(rectItem->keepsInsideImage() ? ItemHandles::clamped(r, sceneRect())
                                                           : r);
            event->accept();
            break;
        }
        case OutlinedCircleMode:
        case CircleMode:
            static_cast<GraphicsEllipseItem *>(newItem)->setRect(r);
            event->accept();
            break;
        case LineMode:
        case ArrowMode:
            static_cast<GraphicsArrowItem *>(newItem)->setLine(QLineF(pressPos, dragPos));
            event->accept();
            break;
        case TextMode:
            static_cast<GraphicsTextItem *>(newItem)->setRect(r);
            event->accept();
            break;
        case StepMode:
            // The marker follows the pointer until it is let go.
            newItem->setPos(dragPos);
            event->accept();
            break;
        default:
            break;
        }
    }
    if (!event->isAccepted())
        QGraphicsScene::mouseMoveEvent(event);
}

void ImageEditorScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!isCropPending() && rubberBandActive) {
        rubberBandActive = false;
        const bool adding = event->modifiers() & Qt::ControlModifier;
        // Saved beforehand, because setSelectionArea() replaces the selection; with Ctrl held the
        // old items are then selected again.
        const QList<QGraphicsItem *> kept = adding ? selectedItems() : QList<QGraphicsItem *>();
        QPainterPath area;
        area.addRect(dragRect());
        setSelectionArea(area, Qt::IntersectsItemShape, viewTransform());
        for (QGraphicsItem *item : kept)
            item->setSelected(true);
        update();
    }
    if (newItem && mode_ == TextMode && newItem->type() == GraphicsTextItem::Type &&
        (dragPos - pressPos).manhattanLength() < MinimumDrag) {
        // A plain click with the text tool starts typing there.
        auto *text = static_cast<GraphicsTextItem *>(newItem);
        // Released before typing starts, so later moves do not resize the text. The early return
        // also skips the commit: the text stays unrecorded, which dropIfEmpty() and
        // mouseDoubleClickEvent() test for.
        newItem = nullptr;
        startTypingAt(text, pressPos);
        event->accept();
        return;
    }
    if (newItem) {
        const qreal distance = (dragPos - pressPos).manhattanLength();
        // A drag by (6, 5) measures 11 and is kept, one by (5, 4) measures 9 and is not. Strokes
        // and step markers are kept from a mere click.
        if (distance >= MinimumDrag || isStrokeMode(mode_) || mode_ == StepMode) {
            // Done once here, when the stroke has all its points.
            if (auto *stroke = qgraphicsitem_cast<GraphicsPenItem *>(newItem))
                stroke->rebuildHitMask();
            if (isCropPending()) {
                // The frame stays in newItem and so remains pending, with the pointer free to
                // adjust it; applyCrop() or cancelCrop() finishes it.
                setMode(SelectMode);
            } else {
                clearSelection();
                newItem->setSelected(true);
                newItem = nullptr;
            }
        } else {
            // A click without a drag makes nothing; a crop frame already pending stays.
            if (!isCropPending())
                removeAndDelete(newItem);
            event->accept();
            return;
        }
    }
    if (!(event->modifiers() & Qt::ShiftModifier))
        QGraphicsScene::mouseReleaseEvent(event);
    // While a text is being typed its own undo takes the keys; the edit is recorded as one
    // step when the typing ends.
    if (!focusItem())
        commitChange();
}

void ImageEditorScene::startTypingAt(GraphicsTextItem *text, const QPointF &at)
{
    // With a document margin of 4 and a line spacing of 15 the height is 4 * 2 + 15 + 2 = 25.
    const qreal lineHeight =
        text->document()->documentMargin() * 2 + QFontMetricsF(text->font()).lineSpacing() + 2;
    // Removes the hint text that createItem() put in.
    text->setPlainText(QString());
    text->setRect(QRectF(at, QSizeF(ClickTextWidth, lineHeight)));
    text->setGrowsWithText(true);
    text->startEditing();
}

void ImageEditorScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    if (isCropPending()) {
        applyCrop();
        event->accept();
        return;
    }
    // The first click of a double click in text mode started typing; the double click makes
    // the text of default size instead, as it always has.
    auto *typing = qgraphicsitem_cast<GraphicsTextItem *>(focusItem());
    // The four tests single out a text begun by a click, still empty and unrecorded. Removing it
    // leaves the event unaccepted, so the code below goes on to create the larger one; other
    // double clicks go to the base class first.
    const bool replacesTyping = mode_ == TextMode && typing && typing->growsWithText() &&
                                typing->document()->isEmpty() && !history_->records(typing);
    if (replacesTyping)
        removeAndDelete(typing);
    else
        QGraphicsScene::mouseDoubleClickEvent(event);
    if (event->isAccepted())
        return;
    if (event->button() != Qt::LeftButton || !isCreatingMode(mode_) || isStrokeMode(mode_) ||
        mode_ == StepMode)
        return;
    QSizeF size(40, 40);
    QPointF half(20, 20);
    switch (mode_) {
    case StarMode:
    case OutlinedStarMode:
        size = QSizeF(25, 25);
        half = QPointF(12, 12);
        break;
    case LineMode:
    case ArrowMode:
        size = QSizeF(150, 150);
        half = QPointF(75, 75);
        break;
    case TextMode:
        size = QSizeF(150, 80);
        half = QPointF(75, 40);
        break;
    case StampMode:
        if (!stampImage_.isNull()) {
            size = stampImage_.size();
            half = QPointF(stampImage_.width() / 2, stampImage_.height() / 2);
        }
        break;
    default:
        break;
    }
    // Centres the default size on the pointer by faking a drag: at (100, 100) a 40 x 40 item spans
    // 80 to 120.
    pressPos = event->scenePos() - half;
    dragPos = pressPos + QPointF(size.width(), size.height());
    clearSelection();
    setFocusItem(nullptr);
    // As newItem it is finished by the release that ends the double click; a faked 40 x 40 drag
    // measures 80, well over MinimumDrag.
    newItem = createItem();
}

void ImageEditorScene::keyPressEvent(QKeyEvent *event)
{
    // Tested first, so that Delete and Backspace edit the text being typed instead of deleting
    // selected items.
    if (focusItem()) {
        // Escape ends the typing, as a click beside the text does.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            setFocusItem(nullptr);
            event->accept();
            return;
        }
        QGraphicsScene::keyPressEvent(event);
        return;
    }
    // A pending crop takes all keys, including Delete, so the selected frame can be ended by Enter
    // or Escape but not deleted from here.
    if (isCropPending()) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            applyCrop();
        else if (event->key() == Qt::Key_Escape)
            cancelCrop();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelection();
        event->accept();
        return;
    }
    QGraphicsScene::keyPressEvent(event);
}

// ---- painting

void ImageEditorScene::drawBackground(QPainter *painter, const QRectF &rect)
{
    QGraphicsScene::drawBackground(painter, rect);
    if (backgroundImage_.isNull())
        return;
    // One scene unit is one picture pixel, so the same rect serves as target and source. Outside
    // the picture there is nothing to paint.
    const QRectF part = rect & QRectF(backgroundImage_.rect());
    if (!part.isEmpty())
        painter->drawPixmap(part, backgroundImage_, part);
}

void ImageEditorScene::drawForeground(QPainter *painter, const QRectF &)
{
    // The band is drawn from pressPos to dragPos, which mean something else while an item is being
    // dragged.
    if (!rubberBandActive || pressedItem)
        return;
    const QColor blue(0, 127, 255);
    QColor fill = blue;
    fill.setAlpha(50);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(fill);
    painter->setPen(QPen(blue, 1));
    painter->drawRect(dragRect());
    painter->restore();
}

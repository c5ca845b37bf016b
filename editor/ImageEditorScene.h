// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsScene>
#include <QPixmap>

class GraphicsTextItem;
class SceneHistory;

// The image being annotated and the annotations drawn over it.
//
// The scene keeps the editing mode and the drawing attributes, turns mouse gestures into new
// items (a press and a drag of at least 10 pixels, or a double click for an item of default
// size), selects, moves and restacks items, restyles the selection when an attribute changes,
// and applies or cancels a crop. The scene rectangle is always the image's rectangle at the
// origin, so scene coordinates are image pixels.
class ImageEditorScene : public QGraphicsScene
{
    Q_OBJECT
public:
    // The values travel as int in modeChanged and are compared by the editor window; keep them.
    enum Mode
    {
        SelectMode = 0,         // selects, moves, rubber-band selection
        HighlightMode = 1,      // free-hand highlighter stroke
        OutlinedSquareMode = 2, // outlined rectangle
        SquareMode = 3,         // filled rectangle
        OutlinedCircleMode = 4, // outlined ellipse
        CircleMode = 5,         // filled ellipse
        StarMode = 6,           // filled star
        OutlinedStarMode = 7,   // outlined star
        LineMode = 8,           // line without head
        ArrowMode = 9,          // arrow
        TextMode = 10,          // text label
        BlurMode = 11,          // blur area
        StampMode = 12,         // stamp image
        CropMode = 13,          // crop frame
        PixelateMode = 14,      // pixelated redaction area
        StepMode = 15,          // numbered step marker, placed by a click
        PenMode = 16            // free-hand pen line
    };
    Q_ENUM(Mode)

    explicit ImageEditorScene(QObject *parent = nullptr);
    ~ImageEditorScene() override;

    // Undo and redo of every change to the picture; reset by setImage.
    SceneHistory *history() const { return history_; }
    // Records a finished change as one undo step (see SceneHistory::commit).
    void commitChange(bool countStacking = false);
    // The annotations on the picture: every item but a crop frame.
    QList<QGraphicsItem *> annotations() const;
    // Takes an annotation off the scene without deleting it (undo may bring it back).
    void takeOff(QGraphicsItem *item);
    // Puts back an image and scene rectangle recorded before, without touching the history.
    void restorePicture(const QPixmap &image, const QRectF &rect);
    // Numbers the step markers 1, 2, 3... in the order they were placed.
    void renumberSteps();

    int mode() const { return mode_; }
    QColor lineColor() const { return lineColor_; }
    QColor fillColor() const { return fillColor_; }
    QColor textColor() const { return textColor_; }
    int penWidth() const { return penWidth_; }
    QFont textFont() const { return textFont_; }

    // Each setter first cancels a pending crop, then restyles the selected items.
    void setLineColor(const QColor &color);
    void setFillColor(const QColor &color);
    void setTextColor(const QColor &color);
    void setPenWidth(int width);
    void setTextFont(const QFont &font);
    // Line, fill and text colour at once, restyling the selection as one change.
    void setDrawingColor(const QColor &color);

    // Deletes every item and shows pixmap; a null pixmap empties the scene.
    void setImage(const QPixmap &pixmap);
    const QPixmap &backgroundImage() const { return backgroundImage_; }
    // Loads the stamp of StampMode from a ".png" path; any other path gives no stamp.
    void setStampImage(const QString &path);
    QPixmap stampImage() const { return stampImage_; }
    QString stampImagePath() const { return stampImagePath_; }

    // A crop is pending while its frame is shown, from the drag that made it until it is
    // applied (Return, Enter, double click) or cancelled.
    bool isCropPending() const;
    void cancelCrop();
    void applyCrop();
    // Cuts the image to rect; annotations outside it are deleted, the others keep their place
    // on the image.
    void cropToRect(const QRectF &rect);

    // Makes the item of the current mode between pressPos and dragPos, adds it on top and
    // announces it; null when the mode makes nothing.
    QGraphicsItem *createItem();
    void updateSelectedItems(bool pen, bool brush, bool text);

signals:
    void newItemCreated(QGraphicsItem *item);
    void modeChanged(int mode);

public slots:
    void setMode(ImageEditorScene::Mode mode);
    void editorLostFocus(GraphicsTextItem *item);
    void bringToFront(QGraphicsItem *selectedItem);
    void bringToFront();
    void sendToBack();
    void deleteSelection();
    void selectAll();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    // The rectangle with corner pressPos and size dragPos - pressPos, normalized.
    QRectF dragRect() const;
    QTransform viewTransform() const;
    void moveSelection(const QPointF &delta);
    void removeAndDelete(QGraphicsItem *item);
    // Takes an annotation off for good as far as the user sees: kept by the history for undo.
    void discard(QGraphicsItem *item);
    void startTypingAt(GraphicsTextItem *text, const QPointF &at);
    void dropIfEmpty(GraphicsTextItem *text);

    int mode_ = SelectMode;
    QFont textFont_;
    QColor textColor_;
    QColor lineColor_;
    QColor fillColor_;
    int penWidth_ = 4;
    int highlightWidth = 26;
    QPointF dragPos;
    QPointF pressPos; // press position, and the last drag position while moving items
    QPixmap backgroundImage_;
    QPixmap stampImage_;
    QString stampImagePath_;
    QGraphicsItem *newItem = nullptr; // item being drawn; after release only a pending crop
    QGraphicsItem *pressedItem = nullptr;
    bool pressedItemWasSelected = false;
    bool rubberBandActive = false;
    SceneHistory *history_ = nullptr;
    int stepSequence = 0; // placing order of the next step marker
    bool closing = false; // in the destructor: items going now are no change to record
};

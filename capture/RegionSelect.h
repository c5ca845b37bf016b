// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PictureLayout.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

#include <vector>

class RegionSelectPane;

// A modal overlay over the whole virtual desktop that shows a frozen, dimmed screenshot and lets
// the user pick a rectangle by dragging, or a window by double-clicking it.
//
// With step 1 the selection is exactly what was dragged (region screenshots). With step 8 its
// width and height are rounded up to multiples of 8, at least 80 x 80, and it always grows right
// and down from where the drag started (screencasts, whose encoder wants such sizes).
//
// Overlay coordinates are the toolkit's logical pixels: (0, 0) is the virtual desktop's top-left
// corner, and adding desktopOrigin() turns them into screen coordinates. On scaled outputs the
// frozen image has more pixels than that (see PictureLayout); the selected picture has the
// pixels of the outputs it shows.
//
// Ends with: a drag that released a non-empty rectangle, a double-click on a window, Space,
// Return or Enter (accepted with whatever is selected, possibly nothing); Escape or the right
// button (rejected). A plain click selects nothing and leaves the overlay open.
//
// Helps to hit exact pixels: a magnifier beside the pointer shows the pixels around it and
// their position; before a drag, the window a double-click would take is outlined under the
// pointer. The arrow keys move the selection and resize it with Shift (SelectionNudge); once
// they have touched it, the selection is the keyboard's: the pointer no longer changes it and
// releasing the button no longer accepts it, so Return or Enter does. Without a selection the
// arrow keys move the pointer by one pixel.
//
// On X11 one window bypasses the window manager and spans the virtual desktop. A Wayland client
// cannot place or size a window across outputs, so there the overlay is one full-screen window
// per output (this dialog on the first, a RegionSelectPane on each other one), all showing and
// editing the same selection in overlay coordinates.
class RegionSelect : public QDialog
{
    Q_OBJECT

public:
    RegionSelect(bool captureCursor, int step);
    ~RegionSelect() override;

    // Makes a finished overlay ready to be shown again (RegionOverlayKeeper): the desktop is
    // grabbed anew and everything of the last use is forgotten.
    void freezeDesktop(bool captureCursor, int step);
    // Drops the frozen picture of a finished overlay that is kept for later.
    void letGoOfDesktop();
    // False when the overlay's window no longer covers the desktop as it is now (a monitor
    // came or went), or where one window cannot cover it (Wayland, one window per output).
    bool fitsDesktop() const;

    // The selection in overlay coordinates; null until something was selected.
    QRect selectedRect() const { return selection; }

    // The frozen desktop exactly as grabbed, without dimming or hints.
    QPixmap cleanDesktopPixmap() const { return desktopPixmapClean; }

    QPoint desktopOrigin() const { return origin; }

    // True when the frozen desktop was refused as all black: there is nothing to select from.
    bool desktopRefused() const { return refused; }
    // Once the overlay was accepted: the selected part of the frozen desktop (read from the
    // screen when nothing could be frozen); a null pixmap when nothing was selected.
    QPixmap selectedPixmap(bool captureCursor);

    // Runs an overlay with step 1 and returns the selected part of the frozen desktop; a null
    // pixmap when the user cancelled or selected nothing. It waits in the overlay's own loop:
    // a program's slots open the overlay with show() and read it on finished() instead.
    static QPixmap grabSelectedRegion(bool captureCursor);

    // Runs an overlay with step 8 and returns the selection in overlay coordinates; the null
    // rectangle when the user cancelled.
    static QRect selectScreencastRect();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend class RegionSelectPane;

    // Where the one window of the X11 overlay goes: the whole virtual desktop.
    QRect spanningGeometry() const;
    void placeOnOutputs();
    // SNAPVALE_TEST_REGION="x,y,width,height" (screen coordinates): once every window of the
    // overlay is on screen, a drag over that rectangle is fed to them as pointer events, for
    // sessions where tests cannot move the pointer (a headless Wayland compositor has none).
    void runTestDrag();
    // Paints `area` of the overlay (overlay coordinates, the whole of one window); each window
    // translates the painter first.
    void paintOverlay(QPainter &painter, const QRect &area);
    // The frozen desktop dimmed, with the hint panel: what shows outside the selection.
    void paintBackdrop(QPainter &painter, const QRect &area);
    // The frames a double-click would outline, read once the overlay has been painted.
    void readWindowFrames();
    void repaintAll();
    // A pointer position of this window in overlay coordinates.
    QPoint toOverlay(const QPoint &windowPos) const { return windowPos + paneOrigin; }
    void paintHintPanel(QPainter &painter);
    void paintSizeLabel(QPainter &painter);
    QString sizeLabelText() const;
    // Where the selection's size is shown; null while nothing is selected.
    QRect sizeLabelRect() const;
    void paintMagnifier(QPainter &painter);
    void pickWindowUnderPoint();
    // Repaints one part of the overlay, given in overlay coordinates, in every window.
    void repaintPart(const QRect &overlayRect);
    // The pointer's new place (overlay coordinates) for the magnifier and the window outline.
    void trackPointer(const QPoint &overlayPoint);
    void pointerLeft();
    // An arrow key: moves or resizes the selection, or the pointer when nothing is selected.
    void nudge(int key, Qt::KeyboardModifiers modifiers);
    // The monitor holding `overlayPoint`, in overlay coordinates; the nearest one when the point
    // lies in no monitor.
    QRect screenAt(const QPoint &overlayPoint) const;
    QRect magnifierRect() const;

    QRect selection;
    // Smallest selection a window pick may give with step 8; invalid (-1 x -1) with step 1.
    QSize minSelectionSize;
    QPoint currentPoint;
    QPoint startPoint;
    QPoint endPoint;
    int step = 1;
    QPixmap desktopPixmapClean;
    // Where the screens lie in the frozen picture: on scaled outputs (a Wayland compositor's
    // HiDPI scale) it has more pixels than the overlay has logical ones.
    PictureLayout frozenLayout{QVector<PictureLayout::Screen>(), QSize()};
    bool windowPick = false;
    QPoint origin;
    bool dragging = false;
    // The arrow keys have changed the selection: the pointer no longer does, and releasing the
    // button no longer accepts it.
    bool keyboardHeld = false;
    // The pointer, in overlay coordinates, while it is over the overlay.
    QPoint pointer;
    bool pointerInside = false;
    // Every visible window's frame, topmost first, read just after the overlay was first
    // painted; empty until then, when the pointer outlines nothing yet.
    QVector<QRect> windowFrames;
    bool framesRead = false;
    bool framesDue = false;
    // What a double-click at the pointer would select; null when there is no window there or
    // while a selection is shown.
    QRect hoveredPick;
    bool keyboardTaken = false;
    bool refused = false;
    bool testDragDue = false;
    // One window per output instead of one spanning window (Wayland).
    bool perOutput = false;
    // Where this window's top-left corner is in overlay coordinates.
    QPoint paneOrigin;
    std::vector<RegionSelectPane *> panes; // owned, one per output but the first
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QGraphicsView;

// Zoom of the editor's view. A picture larger than the view is shown fitted to it, and stays
// fitted while the window is resized, until the user zooms; a smaller one is shown at 100 %.
// Ctrl+wheel zooms about the pointer, so the pixel under it stays under it. The view's own
// transformation maps every press to the right image pixel at any zoom.
class ViewZoom : public QObject
{
    Q_OBJECT
public:
    explicit ViewZoom(QGraphicsView *view);

    qreal factor() const { return factor_; }
    bool isFitted() const { return fitted; }

    static constexpr qreal MinimumFactor = 0.05;
    static constexpr qreal MaximumFactor = 16;

public slots:
    // Fitted (never enlarged) from now on, until the next explicit zoom.
    void fit();
    void zoomIn();
    void zoomOut();
    // 100 %: one image pixel on one screen pixel.
    void actualSize();
    void setFactor(qreal factor);

signals:
    void factorChanged(qreal factor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply(qreal factor);
    qreal fittingFactor() const;

    QGraphicsView *view;
    qreal factor_ = 1;
    bool fitted = true;
};

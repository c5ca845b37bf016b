// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QMenu;
class QMimeData;

// What every drop target of the program does: takes file URLs, hands the local paths of dropped
// files on, offers the tray's context menu and passes double clicks on.
//
// Dropped files are always copied: a drop never tells the source to move (and so delete) them.
class AbstractDropTargetWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AbstractDropTargetWidget(QWidget *parent);

    // Not owned.
    void setMenu(QMenu *menu);
    QMenu *menu() const;

    // The local file paths among `urls`, in their order. URLs that name no file on this machine
    // (other schemes, file URLs of another host) are left out.
    static QStringList localPaths(const QList<QUrl> &urls);

    // True when `data` carries file URLs.
    static bool offersUris(const QMimeData *data);

public slots:
    void onCustomContextMenuRequested(const QPoint &pos);

signals:
    // Never emitted with an empty list.
    void filesDropped(const QStringList &paths);
    void doubleClicked();
    // A left click (also the first of a double click).
    void clicked();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<QMenu> contextMenu;
};

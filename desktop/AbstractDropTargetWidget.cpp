// SPDX-License-Identifier: GPL-3.0-or-later
#include "AbstractDropTargetWidget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSysInfo>
#include <QUrl>

namespace {
const QString uriListFormat = QStringLiteral("text/uri-list");

// Only a copy is ever offered back to the source: a move would have it delete the user's files
// once we have taken them, and the upload only reads them.
bool acceptAsCopy(QDropEvent *event)
{
    if (!(event->possibleActions() & Qt::CopyAction))
        return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}
} // namespace

AbstractDropTargetWidget::AbstractDropTargetWidget(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            &AbstractDropTargetWidget::onCustomContextMenuRequested);
}

void AbstractDropTargetWidget::setMenu(QMenu *menu)
{
    contextMenu = menu;
}

QMenu *AbstractDropTargetWidget::menu() const
{
    return contextMenu;
}

bool AbstractDropTargetWidget::offersUris(const QMimeData *data)
{
    return data && data->hasFormat(uriListFormat);
}

QStringList AbstractDropTargetWidget::localPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // A file URL of another machine would read as a path of ours ("//host/dir/file"), which
        // is not the file the user dragged.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
            host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0) {
            continue;
        }
        // The host is checked, so the path alone names the file here.
        const QString path = url.path(QUrl::FullyDecoded);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void AbstractDropTargetWidget::onCustomContextMenuRequested(const QPoint &pos)
{
    if (contextMenu)
        contextMenu->popup(mapToGlobal(pos));
}

void AbstractDropTargetWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (offersUris(event->mimeData()))
        acceptAsCopy(event);
}

void AbstractDropTargetWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (offersUris(event->mimeData()))
        acceptAsCopy(event);
    else
        event->ignore();
}

void AbstractDropTargetWidget::dropEvent(QDropEvent *event)
{
    const QStringList paths =
        offersUris(event->mimeData()) ? localPaths(event->mimeData()->urls()) : QStringList();
    if (paths.isEmpty() || !acceptAsCopy(event)) {
        event->ignore();
        return;
    }
    emit filesDropped(paths);
}

void AbstractDropTargetWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void AbstractDropTargetWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit clicked();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryWindow.h"

#include "SizeFormat.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows a copy of the upload jobs as rows and reports what the user wants done with one of them.
// setJobs keeps the copy in shown and rebuilds the rows, each of which carries only its job's id;
// buttons, keys and activation read that id back, look the job up in shown and emit a signal with
// the id. Id 0 stands for no job, and nothing here changes a job itself.
constexpr int thumbnailSize = 48;
// Stored in column 0 only, so every reader must ask that column.
constexpr int idRole = Qt::UserRole + 1;

} // namespace

HistoryWindow::HistoryWindow(std::function<QIcon(const QString &)> iconOf, QWidget *parent)
    : QDialog(parent), iconOf(std::move(iconOf))
{
    setWindowTitle(tr("Upload history"));
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("historyList"));
    tree->setColumnCount(4);
    tree->setHeaderLabels({tr("Name"), tr("Time"), tr("Size"), tr("State")});
    tree->setRootIsDecorated(false);
    tree->setIconSize(QSize(thumbnailSize, thumbnailSize));
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setAllColumnsShowFocus(true);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setStretchLastSection(false);

    const auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press one of them instead of acting on the selected row.
        b->setAutoDefault(false);
        return b;
    };
    copyButton = button(tr("Copy link"), "copyLinkButton");
    openButton = button(tr("Open link"), "openLinkButton");
    showButton = button(tr("Show file"), "showFileButton");
    retryButton = button(tr("Retry"), "retryButton");
    removeButton = button(tr("Remove"), "removeButton");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {copyButton, openButton, showButton, retryButton, removeButton})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tree);
    layout->addLayout(buttons);
    resize(640, 420);

    // Makes a slot that looks up the selected job at the moment of the click, not when the
    // connection is made, and emits the given signal with its id. Without a selection the id is 0
    // and nothing is emitted.
    const auto withCurrent = [this](void (HistoryWindow::*signal)(int)) {
        return [this, signal] {
            if (const int id = currentJob())
                emit(this->*signal)(id);
        };
    };
    connect(copyButton, &QPushButton::clicked, this, withCurrent(&HistoryWindow::copyLink));
    connect(openButton, &QPushButton::clicked, this, withCurrent(&HistoryWindow::openLink));
    connect(showButton, &QPushButton::clicked, this, withCurrent(&HistoryWindow::showFile));
    connect(retryButton, &QPushButton::clicked, this, withCurrent(&HistoryWindow::retry));
    connect(removeButton, &QPushButton::clicked, this, withCurrent(&HistoryWindow::remove));
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &HistoryWindow::updateButtons);
    connect(tree, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item, int) { activate(item); });
    // No jobs have been handed over yet, so this starts with all five buttons disabled.
    updateButtons();
}

// Saved, Given and Queued all read as waiting; a valid retryAt adds the time of the next try. The
// switch has no default, so a compiler can warn when a new state is not handled.
QString HistoryWindow::stateText(const UploadJobs::Job &job)
{
    switch (job.state) {
    case UploadJobs::State::Saved:
    case UploadJobs::State::Given:
    case UploadJobs::State::Queued:
        return job.retryAt.isValid()
                   ? tr("Waiting to try again at %1").arg(job.retryAt.time().toString())
                   : tr("Waiting");
    case UploadJobs::State::Packing:
        return tr("Packing");
    case UploadJobs::State::Uploading:
        return tr("Uploading");
    case UploadJobs::State::Sharing:
        return tr("Getting the link");
    case UploadJobs::State::Done:
        return tr("Uploaded");
    case UploadJobs::State::Failed:
        return job.error.isEmpty() ? tr("Failed") : tr("Failed: %1").arg(job.error);
    case UploadJobs::State::Cancelled:
        return tr("Cancelled");
    }
    return QString();
}

QIcon HistoryWindow::thumbnail(const UploadJobs::Job &job) const
{
    // A small picture of a capture that is still there; any other file shows its type.
    QImageReader reader(job.path);
    if (reader.canRead()) {
        // The target size is set before reading, so the image comes out of the reader already
        // small: 1920 x 1080 becomes 48 x 27. A reader that cannot tell the size beforehand
        // delivers the full image.
        const QSize size = reader.size();
        if (size.isValid() && !size.isEmpty())
            reader.setScaledSize(size.scaled(thumbnailSize, thumbnailSize, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull())
            return QIcon(QPixmap::fromImage(image));
    }
    // Calling an empty std::function would throw, so a window made without iconOf gets an empty
    // icon.
    return iconOf ? iconOf(job.name()) : QIcon();
}

void HistoryWindow::setJobs(const UploadJobs &jobs)
{
    // Read before the rows are cleared, because clearing also drops the current item.
    const int selected = currentJob();
    // Replaced before the tree is touched: selection changes during the rebuild run updateButtons,
    // which looks jobs up in shown.
    shown = jobs;
    QVector<UploadJobs::Job> all = jobs.all();
    // Newest first; jobs with the same creation time keep the order that jobs.all() gave them.
    std::stable_sort(
        all.begin(), all.end(),
        [](const UploadJobs::Job &a, const UploadJobs::Job &b) { return a.created > b.created; });
    tree->clear();
    for (const UploadJobs::Job &job : all) {
        auto *item = new QTreeWidgetItem(tree);
        item->setData(0, idRole, job.id);
        item->setText(0, job.storedName.isEmpty() ? job.name() : job.storedName);
        item->setToolTip(0, job.path);
        item->setIcon(0, thumbnail(job));
        item->setText(1, job.created.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // A negative size means it is not known and leaves the cell empty; a size of 0 is still
        // shown.
        item->setText(2, job.size >= 0 ? SizeFormat::formatSize(double(job.size)) : QString());
        item->setText(3, stateText(job));
        item->setToolTip(3, stateText(job));
        if (job.id == selected)
            tree->setCurrentItem(item);
    }
    // The job selected before is gone, or none was selected: the newest one takes its place.
    if (!tree->currentItem() && tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
    updateButtons();
}

int HistoryWindow::currentJob() const
{
    const QTreeWidgetItem *item = tree->currentItem();
    return item ? item->data(0, idRole).toInt() : 0;
}

void HistoryWindow::updateButtons()
{
    // Null when no row is selected, which disables every button. The pointer is only good until
    // shown is replaced.
    const UploadJobs::Job *job = shown.find(currentJob());
    const bool link = job && !job->link.isEmpty();
    copyButton->setEnabled(link);
    openButton->setEnabled(link);
    // Asks the disk each time, since the file can go while its job stays in the list.
    showButton->setEnabled(job && QFileInfo(job->path).isFile());
    retryButton->setEnabled(job && (job->state == UploadJobs::State::Failed ||
                                    job->state == UploadJobs::State::Cancelled));
    removeButton->setEnabled(job && UploadJobs::isFinished(job->state));
}

void HistoryWindow::activate(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The id is copied out before any signal is emitted: a receiver may call setJobs, which
    // deletes the item and replaces the jobs that the pointer below refers to.
    const int id = item->data(0, idRole).toInt();
    const UploadJobs::Job *job = shown.find(id);
    if (!job)
        return;
    if (!job->link.isEmpty())
        emit openLink(id);
    else if (QFileInfo(job->path).isFile())
        emit showFile(id);
}

// Shortcuts press the matching button, so they follow the same path and the same enabled state as
// a click. A shortcut whose button is disabled falls through to QDialog, which also closes the
// window on Escape.
void HistoryWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && copyButton->isEnabled()) {
        copyButton->click();
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        removeButton->isEnabled()) {
        removeButton->click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        activate(tree->currentItem());
        return;
    }
    QDialog::keyPressEvent(event);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UploadJobs.h"

#include <QDialog>
#include <QIcon>
#include <functional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The "History..." window: the jobs the journal keeps, newest first, with a thumbnail, the name,
// the time, the size and the state, and what can be done with each: copy or open its link, show
// its local file while it exists, try a failed one again, remove an entry.
//
// Enter or a double click opens the link (or shows the file of a job without one), Ctrl+C copies
// the link, Delete removes the entry. The window only asks: the controller acts and hands it the
// jobs again.
class HistoryWindow : public QDialog
{
    Q_OBJECT

public:
    // `iconOf` gives the icon of a file name without a picture of its own.
    HistoryWindow(std::function<QIcon(const QString &)> iconOf, QWidget *parent = nullptr);

    void setJobs(const UploadJobs &jobs);
    // The id of the selected job, or 0.
    int currentJob() const;
    QTreeWidget *list() const { return tree; }

    static QString stateText(const UploadJobs::Job &job);

signals:
    void copyLink(int id);
    void openLink(int id);
    void showFile(int id);
    void retry(int id);
    void remove(int id);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateButtons();
    void activate(QTreeWidgetItem *item);
    QIcon thumbnail(const UploadJobs::Job &job) const;

    std::function<QIcon(const QString &)> iconOf;
    QTreeWidget *tree = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *showButton = nullptr;
    QPushButton *retryButton = nullptr;
    QPushButton *removeButton = nullptr;
    UploadJobs shown;
};

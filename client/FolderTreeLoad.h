// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FolderTreeReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>

class QThread;

// One tree archive being unpacked (and, when asked, parsed) on a worker thread, so that a large
// tree never holds up the thread the client lives on. done() arrives on the owner's thread.
//
// Destroying the object while the worker runs asks it to stop after the current file and waits
// for it; a folder left for the owner (parse off) is removed then as well.
class FolderTreeLoad : public QObject
{
    Q_OBJECT

public:
    FolderTreeLoad(QByteArray base64, QString temporaryFolder, bool parse, QObject *parent);
    ~FolderTreeLoad() override;

    void start();
    bool isDone() const { return finished; }
    // Whether the worker parses the files too; otherwise they wait in result().folder.
    bool parsesFiles() const { return parse; }
    // Valid once done() was emitted.
    const FolderTreeReader::Unpacked &result() const { return unpacked; }

signals:
    void done();

private:
    QByteArray base64;
    QString temporaryFolder;
    bool parse;
    bool finished = false;
    std::atomic<bool> cancel{false};
    FolderTreeReader::Unpacked unpacked;
    QThread *worker = nullptr;
};

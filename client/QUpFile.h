// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIODevice>

class QFile;

// The body of a multipart upload as one read-only device: `header`, then the file's bytes read
// from disk as the connection asks for them, then `footer`. The file is never held in memory.
class QUpFile : public QIODevice
{
    Q_OBJECT

public:
    QUpFile(const QString &path, const QByteArray &header, const QByteArray &footer,
            QObject *parent = nullptr);
    ~QUpFile() override;

    // Opens the file and then the device, both read-only; false when the file cannot be opened.
    bool openFile();

    // header + file + footer; the file's size is taken when it is opened, so the length the
    // request announces and the bytes served always agree.
    qint64 size() const override;
    // Rewinding is possible to the start only (pos 0), for a sender that sends the whole request
    // again.
    bool seek(qint64 pos) override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;

private:
    QFile *file = nullptr; // child of the device
    QByteArray header;
    QByteArray footer;
    qint64 position = 0; // bytes delivered so far
    qint64 fileSize = 0; // taken at openFile()
};

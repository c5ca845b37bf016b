// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIODevice>

// A random-access source of `size` bytes whose reads fail once `failAt` bytes have been read,
// like a file on a disk that gives up halfway.
class FailingDevice : public QIODevice
{
public:
    FailingDevice(qint64 size, qint64 failAt) : total(size), failAt(failAt) {}

    bool isSequential() const override { return false; }
    qint64 size() const override { return total; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (pos() >= failAt)
            return -1;
        const qint64 n = qMin(maxSize, qMin(total, failAt) - pos());
        for (qint64 i = 0; i < n; ++i)
            data[i] = char('x' + (i % 3));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const qint64 total;
    const qint64 failAt;
};

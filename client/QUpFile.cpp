// SPDX-License-Identifier: GPL-3.0-or-later
#include "QUpFile.h"

#include <QDebug>
#include <QFile>

QUpFile::QUpFile(const QString &path, const QByteArray &header, const QByteArray &footer,
                 QObject *parent)
    : QIODevice(parent), file(new QFile(path, this)), header(header), footer(footer)
{
}

QUpFile::~QUpFile()
{
    file->close();
    delete file;
    qDebug() << Q_FUNC_INFO << "qfile destructor";
}

bool QUpFile::openFile()
{
    return false;
}

qint64 QUpFile::size() const
{
    return header.size() + file->size() + footer.size();
}

qint64 QUpFile::readData(char *, qint64)
{
    return -1;
}

qint64 QUpFile::writeData(const char *, qint64)
{
    return -1;
}

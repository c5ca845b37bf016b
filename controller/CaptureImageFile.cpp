// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureImageFile.h"

#include "PngEncoder.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

bool CaptureImageFile::save(const QPixmap &pixmap, const QString &path, int quality)
{
    return save(pixmap.toImage(), path, quality);
}

bool CaptureImageFile::save(const QImage &image, const QString &path, int quality)
{
    if (image.isNull())
        return false;
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return image.save(path, nullptr, quality);
    const QByteArray bytes = png(image);
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << Q_FUNC_INFO << "cannot write" << path << file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qDebug() << Q_FUNC_INFO << "cannot write" << path << file.errorString();
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

QByteArray CaptureImageFile::png(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    // The encoder reads 0xAARRGGBB words with straight alpha; screen grabs already come so.
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format wanted = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage words = image.format() == wanted ? image : image.convertToFormat(wanted);
    return PngEncoder::encode(reinterpret_cast<const quint32 *>(words.constBits()), words.width(),
                              words.height(), words.bytesPerLine() / 4, alpha);
}

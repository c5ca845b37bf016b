// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureImageFile.h"

#include <QDebug>
#include <QIODevice>
#include <QImage>

// Writes a picture to a device by one of two routes: a PNG is first encoded whole in memory by
// png(), another format goes straight to QImage::save().
bool CaptureImageFile::write(const QImage &image, QIODevice &device, const QByteArray &format,
                             int quality, const PngEncoder::Settings &pngSettings)
{
    if (image.isNull())
        return false;
    if (format.compare("png", Qt::CaseInsensitive) != 0)
        return image.save(&device, format.constData(), quality);
    const QByteArray bytes = png(image, pngSettings);
    // An empty array means that nothing was encoded. A short write counts as a failure too, though
    // part of the file may then be on the device.
    if (bytes.isEmpty() || device.write(bytes) != bytes.size()) {
        qDebug() << Q_FUNC_INFO << "cannot write the picture:" << device.errorString();
        return false;
    }
    return true;
}

QByteArray CaptureImageFile::png(const QImage &image, const PngEncoder::Settings &settings)
{
    if (image.isNull())
        return QByteArray();
    // The encoder reads 0xAARRGGBB words with straight alpha; screen grabs already come so.
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format wanted = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage words = image.format() == wanted ? image : image.convertToFormat(wanted);
    // Both formats take 4 bytes a pixel, so the division turns the line length into words: 7680
    // bytes are 1920.
    return PngEncoder::encode(reinterpret_cast<const quint32 *>(words.constBits()), words.width(),
                              words.height(), words.bytesPerLine() / 4, alpha, settings);
}

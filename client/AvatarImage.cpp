// SPDX-License-Identifier: GPL-3.0-or-later
#include "AvatarImage.h"

#include <QBuffer>
#include <QImageReader>

// Decodes picture bytes into an image by their leading signature: decode() names the format
// formatOf() finds, and only an empty answer lets the reader detect it.
QByteArray AvatarImage::formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (bytes.startsWith("BM") && bytes.size() >= 14)
        return QByteArrayLiteral("bmp");
    // RIFF keeps a length in bytes 4 to 7, so the type is compared at offset 8.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return QByteArray();
}

QImage AvatarImage::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray format = formatOf(bytes);
    QImageReader reader(&buffer, format);
    // With a format named and guessing off, the reader asks no other handler than that format's.
    reader.setAutoDetectImageFormat(format.isEmpty());
    // Data that cannot be decoded gives a null image.
    return reader.read();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QImage;
class QPixmap;

// Writes a capture to a file in the format its suffix names. PNG, the captures' usual format, is
// written by the parallel encoder (the same pixels in a fraction of the time); other formats go
// through the toolkit's writers with `quality`. PNG is lossless, so `quality` does not apply.
class CaptureImageFile
{
public:
    static bool save(const QPixmap &pixmap, const QString &path, int quality);
    static bool save(const QImage &image, const QString &path, int quality);
    // The capture as a PNG file's bytes; empty for a null image.
    static QByteArray png(const QImage &image);
};

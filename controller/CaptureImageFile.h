// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PngEncoder.h"

#include <QByteArray>

class QIODevice;
class QImage;

// Writes a capture in the format a file's suffix names. PNG, the captures' usual format, is
// written by the parallel encoder (the same pixels in a fraction of the time); other formats go
// through the toolkit's writers with `quality`. PNG is lossless, so `quality` does not apply.
class CaptureImageFile
{
public:
    // Writes the picture to an open device in `format` ("png", "jpg", ...); false when it could
    // not be encoded or written whole.
    static bool write(const QImage &image, QIODevice &device, const QByteArray &format, int quality,
                      const PngEncoder::Settings &png = PngEncoder::Settings());
    // The capture as a PNG file's bytes; empty for a null image.
    static QByteArray png(const QImage &image,
                          const PngEncoder::Settings &settings = PngEncoder::Settings());
};

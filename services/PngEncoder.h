// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Writes a standard PNG of 32-bit pixels on every core, quickly enough that a full-screen capture
// is ready to upload in a few tens of milliseconds.
//
// The image's rows are cut into bands; each band is filtered and deflated on its own thread,
// primed with the 32 KiB of filtered bytes that precede it, and the bands' outputs laid end to end
// make one zlib stream (one header, one Adler-32 over everything) split into IDAT chunks, which
// every decoder reads like a stream deflated in one go. An image of at most 256 colours is written
// with a palette, which is lossless and usually much smaller for screens of flat colours; others
// as RGB, or RGBA where some pixel is not opaque. The pixels decoded from the file are exactly
// the pixels given.
class PngEncoder
{
public:
    // Row filters of the PNG format; Adaptive picks, row by row, the one whose output looks
    // smallest (least sum of absolute values).
    enum class Filter
    {
        None = 0,
        Sub = 1,
        Up = 2,
        Average = 3,
        Paeth = 4,
        Adaptive = 5,
    };

    struct Settings
    {
        // Chosen by timing capture to link on full screens of text, pictures and flat colours:
        // past level 1, each level costs more time than the bytes it saves take to upload at
        // ordinary uplink rates.
        int level = 1;
        Filter filter = Filter::Up;
        // Each band is also deflated looking only for runs (zlib's run-length strategy), and the
        // smaller form is kept: on photographs and gradients, whose filtered bytes hardly repeat
        // at a distance, that form is often a fifth smaller and quicker to make. Costs the second
        // attempt's time, so it is for links where bytes count more than milliseconds. (Rows too
        // wide for one band go through one stream, without it.)
        bool tryRunLengths = false;
        bool allowPalette = true;
        int threads = 0; // 0: one per core
    };

    // `pixels` holds `height` rows of `width` 32-bit words 0xAARRGGBB (the layout of QImage's
    // Format_ARGB32 and Format_RGB32), rows `wordsPerLine` apart. With `hasAlpha` false the
    // alpha byte is ignored and the image is opaque; with it true, alpha is straight (not
    // premultiplied). Returns the PNG file, or an empty array for an empty image or bad geometry.
    static QByteArray encode(const quint32 *pixels, int width, int height, int wordsPerLine,
                             bool hasAlpha, const Settings &settings);
    static QByteArray encode(const quint32 *pixels, int width, int height, int wordsPerLine,
                             bool hasAlpha)
    {
        return encode(pixels, width, height, wordsPerLine, hasAlpha, Settings());
    }
};

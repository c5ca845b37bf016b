// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

// The account picture the service sends, decoded.
//
// Its format is read off its first bytes and named to the image reader, which then uses that
// format's handler alone. Left to guess, the reader loads every image plugin installed and asks
// each whether it can read the data: SVG, TIFF, WebP and the libraries behind them, some 8 ms of
// loading for a picture that takes a fraction of a millisecond to decode, on the thread that is
// feeding the first upload at that moment.
class AvatarImage
{
public:
    // "png", "jpeg", "gif", "bmp" or "webp", from the data's signature; empty for anything else.
    static QByteArray formatOf(const QByteArray &bytes);
    // The picture, or a null image where the data is not one. Data of no known signature is left
    // to the reader to recognise, as any picture was before.
    static QImage decode(const QByteArray &bytes);
};

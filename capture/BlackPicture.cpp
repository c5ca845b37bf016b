// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlackPicture.h"

#include <QCoreApplication>

// Detects a screen grab that holds nothing but black and words the message for refusing it. The
// check brings the image to a 32-bit layout, then scans row by row and stops at the first coloured
// pixel. The message is built separately, with a second sentence for Wayland sessions.
bool BlackPicture::isAllBlack(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    // The scan reads each pixel as one QRgb, so any other format is converted first; these three
    // already fit.
    const QImage pixels = image.format() == QImage::Format_RGB32 ||
                                  image.format() == QImage::Format_ARGB32 ||
                                  image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    // A real screen gives itself away within the first rows; a black one is read to the end.
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // The mask drops alpha: 0xff000000 counts as black, while 0xff000001 ends the scan.
            if ((line[x] & 0x00ffffffu) != 0)
                return false;
        }
    }
    return true;
}

QString BlackPicture::refusalText(bool waylandSession)
{
    QString text = QCoreApplication::translate(
        "BlackPicture", "The screen came back all black, so nothing was captured or uploaded.");
    if (waylandSession)
        text += QLatin1Char(' ') +
                QCoreApplication::translate(
                    "BlackPicture",
                    "In a Wayland session the screen can only be read through the desktop's "
                    "screenshot portal (xdg-desktop-portal with the backend of your desktop).");
    return text;
}

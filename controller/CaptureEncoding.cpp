// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureEncoding.h"

// Chooses the stronger PNG settings for speeds above 0 and below 8e6; 0 and 8e6 itself keep the
// encoder's defaults.
PngEncoder::Settings CaptureEncoding::forUplink(double uplinkBytesPerSecond)
{
    PngEncoder::Settings settings;
    if (uplinkBytesPerSecond > 0 && uplinkBytesPerSecond < slowLinkBytesPerSecond) {
        settings.filter = PngEncoder::Filter::Paeth;
        settings.tryRunLengths = true;
    }
    return settings;
}

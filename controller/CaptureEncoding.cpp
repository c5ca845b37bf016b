// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureEncoding.h"

PngEncoder::Settings CaptureEncoding::forUplink(double uplinkBytesPerSecond)
{
    PngEncoder::Settings settings;
    if (uplinkBytesPerSecond > 0 && uplinkBytesPerSecond < slowLinkBytesPerSecond) {
        settings.level = 3;
        settings.filter = PngEncoder::Filter::Paeth;
    }
    return settings;
}

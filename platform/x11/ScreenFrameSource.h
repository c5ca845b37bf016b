// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>

// Repeated grabs of one rectangle of the X root window into one buffer, reused from grab to
// grab.
//
// Where the server offers MIT-SHM (and shares memory with us, i.e. runs on this machine) it
// writes the pixels straight into a shared segment; otherwise they come over the connection in
// GetImage replies. The frame keeps the server's layout, which is what Format_RGB32 and FFmpeg's
// BGR0 describe on little-endian machines, except that the server leaves the padding byte
// undefined. Parts of the rectangle outside the root window are black.
//
// Works only with a root window of 32 bits per pixel and 8-bit red, green and blue channels in
// the host's byte order; isValid() is false otherwise, or without an X server. Runs on the
// thread that owns the toolkit's X connection.
class ScreenFrameSource
{
public:
    // `rect` in root coordinates. With `sharedMemory` false, or where MIT-SHM is missing or
    // refused, frames come in GetImage replies.
    explicit ScreenFrameSource(const QRect &rect, bool sharedMemory = true);
    ~ScreenFrameSource();

    ScreenFrameSource(const ScreenFrameSource &) = delete;
    ScreenFrameSource &operator=(const ScreenFrameSource &) = delete;

    bool isValid() const { return valid; }
    bool usesSharedMemory() const { return segment != 0; }
    QRect rect() const { return area; }

    // Reads the rectangle as it is on the screen now; false when the server refused.
    bool grab();

    // The last frame: rect().size() pixels of 32 bits, bytesPerLine() apart. Valid until the next
    // grab() or the end of this object.
    uchar *bits() { return frame; }
    const uchar *constBits() const { return frame; }
    int bytesPerLine() const { return area.width() * 4; }
    // The frame as an image without a copy, for painting into (the padding bytes stay
    // undefined, so read it as opaque).
    QImage image()
    {
        return QImage(frame, area.width(), area.height(), bytesPerLine(), QImage::Format_RGB32);
    }

    // Gives the frame memory to the caller, who frees it with release(); this object grabs no
    // more afterwards.
    struct Memory
    {
        uchar *bits = nullptr;
        void *shared = nullptr; // attached segment, or null for heap memory
    };
    Memory takeFrame();
    static void release(Memory memory);

private:
    bool attachSharedMemory(std::size_t bytes);
    void detachSharedMemory();
    bool grabShared();
    bool grabOverConnection();

    QRect area;
    QRect visible; // the part of `area` on the root window, in root coordinates
    bool valid = false;
    uint32_t root = 0;
    // Shared segment of the server and us; 0 when not in use.
    uint32_t segment = 0;
    void *sharedBytes = nullptr;
    std::size_t sharedSize = 0;
    // The frame when it is not the shared segment itself (no MIT-SHM, or the rectangle reaches
    // beyond the root window); malloc'ed so that takeFrame() can hand it on.
    uchar *composed = nullptr;
    uchar *frame = nullptr;
};

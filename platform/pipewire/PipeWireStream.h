// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct PipeWireStreamHook;

// Reads one video node of a PipeWire remote (a screencast stream a desktop portal opened for us)
// and keeps its latest frame.
//
// The stream runs on PipeWire's own thread; each buffer it delivers is copied at once into the
// frame kept here, so that the producer gets its buffer back without waiting for us. Readers on
// any other thread copy parts of that frame under a lock. A screen's stream delivers a frame only
// when the screen changes: the kept frame stays valid until the next one replaces it.
//
// Asks for 32-bit formats without alpha use (BGRx, BGRA, RGBx, RGBA) in shared memory, never
// DMA-BUF; the frame kept here is always in the layout of QImage::Format_RGB32.
class PipeWireStream
{
public:
    PipeWireStream();
    ~PipeWireStream();

    PipeWireStream(const PipeWireStream &) = delete;
    PipeWireStream &operator=(const PipeWireStream &) = delete;

    // Connects to the remote behind `fd` (taken over: closed by this object in every case) and
    // to node `node` there. False, with the reason in `error`, when the connection fails; the
    // stream's frames come later (waitForFrame()).
    bool open(int fd, uint32_t node, QString *error = nullptr);
    // Ends the stream; safe to call twice.
    void close();

    // Waits (without an event loop) until a first frame is there, the stream failed or
    // `timeoutMs` passed.
    bool waitForFrame(int timeoutMs);

    // Size of the stream's frames; empty before the format is agreed.
    QSize frameSize() const;
    // Frames received so far.
    quint64 framesReceived() const;
    // Why the stream ended, when it failed; empty otherwise.
    QString error() const;

    // Copies `source` (frame pixels) of the latest frame into `target`, whose size it has,
    // Format_RGB32; parts of `source` outside the frame are black. False before the first frame.
    bool copy(const QRect &source, QImage &target) const;

    // PipeWire's callbacks (its thread).
    void onFormat(uint32_t format, uint32_t width, uint32_t height);
    void onFrame(const uint8_t *bits, int stride, uint32_t size);
    void onFailure(const char *why);

private:
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    PipeWireStreamHook *hooks = nullptr;

    mutable std::mutex lock;
    std::condition_variable changed;
    uint32_t pixelFormat = 0;
    QSize size;
    std::vector<uint8_t> frame; // size.width() * 4 bytes per line
    quint64 frames = 0;
    QString failure;
};

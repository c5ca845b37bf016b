// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <QDebug>

#include <chrono>
#include <cstring>
#include <unistd.h>

namespace {

// Receives a screencast from a PipeWire node and keeps the latest picture in memory. open() starts
// PipeWire's thread and connects the stream; from then on the callbacks here pass the agreed
// format, the pictures and failures to onFormat(), onFrame() and onFailure(). These write the
// shared picture state under a mutex and wake waitForFrame(), while copy() and the getters read it
// under the same mutex from the caller's thread. close() stops the thread before it takes anything
// apart.
void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
{
    if (state == PW_STREAM_STATE_ERROR)
        static_cast<PipeWireStream *>(data)->onFailure(error ? error : "stream error");
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        static_cast<PipeWireStream *>(data)->onFailure("the stream was disconnected");
}

void onParamChanged(void *data, uint32_t id, const spa_pod *param)
{
    // A null param means the format was cleared, which leaves nothing to parse.
    if (id != SPA_PARAM_Format || !param)
        return;
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    static_cast<PipeWireStream *>(data)->onFormat(info.format, info.size.width, info.size.height);
}

// A format of 32 bits per pixel that the frame can be kept in.
bool known(uint32_t format)
{
    return format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_BGRA ||
           format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

} // namespace

// Keeps the stream pointer beside its owner for the process callback, which gets one pointer.
struct PipeWireStreamHook
{
    // PipeWire links this hook and the events table into the stream's listener list by address, so
    // the object must stay in place until the stream is destroyed.
    spa_hook hook{};
    pw_stream_events events{};
    PipeWireStream *owner = nullptr;
    pw_stream *stream = nullptr;
};

namespace {

void processBuffers(void *data)
{
    auto *hook = static_cast<PipeWireStreamHook *>(data);
    // Only the newest buffer matters; older ones go back at once.
    pw_buffer *newest = nullptr;
    // When three buffers are waiting, the first two are queued back unread and the third is kept.
    // Each dequeued buffer has to be queued again, or the producer runs out of them.
    while (pw_buffer *buffer = pw_stream_dequeue_buffer(hook->stream)) {
        if (newest)
            pw_stream_queue_buffer(hook->stream, newest);
        newest = buffer;
    }
    if (!newest)
        return;
    spa_buffer *buffer = newest->buffer;
    // The data pointer is null when the buffer could not be mapped; such a buffer is only handed
    // back.
    if (buffer && buffer->n_datas > 0 && buffer->datas[0].data && buffer->datas[0].chunk) {
        const spa_data &plane = buffer->datas[0];
        const spa_chunk &chunk = *plane.chunk;
        // Producers send empty or corrupted chunks for updates without a picture (a pointer
        // that moved, with the pointer as metadata).
        if (chunk.size > 0 && !(chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) &&
            chunk.offset < plane.maxsize && chunk.size <= plane.maxsize - chunk.offset)
            hook->owner->onFrame(static_cast<const uint8_t *>(plane.data) + chunk.offset,
                                 chunk.stride, chunk.size);
    }
    // Given back only now, because onFrame() reads straight from the buffer's memory and has made
    // its copy by the time it returns.
    pw_stream_queue_buffer(hook->stream, newest);
}

void ensureInitialised()
{
    // A static local is initialised once even when several threads arrive together, so pw_init()
    // runs a single time here.
    static const bool done = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

} // namespace

PipeWireStream::PipeWireStream() = default;

PipeWireStream::~PipeWireStream()
{
    close();
}

bool PipeWireStream::open(int fd, uint32_t node, QString *error)
{
    // Lets open() be called again on an object that already has a stream.
    close();
    ensureInitialised();
    // Shared way out for the failures: it closes the descriptor as long as it is still ours, and
    // close() copes with whatever part has been built. It captures fd by reference, so it sees the
    // -1 set further down and does not close the descriptor twice.
    const auto fail = [&](const QString &why) {
        if (fd >= 0)
            ::close(fd);
        close();
        if (error)
            *error = why;
        return false;
    };
    loop = pw_thread_loop_new("snapvale-screencast", nullptr);
    if (!loop)
        return fail(QStringLiteral("cannot make PipeWire's thread"));
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context)
        return fail(QStringLiteral("cannot make a PipeWire context"));
    if (pw_thread_loop_start(loop) < 0)
        return fail(QStringLiteral("cannot start PipeWire's thread"));

    // The thread is running from here on, so calls on the context, core and stream need its lock.
    pw_thread_loop_lock(loop);
    core = pw_context_connect_fd(context, fd, nullptr, 0);
    fd = -1; // PipeWire owns it now, also when the connection failed
    if (!core) {
        // Unlock before fail(): it goes through close(), which stops the thread, and that must not
        // be done while holding the loop's lock.
        pw_thread_loop_unlock(loop);
        return fail(QStringLiteral("cannot connect to the screencast's PipeWire remote"));
    }
    stream = pw_stream_new(core, "snapvale-screencast",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                             "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream) {
        pw_thread_loop_unlock(loop);
        return fail(QStringLiteral("cannot make a PipeWire stream"));
    }
    auto *hook = new PipeWireStreamHook;
    hook->owner = this;
    hook->stream = stream;
    hook->events.version = PW_VERSION_STREAM_EVENTS;
    // The listener's data is the hook, while onStateChanged() and onParamChanged() expect the
    // stream object, so these two lambdas unwrap the owner. processBuffers() takes the hook
    // itself.
    hook->events.state_changed = [](void *data, pw_stream_state old, pw_stream_state state,
                                    const char *why) {
        onStateChanged(static_cast<PipeWireStreamHook *>(data)->owner, old, state, why);
    };
    hook->events.param_changed = [](void *data, uint32_t id, const spa_pod *param) {
        onParamChanged(static_cast<PipeWireStreamHook *>(data)->owner, id, param);
    };
    hook->events.process = processBuffers;
    hooks = hook;
    pw_stream_add_listener(stream, &hook->hook, &hook->events, hook);

    // One format each: the producer picks the first it can give. No modifier is offered, so a
    // producer that has DMA-BUF falls back to shared memory.
    uint8_t space[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space, sizeof space);
    const spa_pod *params[4];
    const uint32_t formats[] = {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                                SPA_VIDEO_FORMAT_RGBA};
    for (int i = 0; i < 4; ++i) {
        spa_video_info_raw info{};
        info.format = static_cast<spa_video_format>(formats[i]);
        // The built params point into space, so that array must live until pw_stream_connect() has
        // returned.
        params[i] = spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
    }
    // MAP_BUFFERS has PipeWire map the shared memory, which gives processBuffers() a pointer it
    // can read.
    const int connected = pw_stream_connect(
        stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 4);
    pw_thread_loop_unlock(loop);
    if (connected < 0)
        return fail(QStringLiteral("cannot connect to PipeWire node %1").arg(node));
    return true;
}

// Takes things down in the reverse order of their making and resets each pointer, so a second call
// or one after a half-finished open() does no harm.
void PipeWireStream::close()
{
    // Joins the thread first; after this no callback can run there beside the teardown, which
    // therefore needs no loop lock.
    if (loop)
        pw_thread_loop_stop(loop);
    if (stream) {
        pw_stream_destroy(stream);
        stream = nullptr;
    }
    // Only after the stream is gone, since destroying it can still call the listener stored in the
    // hook.
    if (hooks) {
        delete hooks;
        hooks = nullptr;
    }
    if (core) {
        pw_core_disconnect(core);
        core = nullptr;
    }
    if (context) {
        pw_context_destroy(context);
        context = nullptr;
    }
    if (loop) {
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    }
}

bool PipeWireStream::waitForFrame(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // A failure ends the wait early with false. Once a frame has been counted the answer is true
    // at once, even if the stream failed later.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] {
        return frames > 0 || !failure.isEmpty();
    }) && frames > 0;
}

QSize PipeWireStream::frameSize() const
{
    std::lock_guard<std::mutex> guard(lock);
    return size;
}

quint64 PipeWireStream::framesReceived() const
{
    std::lock_guard<std::mutex> guard(lock);
    return frames;
}

QString PipeWireStream::error() const
{
    std::lock_guard<std::mutex> guard(lock);
    return failure;
}

void PipeWireStream::onFormat(uint32_t format, uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> guard(lock);
    // The upper bound keeps the arithmetic in range: a line has at most 16384 * 4 = 65536 bytes.
    if (!known(format) || width == 0 || height == 0 || width > 16384 || height > 16384) {
        failure = QStringLiteral("the stream offers no usable picture format");
        changed.notify_all();
        return;
    }
    pixelFormat = format;
    size = QSize(int(width), int(height));
    // Sized here for whole lines without padding, so onFrame() can write into it without checking
    // or allocating.
    frame.assign(std::size_t(width) * height * 4, 0);
    qDebug() << "screencast stream:" << size << "format" << format;
}

void PipeWireStream::onFrame(const uint8_t *bits, int stride, uint32_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    // No usable format has been agreed yet, so there is no frame memory to write to.
    if (size.isEmpty())
        return;
    const int line = size.width() * 4;
    if (stride == 0)
        stride = line;
    // A buffer shorter than the agreed size is not a whole frame.
    if (stride < line || std::size_t(bytes) < std::size_t(stride) * (size.height() - 1) + line)
        return;
    // The frame is kept in blue, green, red order, so the RGB formats get their first and third
    // bytes exchanged.
    const bool swap = pixelFormat == SPA_VIDEO_FORMAT_RGBx || pixelFormat == SPA_VIDEO_FORMAT_RGBA;
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t *from = bits + std::size_t(y) * stride;
        uint8_t *to = frame.data() + std::size_t(y) * line;
        if (!swap) {
            std::memcpy(to, from, std::size_t(line));
            continue;
        }
        for (int x = 0; x < line; x += 4) {
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
            to[x + 3] = 0xff;
        }
    }
    // Counted only after the whole picture is in place; the mutex keeps readers from seeing half
    // of it.
    ++frames;
    changed.notify_all();
}

void PipeWireStream::onFailure(const char *why)
{
    std::lock_guard<std::mutex> guard(lock);
    // The first reason is kept, as later ones are often mere consequences of it.
    if (failure.isEmpty())
        failure = QString::fromUtf8(why);
    changed.notify_all();
}

bool PipeWireStream::copy(const QRect &source, QImage &target) const
{
    std::lock_guard<std::mutex> guard(lock);
    // The caller provides the image in the right size and format; nothing is scaled or converted,
    // and a mismatch leaves it untouched.
    if (frames == 0 || target.size() != source.size() || target.format() != QImage::Format_RGB32)
        return false;
    // The part of source that lies outside the picture comes out black. With source at x = -10 and
    // 100 wide, columns 0 to 89 of the frame land in columns 10 to 99 of the target.
    const QRect inside = source & QRect(QPoint(0, 0), size);
    if (inside != source)
        target.fill(Qt::black);
    // Entirely outside still counts as success, with a black image.
    if (inside.isEmpty())
        return true;
    const int line = size.width() * 4;
    // Row by row, because QImage may pad its lines while the frame does not. QRect's bottom() is
    // the last row inside, hence the <=.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        std::memcpy(target.scanLine(y - source.top()) + (inside.left() - source.left()) * 4,
                    frame.data() + std::size_t(y) * line + inside.left() * 4,
                    std::size_t(inside.width()) * 4);
    return true;
}

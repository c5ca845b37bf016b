// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseInput.h"

#include <QDebug>
#include <QElapsedTimer>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <vector>

namespace {

// One question-and-answer round with the server on a private main loop.
struct Probe
{
    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Number of answers still awaited: probe() raises it before a request, the callbacks lower it,
    // and a wait ends once it reaches zero.
    int pending = 0;
    QString defaultSource;
    QString defaultSink;
    // Starts as true so that a query which fails or comes too late leaves the source counted as a
    // monitor, and no microphone is reported.
    bool sourceIsMonitor = true;
    QString monitor;

    // The loop is freed last because the context works through that loop's API until it is
    // released.
    ~Probe()
    {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }

    // Runs the loop until `done` holds or the time is up.
    template <typename Done>
    bool runUntil(Done done, const QElapsedTimer &clock, int timeoutMs)
    {
        while (!done()) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return false;
            // The poll timeout is in microseconds and capped at 50 ms, so the deadline is looked
            // at again even when the server stays silent: 1500 ms left gives 50000, 20 ms left
            // gives 20000.
            if (pa_mainloop_prepare(loop, int(qMin<qint64>(left, 50)) * 1000) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    }
};

} // namespace

// Connects, asks for the names of the defaults, then asks about both devices. One clock covers the
// three waits, so `timeoutMs` bounds their sum. A return before the server's answer leaves
// `running` false.
PulseInput::Server PulseInput::probe(int timeoutMs)
{
    Server server;
    QElapsedTimer clock;
    clock.start();
    Probe p;
    p.loop = pa_mainloop_new();
    if (!p.loop)
        return server;
    p.context = pa_context_new(pa_mainloop_get_api(p.loop), "Snapvale");
    // Never start a server of our own: where none runs, the microphone goes through ALSA.
    if (!p.context || pa_context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return server;
    // A failed or terminated context also counts as settled, so a refused connection ends the wait
    // early; that is why the state is compared with READY again afterwards.
    auto stateSettled = [&] {
        const pa_context_state_t s = pa_context_get_state(p.context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    };
    if (!p.runUntil(stateSettled, clock, timeoutMs) ||
        pa_context_get_state(p.context) != PA_CONTEXT_READY)
        return server;

    p.pending = 1;
    pa_operation *op = pa_context_get_server_info(
        p.context,
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *q = static_cast<Probe *>(data);
            if (info) {
                q->defaultSource = QString::fromUtf8(info->default_source_name);
                q->defaultSink = QString::fromUtf8(info->default_sink_name);
            }
            // Cleared even when `info` is null: the wait then ends with both names empty, and the
            // two device queries below are skipped.
            q->pending = 0;
        },
        &p);
    // This drops only our reference; the operation goes on and its callback still runs from the
    // loop.
    if (op)
        pa_operation_unref(op);
    if (!op || !p.runUntil([&] { return p.pending == 0; }, clock, timeoutMs))
        return server;
    server.running = true;

    // Both device queries are in flight together, each adding one to the count. A request that
    // could not be made takes its one back, as no callback will.
    p.pending = 0;
    if (!p.defaultSource.isEmpty()) {
        ++p.pending;
        op = pa_context_get_source_info_by_name(
            p.context, p.defaultSource.toUtf8().constData(),
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *q = static_cast<Probe *>(data);
                if (info)
                    q->sourceIsMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                // The callback runs for the entry and once more with `eol` nonzero, negative on an
                // error, so the count is lowered at the end of the list and not per entry.
                if (eol)
                    --q->pending;
            },
            &p);
        if (op)
            pa_operation_unref(op);
        else
            --p.pending;
    }
    if (!p.defaultSink.isEmpty()) {
        ++p.pending;
        op = pa_context_get_sink_info_by_name(
            p.context, p.defaultSink.toUtf8().constData(),
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                auto *q = static_cast<Probe *>(data);
                if (info && info->monitor_source_name)
                    q->monitor = QString::fromUtf8(info->monitor_source_name);
                if (eol)
                    --q->pending;
            },
            &p);
        if (op)
            pa_operation_unref(op);
        else
            --p.pending;
    }
    // The result is ignored on purpose: after a timeout, whatever has arrived is still used, and
    // the rest keeps its initial values.
    p.runUntil([&] { return p.pending <= 0; }, clock, timeoutMs);
    if (!p.sourceIsMonitor)
        server.microphone = p.defaultSource;
    server.desktopSound = p.monitor;
    return server;
}

PulseInput::~PulseInput()
{
    stop();
}

AudioInput::Result PulseInput::start(const QString &source, int sampleRate, int channels,
                                     int chunkBytes, AudioInput::Consumer consumer,
                                     QString *errorText)
{
    stop();
    if (sampleRate <= 0 || channels <= 0 || channels > int(PA_CHANNELS_MAX))
        return AudioInput::Result::UnsupportedFormat;
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = uint8_t(channels);
    const int frameBytes = channels * 2;
    // With 2 channels a frame is 4 bytes, so 4099 becomes 1024 frames or 4096 bytes, and 3 becomes
    // one frame of 4 bytes.
    const int chunk = qMax(1, chunkBytes / frameBytes) * frameBytes;
    // Small fragments: the recorder wants the sound as it happens, not in bursts.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(chunk);
    int error = 0;
    // Kept in a variable so that the pointer passed below stays valid during the call. An empty
    // name becomes null, which selects the server's default source.
    const QByteArray name = source.toUtf8();
    pa_simple *s = pa_simple_new(nullptr, "Snapvale", PA_STREAM_RECORD,
                                 name.isEmpty() ? nullptr : name.constData(), "Screencast", &spec,
                                 nullptr, &attr, &error);
    if (!s) {
        if (errorText)
            *errorText = QString::fromUtf8(pa_strerror(error));
        return error == PA_ERR_NOENTITY ? AudioInput::Result::DeviceNotFound
                                        : AudioInput::Result::OpenFailed;
    }
    stream = s;
    // The consumer and the flag must be in place before the thread starts, since run() reads both.
    this->consumer = std::move(consumer);
    stopping = false;
    thread = std::thread(&PulseInput::run, this, chunk);
    return AudioInput::Result::Started;
}

void PulseInput::stop()
{
    if (!stream)
        return;
    // A read returns after one chunk at the latest; the flag is checked before every delivery.
    stopping = true;
    // The join comes before the stream is freed because run() may still be reading from it. For
    // the same reason the consumer must not call stop(): a thread cannot join itself.
    if (thread.joinable())
        thread.join();
    pa_simple_free(static_cast<pa_simple *>(stream));
    stream = nullptr;
    consumer = nullptr;
}

void PulseInput::run(int chunkBytes)
{
    auto *s = static_cast<pa_simple *>(stream);
    std::vector<short> chunk(size_t((chunkBytes + 1) / 2));
    while (!stopping) {
        int error = 0;
        // Blocks until the whole chunk has been filled, so a partial one never reaches the
        // consumer.
        if (pa_simple_read(s, chunk.data(), size_t(chunkBytes), &error) < 0) {
            qDebug("AUDIO: sound server capture stopped: %s", pa_strerror(error));
            // Only the thread ends here; the stream stays set until stop() joins the thread and
            // frees it.
            return;
        }
        if (!stopping)
            consumer(chunk.data(), chunkBytes);
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoEncoder.h"

#include "ScreencastFormat.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <libyuv/convert.h>

namespace {

// AVFormatContext kept a fixed 1024-byte name buffer in older libraries; the same limit keeps
// names consistent across versions.
constexpr int maxFileNameBytes = 1024;

// Encoders that spread their work over threads get two: the recorder's budget is two cores.
constexpr int encoderThreads = 2;

AVDictionary *dictionaryOf(const ScreencastFormat::Settings &settings)
{
    AVDictionary *dict = nullptr;
    for (const auto &entry : settings)
        av_dict_set(&dict, entry.first.constData(), entry.second.constData(), 0);
    return dict;
}

// The sample formats the recorder can fill from 16-bit interleaved samples, best first.
AVSampleFormat pickSampleFormat(const AVCodec *codec)
{
    if (!codec || !codec->sample_fmts)
        return AV_SAMPLE_FMT_S16;
    for (AVSampleFormat wanted :
         {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT}) {
        for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted)
                return wanted;
    }
    return codec->sample_fmts[0];
}

// Opens the audio encoder that a file of `format` in `container` uses; null when there is none.
AVCodecContext *openAudioCodec(const ScreencastFormat &format, const AVOutputFormat *container,
                               bool logged)
{
    const AVCodec *codec = nullptr;
    if (!format.audioEncoder.isEmpty())
        codec = avcodec_find_encoder_by_name(format.audioEncoder.constData());
    else
        codec = avcodec_find_encoder(container->audio_codec);
    if (!codec) {
        if (logged)
            qDebug("audio codec not found. trying AC3\n");
        codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
        if (!codec && logged)
            qDebug("audio codec not found\n");
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        if (logged)
            qDebug("Could not allocate audio stream\n");
        return nullptr;
    }
    ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    if (codec)
        ctx->codec_id = codec->id;
    if (container->flags & AVFMT_GLOBALHEADER)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->sample_rate = format.audioSampleRate;
    ctx->bit_rate = format.audioBitRate;
    av_channel_layout_default(&ctx->ch_layout, format.audioChannels);
    ctx->time_base = AVRational{1, format.audioSampleRate};
    ctx->sample_fmt = pickSampleFormat(codec);
    if (!codec || avcodec_open2(ctx, codec, nullptr) < 0 || ctx->frame_size <= 0)
        avcodec_free_context(&ctx);
    return ctx;
}

// The container a file is written in: the screencast kinds by their muxer, anything else guessed
// from the name, and MPEG where the name says nothing.
const AVOutputFormat *containerFor(const QByteArray &localName, const ScreencastFormat &format,
                                   bool known, bool logged)
{
    const AVOutputFormat *container =
        known ? av_guess_format(format.muxer.constData(), nullptr, nullptr)
              : av_guess_format(nullptr, localName.constData(), nullptr);
    if (!container) {
        if (logged)
            qDebug("Could not deduce output format from file extension: using MPEG.\n");
        container = av_guess_format("mpeg", nullptr, nullptr);
    }
    return container;
}

} // namespace

VideoEncoder::VideoEncoder()
{
    // Current FFmpeg registers its formats and codecs itself; nothing to initialise.
}

VideoEncoder::~VideoEncoder()
{
    VideoEncoder::close();
}

bool VideoEncoder::open(const QString &fileName, int width, int height, int videoBitRate,
                        int keyFrameInterval, int frameRate, bool withAudio)
{
    return openFile(fileName, width, height, videoBitRate, keyFrameInterval, frameRate, withAudio,
                    true);
}

bool VideoEncoder::openTrial(const QString &fileName, int width, int height, int videoBitRate,
                             int keyFrameInterval, int frameRate)
{
    return openFile(fileName, width, height, videoBitRate, keyFrameInterval, frameRate, false,
                    false);
}

bool VideoEncoder::openFile(const QString &fileName, int width, int height, int videoBitRate,
                            int keyFrameInterval, int frameRate, bool withAudio, bool writeFile)
{
    close();
    packetsWritten = 0;
    payloadWritten = 0;
    writing = writeFile;
    this->width = width;
    this->height = height;
    this->videoBitRate = videoBitRate;
    this->keyFrameInterval = keyFrameInterval;
    if (width <= 0 || height <= 0 || width % 8 != 0 || height % 8 != 0) {
        qDebug("Invalid size\n");
        return false;
    }
    frameRate = std::max(1, frameRate);

    const QByteArray localName = QFile::encodeName(fileName).left(maxFileNameBytes);
    bool known = false;
    format = std::make_unique<ScreencastFormat>(ScreencastFormat::forFileName(fileName, &known));
    fixedFraming = format->fixedFraming;
    packetFraming = format->packetFraming;
    outputFormat = containerFor(localName, *format, known, true);
    if (!outputFormat) {
        qDebug("Could not find suitable output format\n");
        return false;
    }

    formatCtx = avformat_alloc_context();
    if (!formatCtx) {
        qDebug("Error allocating format context\n");
        return false;
    }
    formatCtx->oformat = outputFormat;
    formatCtx->url = av_strdup(localName.constData());

    videoCodec = format->videoEncoder.isEmpty()
                     ? avcodec_find_encoder(outputFormat->video_codec)
                     : avcodec_find_encoder_by_name(format->videoEncoder.constData());
    videoStream = avformat_new_stream(formatCtx, nullptr);
    // With the encoder's own defaults: some (x264) refuse a context without them.
    videoCodecCtx = avcodec_alloc_context3(videoCodec);
    if (!videoStream || !videoCodecCtx) {
        qDebug("Could not allocate video stream\n");
        release();
        return false;
    }
    videoStream->id = 0;
    videoCodecCtx->codec_id = videoCodec ? videoCodec->id : outputFormat->video_codec;
    videoCodecCtx->codec_type = AVMEDIA_TYPE_VIDEO;
    videoCodecCtx->bit_rate = format->videoBitRate > 0 ? format->videoBitRate : videoBitRate;
    videoCodecCtx->width = width;
    videoCodecCtx->height = height;
    videoCodecCtx->time_base = AVRational{1, frameRate};
    videoCodecCtx->framerate = AVRational{frameRate, 1};
    videoCodecCtx->gop_size =
        format->keyFrameSeconds > 0 ? format->keyFrameSeconds * frameRate : keyFrameInterval;
    if (!format->videoEncoder.isEmpty())
        videoCodecCtx->thread_count = encoderThreads;
    videoCodecCtx->pix_fmt = AV_PIX_FMT_YUV420P;
    if (outputFormat->flags & AVFMT_GLOBALHEADER)
        videoCodecCtx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    videoStream->time_base = videoCodecCtx->time_base;

    if (avcodec_parameters_from_context(videoStream->codecpar, videoCodecCtx) < 0) {
        qDebug("Invalid output format parameters\n");
        release();
        return false;
    }
    if (writing)
        av_dump_format(formatCtx, 0, localName.constData(), 1);

    if (!videoCodec) {
        qDebug("codec not found\n");
        release();
        return false;
    }
    AVDictionary *videoOptions = dictionaryOf(format->videoSettings);
    const int opened = avcodec_open2(videoCodecCtx, videoCodec, &videoOptions);
    av_dict_free(&videoOptions);
    if (opened < 0 || avcodec_parameters_from_context(videoStream->codecpar, videoCodecCtx) < 0) {
        qDebug("could not open codec\n");
        release();
        return false;
    }

    // Encoded data lives in the reused packet, which the encoder sizes itself.
    packet = av_packet_alloc();
    if (!packet) {
        qDebug("Can't allocate memory for output bitstream\n");
        release();
        return false;
    }

    picture = av_frame_alloc();
    if (!picture) {
        qDebug("Can't init frame\n");
        release();
        return false;
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 0) < 0) {
        qDebug("Can't init frame\n");
        release();
        return false;
    }
    // A black start picture, so that frames sent before the first good image are defined.
    const ptrdiff_t lineSizes[4] = {picture->linesize[0], picture->linesize[1],
                                    picture->linesize[2], picture->linesize[3]};
    av_image_fill_black(picture->data, lineSizes, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, width,
                        height);

    if (withAudio && !openAudio()) {
        release();
        return false;
    }

    // Always through the "file:" protocol with an absolute path: a name such as "pipe:1.flv" or
    // "http:x.flv" is a file here, never a stream or a network address.
    const QByteArray fileUrl = "file:" + QFile::encodeName(QFileInfo(fileName).absoluteFilePath());
    if (!writing) {
        openFlag = true;
        return true;
    }
    if (!(outputFormat->flags & AVFMT_NOFILE) &&
        avio_open(&formatCtx->pb, fileUrl.constData(), AVIO_FLAG_WRITE) < 0) {
        qDebug("Could not open \"%s\"\n", localName.constData());
        release();
        return false;
    }

    AVDictionary *muxerOptions = dictionaryOf(format->muxerSettings);
    const int header = avformat_write_header(formatCtx, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0) {
        qDebug("Could not write header for \"%s\"\n", localName.constData());
        release();
        return false;
    }
    nextVideoPts = 0;
    nextAudioPts = 0;
    openFlag = true;
    return true;
}

bool VideoEncoder::openAudio()
{
    // The audio stream is only added once its encoder is open: a stream without a working encoder
    // would make the container refuse its header.
    audioCodecCtx = openAudioCodec(*format, outputFormat, true);
    bool opened = audioCodecCtx != nullptr;
    if (opened) {
        audioCodec = audioCodecCtx->codec;
        audioFrame = av_frame_alloc();
        opened = audioFrame != nullptr;
        if (opened) {
            audioFrame->format = audioCodecCtx->sample_fmt;
            audioFrame->nb_samples = audioCodecCtx->frame_size;
            audioFrame->sample_rate = audioCodecCtx->sample_rate;
            opened =
                av_channel_layout_copy(&audioFrame->ch_layout, &audioCodecCtx->ch_layout) >= 0 &&
                av_frame_get_buffer(audioFrame, 0) >= 0;
        }
    }
    if (!opened) {
        qDebug("could not open audio codec\n");
        // The file goes on without sound.
        av_frame_free(&audioFrame);
        avcodec_free_context(&audioCodecCtx);
        audioCodec = nullptr;
        return true;
    }

    audioStream = avformat_new_stream(formatCtx, nullptr);
    if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audioCodecCtx) < 0) {
        qDebug("Could not allocate audio stream\n");
        return false;
    }
    audioStream->id = 0;
    audioStream->time_base = audioCodecCtx->time_base;
    return true;
}

VideoEncoder::SoundFormat VideoEncoder::soundFormatFor(const QString &fileName)
{
    bool known = false;
    const ScreencastFormat format = ScreencastFormat::forFileName(fileName, &known);
    const AVOutputFormat *container =
        containerFor(QFile::encodeName(fileName).left(maxFileNameBytes), format, known, false);
    SoundFormat sound;
    if (!container)
        return sound;
    AVCodecContext *ctx = openAudioCodec(format, container, false);
    if (!ctx)
        return sound;
    sound.sampleRate = ctx->sample_rate;
    sound.channels = ctx->ch_layout.nb_channels;
    sound.chunkBytes = ctx->frame_size * sound.channels * 2;
    avcodec_free_context(&ctx);
    return sound;
}

void VideoEncoder::close()
{
    if (!openFlag)
        return;
    if (!writing) {
        release();
        return;
    }
    // Frames the encoders still hold belong in the file: drain them before the trailer.
    sendAndWrite(videoCodecCtx, videoStream, nullptr);
    if (audioCodecCtx && audioStream)
        sendAndWrite(audioCodecCtx, audioStream, nullptr);
    av_write_trailer(formatCtx);
    release();
}

void VideoEncoder::release()
{
    avcodec_free_context(&videoCodecCtx);
    avcodec_free_context(&audioCodecCtx);
    av_frame_free(&picture);
    for (AVFrame *&spare : sparePictures)
        av_frame_free(&spare);
    sparePictures.clear();
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    if (formatCtx) {
        if (formatCtx->pb && !(outputFormat->flags & AVFMT_NOFILE))
            avio_closep(&formatCtx->pb);
        // Frees the streams with it.
        avformat_free_context(formatCtx);
        formatCtx = nullptr;
    }
    outputFormat = nullptr;
    format.reset();
    videoStream = nullptr;
    audioStream = nullptr;
    videoCodec = nullptr;
    audioCodec = nullptr;
    openFlag = false;
}

int VideoEncoder::sendAndWrite(AVCodecContext *codecCtx, AVStream *stream, const AVFrame *frame)
{
    int ret = avcodec_send_frame(codecCtx, frame);
    if (ret < 0 && !(frame == nullptr && ret == AVERROR_EOF))
        return -1;
    int written = 0;
    for (;;) {
        ret = avcodec_receive_packet(codecCtx, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return written;
        if (ret < 0)
            return -1;
        const int size = packet->size;
        ++packetsWritten;
        payloadWritten += size;
        if (!writing) {
            av_packet_unref(packet);
            written += size;
            continue;
        }
        av_packet_rescale_ts(packet, codecCtx->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes the packet's data and leaves the packet blank for the next round.
        if (av_interleaved_write_frame(formatCtx, packet) < 0) {
            av_packet_unref(packet);
            return -1;
        }
        written += size;
    }
}

int VideoEncoder::encodeVideoFrame(const QImage &image)
{
    if (!openFlag)
        return -1;
    if (image.width() != width || image.height() != height) {
        qDebug("Wrong image size!");
    } else if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) {
        // Qt keeps these formats as 32-bit words 0xAARRGGBB, i.e. bytes B, G, R, A in memory on
        // the little-endian machines we build for.
        return encodePixels(image.constBits(), int(image.bytesPerLine()));
    } else {
        qDebug("Wrong image format");
    }
    // Frames are numbered consecutively: the video plays at the frame rate given to open().
    return encodePixels(nullptr, 0);
}

int VideoEncoder::encodeVideoFrame(const uchar *bits, int bytesPerLine)
{
    if (!openFlag)
        return -1;
    // The server's words 0x??RRGGBB are bytes B, G, R and padding in memory.
    return encodePixels(bits, bytesPerLine);
}

int VideoEncoder::repeatVideoFrame()
{
    if (!openFlag)
        return -1;
    return encodePixels(nullptr, 0);
}

int VideoEncoder::encodePixels(const uchar *bits, int bytesPerLine)
{
    // Without pixels the previous picture is sent again.
    if (bits && freshPicture()) {
        // Both sources hold 32-bit words 0x??RRGGBB (bytes B, G, R, then padding or alpha), the
        // layout the converter calls ARGB; it writes the same studio-range BT.601 picture as the
        // general scaler, several times faster, which matters at 25 pictures a second.
        libyuv::ARGBToI420(bits, bytesPerLine, picture->data[0], picture->linesize[0],
                           picture->data[1], picture->linesize[1], picture->data[2],
                           picture->linesize[2], width, height);
    }
    // Frames are numbered consecutively: the video plays at the frame rate given to open().
    picture->pts = nextVideoPts++;
    return sendAndWrite(videoCodecCtx, videoStream, picture);
}

bool VideoEncoder::freshPicture()
{
    if (av_frame_is_writable(picture))
        return true;
    // The encoder still holds the previous picture. Its pixels are about to be overwritten
    // completely, so instead of a writable copy of it, a picture the encoder has let go of takes
    // its place; only when there is none is a new one made. Reused pictures keep their pages.
    for (AVFrame *&spare : sparePictures) {
        if (av_frame_is_writable(spare)) {
            std::swap(spare, picture);
            return true;
        }
    }
    AVFrame *fresh = av_frame_alloc();
    if (!fresh)
        return false;
    fresh->format = AV_PIX_FMT_YUV420P;
    fresh->width = width;
    fresh->height = height;
    if (av_frame_get_buffer(fresh, 0) < 0) {
        av_frame_free(&fresh);
        return false;
    }
    sparePictures.push_back(picture);
    picture = fresh;
    return true;
}

int VideoEncoder::encodeAudio(int size, const short *samples)
{
    if (!openFlag || !audioCodecCtx || !audioStream)
        return 0;
    const int chunk = audioChunkBytes();
    if (!samples || size < chunk) {
        qDebug("audio buffer of %d bytes is shorter than one chunk of %d bytes", size, chunk);
        return 0;
    }
    if (av_frame_make_writable(audioFrame) < 0)
        return 0;
    const int channels = audioCodecCtx->ch_layout.nb_channels;
    const int count = audioFrame->nb_samples;
    switch (audioCodecCtx->sample_fmt) {
    case AV_SAMPLE_FMT_S16:
        std::memcpy(audioFrame->data[0], samples, static_cast<size_t>(chunk));
        break;
    case AV_SAMPLE_FMT_S16P:
        for (int c = 0; c < channels; ++c) {
            auto *plane = reinterpret_cast<int16_t *>(audioFrame->extended_data[c]);
            for (int i = 0; i < count; ++i)
                plane[i] = samples[i * channels + c];
        }
        break;
    case AV_SAMPLE_FMT_FLTP:
        for (int c = 0; c < channels; ++c) {
            auto *plane = reinterpret_cast<float *>(audioFrame->extended_data[c]);
            for (int i = 0; i < count; ++i)
                plane[i] = float(samples[i * channels + c]) / 32768.0f;
        }
        break;
    case AV_SAMPLE_FMT_FLT: {
        auto *out = reinterpret_cast<float *>(audioFrame->data[0]);
        for (int i = 0; i < count * channels; ++i)
            out[i] = float(samples[i]) / 32768.0f;
        break;
    }
    default:
        return 0;
    }
    audioFrame->pts = nextAudioPts;
    nextAudioPts += audioFrame->nb_samples;
    const int written = sendAndWrite(audioCodecCtx, audioStream, audioFrame);
    if (written < 0) {
        qDebug("av_interleaved_write_frame(m_formatCtx, &pkt); failed");
        return 0;
    }
    return written;
}

int VideoEncoder::frameInterval() const
{
    if (!videoCodecCtx || videoCodecCtx->time_base.den <= 0)
        return 40;
    return videoCodecCtx->time_base.num * 1000 / videoCodecCtx->time_base.den;
}

qint64 VideoEncoder::bytesInFile() const
{
    return fixedFraming + payloadWritten + packetsWritten * packetFraming;
}

int VideoEncoder::audioSampleRate() const
{
    return audioCodecCtx ? audioCodecCtx->sample_rate : 0;
}

int VideoEncoder::audioChannels() const
{
    return audioCodecCtx ? audioCodecCtx->ch_layout.nb_channels : 0;
}

int VideoEncoder::audioChunkBytes() const
{
    if (!audioCodecCtx)
        return 0;
    return audioCodecCtx->frame_size * audioCodecCtx->ch_layout.nb_channels * 2;
}

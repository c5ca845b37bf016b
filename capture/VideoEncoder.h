// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class ScreencastFormat;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVOutputFormat;
struct AVPacket;
struct AVStream;

// Writes one screencast file: a video stream fed with screen images and, optionally, an audio
// stream fed with 16-bit interleaved samples. The container and the encoders follow the file
// name's extension: ".flv", ".mp4" and ".webm" are the screencast kinds of ScreencastFormat
// (".flv" gives FLV with its default codecs: FLV1 video, MP3 audio); any other extension gets
// its container's default codecs, falling back to MPEG program streams when the extension is
// unknown.
//
// Every failure is written to the debug log (one line each, ending in "\n") and reported to the
// caller as false, 0 or -1; nothing throws. Not thread-safe: one thread drives an encoder.
class VideoEncoder
{
public:
    VideoEncoder();
    virtual ~VideoEncoder();

    struct SoundFormat
    {
        int sampleRate = 0;
        int channels = 0;
        int chunkBytes = 0; // 0: no audio encoder for this kind of file
    };
    // The samples a file of this name takes, as open() would set them up.
    static SoundFormat soundFormatFor(const QString &fileName);

    // Starts a new file; closes the previous one first. width and height must be multiples of 8.
    // The audio stream, when asked for, runs at the rate and channel count of the file's kind
    // (11025 Hz, mono, 8000 bits per second outside the browser kinds); if its encoder cannot be
    // opened the file is written without sound.
    bool open(const QString &fileName, int width, int height, int videoBitRate,
              int keyFrameInterval, int frameRate, bool withAudio);
    // As open() without sound, but nothing is written: frames are encoded as for that file and
    // the packets dropped. Measures what encoding costs before a recording starts.
    bool openTrial(const QString &fileName, int width, int height, int videoBitRate,
                   int keyFrameInterval, int frameRate);

    // Finishes the file (delayed packets, trailer) and releases everything. Harmless when closed.
    virtual void close();

    // Encodes one image of exactly width x height in 32-bit (A)RGB. Returns the bytes written to
    // the file for it, 0 when the encoder kept the frame for later, -1 on failure or when closed.
    // An image of another size or format is not converted: the previous picture is sent again.
    virtual int encodeVideoFrame(const QImage &image);
    // The same for a frame in the X server's layout: 32-bit words 0x??RRGGBB, whatever the top
    // byte holds, `bytesPerLine` apart. Read as it is, without a conversion of its own.
    virtual int encodeVideoFrame(const uchar *bits, int bytesPerLine);
    // Sends the previous picture again, for a frame whose moment has passed without a grab.
    int repeatVideoFrame();

    // Encodes exactly one audio chunk (audioChunkBytes() bytes) from `samples`. `size` is only
    // checked: a shorter buffer is refused. Returns bytes written, 0 on failure, when closed or
    // without an audio stream.
    virtual int encodeAudio(int size, const short *samples);

    virtual bool isOpen() const { return openFlag; }

    // Milliseconds per video frame at the frame rate given to open(); 40 when closed.
    int frameInterval() const;

    // Bytes of 16-bit samples the audio encoder takes per call; 0 without audio.
    int audioChunkBytes() const;
    int audioSampleRate() const;
    int audioChannels() const;

    // What the file holds so far, with the container's framing of every packet counted; it also
    // counts packets the container still holds in memory (an MP4 fragment is written whole).
    // After close(), what the finished file holds.
    qint64 bytesInFile() const;

private:
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    bool openFile(const QString &fileName, int width, int height, int videoBitRate,
                  int keyFrameInterval, int frameRate, bool withAudio, bool writeFile);
    bool openAudio();
    // Converts `bits` (32-bit words 0x??RRGGBB) into the picture and encodes it; without bits,
    // the previous picture again.
    int encodePixels(const uchar *bits, int bytesPerLine);
    // Makes the picture writable without copying pixels that are to be replaced.
    bool freshPicture();
    // Sends `frame` (null: flush) and writes every packet the encoder has ready. Returns the
    // bytes written, or -1 on failure.
    int sendAndWrite(AVCodecContext *codecCtx, AVStream *stream, const AVFrame *frame);
    void release();

    int width = 0;
    int height = 0;
    int videoBitRate = 0;
    int keyFrameInterval = 0;
    bool openFlag = false;
    bool writing = true; // false for a trial: packets are dropped
    AVFormatContext *formatCtx = nullptr;
    const AVOutputFormat *outputFormat = nullptr;
    AVCodecContext *videoCodecCtx = nullptr;
    AVCodecContext *audioCodecCtx = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    const AVCodec *videoCodec = nullptr;
    const AVCodec *audioCodec = nullptr;
    // The picture and the audio frame own their buffers and are reused for every call.
    AVFrame *picture = nullptr;
    // Earlier pictures, for when the encoder still holds the current one.
    std::vector<AVFrame *> sparePictures;
    AVFrame *audioFrame = nullptr;
    // Reused for every packet; av_interleaved_write_frame() leaves it blank after each write.
    AVPacket *packet = nullptr;
    int64_t nextVideoPts = 0;
    int64_t nextAudioPts = 0;
    std::unique_ptr<ScreencastFormat> format;
    qint64 packetsWritten = 0;
    qint64 payloadWritten = 0;
    int fixedFraming = 0;
    int packetFraming = 0;
};

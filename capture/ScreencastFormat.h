// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What a screencast file of one kind holds and how it is encoded: the container, the encoders
// and their settings, and what the container adds around every packet.
//
// "flv" is the program's original kind (FLV with the container's default encoders, Sorenson video
// and MP3 at 11025 Hz mono); "mp4" and "webm" are the kinds browsers play: H.264 and AAC in
// fragmented MP4, so that a file cut short (a crash, a power loss) still plays up to its last
// fragment, and VP8 and Opus in WebM. The encoder settings are chosen to keep up in real time on
// two cores.
class ScreencastFormat
{
public:
    enum class Kind
    {
        Flv,  // the default
        Mp4,  // fragmented MP4, H.264 and AAC
        WebM, // WebM, VP8 and Opus
    };

    using Settings = QList<QPair<QByteArray, QByteArray>>;

    // The names stored in the settings ("flv", "mp4", "webm"); anything else is "flv".
    static ScreencastFormat forName(const QString &name);
    // The kind a file name's extension asks for, ignoring case. `known` tells whether it was one
    // of the three; otherwise the result is "flv"'s table.
    static ScreencastFormat forFileName(const QString &fileName, bool *known = nullptr);
    static QStringList names();

    Kind kind = Kind::Flv;
    QString name;     // settings value and file extension
    QByteArray muxer; // FFmpeg's name of the container
    // Encoders by FFmpeg name; empty: the container's default encoder.
    QByteArray videoEncoder;
    QByteArray audioEncoder;
    // Settings handed to the encoders and the container when they are opened.
    Settings videoSettings;
    Settings muxerSettings;
    // 0: the bit rate the recorder asks for; otherwise the encoder works at constant quality
    // (videoSettings) and is given this rate only as a bound.
    int videoBitRate = 0;
    // Seconds between key frames; 0: the recorder's own key-frame interval in frames.
    int keyFrameSeconds = 0;
    int audioSampleRate = 11025;
    int audioChannels = 1;
    int audioBitRate = 8000;
    // Bytes the container writes around each packet, on average, beyond its payload: an FLV tag
    // header and back pointer; an MP4 sample's entry in its fragment's run table plus its share
    // of the fragment's boxes; a WebM block's header plus its share of the cluster and cue
    // elements. The recorder counts these to keep files under a size limit.
    int packetFraming = 15;
    // Bytes of the file before the first packet, and after the last (headers, trailer, index),
    // beyond what the per-packet framing counts.
    int fixedFraming = 0;
};

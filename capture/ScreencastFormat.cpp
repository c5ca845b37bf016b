// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreencastFormat.h"

#include <QFileInfo>

namespace {

ScreencastFormat flv()
{
    ScreencastFormat f;
    f.kind = ScreencastFormat::Kind::Flv;
    f.name = QStringLiteral("flv");
    f.muxer = "flv";
    // An FLV tag: an 11-byte header before the payload and a 4-byte size after it.
    f.packetFraming = 15;
    // The file header and the first back pointer; the metadata tag that follows is left out, so
    // that the count never runs ahead of the file.
    f.fixedFraming = 13;
    return f;
}

ScreencastFormat mp4()
{
    ScreencastFormat f;
    f.kind = ScreencastFormat::Kind::Mp4;
    f.name = QStringLiteral("mp4");
    f.muxer = "mp4";
    f.videoEncoder = "libx264";
    f.audioEncoder = "aac";
    // No B-frames and no look-ahead: every frame leaves the encoder at once, so a fragment holds
    // everything up to its moment and costs only one frame of delay; "veryfast" keeps 1080p at
    // 25 frames per second within one core.
    f.videoSettings = {{"preset", "veryfast"}, {"tune", "zerolatency"}, {"crf", "23"}};
    // A fragment starts at every key frame and the header promises no sample table: whatever
    // was written before a crash is a playable file.
    // Every packet leaves the write buffer at once, so that a finished fragment is on the disk
    // and not in memory when the program dies.
    f.muxerSettings = {{"movflags", "frag_keyframe+empty_moov+default_base_moof"},
                       {"flush_packets", "1"}};
    f.keyFrameSeconds = 2;
    f.audioSampleRate = 48000;
    f.audioChannels = 2;
    f.audioBitRate = 128000;
    // A run entry (its size, and its flags where they differ) and a share of each fragment's
    // moof, traf and mdat boxes (a fragment every key frame) and of the closing index.
    f.packetFraming = 10;
    f.fixedFraming = 1536;
    return f;
}

ScreencastFormat webm()
{
    ScreencastFormat f;
    f.kind = ScreencastFormat::Kind::WebM;
    f.name = QStringLiteral("webm");
    f.muxer = "webm";
    f.videoEncoder = "libvpx";
    f.audioEncoder = "libopus";
    // The real-time path of libvpx, at a fixed speed step that keeps text readable. In real-time
    // mode a positive step only sets the time budget of VP8's own speed control, which then slows
    // the encoder down until each frame takes about half of the frame interval (for step 8): on a
    // fast machine the recording spends more CPU than it needs, and how much depends on the
    // machine's load. A negative step fixes the speed. With the frame rate left automatic (the
    // default), a machine too slow for the fixed step records at a lower rate instead.
    f.videoSettings = {{"deadline", "realtime"},
                       {"cpu-used", "-8"},
                       {"lag-in-frames", "0"},
                       {"auto-alt-ref", "0"},
                       {"crf", "10"}};
    f.videoBitRate = 2500000;
    f.keyFrameSeconds = 2;
    f.audioSampleRate = 48000;
    f.audioChannels = 2;
    f.audioBitRate = 96000;
    // A SimpleBlock: its ID, size, track number, time code and flags; plus a share of the
    // clusters and of the cues written at the end.
    f.packetFraming = 9;
    f.fixedFraming = 1024;
    return f;
}

} // namespace

ScreencastFormat ScreencastFormat::forName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("mp4"))
        return mp4();
    if (n == QLatin1String("webm"))
        return webm();
    return flv();
}

ScreencastFormat ScreencastFormat::forFileName(const QString &fileName, bool *known)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const bool isKnown = names().contains(suffix);
    if (known)
        *known = isKnown;
    return forName(isKnown ? suffix : QString());
}

QStringList ScreencastFormat::names()
{
    return {QStringLiteral("flv"), QStringLiteral("mp4"), QStringLiteral("webm")};
}

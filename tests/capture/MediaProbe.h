// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cmath>
#include <cstring>

// What ffprobe and ffmpeg say about a media file, for checking what the recorder wrote.
class MediaProbe
{
public:
    // Runs ffprobe once, blocking, and keeps its parsed answer for the getters below. If ffprobe
    // cannot run or prints no usable JSON, nothing is thrown: `format` and `streams` just stay
    // empty and isValid() is false.
    explicit MediaProbe(const QString &fileName) : fileName(fileName)
    {
        QProcess probe;
        // -count_packets makes ffprobe read the streams through and add nb_read_packets to each,
        // which packetCount() relies on.
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                     QStringLiteral("json"), QStringLiteral("-count_packets"),
                     QStringLiteral("-show_format"), QStringLiteral("-show_streams"), fileName});
        probe.waitForFinished(60000);
        const QJsonObject root = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
        format = root.value(QStringLiteral("format")).toObject();
        for (const QJsonValue &s : root.value(QStringLiteral("streams")).toArray())
            streams.append(s.toObject());
    }

    // Stays false for a failed probe, so test this before trusting a 0 or an empty string from the
    // other getters.
    bool isValid() const { return !format.isEmpty(); }
    // The container's duration in seconds, as ffprobe reads it; 0 when it names none.
    double duration() const
    {
        return format.value(QStringLiteral("duration")).toString().toDouble();
    }
    QString formatName() const { return format.value(QStringLiteral("format_name")).toString(); }

    // Seconds from the first to the end of the last packet of the stream of that type.
    double streamDuration(const QString &type) const
    {
        // A negative value marks that no packet of this type has been met yet.
        double first = -1;
        double end = 0;
        // Starts ffprobe again on each call, since packetTimes() keeps nothing.
        for (const auto &packet : packetTimes(true)) {
            if (packet.first != type)
                continue;
            if (first < 0)
                first = packet.second;
            // Packets come in file order, which can differ from presentation order in video with
            // B-frames, so the largest end counts rather than the last one.
            end = qMax(end, packet.second);
        }
        return first < 0 ? 0 : end - first;
    }

    // Gives the first stream of that type; further ones of the same type are not reached. The
    // empty object for "none" is what hasStream() tests, and it makes codec() return an empty
    // string and intValue() 0.
    QJsonObject stream(const QString &type) const
    {
        for (const QJsonObject &s : streams) {
            if (s.value(QStringLiteral("codec_type")).toString() == type)
                return s;
        }
        return QJsonObject();
    }
    bool hasStream(const QString &type) const { return !stream(type).isEmpty(); }
    QString codec(const QString &type) const
    {
        return stream(type).value(QStringLiteral("codec_name")).toString();
    }
    int intValue(const QString &type, const QString &key) const
    {
        // ffprobe writes some numbers as strings ("nb_read_packets": "250") and others as plain
        // numbers ("width": 320), so both forms are accepted. A missing key gives 0.
        const QJsonValue v = stream(type).value(key);
        return v.isString() ? v.toString().toInt() : v.toInt();
    }
    int packetCount(const QString &type) const { return intValue(type, "nb_read_packets"); }

    // Decoding times in seconds of every packet, in file order, with the stream type; with
    // `ends`, the time each packet ends instead (its presentation time plus its duration).
    QVector<QPair<QString, double>> packetTimes(bool ends = false) const
    {
        QProcess probe;
        // p=0 leaves out the section name, so a line reads "video,0.040000", or
        // "video,0.080000,0.040000" with `ends`, which becomes 0.12.
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), QStringLiteral("-show_entries"),
                     ends ? QStringLiteral("packet=codec_type,pts_time,duration_time")
                          : QStringLiteral("packet=codec_type,dts_time"),
                     fileName});
        probe.waitForFinished(60000);
        QVector<QPair<QString, double>> times;
        const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            // The empty piece after the last newline has a single field and is skipped, like any
            // line with an unexpected field count. A time that is not a number counts as 0.
            const QList<QByteArray> fields = line.trimmed().split(',');
            if (!ends && fields.size() == 2)
                times.append({QString::fromLatin1(fields[0]), fields[1].toDouble()});
            else if (ends && fields.size() == 3)
                times.append(
                    {QString::fromLatin1(fields[0]), fields[1].toDouble() + fields[2].toDouble()});
        }
        return times;
    }

    // The audio track decoded to 16-bit mono at `rate` Hz.
    QVector<qint16> decodedAudio(int rate) const
    {
        QProcess decoder;
        // The output is bare samples on stdout, without a header, so the bytes can be copied
        // straight into the vector.
        decoder.start(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                       fileName, QStringLiteral("-map"), QStringLiteral("0:a"),
                       QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                       QString::number(rate), QStringLiteral("-f"), QStringLiteral("s16le"),
                       QStringLiteral("-")});
        decoder.waitForFinished(60000);
        const QByteArray raw = decoder.readAllStandardOutput();
        // Two bytes make a sample; an odd last byte is dropped, so 5 bytes give 2 samples. The
        // copy takes s16le as the machine's own byte order.
        QVector<qint16> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.constData(), static_cast<size_t>(samples.size()) * 2);
        return samples;
    }

    // Video frame number `index` decoded to an image.
    QByteArray videoFramePng(int index) const
    {
        QProcess decoder;
        // Frames count from 0. The comma is escaped because a bare one would separate two filters.
        // An index past the end yields no picture data.
        decoder.start(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                       fileName, QStringLiteral("-vf"),
                       QStringLiteral("select=eq(n\\,%1)").arg(index), QStringLiteral("-frames:v"),
                       QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("image2pipe"),
                       QStringLiteral("-vcodec"), QStringLiteral("png"), QStringLiteral("-")});
        decoder.waitForFinished(60000);
        return decoder.readAllStandardOutput();
    }

    // Share of the signal's energy at `frequency` (Goertzel over the whole signal, in blocks).
    static double toneShare(const QVector<qint16> &samples, int rate, double frequency)
    {
        // Blocks of a tenth of a second: 1102 samples at 11025 Hz, about 44 periods of a 440 Hz
        // tone. `rate` must be at least 10, or the block is 0 and the loop never advances. A
        // shorter rest at the end is ignored.
        const int block = rate / 10;
        double tone = 0;
        double total = 0;
        for (int start = 0; start + block <= samples.size(); start += block) {
            // The tone's phase step per sample in radians: 440 Hz at 11025 Hz gives about 0.251,
            // and `coeff` about 1.937.
            const double w = 2 * M_PI * frequency / rate;
            const double coeff = 2 * std::cos(w);
            double s1 = 0, s2 = 0, energy = 0;
            for (int i = 0; i < block; ++i) {
                const double x = samples[start + i];
                energy += x * x;
                const double s0 = x + coeff * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            // Goertzel power, scaled to the block's energy (a pure tone gives about 1).
            tone += (s1 * s1 + s2 * s2 - coeff * s1 * s2) * 2 / block;
            total += energy;
        }
        // For a tone of amplitude A over N samples, the power A²N²/4 times 2/N is A²N/2, which
        // equals its energy, hence a share near 1. Silence, or less than one block, gives 0
        // instead of a division by zero.
        return total > 0 ? tone / total : 0;
    }

    // Widening to int leaves room for 32768, the size of the lowest 16-bit sample. No samples give
    // 0.
    static int peak(const QVector<qint16> &samples)
    {
        int p = 0;
        for (qint16 s : samples)
            p = qMax(p, std::abs(int(s)));
        return p;
    }

private:
    // Kept because packet times, audio and frames are read from the file anew on each call, so it
    // must still exist then.
    QString fileName;
    QJsonObject format;
    QVector<QJsonObject> streams;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// pngencode_bench PICTURE [RATE_MBIT]: encodes the picture with the capture PNG writer at each
// level and filter, and with Qt's PNG writer at the captures' old setting (quality 70, zlib level
// 2), and prints encoding time, size and the time to send the file at the given uplink rate
// (default 20 Mbit/s): the sum is what a capture costs before its link can exist.
#include "PngEncoder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 5;

template <typename F>
double medianMs(F encode, qint64 *size)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        *size = encode();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE [RATE_MBIT]\n", argv[0]);
        return 2;
    }
    const QImage image =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return 1;
    const double mbit = argc > 2 ? std::atof(argv[2]) : 20;
    const auto *bits = reinterpret_cast<const quint32 *>(image.constBits());
    const auto report = [&](const char *what, double ms, qint64 size) {
        const double sendMs = double(size) * 8 / (mbit * 1e6) * 1e3;
        std::printf("%-28s %8.1f ms %10lld bytes  + %7.1f ms at %g Mbit/s = %8.1f ms\n", what, ms,
                    static_cast<long long>(size), sendMs, mbit, ms + sendMs);
    };
    qint64 size = 0;
    double ms = medianMs(
        [&]() {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setQuality(70);
            writer.write(image);
            return qint64(buffer.data().size());
        },
        &size);
    report("Qt, quality 70", ms, size);
    const std::pair<const char *, PngEncoder::Filter> filters[] = {
        {"none", PngEncoder::Filter::None},
        {"sub", PngEncoder::Filter::Sub},
        {"up", PngEncoder::Filter::Up},
        {"paeth", PngEncoder::Filter::Paeth},
        {"adaptive", PngEncoder::Filter::Adaptive}};
    for (bool runs : {false, true}) {
        for (int level : {1, 2, 3, 6}) {
            for (const auto &filter : filters) {
                PngEncoder::Settings settings;
                settings.level = level;
                settings.filter = filter.second;
                settings.tryRunLengths = runs;
                ms = medianMs(
                    [&]() {
                        return qint64(PngEncoder::encode(bits, image.width(), image.height(),
                                                         image.bytesPerLine() / 4, false, settings)
                                          .size());
                    },
                    &size);
                const QByteArray name = "level " + QByteArray::number(level) + ", " + filter.first +
                                        (runs ? ", runs too" : "");
                report(name.constData(), ms, size);
            }
        }
    }
    return 0;
}

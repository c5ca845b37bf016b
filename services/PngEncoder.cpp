// SPDX-License-Identifier: GPL-3.0-or-later
#include "PngEncoder.h"

#include "DeflateBlockQueue.h"

#include <QVector>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

namespace {

constexpr int maxColours = 256;
// IDAT chunks are cut at this size; decoders join them.
constexpr int idatSize = 1 << 20;

// The colours of an image of few colours, in order of first appearance, with a lookup from
// colour to index. Open addressing over a table four times the palette's size.
class ColourTable
{
public:
    ColourTable() : keys(tableSize, 0), used(tableSize, 0), indices(tableSize, 0) {}

    // False once a colour beyond the 256th shows up.
    bool add(quint32 colour)
    {
        int slot = int(hash(colour));
        while (used[size_t(slot)]) {
            if (keys[size_t(slot)] == colour)
                return true;
            slot = (slot + 1) & (tableSize - 1);
        }
        if (colours.size() == maxColours)
            return false;
        used[size_t(slot)] = 1;
        keys[size_t(slot)] = colour;
        indices[size_t(slot)] = uchar(colours.size());
        colours.append(colour);
        return true;
    }

    uchar indexOf(quint32 colour) const
    {
        int slot = int(hash(colour));
        while (keys[size_t(slot)] != colour)
            slot = (slot + 1) & (tableSize - 1);
        return indices[size_t(slot)];
    }

    QVector<quint32> colours;

private:
    static constexpr int tableSize = 1024;
    static quint32 hash(quint32 colour) { return (colour * 2654435761u) >> 22; }

    std::vector<quint32> keys;
    std::vector<uchar> used;
    std::vector<uchar> indices;
};

enum class Kind
{
    Palette, // colour type 3, one index per pixel
    Rgb,     // colour type 2
    Rgba,    // colour type 6
};

struct Image
{
    const quint32 *pixels;
    int width;
    int height;
    int wordsPerLine;
    quint32 alphaMask; // ORed into every pixel: 0xff000000 when alpha is ignored
    Kind kind;
    int bpp; // bytes per pixel in the file
    const ColourTable *table;
    PngEncoder::Filter filter;

    int rowBytes() const { return 1 + width * bpp; }
    const quint32 *row(int y) const { return pixels + qint64(y) * wordsPerLine; }
};

void unpackRow(const Image &image, int y, uchar *out)
{
    const quint32 *in = image.row(y);
    const int width = image.width;
    switch (image.kind) {
    case Kind::Palette: {
        // Screens of few colours run in long stretches of one: those skip the lookup.
        quint32 last = in[0] | image.alphaMask;
        uchar index = image.table->indexOf(last);
        for (int x = 0; x < width; ++x) {
            const quint32 p = in[x] | image.alphaMask;
            if (p != last) {
                last = p;
                index = image.table->indexOf(p);
            }
            out[x] = index;
        }
        break;
    }
    case Kind::Rgb:
        for (int x = 0; x < width; ++x) {
            const quint32 p = in[x];
            out[0] = uchar(p >> 16);
            out[1] = uchar(p >> 8);
            out[2] = uchar(p);
            out += 3;
        }
        break;
    case Kind::Rgba:
        for (int x = 0; x < width; ++x) {
            const quint32 p = in[x];
            out[0] = uchar(p >> 16);
            out[1] = uchar(p >> 8);
            out[2] = uchar(p);
            out[3] = uchar(p >> 24);
            out += 4;
        }
        break;
    }
}

inline uchar paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return uchar(pb <= pc ? b : c);
}

// Filters one row (`n` bytes of `cur`, `prev` the row above, all zero for the first row) into
// out[0] (the filter type) and out[1..n].
void filterRow(PngEncoder::Filter filter, const uchar *cur, const uchar *prev, int n, int bpp,
               uchar *out)
{
    out[0] = uchar(filter);
    uchar *o = out + 1;
    switch (filter) {
    case PngEncoder::Filter::None:
    case PngEncoder::Filter::Adaptive:
        std::memcpy(o, cur, size_t(n));
        out[0] = 0;
        break;
    case PngEncoder::Filter::Sub:
        std::memcpy(o, cur, size_t(bpp));
        for (int i = bpp; i < n; ++i)
            o[i] = uchar(cur[i] - cur[i - bpp]);
        break;
    case PngEncoder::Filter::Up:
        for (int i = 0; i < n; ++i)
            o[i] = uchar(cur[i] - prev[i]);
        break;
    case PngEncoder::Filter::Average:
        for (int i = 0; i < bpp; ++i)
            o[i] = uchar(cur[i] - (prev[i] >> 1));
        for (int i = bpp; i < n; ++i)
            o[i] = uchar(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
        break;
    case PngEncoder::Filter::Paeth:
        for (int i = 0; i < bpp; ++i)
            o[i] = uchar(cur[i] - prev[i]);
        for (int i = bpp; i < n; ++i)
            o[i] = uchar(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

quint64 cost(const uchar *filtered, int n)
{
    quint64 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += quint64(std::abs(int(qint8(filtered[i]))));
    return sum;
}

// Filters rows [from, to) of `image` into `out`, one row after the other.
void filterRows(const Image &image, int from, int to, uchar *out)
{
    const int n = image.width * image.bpp;
    std::vector<uchar> rows(size_t(2 * n), 0);
    uchar *prev = rows.data();
    uchar *cur = rows.data() + n;
    if (from > 0)
        unpackRow(image, from - 1, prev);
    std::vector<uchar> trial;
    if (image.filter == PngEncoder::Filter::Adaptive)
        trial.resize(size_t(n + 1));
    for (int y = from; y < to; ++y) {
        unpackRow(image, y, cur);
        if (image.filter != PngEncoder::Filter::Adaptive) {
            filterRow(image.filter, cur, prev, n, image.bpp, out);
        } else {
            filterRow(PngEncoder::Filter::None, cur, prev, n, image.bpp, out);
            quint64 best = cost(out + 1, n);
            for (const auto filter : {PngEncoder::Filter::Sub, PngEncoder::Filter::Up,
                                      PngEncoder::Filter::Average, PngEncoder::Filter::Paeth}) {
                filterRow(filter, cur, prev, n, image.bpp, trial.data());
                const quint64 c = cost(trial.data() + 1, n);
                if (c < best) {
                    best = c;
                    std::memcpy(out, trial.data(), size_t(n + 1));
                }
            }
        }
        out += n + 1;
        std::swap(prev, cur);
    }
}

void putU32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void putChunk(QByteArray &out, const char *type, const char *data, int size)
{
    putU32(out, quint32(size));
    const int start = out.size();
    out.append(type, 4);
    if (size > 0)
        out.append(data, size);
    const auto *typed = reinterpret_cast<const Bytef *>(out.constData() + start);
    putU32(out, quint32(crc32(crc32(0, nullptr, 0), typed, uInt(size + 4))));
}

// The zlib stream of the filtered rows, deflated band by band on every core.
QByteArray deflateBands(const Image &image, const PngEncoder::Settings &settings)
{
    const int rowBytes = image.rowBytes();
    const int rowsPerBand = DeflateBlockQueue::BlockSize / rowBytes;
    const int bands = (image.height + rowsPerBand - 1) / rowsPerBand;
    // Rows enough to make up the 32 KiB window before a band.
    const int windowRows = (DeflateBlockQueue::WindowSize + rowBytes - 1) / rowBytes;

    QByteArray stream;
    const int level = qBound(0, settings.level, 9);
    // The header's level hint is informative only; the check bits make the pair divisible by 31.
    const uchar hint = level <= 1 ? 0x01 : level <= 5 ? 0x5e : level == 6 ? 0x9c : 0xda;
    stream.append(char(0x78));
    stream.append(char(hint));

    DeflateBlockQueue queue(settings.threads);
    quint32 adler = quint32(adler32(0, nullptr, 0));
    int next = 0;
    while (next < bands || queue.pending() > 0) {
        while (next < bands) {
            DeflateBlockQueue::Block *block = queue.acquire();
            if (!block)
                break;
            const int band = next++;
            block->last = band == bands - 1;
            block->adler = true;
            block->level = level;
            if (settings.tryRunLengths) {
                block->strategy = Z_RLE;
                block->alternativeStrategy = Z_DEFAULT_STRATEGY;
            }
            block->prepare = [&image, band, rowsPerBand, windowRows,
                              rowBytes](DeflateBlockQueue::Block &b) {
                const int from = band * rowsPerBand;
                const int to = qMin(image.height, from + rowsPerBand);
                if (from > 0) {
                    // The window is the filtered form of the rows just above the band, which
                    // this thread works out again rather than wait for the band before.
                    const int windowFrom = qMax(0, from - windowRows);
                    std::vector<uchar> above(size_t((from - windowFrom) * rowBytes));
                    filterRows(image, windowFrom, from, above.data());
                    const size_t keep = qMin(above.size(), size_t(DeflateBlockQueue::WindowSize));
                    const char *tail =
                        reinterpret_cast<const char *>(above.data()) + above.size() - keep;
                    b.dictionary.assign(tail, tail + keep);
                }
                filterRows(image, from, to, reinterpret_cast<uchar *>(b.input.data()));
                b.size = (to - from) * rowBytes;
            };
            queue.submit(block);
        }
        DeflateBlockQueue::Block *done = queue.take(true);
        stream.append(done->output.data(), done->outputSize);
        adler = quint32(adler32_combine(adler, done->crc, done->size));
        queue.release(done);
    }
    putU32(stream, adler);
    return stream;
}

// Rows too wide for one band (beyond some 65,000 pixels) go through one stream on one thread.
QByteArray deflateWhole(const Image &image, const PngEncoder::Settings &settings)
{
    std::vector<uchar> filtered(size_t(qint64(image.height) * image.rowBytes()));
    filterRows(image, 0, image.height, filtered.data());
    uLongf size = compressBound(uLong(filtered.size()));
    QByteArray stream(int(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(stream.data()), &size, filtered.data(),
                  uLong(filtered.size()), qBound(0, settings.level, 9)) != Z_OK)
        return QByteArray();
    stream.resize(int(size));
    return stream;
}

} // namespace

QByteArray PngEncoder::encode(const quint32 *pixels, int width, int height, int wordsPerLine,
                              bool hasAlpha, const Settings &settings)
{
    // The file format's limit, and one that keeps every size below in range.
    if (!pixels || width <= 0 || height <= 0 || wordsPerLine < width || width > (1 << 24) ||
        qint64(width) * height * 4 > (qint64(1) << 30))
        return QByteArray();

    Image image{pixels,    width, height,  wordsPerLine,   hasAlpha ? 0u : 0xff000000u,
                Kind::Rgb, 3,     nullptr, settings.filter};
    bool opaque = true;
    ColourTable table;
    bool fewColours = settings.allowPalette;
    for (int y = 0; y < height && (fewColours || (hasAlpha && opaque)); ++y) {
        const quint32 *row = image.row(y);
        quint32 last = ~(row[0] | image.alphaMask);
        for (int x = 0; x < width; ++x) {
            const quint32 p = row[x] | image.alphaMask;
            if (p == last)
                continue;
            last = p;
            opaque = opaque && (p >> 24) == 0xff;
            if (fewColours && !table.add(p)) {
                fewColours = false;
                if (!hasAlpha || !opaque)
                    break;
            }
        }
    }
    if (fewColours) {
        image.kind = Kind::Palette;
        image.bpp = 1;
        image.table = &table;
        // Indices of flat screens compress best unfiltered.
        image.filter = Filter::None;
    } else if (!opaque) {
        image.kind = Kind::Rgba;
        image.bpp = 4;
    }

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putU32(header, quint32(width));
    putU32(header, quint32(height));
    const char colourType = image.kind == Kind::Palette ? 3 : image.kind == Kind::Rgb ? 2 : 6;
    header.append(char(8)); // bits per sample or index
    header.append(colourType);
    header.append(3, char(0)); // deflate, adaptive filtering, no interlace
    putChunk(png, "IHDR", header.constData(), header.size());
    if (image.kind == Kind::Palette) {
        QByteArray palette;
        QByteArray alphas;
        for (const quint32 colour : qAsConst(table.colours)) {
            palette.append(char(colour >> 16));
            palette.append(char(colour >> 8));
            palette.append(char(colour));
            alphas.append(char(colour >> 24));
        }
        putChunk(png, "PLTE", palette.constData(), palette.size());
        // Entries past the last translucent one are opaque by default.
        while (!alphas.isEmpty() && uchar(alphas.back()) == 0xff)
            alphas.chop(1);
        if (!alphas.isEmpty())
            putChunk(png, "tRNS", alphas.constData(), alphas.size());
    }

    const QByteArray stream = image.rowBytes() <= DeflateBlockQueue::BlockSize
                                  ? deflateBands(image, settings)
                                  : deflateWhole(image, settings);
    if (stream.isEmpty())
        return QByteArray();
    for (int at = 0; at < stream.size(); at += idatSize)
        putChunk(png, "IDAT", stream.constData() + at, qMin(idatSize, stream.size() - at));
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the screencast recorder for the benchmark script.
//
//   bench_screencast animate                 full-screen window with moving blocks and noise
//                                            (until killed)
//   bench_screencast record SECONDS FILE [RATE]   records the whole screen at RATE frames per
//                                                 second (default 25); prints size, rate, CPU time
//   bench_screencast autorate FILE           starts and stops a recording at the automatic rate;
//                                            prints the rate chosen
//   bench_screencast cycles COUNT DIR        opens, feeds and closes the encoder COUNT times
//   bench_screencast flash SECONDS SOUND     black full-screen window that turns white for 200 ms
//                                            every 5 s, and plays SOUND (a beep at the same
//                                            moments) with paplay as it starts
//   bench_screencast listen SECONDS FILE     records the whole screen at 25 frames per second
//                                            with the desktop's sound
#include "ScreenGrab.h"
#include "VideoEncoder.h"
#include "VideoGraber.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Blocks and noise on the whole screen, 25 times a second: coloured bars sweep across it and a
// patch of random pixels (a sixteenth of the screen, the hardest content for an encoder) is
// drawn anew, so that every frame differs from the one before. Only the bars' old and new places
// and the patch are repainted, so that the animation itself keeps the X server little busy.
class Animation : public QWidget
{
public:
    Animation()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        noise = QImage(width() / 4, height() / 4, QImage::Format_RGB32);
        connect(&timer, &QTimer::timeout, this, [this] {
            for (int i = 0; i < bars; ++i)
                update(bar(i));
            ++step;
            for (int i = 0; i < bars; ++i)
                update(bar(i));
            update(noiseRect());
        });
        timer.start(40);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(30, 30, 60));
        for (int i = 0; i < bars; ++i)
            painter.fillRect(bar(i), QColor::fromHsv((i * 30 + step) % 360, 200, 230));
        if (event->rect().intersects(noiseRect())) {
            for (int y = 0; y < noise.height(); ++y) {
                auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
                for (int x = 0; x < noise.width(); ++x) {
                    // xorshift: cheap, and no two frames alike
                    seed ^= seed << 13;
                    seed ^= seed >> 17;
                    seed ^= seed << 5;
                    line[x] = 0xff000000u | (seed & 0xffffffu);
                }
            }
            painter.drawImage(noiseRect().topLeft(), noise);
        }
    }

private:
    static constexpr int bars = 12;
    QRect bar(int i) const
    {
        const int x = (step * (7 + i) + i * 160) % width();
        return QRect(x, i * height() / bars, 120, height() / bars);
    }
    QRect noiseRect() const
    {
        return QRect(QPoint(width() * 5 / 8, height() * 5 / 8), noise.size());
    }

private:
    QTimer timer;
    int step = 0;
    QImage noise;
    quint32 seed = 2463534242u;
};

// Flashes on a clock of its own: white from every multiple of the period for 200 ms, checked every
// 5 ms, so that each flash starts within a few milliseconds of its moment however the event loop
// is kept busy. The sound file's beeps are laid out on the same schedule from its first sample.
class Flasher : public QWidget
{
public:
    explicit Flasher(int seconds) : endMs(seconds * 1000)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.elapsed();
            if (now >= endMs) {
                QCoreApplication::quit();
                return;
            }
            const bool on = now % periodMs < flashMs;
            if (on != white) {
                white = on;
                repaint();
            }
        });
    }

    void begin()
    {
        clock.start();
        timer.start(5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), white ? Qt::white : Qt::black);
    }

private:
    static constexpr qint64 periodMs = 5000;
    static constexpr qint64 flashMs = 200;
    QTimer timer;
    QElapsedTimer clock;
    qint64 endMs;
    bool white = false;
};

int flash(int seconds, const QString &sound)
{
    Flasher flasher(seconds);
    flasher.showFullScreen();
    // Mapped and painted black before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QProcess player;
    player.start(QStringLiteral("paplay"), {sound});
    if (!player.waitForStarted())
        return 1;
    flasher.begin();
    std::printf("flashing\n");
    std::fflush(stdout);
    QCoreApplication::exec();
    player.kill();
    player.waitForFinished();
    return 0;
}

int listen(int seconds, const QString &file)
{
    VideoGraber graber;
    graber.setFrameRate(25);
    graber.setSoundSources(VideoGraber::DesktopSound);
    if (!graber.start(QRect(), file, true))
        return 1;
    if (graber.recordedSoundSources() != VideoGraber::SoundSources(VideoGraber::DesktopSound)) {
        std::fprintf(stderr, "the desktop's sound is not recorded\n");
        return 1;
    }
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [&graber] {
        graber.stop();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    std::printf("frames=%d\n", graber.framesRecorded());
    return 0;
}

int record(int seconds, const QString &file, int rate)
{
    VideoGraber graber;
    graber.setFrameRate(rate);
    const double cpuBefore = cpuSeconds();
    if (!graber.start(QRect(), file, false))
        return 1;
    const int frameRate = 1000 / graber.frameInterval();
    // A precise timer: a coarse one may fire a twentieth of its length late.
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [&graber] {
        graber.stop();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    std::printf("size=%dx%d\nframerate=%d\ncpu=%.3f\nframes=%d\nseconds=%.3f\n",
                graber.rect().width(), graber.rect().height(), frameRate, cpuSeconds() - cpuBefore,
                graber.framesRecorded(), clock.elapsed() / 1000.0);
    return 0;
}

int automaticRate(const QString &file)
{
    VideoGraber graber;
    // In the program the region overlay grabs the whole screen just before a recording starts.
    grabFullScreen(false);
    if (!graber.start(QRect(), file, false))
        return 1;
    std::printf("autorate=%d\n", 1000 / graber.frameInterval());
    graber.stop();
    return 0;
}

int cycles(int count, const QString &dir)
{
    QImage image(160, 96, QImage::Format_RGB32);
    QVector<short> samples(576, 0);
    for (int i = 0; i < count; ++i) {
        image.fill(QColor::fromHsv(i % 360, 200, 200));
        VideoEncoder encoder;
        if (!encoder.open(QDir(dir).filePath(QStringLiteral("cycle.flv")), 160, 96, 1000000, 20, 10,
                          true))
            return 1;
        for (int frame = 0; frame < 3; ++frame) {
            encoder.encodeVideoFrame(image);
            encoder.encodeAudio(encoder.audioChunkBytes(), samples.constData());
        }
        encoder.close();
        encoder.close();
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The leak check runs without a display connection, so that only the encoder is measured.
    if (mode == QLatin1String("cycles") && argc == 4)
        return cycles(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (mode == QLatin1String("animate")) {
        Animation animation;
        animation.show();
        return QApplication::exec();
    }
    if (mode == QLatin1String("record") && (args.size() == 4 || args.size() == 5))
        return record(args[2].toInt(), args[3], args.size() == 5 ? args[4].toInt() : 25);
    if (mode == QLatin1String("autorate") && args.size() == 3)
        return automaticRate(args[2]);
    if (mode == QLatin1String("flash") && args.size() == 4)
        return flash(args[2].toInt(), args[3]);
    if (mode == QLatin1String("listen") && args.size() == 4)
        return listen(args[2].toInt(), args[3]);
    std::fprintf(stderr, "usage: bench_screencast animate | record SECONDS FILE [RATE] | "
                         "autorate FILE | cycles COUNT DIR | flash SECONDS SOUND | "
                         "listen SECONDS FILE\n");
    return 2;
}

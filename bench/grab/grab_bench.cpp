// SPDX-License-Identifier: GPL-3.0-or-later
// Times the program's own screen grabs and its region overlay.
//   snapvale_grab_bench grab <runs>      full-desktop grab into memory, without and with pointer,
//                                        warm: the process has grabbed before
//   snapvale_grab_bench png <runs>       the same grab saved as a PNG file (what the tools do)
//   snapvale_grab_bench overlay <runs>   from asking for the overlay to its first paint, as
//                                        the program opens it: the first time (a new window)
//                                        and after that (the window kept from the last time)
//   snapvale_grab_bench once [FILE]      one grab in a fresh process, as the tools run: into
//                                        memory, or saved as PNG into FILE; prints nothing
// Prints "name median_ms" lines.
#include "RegionOverlayKeeper.h"
#include "RegionSelect.h"
#include "ScreenGrab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Calls `done` once the watched window has painted and handed its picture to the display
// server: the paint event is over and the window's buffer was flushed with it.
class FirstPaint : public QObject
{
public:
    std::function<void()> done;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && done) {
            auto call = std::move(done);
            done = nullptr;
            QTimer::singleShot(0, this, call);
        }
        return false;
    }
};

void report(const char *name, const std::vector<double> &samples)
{
    QTextStream(stdout) << name << ' ' << QString::number(median(samples), 'f', 2) << '\n';
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("grab");
    if (mode == QLatin1String("once")) {
        const QPixmap shot = grabFullScreen(false);
        if (shot.isNull())
            return 1;
        return argc > 2 && !shot.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 1 : 0;
    }
    const int runs = argc > 2 ? qMax(1, atoi(argv[2])) : 5;
    grabFullScreen(false); // first contact with the server, not part of any figure

    if (mode == QLatin1String("grab")) {
        std::vector<double> plain;
        std::vector<double> pointer;
        for (int i = 0; i < runs; ++i) {
            plain.push_back(timeMs([] { grabFullScreen(false); }));
            pointer.push_back(timeMs([] { grabFullScreen(true); }));
        }
        report("grab_ms", plain);
        report("grab_with_pointer_ms", pointer);
    } else if (mode == QLatin1String("png")) {
        QTemporaryDir dir;
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            samples.push_back(
                timeMs([&] { grabFullScreen(false).save(dir.filePath("grab.png"), "PNG"); }));
        }
        report("grab_png_ms", samples);
    } else if (mode == QLatin1String("overlay")) {
        RegionOverlayKeeper keeper;
        std::vector<double> samples;
        double first = -1;
        for (int i = 0; i <= runs; ++i) {
            QEventLoop loop;
            FirstPaint watcher;
            QElapsedTimer clock;
            double painted = -1;
            clock.start();
            RegionSelect *overlay = keeper.take(false, 1);
            overlay->installEventFilter(&watcher);
            watcher.done = [&] {
                painted = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                loop.quit();
            };
            overlay->show();
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            overlay->removeEventFilter(&watcher);
            overlay->reject();
            keeper.giveBack(overlay);
            if (painted < 0) {
                QTextStream(stderr) << "overlay was never painted\n";
                return 1;
            }
            if (i == 0)
                first = painted;
            else
                samples.push_back(painted);
            app.processEvents();
        }
        report("overlay_first_paint_ms", samples);
        report("overlay_new_window_ms", {first});
    } else {
        QTextStream(stderr) << "unknown mode " << mode << '\n';
        return 2;
    }
    return 0;
}

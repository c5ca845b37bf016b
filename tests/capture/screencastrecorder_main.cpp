// SPDX-License-Identifier: GPL-3.0-or-later
// Records the screen into the file named by its argument until it is killed, as the program
// does: for the tests that cut a recording short the hard way.
//   screencastrecorder FILE [FRAMES-PER-SECOND [SECONDS]]
// With SECONDS it stops by itself after that long and finishes the file.
#include "VideoGraber.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    VideoGraber graber;
    graber.setFrameRate(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10);
    if (!graber.start(QRect(0, 0, 320, 240), QString::fromLocal8Bit(argv[1]), false))
        return 1;
    if (argc > 3)
        QTimer::singleShot(QString::fromLocal8Bit(argv[3]).toInt() * 1000, &app, [&graber] {
            graber.stop();
            QCoreApplication::quit();
        });
    std::printf("recording\n");
    std::fflush(stdout);
    return app.exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// A small program that writes diagnostics through the log handler, run by tst_loghandler as a
// separate process (a fatal message ends the process that writes it).
//   logprobe threads <count> <lines>   each thread writes <lines> debug, warning and critical lines
//   logprobe fatal                     one debug line, then a fatal one
#include "LogHandler.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    LogHandler::install(true);
    const QStringList args = QCoreApplication::arguments();

    if (args.value(1) == QLatin1String("threads")) {
        const int count = args.value(2).toInt();
        const int lines = args.value(3).toInt();
        // Long lines make a torn write far more likely to show.
        const QString filler(300, QLatin1Char('x'));
        std::vector<QThread *> threads;
        for (int t = 0; t < count; ++t) {
            threads.push_back(QThread::create([t, lines, filler] {
                for (int i = 0; i < lines; ++i) {
                    const QString text =
                        QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(filler);
                    switch (i % 3) {
                    case 0:
                        qDebug().noquote() << text;
                        break;
                    case 1:
                        qWarning().noquote() << text;
                        break;
                    default:
                        qCritical().noquote() << text;
                    }
                }
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        qInfo("info lines are not written");
        LogHandler::closeLogFile();
        return 0;
    }
    if (args.value(1) == QLatin1String("fatal")) {
        qDebug("before the end");
        qFatal("the end");
        std::puts("still running after a fatal message");
        return 0;
    }
    return 2;
}

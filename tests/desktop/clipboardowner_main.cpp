// SPDX-License-Identifier: GPL-3.0-or-later
// clipboardowner FORMAT DATA [FORMAT DATA]...
//
// Puts the given formats on the clipboard, prints "ready" once it owns it, and serves requests
// until it is ended. DATA of the form "@FILE" is read from FILE, for data larger than one
// argument may be.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty() || arguments.size() % 2 != 0) {
        std::fprintf(stderr, "usage: clipboardowner FORMAT DATA [FORMAT DATA]...\n");
        return 2;
    }
    auto *data = new QMimeData;
    for (int i = 0; i < arguments.size(); i += 2) {
        const QString &value = arguments.at(i + 1);
        if (value.startsWith(QLatin1Char('@'))) {
            QFile file(value.mid(1));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "clipboardowner: cannot read %s\n",
                             qPrintable(file.fileName()));
                return 2;
            }
            data->setData(arguments.at(i), file.readAll());
        } else {
            data->setData(arguments.at(i), value.toUtf8());
        }
    }
    QGuiApplication::clipboard()->setMimeData(data);
    if (!QGuiApplication::clipboard()->ownsClipboard()) {
        std::fprintf(stderr, "clipboardowner: could not take the clipboard\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

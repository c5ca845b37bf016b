// SPDX-License-Identifier: GPL-3.0-or-later
// A separate X client that starts a real drag, for tests of drop targets:
//
//     snapvale-drag-source --at X,Y [--url URL]... [--text TEXT] [--prefer move]
//
// Shows a 60 x 60 window with its top-left corner at X,Y and prints "ready" once it is on the
// screen. A left button press inside it starts a drag offering the URLs (text/uri-list) and the
// text (text/plain), with the copy and move actions, proposing copy (or move). When the button
// is released it prints "result copy", "result move", "result link" or "result ignore" (what the
// target last accepted), and "finished" once the drop is over on both sides, that is once the
// target has taken the data and answered. It stays until it is terminated, since the target
// reads the dropped data from it after the button is released.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Source : public QWidget
{
public:
    Source(const QList<QUrl> &urls_, const QString &text_, Qt::DropAction proposed_)
        : urls(urls_), text(text_), proposed(proposed_)
    {
        // Placed exactly where asked and above everything, without a window manager's say.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnTopHint);
        setFixedSize(60, 60);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::darkCyan); }

    void showEvent(QShowEvent *) override
    {
        QTimer::singleShot(0, this, [] { say(QStringLiteral("ready")); });
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        if (!urls.isEmpty())
            data->setUrls(urls);
        if (!text.isNull())
            data->setText(text);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // The toolkit keeps the drag until the target's answer to the drop has come.
        connect(drag, &QObject::destroyed, [] { say(QStringLiteral("finished")); });
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, proposed);
        switch (action) {
        case Qt::CopyAction:
            say(QStringLiteral("result copy"));
            break;
        case Qt::MoveAction:
            say(QStringLiteral("result move"));
            break;
        case Qt::LinkAction:
            say(QStringLiteral("result link"));
            break;
        default:
            say(QStringLiteral("result ignore"));
            break;
        }
    }

private:
    QList<QUrl> urls;
    QString text;
    Qt::DropAction proposed;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    QString text;
    QPoint at(200, 200);
    Qt::DropAction proposed = Qt::CopyAction;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--url")) {
            urls.append(QUrl(args[i + 1]));
        } else if (args[i] == QLatin1String("--text")) {
            text = args[i + 1];
        } else if (args[i] == QLatin1String("--prefer")) {
            proposed = args[i + 1] == QLatin1String("move") ? Qt::MoveAction : Qt::CopyAction;
        } else if (args[i] == QLatin1String("--at")) {
            const QStringList xy = args[i + 1].split(QLatin1Char(','));
            at = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        }
    }
    Source source(urls, text, proposed);
    source.move(at);
    source.show();
    return app.exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// The user's hands: pointer and keys through xdotool (XTEST), so events come from the X server
// exactly as a person's would.
class UserInput
{
public:
    // Runs one xdotool command line; true when xdotool succeeded.
    static bool xdotool(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }

    static QString xdotoolOutput(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(5000);
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    static bool moveTo(int x, int y)
    {
        return xdotool({"mousemove", QString::number(x), QString::number(y)});
    }

    // Presses the left button at `from`, moves through the middle to `to` and releases there.
    static bool drag(const QPoint &from, const QPoint &to)
    {
        const QPoint middle = (from + to) / 2;
        return xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()),
                        "mousedown", "1", "mousemove", QString::number(middle.x()),
                        QString::number(middle.y()), "mousemove", QString::number(to.x()),
                        QString::number(to.y()), "mouseup", "1"});
    }

    // Runs `actions` on the first visible top-level widget of type T once it is on the screen,
    // while whatever modal loop the caller starts next is running. If nothing closes that widget
    // within `giveUpMs`, it is hidden so that the loop ends; `*gaveUp` then says so.
    template <typename T>
    static void whenShown(std::function<void(T *)> actions, bool *gaveUp, int giveUpMs = 15000)
    {
        *gaveUp = false;
        auto *poll = new QTimer;
        auto *clock = new QElapsedTimer;
        clock->start();
        QObject::connect(poll, &QTimer::timeout, [=]() {
            T *found = nullptr;
            const auto widgets = QApplication::topLevelWidgets();
            for (QWidget *widget : widgets) {
                if (auto *candidate = qobject_cast<T *>(widget); candidate && widget->isVisible()) {
                    found = candidate;
                }
            }
            if (!found) {
                if (clock->elapsed() > giveUpMs) {
                    poll->deleteLater();
                    delete clock;
                }
                return;
            }
            poll->stop();
            poll->deleteLater();
            delete clock;
            if (QTest::qWaitForWindowExposed(found)) {
                // The first paint also takes the keyboard; let it happen before typing.
                QTest::qWait(100);
                actions(found);
            }
            QTimer::singleShot(giveUpMs, found, [found, gaveUp]() {
                if (found->isVisible()) {
                    *gaveUp = true;
                    found->hide();
                }
            });
        });
        poll->start(20);
    }
};

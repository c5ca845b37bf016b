// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Another X client holding one key combination (the keygrabber program), and the keys a user
// types (xdotool, through the X server's test extension).
class KeyGrabber
{
public:
    // Starts the grabber for `keysym` with the core modifier bits `modifiers`; true when it holds
    // the combination.
    bool start(quint32 keysym, quint16 modifiers)
    {
        process.setProgram(QStringLiteral(KEYGRABBER_PATH));
        process.setArguments(
            {QStringLiteral("0x") + QString::number(keysym, 16), QString::number(modifiers)});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        return nextLine() == QLatin1String("grabbed");
    }

    // The grabber's next report ("grabbed", "refused", "pressed"); empty when none came.
    QString nextLine()
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000)) {
                return QString();
            }
        }
        return QString::fromLatin1(process.readLine()).trimmed();
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    ~KeyGrabber() { stop(); }

    static bool type(const QString &keys)
    {
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
    }

    static bool xdotool(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }

private:
    QProcess process;
};

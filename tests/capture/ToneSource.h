// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A microphone that plays a 440 Hz tone, for recording tests on machines without sound cards.
//
// ALSA is pointed (ALSA_CONFIG_PATH, for this process only) at a configuration of our own whose
// "default" device is ALSA's file plugin reading a named pipe. A thread writes a tone made by sox
// into the pipe at the real sample rate, so the capture runs at the pace of a real device. The
// user's own sound configuration is never read or touched. Destruction restores the environment.
// A sound server would take the microphone's place, so none is reachable while a ToneSource (or
// useNoDevices()) is in force: the recorder then takes the ALSA path, as without PulseAudio.
//
// The file plugin fills the rest of a read with silence when the pipe holds less than was asked
// for, so the tone goes in as whole units of the size the capture reads (its chunk size, at most
// PIPE_BUF so that each unit arrives in one piece), and at most two units wait in the pipe.
class ToneSource
{
public:
    // `dir` must outlive the object.
    ToneSource(const QString &dir, int unitBytes, int rate = 11025) : unit(unitBytes), rate(rate)
    {
        const QString tonePath = dir + QStringLiteral("/tone.raw");
        const int soxStatus = QProcess::execute(
            QStringLiteral("sox"),
            {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
             QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
             QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-t"),
             QStringLiteral("raw"), tonePath, QStringLiteral("synth"), QStringLiteral("10"),
             QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
             QStringLiteral("0.5")});
        QFile toneFile(tonePath);
        if (soxStatus != 0 || !toneFile.open(QIODevice::ReadOnly))
            return;
        tone = toneFile.readAll();

        const QString fifoPath = dir + QStringLiteral("/microphone.fifo");
        if (mkfifo(QFile::encodeName(fifoPath).constData(), 0600) != 0)
            return;
        // Read-write, so that ALSA's blocking open of the pipe for reading finds a writer.
        fifo = ::open(QFile::encodeName(fifoPath).constData(), O_RDWR | O_NONBLOCK);
        if (fifo < 0)
            return;

        configPath = dir + QStringLiteral("/asound.conf");
        QFile config(configPath);
        config.open(QIODevice::WriteOnly);
        config.write("pcm.!default {\n"
                     "    type file\n"
                     "    slave.pcm { type null }\n"
                     "    file \"/dev/null\"\n"
                     "    format \"raw\"\n"
                     "    infile \"" +
                     QFile::encodeName(fifoPath) + "\"\n}\n");
        config.close();
        setConfig(configPath);
        feeder = std::thread([this] { feed(); });
    }

    ~ToneSource()
    {
        stopping = true;
        if (feeder.joinable())
            feeder.join();
        if (fifo >= 0)
            ::close(fifo);
        restoreConfig();
    }

    bool isReady() const { return feeder.joinable(); }

    // Points ALSA at this microphone again, after useNoDevices().
    void use() { setConfig(configPath); }

    // Points ALSA at a configuration that has no devices at all.
    static void useNoDevices(const QString &dir)
    {
        const QString path = dir + QStringLiteral("/empty-asound.conf");
        QFile config(path);
        config.open(QIODevice::WriteOnly);
        config.write("# no sound devices\n");
        config.close();
        setConfig(path);
    }

    static void restoreConfig()
    {
        qunsetenv("ALSA_CONFIG_PATH");
        qunsetenv("PULSE_SERVER");
    }

private:
    static void setConfig(const QString &path)
    {
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(path));
        qputenv("PULSE_SERVER", QFile::encodeName(path) + ".no-sound-server");
    }

    void feed()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 written = 0; // bytes of tone passed, written or dropped
        QByteArray piece(unit, Qt::Uninitialized);
        while (!stopping) {
            const qint64 due = clock.elapsed() * rate * 2 / 1000;
            while (written + unit <= due) {
                for (int i = 0; i < unit; ++i)
                    piece[i] = tone[int((written + i) % tone.size())];
                written += unit;
                // Nobody reading: drop the sound rather than let it arrive in a burst later.
                int waiting = 0;
                if (::ioctl(fifo, FIONREAD, &waiting) == 0 && waiting >= 2 * unit)
                    continue;
                if (::write(fifo, piece.constData(), size_t(unit)) != unit)
                    continue;
            }
            ::usleep(2000);
        }
    }

    int unit;
    int rate;
    QByteArray tone;
    QString configPath;
    int fifo = -1;
    std::atomic<bool> stopping{false};
    std::thread feeder;
};

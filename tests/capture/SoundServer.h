// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

// A private PulseAudio server for sound tests: its own socket and state in a temporary folder,
// an output named "speakers" that plays into nothing (a null sink) as the default output, and
// optionally a microphone ("virtual_microphone") that hears whatever is played into the output
// "microphone_feed". PULSE_SERVER points this process (and what it starts) at the server; the
// user's own sound setup is never read or touched. Destruction stops the server and everything
// it played and restores the environment.
class SoundServer
{
public:
    explicit SoundServer(bool withMicrophone)
    {
        if (!dir.isValid())
            return;
        const QString runtime = dir.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket = runtime + QStringLiteral("/native");
        const QString script = dir.filePath(QStringLiteral("server.pa"));
        QFile config(script);
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                     QFile::encodeName(socket) + "\n");
        config.write("load-module module-null-sink sink_name=speakers\n");
        config.write("set-default-sink speakers\n");
        if (withMicrophone) {
            config.write("load-module module-null-sink sink_name=microphone_feed\n");
            config.write("load-module module-remap-source master=microphone_feed.monitor "
                         "source_name=virtual_microphone\n");
            config.write("set-default-source virtual_microphone\n");
        }
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime + QStringLiteral("/pulse"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(dir.filePath(QStringLiteral("server.log")));
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("-F"), script,
                      QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                      QStringLiteral("--log-target=stderr")});
        if (!server.waitForStarted(10000))
            return;
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + socket));
        // Ready once it answers.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && server.state() == QProcess::Running) {
            if (QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("info")}) == 0) {
                ready = true;
                break;
            }
            QThread::msleep(100);
        }
    }

    ~SoundServer()
    {
        for (auto &player : players) {
            player->kill();
            player->waitForFinished(5000);
        }
        players.clear();
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(5000);
        }
        qunsetenv("PULSE_SERVER");
    }

    bool isReady() const { return ready; }
    QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("server.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    // Plays a sine tone of `frequency` Hz into `output` ("speakers", "microphone_feed") for
    // `seconds`, in the background. Returns false when the player could not start.
    bool play(const QString &output, int frequency, int seconds)
    {
        const QString wav =
            dir.filePath(QStringLiteral("tone-%1-%2.wav").arg(frequency).arg(seconds));
        if (!QFile::exists(wav) &&
            QProcess::execute(QStringLiteral("sox"),
                              {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                               QStringLiteral("-c"), QStringLiteral("2"), wav,
                               QStringLiteral("synth"), QString::number(seconds),
                               QStringLiteral("sine"), QString::number(frequency),
                               QStringLiteral("vol"), QStringLiteral("0.5")}) != 0)
            return false;
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + output,
                                                 QStringLiteral("--latency-msec=20"), wav});
        if (!player->waitForStarted(5000))
            return false;
        players.push_back(std::move(player));
        return true;
    }

    // Stops every tone still playing.
    void silence()
    {
        for (auto &player : players) {
            player->kill();
            player->waitForFinished(5000);
        }
        players.clear();
    }

private:
    QTemporaryDir dir;
    QString socket;
    QProcess server;
    std::vector<std::unique_ptr<QProcess>> players;
    bool ready = false;
};

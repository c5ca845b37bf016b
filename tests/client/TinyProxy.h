// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// A real forward proxy (Debian's tinyproxy) on a free loopback port for one test. Requests it
// forwards carry "Via: 1.1 snapvale-test-proxy ..."; CONNECT tunnels show in log().
class TinyProxy
{
public:
    static constexpr const char *name = "snapvale-test-proxy";

    // Each failed step returns early and leaves running false, so check isRunning() before using
    // the proxy.
    TinyProxy()
    {
        QTcpServer probe; // a free port, released again for the proxy
        if (!dir.isValid() || !probe.listen(QHostAddress::LocalHost))
            return;
        // Listening without a port number let the system choose one; the probe must be closed
        // before tinyproxy can bind it.
        portNumber = probe.serverPort();
        probe.close();
        const QString config = dir.path() + QStringLiteral("/tinyproxy.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The port fills %1 first; the path and name then go in together, so a percent sign in the
        // path is not taken for a placeholder.
        file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                                  "MaxClients 20\nLogLevel Info\nLogFile \"%2\"\n"
                                  "ViaProxyName \"%3\"\n")
                       .arg(portNumber)
                       .arg(logPath(), QLatin1String(name))
                       .toUtf8());
        file.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -d tinyproxy stays in the foreground, so process is the proxy itself and
        // terminate() reaches it.
        process.start(QStringLiteral("tinyproxy"),
                      {QStringLiteral("-d"), QStringLiteral("-c"), config});
        if (!process.waitForStarted(5000))
            return;
        // A started process may not be listening yet. Each try waits up to 100 ms plus a 50 ms
        // pause, about 15 s in all.
        for (int i = 0; i < 100 && !running; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, portNumber);
            running = socket.waitForConnected(100);
            if (!running)
                QTest::qWait(50);
        }
    }
    ~TinyProxy()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

    bool isRunning() const { return running && process.state() == QProcess::Running; }
    quint16 port() const { return portNumber; }
    QString logPath() const { return dir.path() + QStringLiteral("/tinyproxy.log"); }
    QByteArray log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Declared before process, so it is destroyed after it: the folder holds the proxy's
    // configuration and log.
    QTemporaryDir dir;
    QProcess process;
    quint16 portNumber = 0;
    bool running = false;
};

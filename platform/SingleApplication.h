// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

class QLocalServer;
class QLockFile;

// A widget application of which one instance runs per user and executable.
//
// The first instance takes a lock file and listens on a local socket, both in the user's private
// runtime folder, so other users can neither see nor reach it. Later launches find the lock taken
// and hand their message to the first instance through the socket.
//
// Wire format: the sender writes the message as UTF-8 behind a 32-bit big-endian length; the
// receiver answers with one byte "1" once it has taken the message.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv);
    ~SingleApplication() override;

    // True when another instance of this program runs for this user. The first call decides;
    // when no other instance runs, this one becomes the instance others talk to.
    bool isRunning();

    // Delivers `message` to the running instance. Returns false when it could not be delivered
    // within `timeoutMs` milliseconds.
    bool sendMessage(const QString &message, int timeoutMs = 5000);

    // Name of the instance; it is derived from the path of the executable, as a running copy of
    // another build of the program is a different program.
    QString id() const { return instanceId; }

signals:
    void messageReceived(const QString &message);

private:
    void onNewConnection();
    bool startServer();

    QString instanceId;
    QString socketPath;
    QLockFile *lockFile = nullptr;
    QLocalServer *server = nullptr;
    int runningState = -1; // -1 undecided, 0 we are the first instance, 1 another one runs
};

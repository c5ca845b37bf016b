// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

// A screencast session of the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast on
// the session bus): one monitor, chosen by the user or restored from an earlier choice, as a
// PipeWire node.
//
// open() goes through CreateSession, SelectSources, Start and OpenPipeWireRemote, each answered
// by a Request's Response signal (OpenPipeWireRemote answers at once). The exchange runs on a
// thread and bus connection of its own, blocking the caller without running its event loop; the
// connection stays open while the session lives, since the portal ends a session whose caller
// left the bus.
class PortalScreenCast
{
public:
    // How far open() came; a failure names the step that failed.
    enum class Step
    {
        Connect,            // the session bus and the portal's properties
        CreateSession,      // a session object
        SelectSources,      // a monitor, the pointer mode, whether the choice is kept
        Start,              // the user's choice (or the restored one): the streams
        OpenPipeWireRemote, // the PipeWire connection that carries them
        Done,
    };

    enum class Failure
    {
        None,
        NoPortal,  // no portal on the bus, or one without a ScreenCast interface
        Cancelled, // the user closed the chooser (response 1)
        Refused,   // the portal or its backend refused (response 2, or an error reply)
        TimedOut,  // no answer in time
    };

    // Cursor modes of the interface (bits of AvailableCursorModes).
    enum CursorMode : uint
    {
        CursorHidden = 1,
        CursorEmbedded = 2,
        CursorMetadata = 4,
    };

    struct Stream
    {
        uint node = 0;
        // In the compositor's layout; unknown (null size) when the portal does not tell.
        QPoint position;
        QSize size;
    };

    // `service` is the portal's bus name; empty means org.freedesktop.portal.Desktop, or the
    // name in SNAPVALE_SCREENCAST_PORTAL (for tests that run a stand-in beside the real portal).
    explicit PortalScreenCast(const QString &service = QString());
    ~PortalScreenCast();

    PortalScreenCast(const PortalScreenCast &) = delete;
    PortalScreenCast &operator=(const PortalScreenCast &) = delete;

    // Runs the steps up to and including `last` (Done: all of them). `restoreToken` is the token
    // an earlier session gave (empty: none); with it the portal may skip the chooser. Each step
    // may take `timeoutMs`; Start, where the user chooses, `chooserTimeoutMs`. False on failure.
    bool open(const QString &restoreToken, int timeoutMs, int chooserTimeoutMs,
              Step last = Step::Done);
    // Closes the session (the streams end) and leaves the bus. Safe to call twice.
    void close();

    Step reachedStep() const { return reached; }
    Failure failure() const { return failed; }
    QString error() const { return reason; }

    uint version() const { return portalVersion; }
    uint cursorMode() const { return chosenCursorMode; }
    QList<Stream> streams() const { return started; }
    // The token for the next session; empty when the portal keeps no choice.
    QString restoreToken() const { return nextToken; }
    // The PipeWire remote; the caller takes it over (closes it). -1 when there is none.
    int takePipeWireFd();

    // The cursor mode to ask for among the `available` ones: the pointer drawn into the frames
    // where the portal can, otherwise none; 0 when the portal names none (the option is left out).
    static uint chooseCursorMode(uint available);
    // What the user is told when a screencast cannot start.
    static QString failureText(Failure failure, const QString &detail);

private:
    QString service;
    QString connectionName;
    QString sessionPath;
    Step reached = Step::Connect;
    Failure failed = Failure::None;
    QString reason;
    uint portalVersion = 0;
    uint chosenCursorMode = 0;
    QList<Stream> started;
    QString nextToken;
    int pipeWireFd = -1;

    void run(const QString &restoreToken, int timeoutMs, int chooserTimeoutMs, Step last);
};

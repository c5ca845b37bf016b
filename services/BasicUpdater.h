// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Asks the update host which release is current and signals updateAvailable() when it is newer
// than the running program (QCoreApplication::applicationVersion()). The version file is
// "http://<update host>/apps/web/snapvale/version" (see VersionFile for its format). Failures
// only write debug lines; there is no retry. The link is passed on as the file gives it: the
// receiver decides whether it may be opened.
class BasicUpdater : public QObject
{
    Q_OBJECT

public:
    explicit BasicUpdater(QObject *parent = nullptr);

    // Host name or address with an optional ":port", as the service settings hold it.
    void setUpdateHost(const QString &host);
    QString updateHost() const { return host; }
    QUrl versionFileUrl() const;

    // A version file is a few dozen bytes; a reply growing past this is cut off and ignored.
    static constexpr qint64 maximumFileSize = 64 * 1024;
    // A check still running after this long (a stalled or trickling answer) is given up.
    static constexpr int defaultDeadlineMs = 30000;
    void setDeadline(int milliseconds) { deadlineMs = milliseconds; }
    int deadline() const { return deadlineMs; }

public slots:
    void checkForUpdates();

signals:
    void updateAvailable(const QString &version, const QString &link);
    // Each check ends with this, whatever its outcome.
    void checkFinished();

private slots:
    void onfFinishedDownloading();
    void onError(QNetworkReply::NetworkError code);

private:
    QNetworkAccessManager *manager;
    QString host;
    int deadlineMs = defaultDeadlineMs;
};

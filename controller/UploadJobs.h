// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Every piece of work the user started, from the capture saved or the files given until it ends.
//
// A job runs: saved (a capture) or given (files handed over); packing (several files into one
// archive); queued; uploading; sharing (the file is on the service, its link is asked for);
// then done, failed or cancelled; its cleanup (the program's own archive removed) is recorded
// with it. This is the one place that answers "is anything still running?": the tray
// animation, the tool tip, the recent entries and quitting read it, and the journal keeps it
// across quits and crashes.
//
// Plain values only: no window, no network, no clock of its own (every change is given the time).
class UploadJobs
{
public:
    enum class State
    {
        Saved,     // a capture written, not queued yet
        Given,     // files handed over, not queued yet
        Packing,   // going into an archive
        Queued,    // waiting for the client, or for its next try
        Uploading, // the client is sending it
        Sharing,   // stored on the service; its link is being asked for
        Done,
        Failed,
        Cancelled,
    };
    enum class Kind
    {
        Capture, // a screenshot or screencast the program made
        Given,   // a file the user handed over
        Shell,   // a document taken from the desktop's selection or an office window
        Archive, // an archive the program packs from what the user gave
    };
    // Why a failure happened, as far as retrying goes.
    enum class Failure
    {
        Network, // no connection, cut, timeout, a busy service: tried again by itself
        Final,   // no retry can fix it (refused for size, wrong password, file gone)
    };

    struct Job
    {
        int id = 0;
        Kind kind = Kind::Given;
        State state = State::Given;
        // The file that goes up; for an archive still packing, the archive it will be.
        QString path;
        // What an archive is packed from.
        QStringList sources;
        qint64 size = -1;
        QDateTime created;
        QDateTime changed;
        // The name the service stored it under, once uploaded, and its public link.
        QString storedName;
        QString link;
        // The failure in the user's words.
        QString error;
        // Network failures in a row; they set the next delay.
        int networkFailures = 0;
        // While queued after a network failure: not before then.
        QDateTime retryAt;
        // Failed while the program waited to quit: the next start offers to retry it.
        bool offerRetry = false;
        // The program's own file of this job (its archive) is gone.
        bool cleanedUp = false;
        // A job of an earlier run whose source was found gone; said once.
        bool goneReported = false;

        QString name() const;
    };

    // How many finished jobs are kept for the history.
    static constexpr int historyLimit = 50;

    static bool isFinished(State state);
    static QString stateName(State state);
    static State stateFromName(const QString &name, bool *ok = nullptr);
    static QString kindName(Kind kind);
    static Kind kindFromName(const QString &name, bool *ok = nullptr);

    // The delay before the next try after `failures` network failures in a row (1 is the first):
    // the schedule's entries in turn, then its last entry again and again. An empty schedule is
    // the default, 5 s, 30 s, 2 min, then every 10 min.
    static qint64 retryDelayMs(int failures, const QVector<qint64> &schedule = {});
    // A schedule written as milliseconds separated by commas ("200,500,1000"); empty when the
    // text is not one.
    static QVector<qint64> scheduleFromText(const QString &text);

    // Starts a job in `state` (Saved, Given or Packing) and returns its id.
    int add(Kind kind, State state, const QString &path, const QDateTime &now,
            const QStringList &sources = {});

    const Job *find(int id) const;
    // The unfinished job that sends `path` (queued, uploading or sharing), oldest first; 0 when
    // none.
    int idOfPath(const QString &path) const;
    // The job whose upload of `path` the client reports on: the one uploading it, else the
    // oldest queued with it (refused before it started); 0 when none. A path uploaded again while
    // its earlier job gets its link is told apart this way.
    int idSending(const QString &path) const;
    // The job being shared under the stored name, or 0.
    int idSharing(const QString &storedName) const;
    // The job the client works on now (uploading), or 0.
    int idUploading() const;
    const QVector<Job> &all() const { return jobs; }

    // The steps of a job. Each returns false (and changes nothing) when the job is not in a
    // state the step follows from.
    bool queue(int id, const QDateTime &now, qint64 size = -1);
    bool startUpload(int id, const QDateTime &now);
    bool uploaded(int id, const QString &storedName, const QDateTime &now);
    bool shared(int id, const QString &link, const QDateTime &now);
    // A failure: a network failure while nobody waits to quit is queued again for later (the
    // delay from `schedule`); anything else ends the job as failed. While quitting, the job
    // fails and is offered again at the next start.
    void fail(int id, Failure failure, const QString &error, const QDateTime &now, bool quitting,
              const QVector<qint64> &schedule = {});
    void cancel(int id, const QDateTime &now);
    // Back into the queue as a fresh try: by the user's choice, or a job of an earlier run that
    // did not end. A job done or still packing stays as it is.
    // `fresh` (a choice of the user) starts the count of network failures again; an automatic
    // try keeps it, so the delays keep growing.
    bool retry(int id, const QDateTime &now, bool fresh = true);
    void setCleanedUp(int id);
    void setGoneReported(int id);
    void clearOfferRetry(int id);
    void remove(int id);

    // Jobs of an earlier run that did not end: packing, queued, uploading or sharing. A start
    // takes them up again.
    QVector<int> interrupted() const;
    // Failed while the program waited to quit, and not answered yet.
    QVector<int> offeredForRetry() const;
    // Queued jobs whose next try is due at `now`, and the time of the earliest one still to
    // come (invalid when none).
    QVector<int> dueForRetry(const QDateTime &now) const;
    QDateTime nextRetry() const;

    // Anything not done, failed or cancelled: quitting asks first.
    bool anyUnfinished() const;
    // Work under way that "Wait and Quit" waits for: saved or given and not queued yet, packing,
    // queued to go now, uploading, sharing. A job waiting for its next try after a network
    // failure is not waited for: it stays in the journal for the next start.
    bool anyInProgress() const;
    bool anyPacking() const;

    // Finished jobs, newest first, at most `limit`; with `linksOnly`, only done ones with a link.
    QVector<Job> history(int limit, bool linksOnly = false) const;

    // Drops the oldest finished jobs beyond historyLimit.
    void prune();

    QJsonArray toJson() const;
    // Jobs read back; entries that do not read are skipped.
    static UploadJobs fromJson(const QJsonArray &array);
    // One job as JSON and back: false for an entry that does not read.
    static QJsonObject jobToJson(const Job &job);
    static bool jobFromJson(const QJsonObject &object, Job *job);

    // What changed since the last call: the jobs added or changed, as they are now, and the ids
    // of those removed. The journal writes only these between full copies.
    struct Changes
    {
        QVector<Job> changed;
        QVector<int> removed;
        bool isEmpty() const { return changed.isEmpty() && removed.isEmpty(); }
    };
    Changes takeChanges();
    // Puts `job` in place of the one with its id, or adds it at the end (reading a journal).
    void put(const Job &job);

private:
    Job *findMutable(int id);
    void forget(int id);
    void touch(Job &job, State state, const QDateTime &now);

    QVector<Job> jobs; // oldest first
    int nextId = 1;
    // Since the last takeChanges().
    QSet<int> changedIds;
    QSet<int> removedIds;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadJobs.h"

#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

namespace {

// Keeps the list of upload jobs and moves each through its states: queue(), startUpload(),
// uploaded() and shared() lead to done, while fail(), cancel() and retry() branch off. Changes are
// noted by id in changedIds and removals in removedIds, which takeChanges() hands out and clears.
// Jobs also travel to and from JSON, with states and kinds written as names. Those names come from
// the two tables here, indexed by enum value, so their order must follow State and Kind.
const char *const stateNames[] = {"saved",   "given", "packing", "queued",   "uploading",
                                  "sharing", "done",  "failed",  "cancelled"};
const char *const kindNames[] = {"capture", "given", "shell", "archive"};

// Times are written in UTC with milliseconds, and timeFromText() turns them back into local time.
// An invalid time becomes an empty text and comes back invalid.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime timeFromText(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime() : QDateTime();
}

} // namespace

QString UploadJobs::Job::name() const
{
    return QFileInfo(path).fileName();
}

// These three states end a job for queue(), fail() and cancel(); retry() can still bring a failed
// or cancelled one back.
bool UploadJobs::isFinished(State state)
{
    return state == State::Done || state == State::Failed || state == State::Cancelled;
}

QString UploadJobs::stateName(State state)
{
    return QLatin1String(stateNames[int(state)]);
}

// `ok` may be null. An unknown name also gives Failed, so a caller that must tell it from a real
// "failed" has to pass `ok`.
UploadJobs::State UploadJobs::stateFromName(const QString &name, bool *ok)
{
    // The loop stops at Cancelled: a state placed after it in the enum would be written but not
    // recognised when read.
    for (int i = 0; i <= int(State::Cancelled); ++i)
        if (name == QLatin1String(stateNames[i])) {
            if (ok)
                *ok = true;
            return State(i);
        }
    if (ok)
        *ok = false;
    return State::Failed;
}

QString UploadJobs::kindName(Kind kind)
{
    return QLatin1String(kindNames[int(kind)]);
}

// Works like stateFromName(), with Given as the fallback and Archive as the last value searched.
UploadJobs::Kind UploadJobs::kindFromName(const QString &name, bool *ok)
{
    for (int i = 0; i <= int(Kind::Archive); ++i)
        if (name == QLatin1String(kindNames[i])) {
            if (ok)
                *ok = true;
            return Kind(i);
        }
    if (ok)
        *ok = false;
    return Kind::Given;
}

// Failures count from 1. With the standard steps the first failure waits 5000 ms, the third 120000
// ms, and from the fourth on each waits 600000 ms. A count of 0 is held at the first step.
qint64 UploadJobs::retryDelayMs(int failures, const QVector<qint64> &schedule)
{
    static const QVector<qint64> standard{5000, 30000, 120000, 600000};
    const QVector<qint64> &steps = schedule.isEmpty() ? standard : schedule;
    const int index = std::max(0, std::min(failures - 1, int(steps.size()) - 1));
    return steps.at(index);
}

// One unreadable or negative part voids the whole list, and an empty list makes retryDelayMs() use
// its standard steps. "1000, 2000" gives two steps, "1000,x" gives none.
QVector<qint64> UploadJobs::scheduleFromText(const QString &text)
{
    QVector<qint64> schedule;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 value = part.trimmed().toLongLong(&ok);
        if (!ok || value < 0)
            return {};
        schedule << value;
    }
    return schedule;
}

int UploadJobs::add(Kind kind, State state, const QString &path, const QDateTime &now,
                    const QStringList &sources)
{
    Job job;
    // Ids only count up, so a late report about a removed job does not hit a job added after it.
    job.id = nextId++;
    job.kind = kind;
    job.state = state;
    job.path = path;
    job.sources = sources;
    job.created = now;
    job.changed = now;
    jobs << job;
    changedIds.insert(job.id);
    return job.id;
}

// The pointer leads into the list itself: do not keep it across a call that adds or removes jobs.
const UploadJobs::Job *UploadJobs::find(int id) const
{
    for (const Job &job : jobs)
        if (job.id == id)
            return &job;
    return nullptr;
}

// The id is marked before the caller has looked at the state, so a refused transition also reports
// the job as changed, with its content as it was.
UploadJobs::Job *UploadJobs::findMutable(int id)
{
    for (Job &job : jobs)
        if (job.id == id) {
            // Every change of a job goes through here.
            changedIds.insert(id);
            return &job;
        }
    return nullptr;
}

// Taking the id out of the changed set keeps a job from being reported as changed and removed at
// once. A job added and removed between two takeChanges() calls is still reported as removed.
void UploadJobs::forget(int id)
{
    changedIds.remove(id);
    removedIds.insert(id);
}

// Only jobs that are queued, uploading or sharing count, so a finished or packing job with the
// same path is passed over. 0 means none; jobFromJson() refuses ids below 1.
int UploadJobs::idOfPath(const QString &path) const
{
    for (const Job &job : jobs)
        if (job.path == path && (job.state == State::Queued || job.state == State::Uploading ||
                                 job.state == State::Sharing))
            return job.id;
    return 0;
}

int UploadJobs::idSending(const QString &path) const
{
    // The state is the outer loop so that an uploading job wins over a queued one with the same
    // path, wherever they stand in the list.
    for (State state : {State::Uploading, State::Queued})
        for (const Job &job : jobs)
            if (job.path == path && job.state == state)
                return job.id;
    return 0;
}

int UploadJobs::idSharing(const QString &storedName) const
{
    for (const Job &job : jobs)
        if (job.state == State::Sharing && job.storedName == storedName)
            return job.id;
    return 0;
}

int UploadJobs::idUploading() const
{
    for (const Job &job : jobs)
        if (job.state == State::Uploading)
            return job.id;
    return 0;
}

// State and time change together: for a finished job `changed` is the time it ended, by which
// history() sorts.
void UploadJobs::touch(Job &job, State state, const QDateTime &now)
{
    job.state = state;
    job.changed = now;
}

bool UploadJobs::queue(int id, const QDateTime &now, qint64 size)
{
    Job *job = findMutable(id);
    if (!job || isFinished(job->state) || job->state == State::Uploading ||
        job->state == State::Sharing)
        return false;
    if (size >= 0)
        job->size = size;
    // Ends the wait after a network failure: startUpload() refuses a job that still has a retry
    // time, so a due job has to pass through here or retry() first.
    job->retryAt = QDateTime();
    touch(*job, State::Queued, now);
    return true;
}

bool UploadJobs::startUpload(int id, const QDateTime &now)
{
    Job *job = findMutable(id);
    // A job waiting for its next try is not the client's: a report of its failed try that
    // still names it changes nothing.
    if (!job || job->state != State::Queued || job->retryAt.isValid())
        return false;
    touch(*job, State::Uploading, now);
    return true;
}

bool UploadJobs::uploaded(int id, const QString &storedName, const QDateTime &now)
{
    Job *job = findMutable(id);
    // Queued is accepted beside Uploading, so a finished transfer counts even if startUpload() was
    // not called before it.
    if (!job || (job->state != State::Uploading && job->state != State::Queued))
        return false;
    job->storedName = storedName;
    // The transfer got through, so a network failure while sharing starts again at the first
    // delay.
    job->networkFailures = 0;
    touch(*job, State::Sharing, now);
    return true;
}

bool UploadJobs::shared(int id, const QString &link, const QDateTime &now)
{
    Job *job = findMutable(id);
    if (!job || job->state != State::Sharing)
        return false;
    job->link = link;
    // fail() leaves its error on a job that waits for another try; it must not stay on one that
    // succeeded.
    job->error.clear();
    job->offerRetry = false;
    touch(*job, State::Done, now);
    return true;
}

// A network failure puts the job back in the queue with a retry time; any other failure, or any at
// all while quitting, ends it. The second network failure in a row on the standard steps leaves it
// Queued with networkFailures 2 and retryAt 30 seconds from now. A finished job is left alone, so
// a failure reported after cancel() does not turn it into a failed one.
void UploadJobs::fail(int id, Failure failure, const QString &error, const QDateTime &now,
                      bool quitting, const QVector<qint64> &schedule)
{
    Job *job = findMutable(id);
    if (!job || isFinished(job->state))
        return;
    job->error = error;
    if (failure == Failure::Network && !quitting) {
        // Counted before the delay is looked up, because retryDelayMs() takes the first failure as
        // 1.
        ++job->networkFailures;
        job->retryAt = now.addMSecs(retryDelayMs(job->networkFailures, schedule));
        touch(*job, State::Queued, now);
        return;
    }
    job->retryAt = QDateTime();
    // Only `quitting` decides this, not the kind of failure; offeredForRetry() later lists the
    // jobs marked here.
    job->offerRetry = quitting;
    touch(*job, State::Failed, now);
}

void UploadJobs::cancel(int id, const QDateTime &now)
{
    Job *job = findMutable(id);
    if (!job || isFinished(job->state))
        return;
    job->retryAt = QDateTime();
    touch(*job, State::Cancelled, now);
}

// Unlike queue() this also takes failed and cancelled jobs, and puts even an uploading or sharing
// one back in the queue; only unknown, done and packing jobs are refused. With `fresh` the failure
// count starts over, so the next network failure waits the first step again; without it the delays
// go on from where they were.
bool UploadJobs::retry(int id, const QDateTime &now, bool fresh)
{
    Job *job = findMutable(id);
    if (!job || job->state == State::Done || job->state == State::Packing)
        return false;
    job->offerRetry = false;
    if (fresh) {
        job->networkFailures = 0;
        job->error.clear();
    }
    job->retryAt = QDateTime();
    touch(*job, State::Queued, now);
    return true;
}

void UploadJobs::setCleanedUp(int id)
{
    if (Job *job = findMutable(id))
        job->cleanedUp = true;
}

void UploadJobs::setGoneReported(int id)
{
    if (Job *job = findMutable(id))
        job->goneReported = true;
}

void UploadJobs::clearOfferRetry(int id)
{
    if (Job *job = findMutable(id))
        job->offerRetry = false;
}

void UploadJobs::remove(int id)
{
    // Checked first, so that an unknown id is not reported as removed.
    if (find(id))
        forget(id);
    jobs.erase(
        std::remove_if(jobs.begin(), jobs.end(), [id](const Job &job) { return job.id == id; }),
        jobs.end());
}

QVector<int> UploadJobs::interrupted() const
{
    QVector<int> ids;
    for (const Job &job : jobs)
        if (!isFinished(job.state))
            ids << job.id;
    return ids;
}

QVector<int> UploadJobs::offeredForRetry() const
{
    QVector<int> ids;
    for (const Job &job : jobs)
        if (job.state == State::Failed && job.offerRetry)
            ids << job.id;
    return ids;
}

QVector<int> UploadJobs::dueForRetry(const QDateTime &now) const
{
    QVector<int> ids;
    // A queued job without a retry time is waiting for its turn, not for a retry, and is left out.
    // A retry time equal to `now` is already due.
    for (const Job &job : jobs)
        if (job.state == State::Queued && job.retryAt.isValid() && job.retryAt <= now)
            ids << job.id;
    return ids;
}

// The earliest retry time of all waiting jobs, or an invalid time when none waits, which a caller
// has to check before timing anything by it.
QDateTime UploadJobs::nextRetry() const
{
    QDateTime next;
    for (const Job &job : jobs)
        if (job.state == State::Queued && job.retryAt.isValid() &&
            (!next.isValid() || job.retryAt < next))
            next = job.retryAt;
    return next;
}

bool UploadJobs::anyUnfinished() const
{
    return std::any_of(jobs.begin(), jobs.end(),
                       [](const Job &job) { return !isFinished(job.state); });
}

bool UploadJobs::anyInProgress() const
{
    return std::any_of(jobs.begin(), jobs.end(), [](const Job &job) {
        if (isFinished(job.state))
            return false;
        // A job waiting for its retry time is unfinished but not in progress: with only such jobs
        // in the list, anyUnfinished() is true and this is false.
        return !(job.state == State::Queued && job.retryAt.isValid());
    });
}

bool UploadJobs::anyPacking() const
{
    return std::any_of(jobs.begin(), jobs.end(),
                       [](const Job &job) { return job.state == State::Packing; });
}

// A negative limit returns all. The links filter runs before the limit, so failed, cancelled or
// linkless jobs do not use up places in a short list of links.
QVector<UploadJobs::Job> UploadJobs::history(int limit, bool linksOnly) const
{
    QVector<Job> finished;
    for (const Job &job : jobs)
        if (isFinished(job.state) &&
            (!linksOnly || (job.state == State::Done && !job.link.isEmpty())))
            finished << job;
    // Newest first by the time they ended; the order of adding breaks ties.
    std::stable_sort(finished.begin(), finished.end(),
                     [](const Job &a, const Job &b) { return a.changed > b.changed; });
    if (limit >= 0 && finished.size() > limit)
        finished.resize(limit);
    return finished;
}

void UploadJobs::prune()
{
    // history() holds finished jobs only, and the test below drops only finished ones, so an
    // unfinished job survives however long the list is.
    const QVector<Job> kept = history(historyLimit);
    QVector<int> keptIds;
    for (const Job &job : kept)
        keptIds << job.id;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [this, &keptIds](const Job &job) {
                                  // forget() has to run inside the test, while the job's id can
                                  // still be read: once remove_if is through, the slots at the end
                                  // hold unspecified values.
                                  const bool dropped =
                                      isFinished(job.state) && !keptIds.contains(job.id);
                                  if (dropped)
                                      forget(job.id);
                                  return dropped;
                              }),
               jobs.end());
}

QJsonObject UploadJobs::jobToJson(const Job &job)
{
    // The size is written as a double, which holds whole numbers exactly up to 2^53.
    QJsonObject object{
        {QStringLiteral("id"), job.id},
        {QStringLiteral("kind"), kindName(job.kind)},
        {QStringLiteral("state"), stateName(job.state)},
        {QStringLiteral("path"), job.path},
        {QStringLiteral("size"), double(job.size)},
        {QStringLiteral("created"), timeText(job.created)},
        {QStringLiteral("changed"), timeText(job.changed)},
    };
    // From here on a field is written only when it is set; jobFromJson() reads a missing key as
    // empty, zero or false, which gives the same job back.
    if (!job.sources.isEmpty())
        object.insert(QStringLiteral("sources"), QJsonArray::fromStringList(job.sources));
    if (!job.storedName.isEmpty())
        object.insert(QStringLiteral("storedName"), job.storedName);
    if (!job.link.isEmpty())
        object.insert(QStringLiteral("link"), job.link);
    if (!job.error.isEmpty())
        object.insert(QStringLiteral("error"), job.error);
    if (job.networkFailures)
        object.insert(QStringLiteral("networkFailures"), job.networkFailures);
    if (job.retryAt.isValid())
        object.insert(QStringLiteral("retryAt"), timeText(job.retryAt));
    if (job.offerRetry)
        object.insert(QStringLiteral("offerRetry"), true);
    if (job.cleanedUp)
        object.insert(QStringLiteral("cleanedUp"), true);
    if (job.goneReported)
        object.insert(QStringLiteral("goneReported"), true);
    return object;
}

// Reads into a local job and copies it out only at the end, so `*job` is untouched when this
// returns false. Id, kind, state and path are required; the other fields may be missing.
bool UploadJobs::jobFromJson(const QJsonObject &object, Job *job)
{
    Job read;
    read.id = object.value(QStringLiteral("id")).toInt();
    bool kindOk = false;
    bool stateOk = false;
    read.kind = kindFromName(object.value(QStringLiteral("kind")).toString(), &kindOk);
    read.state = stateFromName(object.value(QStringLiteral("state")).toString(), &stateOk);
    read.path = object.value(QStringLiteral("path")).toString();
    if (read.id <= 0 || !kindOk || !stateOk || read.path.isEmpty())
        return false;
    // A missing size becomes -1 rather than 0, which would be the size of an empty file.
    read.size = qint64(object.value(QStringLiteral("size")).toDouble(-1));
    read.created = timeFromText(object.value(QStringLiteral("created")).toString());
    read.changed = timeFromText(object.value(QStringLiteral("changed")).toString());
    for (const QJsonValue &source : object.value(QStringLiteral("sources")).toArray())
        read.sources << source.toString();
    read.storedName = object.value(QStringLiteral("storedName")).toString();
    read.link = object.value(QStringLiteral("link")).toString();
    read.error = object.value(QStringLiteral("error")).toString();
    read.networkFailures = object.value(QStringLiteral("networkFailures")).toInt();
    read.retryAt = timeFromText(object.value(QStringLiteral("retryAt")).toString());
    read.offerRetry = object.value(QStringLiteral("offerRetry")).toBool();
    read.cleanedUp = object.value(QStringLiteral("cleanedUp")).toBool();
    read.goneReported = object.value(QStringLiteral("goneReported")).toBool();
    *job = read;
    return true;
}

QJsonArray UploadJobs::toJson() const
{
    QJsonArray array;
    for (const Job &job : jobs)
        array.append(jobToJson(job));
    return array;
}

UploadJobs UploadJobs::fromJson(const QJsonArray &array)
{
    UploadJobs result;
    for (const QJsonValue &value : array) {
        Job job;
        // An unreadable entry is skipped and the rest still load; of two entries with the same id
        // the first one stays.
        if (!jobFromJson(value.toObject(), &job) || result.find(job.id))
            continue;
        // Appended directly rather than through add() or put(), so loading leaves nothing for
        // takeChanges() to report.
        result.jobs << job;
        // Keeps new ids clear of loaded ones whatever their order: after 3, 7 and 5 the next id is
        // at least 8.
        result.nextId = std::max(result.nextId, job.id + 1);
    }
    return result;
}

// Both sets are emptied, so a change is handed out once: a caller that could not store the result
// has to keep it for another try.
UploadJobs::Changes UploadJobs::takeChanges()
{
    Changes changes;
    // In the list's order, so that a reader adds new jobs in the order they came.
    for (const Job &job : jobs)
        if (changedIds.contains(job.id))
            changes.changed << job;
    changes.removed = removedIds.values().toVector();
    // A set has no fixed order; sorting gives the same list for the same removals.
    std::sort(changes.removed.begin(), changes.removed.end());
    changedIds.clear();
    removedIds.clear();
    return changes;
}

// Takes over a complete job as it is, state and times included, without the checks of the
// transition methods. It replaces the job with the same id or is added at the end.
void UploadJobs::put(const Job &job)
{
    if (Job *existing = findMutable(job.id))
        *existing = job;
    else
        jobs << job;
    // findMutable() marks only a job that was already there; an added one needs this.
    changedIds.insert(job.id);
    // A job put back after its removal is in the list again and must not be reported as removed
    // too.
    removedIds.remove(job.id);
    nextId = std::max(nextId, job.id + 1);
}

/*
 * Empties the station's archive spool into the archive from one background thread, which repeats
 * passes until it is stopped. A pass opens the connection if needed, reads the spool in chunks
 * ordered by sequence number, merges the entries of each recording, and sends recordings with
 * audio through a queue of transactions and the rest as detail updates; evidence and access
 * entries follow. Entries leave the spool only after the archive has answered for them or the
 * recording is given up, so an interrupted pass is simply repeated. m_mutex guards the wake flags
 * and the pointer stop() uses to interrupt a running call, while the totals have a mutex of their
 * own. The pass result decides whether the next pause is the polling period or a growing retry
 * delay.
 */
#include "recorder/archive/ArchiveWorker.h"

#include "platform/MessageBoxService.h"
#include "recorder/archive/ArchiveClient.h"
#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace archive {

namespace {

// Spool entries read at a time; several may name one recording.
constexpr int kReadChunk = 4096;
// Transactions sent before the answers to the first are read.
constexpr int kCommitsInFlight = 2;

} // namespace

// One recording's share of a chunk: the spool entries naming it, the newest row read for it, and
// what goes to the archive. bytes is filled by readAudio just before sending and emptied right
// after, so a list of groups stays small.
struct ArchiveWorker::Group {
    int nID = 0;
    QList<int> seqs; // every entry this send answers
    bool audio = false;
    ArchiveSpoolEntry entry; // the row as read with the entries
    ArchivedRecording recording;
    QByteArray bytes;
};

ArchiveWorker::ArchiveWorker(CRecordDatabase& database, ArchiveWorkerSettings settings, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_settings(std::move(settings))
{
}

ArchiveWorker::~ArchiveWorker()
{
    // Destroying a std::thread that is still joinable ends the process, so the thread has to be
    // joined before the members go.
    stop();
}

bool ArchiveWorker::start()
{
    // joinable() stays true until stop() has joined, so a worker whose run() has already returned
    // still needs stop() before it can start again.
    if (m_thread.joinable() || m_settings.connection.trimmed().isEmpty())
        return false;
    m_stop = false;
    // Set here and not in run(): a stop() that follows at once would otherwise read false, skip
    // servicing message boxes and block in join() while the worker waits for one.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void ArchiveWorker::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    {
        // m_stop is set before this lock is taken and the notification follows it, so a worker
        // about to sleep in pause() cannot miss the request. The lock also keeps m_client valid
        // during interrupt(), since run() clears the pointer under it before the client is
        // destroyed.
        std::lock_guard lock(m_mutex);
        if (m_client)
            m_client->interrupt();
        m_woken = true;
    }
    m_wakeup.notify_all();
    // The worker may be waiting for the answer to a database message box.
    if (platform::onGuiThread())
        platform::serviceWhileWaiting([this] { return !m_running.load(); });
    m_thread.join();
}

void ArchiveWorker::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeup.notify_all();
}

// Sets both flags: m_woken gets the waiting thread past its wait condition, and m_retryNow lets it
// leave a pause that follows a failure.
void ArchiveWorker::retryNow()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_retryNow = true;
    }
    m_wakeup.notify_all();
}

ArchiveTotals ArchiveWorker::totals() const
{
    std::lock_guard lock(m_totalsMutex);
    return m_totals;
}

void ArchiveWorker::pause(std::chrono::milliseconds period, bool wakeable)
{
    // The deadline is fixed once, so wake-ups that do not end the pause do not lengthen it either.
    const auto until = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(m_mutex);
    while (!stopping()) {
        // False means the deadline passed with nothing to react to; the condition is checked under
        // the lock, which also covers spurious wake-ups.
        if (!m_wakeup.wait_until(lock, until, [this] { return m_woken || stopping(); }))
            return;
        if (stopping())
            return;
        m_woken = false;
        if (wakeable || std::exchange(m_retryNow, false))
            return;
        // Still pausing after a failure; the status bar still learns what waits.
        lock.unlock();
        // Runs without the lock because it queries the database and emits a signal; wake() and
        // stop() would otherwise have to wait for both.
        countWaiting();
        lock.lock();
    }
}

void ArchiveWorker::countWaiting(bool often)
{
    const auto now = std::chrono::steady_clock::now();
    if (often && now - m_counted < std::chrono::milliseconds(250))
        return;
    // Noted before the query, so a count that fails also holds off the next frequent one for 250
    // ms.
    m_counted = now;
    int count = 0;
    if (!m_database.CountArchiveWaiting(count))
        return;
    // m_waiting starts at -1, so the first successful count is reported even when it is 0.
    if (m_waiting.exchange(count) != count)
        emit waitingChanged(count);
}

void ArchiveWorker::setConnected(bool connected, const QString& problem)
{
    const bool was = m_connected.exchange(connected);
    // A new reason for the same broken connection is reported too; only an identical state with an
    // identical text is silent.
    if (was == connected && m_problem == problem)
        return;
    m_problem = problem;
    emit connectionChanged(connected, problem);
}

// Keyed by recording and not by message: after one line about a recording, later trouble of
// another kind with it is no longer logged by this worker.
void ArchiveWorker::logOnce(int nID, const QString& line)
{
    if (m_reported.contains(nID))
        return;
    m_reported.insert(nID);
    WriteLog("[Archive] %s", qUtf8Printable(line));
}

bool ArchiveWorker::drop(const QList<int>& seqs)
{
    if (!m_database.RemoveArchiveSpool(seqs))
        return false;
    std::lock_guard lock(m_totalsMutex);
    ++m_totals.dropped;
    return true;
}

void ArchiveWorker::run()
{
    ArchiveClient client;
    client.setTimeouts(m_settings.timeouts);
    {
        std::lock_guard lock(m_mutex);
        m_client = &client;
        // A stop() that came before the pointer was set found no client to interrupt, so the
        // request is passed on here.
        if (stopping())
            client.interrupt();
    }
    countWaiting();
    int failures = 0;
    while (!stopping()) {
        m_passAccepted = false;
        m_passRefusal.clear();
        const Pass result = pass(client);
        if (result == Pass::Stopped)
            break;
        // Refused whatever was tried, and nothing taken: the archive refuses this station.
        const bool refusing = client.isOpen() && !m_passAccepted && !m_passRefusal.isEmpty();
        const QString refusal = refusing ? m_passRefusal : QString();
        // The text is compared as well, so a changed refusal reaches receivers while the state
        // stays refusing.
        if (refusing != m_refusing || refusal != m_refusalShown) {
            m_refusing = refusing;
            m_refusalShown = refusal;
            emit refusingChanged(refusing, refusal);
        }
        countWaiting();
        if (result == Pass::Done)
            reportIfDue(client);
        if (result == Pass::Failed) {
            ++failures;
            // With the defaults the waits are 2000 ms, 4000 ms, 8000 ms and so on; the sixth
            // failure gives 64000 ms, which the limit cuts to 60000 ms. The exponent stops at 30,
            // so a long outage cannot make the number grow without bound.
            const double grown = double(m_settings.retryBase.count()) * std::pow(2.0, std::min(failures - 1, 30));
            const double capped = std::min(grown, double(m_settings.retryLimit.count()));
            // The factor runs from 0.8 to 1.2 and is applied after the limit, so a capped pause of
            // 60000 ms lasts between 48000 and 72000 ms.
            const double varied = capped * (0.8 + 0.4 * QRandomGenerator::global()->generateDouble());
            pause(std::chrono::milliseconds(std::llround(varied)), false);
        } else {
            failures = 0;
            pause(m_settings.pollPeriod, true);
        }
    }
    {
        // The pointer goes before the client, a local of this function, is closed and destroyed,
        // so stop() can never interrupt a dead object.
        std::lock_guard lock(m_mutex);
        m_client = nullptr;
    }
    client.close();
    // Comes last, because a stop() on the GUI thread services message boxes until this turns false
    // and only then joins.
    m_running = false;
}

bool ArchiveWorker::ensureOpen(ArchiveClient& client)
{
    if (client.isOpen())
        return true;
    if (client.open(m_settings.connection)) {
        evidenceConnectionOpened();
        const QString where = describeConnection(m_settings.connection).value_or(QStringLiteral("the archive"));
        WriteLog("[Archive] connected to %s as station %s%s", qUtf8Printable(where), qUtf8Printable(m_settings.station),
            client.schema().substringIndexes ? "" : " (no trigram indexes: number and memo searches scan by time)");
        setConnected(true, {});
        return true;
    }
    // An interrupted open fails as well; that is no outage and is neither logged nor reported.
    if (stopping())
        return false;
    const QString problem = client.lastError().text;
    // Once per outage (or per new reason): the pauses that follow are not worth a line each.
    if (m_connected.load() || problem != m_problem)
        WriteLog("[Archive] cannot use the archive, trying again later: %s", qUtf8Printable(problem));
    setConnected(false, problem);
    return false;
}

void ArchiveWorker::lost(ArchiveClient& client)
{
    const QString problem = client.lastError().text;
    client.close();
    if (stopping())
        return;
    WriteLog("[Archive] lost the archive, trying again later: %s", qUtf8Printable(problem));
    setConnected(false, problem);
}

// Fills group.bytes. False means this recording is skipped and the pass goes on: its entries are
// dropped when the file is missing or too large, and stay in the spool when the database or the
// file could not be read.
bool ArchiveWorker::readAudio(Group& group)
{
    const QString& path = group.entry.record.strFile;
    QFile file(path);
    if (!file.exists()) {
        bool found = false;
        QString now;
        // The row may have changed since the chunk was read, so the current file name is asked for
        // to tell a deleted recording, a renamed file and a lost file apart. If the database
        // cannot answer, nothing is dropped.
        if (!m_database.GetRecordFile(group.nID, found, now))
            return false;
        if (!found) {
            logOnce(group.nID, QStringLiteral("recording %1 was deleted before it reached the archive").arg(group.nID));
        } else if (now == QStringLiteral("tmp") || m_database.FullFilePath(now) != path) {
            // Renamed or being converted since it was read: its final file spools it again.
        } else {
            logOnce(group.nID,
                QStringLiteral("recording %1 is not archived: its file %2 is missing").arg(group.nID).arg(path));
        }
        drop(group.seqs);
        return false;
    }
    if (file.size() > m_settings.largestAudio) {
        logOnce(group.nID,
            QStringLiteral("recording %1 is not archived: its file %2 holds %3 bytes, more than the %4 sent at most")
                .arg(group.nID)
                .arg(path)
                .arg(file.size())
                .arg(m_settings.largestAudio));
        drop(group.seqs);
        return false;
    }
    // Unreadable now is not gone: the entry stays for the next pass.
    if (!file.open(QIODevice::ReadOnly)) {
        logOnce(group.nID,
            QStringLiteral("recording %1 waits: cannot read %2: %3").arg(group.nID).arg(path, file.errorString()));
        return false;
    }
    group.bytes = file.readAll();
    // A short read must not go out as the whole recording, so the size is compared as well as the
    // error state.
    if (group.bytes.size() != file.size() || file.error() != QFileDevice::NoError) {
        logOnce(group.nID,
            QStringLiteral("recording %1 waits: cannot read %2: %3").arg(group.nID).arg(path, file.errorString()));
        group.bytes.clear();
        return false;
    }
    return true;
}

// Done means the caller may go on with the next recording, yet refused is set, which makes pass()
// end as Failed so the refused entries are tried again after a growing pause.
ArchiveWorker::Pass ArchiveWorker::refusedOrLost(ArchiveClient& client, const Group& group, bool& refused)
{
    // Checked first because interrupt() makes calls fail too, and that must not pass for a lost
    // server or a refusal.
    if (stopping())
        return Pass::Stopped;
    if (client.lastError().unreachable) {
        lost(client);
        return Pass::Failed;
    }
    refused = true;
    // Has to come before logOnce, which adds the recording to m_reported; in the other order the
    // signal would never be emitted.
    if (client.lastError().digestMismatch && !m_reported.contains(group.nID))
        emit digestMismatch(group.nID, client.lastError().text);
    // A digest mismatch concerns one recording, so it is kept out of the text from which run()
    // concludes that the archive refuses the station.
    if (!client.lastError().digestMismatch)
        m_passRefusal = client.lastError().text;
    logOnce(
        group.nID, QStringLiteral("the archive refused recording %1: %2").arg(group.nID).arg(client.lastError().text));
    return Pass::Done;
}

// Sends in two stages: all groups through the queue in large transactions, then each recording of
// a failed transaction by itself, so one refused recording does not hold back those that shared
// its transaction.
ArchiveWorker::Pass ArchiveWorker::sendUploads(ArchiveClient& client, QList<Group>& groups, bool& refused)
{
    if (groups.isEmpty())
        return Pass::Done;
    // Every month's partition first: nothing else may come between queued statements.
    QList<ArchiveClient::Upload> months;
    months.reserve(groups.size());
    for (const Group& g : groups)
        months.append(ArchiveClient::Upload { g.recording, {} });
    if (!client.addMonths(months) || !client.beginQueue()) {
        // Nothing goes without its month: the pass ends either way.
        return refusedOrLost(client, groups.front(), refused) == Pass::Stopped ? Pass::Stopped : Pass::Failed;
    }

    // Recordings go out while the server stores the ones before: it never waits for the
    // station reading the next files, nor the station for each answer. Many make a
    // transaction, so the server's commits (each a wait for its disk) are few.
    struct Transaction {
        QList<int> seqs;
        QList<Group> groups; // without their audio
        std::int64_t bytes = 0;
    };
    std::deque<Transaction> inFlight;
    Transaction open;
    QList<int> committed;
    QList<Group> retry; // in a transaction that failed: each is tried alone
    // Reads the oldest transaction's answers; false when the server is lost.
    auto collect = [&] {
        Transaction t = std::move(inFlight.front());
        inFlight.pop_front();
        bool ok = true;
        int inserted = 0;
        // Every answer is read even after one is a refusal: answers come in the order the
        // statements were queued, and one left unread would be taken for that of the next
        // statement.
        for (qsizetype i = 0; i < t.groups.size(); ++i) {
            if (const std::optional<int> n = client.nextUpsert())
                inserted += *n;
            else if (client.lastError().unreachable)
                return false;
            else
                ok = false;
        }
        if (!client.nextCommit()) {
            if (client.lastError().unreachable)
                return false;
            ok = false;
        }
        // One refusal fails the whole transaction, so none of its recordings is counted or removed
        // here and all of them are tried again.
        if (!ok) {
            retry += t.groups;
            return true;
        }
        // Out of the spool as soon as the server has it: a crash or a lost server later in the
        // pass sends none of it again. Should the removal fail, the pass's end tries once more.
        if (!m_database.RemoveArchiveSpool(t.seqs))
            committed += t.seqs;
        m_passAccepted = true;
        std::lock_guard lock(m_totalsMutex);
        m_totals.inserted += inserted;
        // The answers add up the new recordings and the rest were replacements: 512 sent with 500
        // inserted gives 12 replaced.
        m_totals.replaced += t.groups.size() - inserted;
        return true;
    };
    auto commitOpen = [&] {
        if (open.groups.isEmpty())
            return true;
        if (!client.commitQueued())
            return false;
        inFlight.push_back(std::move(open));
        open = {};
        // With two allowed in flight, queuing the third commit makes the worker read the oldest
        // answers before it sends more.
        while (int(inFlight.size()) > kCommitsInFlight)
            if (!collect())
                return false;
        return true;
    };
    bool linked = true;
    for (Group& g : groups) {
        if (stopping() || !linked)
            break;
        if (!readAudio(g))
            continue;
        if (!client.queueUpsert(ArchiveClient::Upload { g.recording, g.bytes })) {
            linked = false;
            break;
        }
        open.bytes += g.bytes.size();
        open.seqs += g.seqs;
        // Emptied before the group is copied into the transaction, so waiting transactions keep
        // only what a retry needs and no audio.
        g.bytes.clear();
        open.groups.append(g);
        // Tested after adding, so a transaction can pass the byte limit by part of one recording:
        // 60 MiB held plus 30 MiB more makes 90 MiB, which is then committed.
        if (open.groups.size() >= m_settings.batchRecordings || open.bytes >= m_settings.batchBytes)
            linked = commitOpen();
    }
    if (linked && !stopping())
        linked = commitOpen();
    while (linked && !stopping() && !inFlight.empty())
        linked = collect();
    // The queue is closed before the retries below, which use a plain call for each recording.
    if (linked && !stopping())
        linked = client.endQueue();
    // What the server committed and could not leave the spool at once, whatever came after.
    if (!committed.isEmpty() && !m_database.RemoveArchiveSpool(committed))
        return Pass::Failed;
    countWaiting(true);
    // Tested before linked, since an interrupted call also leaves linked false and must not be
    // reported as a lost server.
    if (stopping())
        return Pass::Stopped;
    if (!linked) {
        lost(client);
        return Pass::Failed;
    }

    for (Group& g : retry) {
        if (stopping())
            return Pass::Stopped;
        // The audio was let go when it was queued, so it is read again; the file may have been
        // removed or renamed meanwhile.
        if (!readAudio(g))
            continue;
        int inserted = 0;
        if (!client.upsert({ ArchiveClient::Upload { g.recording, g.bytes } }, &inserted)) {
            if (const Pass p = refusedOrLost(client, g, refused); p != Pass::Done)
                return p;
            continue;
        }
        g.bytes.clear();
        if (!m_database.RemoveArchiveSpool(g.seqs))
            return Pass::Failed;
        m_passAccepted = true;
        std::lock_guard lock(m_totalsMutex);
        m_totals.inserted += inserted;
        // For a single recording inserted is 1 or 0, so exactly one of the two totals grows by
        // one.
        m_totals.replaced += 1 - inserted;
    }
    return Pass::Done;
}

ArchiveWorker::Pass ArchiveWorker::sendDetails(ArchiveClient& client, const QList<Group>& groups, bool& refused)
{
    // All in one statement; when the server refuses it (not when it is away), each alone, so one
    // it will not take holds up no other.
    QList<QList<Group>> attempts;
    if (!groups.isEmpty())
        attempts.append(groups);
    // Goes by index because the list grows inside the loop: three recordings refused together add
    // three attempts of one each, four in all.
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        if (stopping())
            return Pass::Stopped;
        const QList<Group> attempt = attempts[i]; // appending below may move the list's items
        QList<ArchivedRecording> recordings;
        QList<int> seqs;
        for (const Group& g : attempt) {
            recordings.append(g.recording);
            seqs += g.seqs;
        }
        int updated = 0;
        if (client.updateDetails(recordings, &updated)) {
            // Every entry sent is removed, also when updated is smaller than the number of
            // recordings.
            if (!m_database.RemoveArchiveSpool(seqs))
                return Pass::Failed;
            m_passAccepted = true;
            std::lock_guard lock(m_totalsMutex);
            m_totals.detailsUpdated += updated;
            continue;
        }
        // Only a group of several is split; a single refused recording falls through to be logged,
        // which is what ends the splitting.
        if (attempt.size() > 1 && !client.lastError().unreachable && !stopping()) {
            for (const Group& g : attempt)
                attempts.append(QList<Group> { g });
            continue;
        }
        if (const Pass p = refusedOrLost(client, attempt.front(), refused); p != Pass::Done)
            return p;
    }
    countWaiting(true);
    return Pass::Done;
}

// One walk through the whole spool. Done needs everything to have gone through without a refusal;
// Failed leads to a growing pause, even when most recordings were taken.
ArchiveWorker::Pass ArchiveWorker::pass(ArchiveClient& client)
{
    if (!ensureOpen(client))
        return stopping() ? Pass::Stopped : Pass::Failed;
    int after = 0;
    bool refused = false;
    for (;;) {
        if (stopping())
            return Pass::Stopped;
        QList<ArchiveSpoolEntry> entries;
        if (!m_database.ReadArchiveSpool(after, kReadChunk, entries))
            return Pass::Failed;
        if (entries.isEmpty())
            break;
        // Moves past the whole chunk, including entries that stay in the spool, so a refused or
        // unreadable recording cannot keep the pass going round; the next pass starts from 0
        // again.
        after = entries.last().nSeq;

        // One send per recording, however many entries name it; an entry with audio wins.
        QList<Group> groups;
        QHash<int, qsizetype> index;
        for (ArchiveSpoolEntry& e : entries) {
            const int nID = e.record.nID;
            auto found = index.constFind(nID);
            if (found == index.constEnd()) {
                // The position is stored before the append, so groups.size() is the index the new
                // group is about to get.
                found = index.insert(nID, groups.size());
                groups.append(Group { nID, {}, false, {}, {}, {} });
            }
            Group& g = groups[*found];
            g.seqs.append(e.nSeq);
            g.audio = g.audio || e.bAudio;
            // The last entry read supplies the row. Entries 11 with audio and 14 without, both for
            // recording 7, make one group with seqs 11 and 14, audio true and the row read with
            // 14.
            g.entry = std::move(e);
        }

        QList<Group> uploads;
        QList<Group> details;
        for (Group& g : groups) {
            const CRecordData& row = g.entry.record;
            if (!g.entry.bRowFound) {
                logOnce(g.nID, QStringLiteral("recording %1 was deleted before it reached the archive").arg(g.nID));
                if (!drop(g.seqs))
                    return Pass::Failed;
                continue;
            }
            ArchivedRecording& r = g.recording;
            r.key.station = m_settings.station;
            r.key.recordId = row.nID;
            // The start time is part of the recording's key in the archive, so a recording without
            // a readable one cannot be filed and is given up.
            if (!startTimeFromLocal(row.strStartTime, r.key.startTime)) {
                logOnce(g.nID,
                    QStringLiteral("recording %1 is not archived: its start time \"%2\" cannot be read")
                        .arg(g.nID)
                        .arg(row.strStartTime));
                if (!drop(g.seqs))
                    return Pass::Failed;
                continue;
            }
            r.lengthSeconds = row.nTimeLength;
            r.channelName = row.strName;
            r.callerId = row.strCallerID;
            r.calleeId = row.strCalleeID;
            r.digits = row.strDTMF;
            r.mark = row.bMark;
            r.memo = row.strMemo;
            r.format = QFileInfo(row.strFile).suffix().toLower();
            r.callerName = row.strCallerName;
            r.sha256 = row.strSha256;
            r.hold = row.bHold;
            r.pauses = row.strPauses;
            (g.audio ? uploads : details).append(std::move(g));
        }
        if (const Pass p = sendUploads(client, uploads, refused); p != Pass::Done)
            return p;
        if (const Pass p = sendDetails(client, details, refused); p != Pass::Done)
            return p;
    }
    // After the recordings: a hold entry finds its recording there. An archive that refuses
    // the evidence still gets the access log, and the other way round.
    const Pass evidence = sendEvidence(client);
    // A closed connection ends the pass here, as the access log could not be sent either; a
    // failure that left it open is remembered and returned below.
    if (evidence == Pass::Stopped || !client.isOpen())
        return evidence;
    if (const Pass p = sendAccess(client); p != Pass::Done)
        return p;
    return refused || evidence != Pass::Done ? Pass::Failed : Pass::Done;
}

} // namespace archive

/*
 * Runs a background thread that enters recordings and database notes into the evidence chain and
 * signs manifests of it. Each round enters the pending notes, signs if asked, then digests a batch
 * of recordings from the newest downwards; with nothing left it sleeps until woken or until the
 * poll period ends. Other threads only set flags or the station name under the mutex and notify.
 * finish lets the thread complete this run's recordings and a last manifest, while stop ends it at
 * the next check. drain does the same work on the calling thread.
 */
#include "recorder/evidence/EvidenceWorker.h"

#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "recorder/evidence/ChainEncoding.h"
#include "recorder/evidence/FileDigest.h"
#include "recorder/evidence/ManifestFolder.h"
#include "recorder/evidence/PrivateFolder.h"
#include "recorder/evidence/StationKey.h"
#include "recorder/store/RecordDatabase.h"

#include <QDateTime>

#include <pthread.h>
#include <sched.h>

#include <climits>
#include <utility>

namespace evidence {

namespace {

void setIdle(bool idle)
{
    // Both policies require a static priority of 0, which the empty param gives. The result is
    // ignored: if the system refuses, the work simply goes on at the present priority.
    sched_param param {};
    pthread_setschedparam(pthread_self(), idle ? SCHED_IDLE : SCHED_OTHER, &param);
}

QString localDay(const QString& utcTime)
{
    // Days are counted in local time: 23:30 UTC at one hour ahead already belongs to the next day.
    return QDateTime::fromString(utcTime, Qt::ISODate).toLocalTime().date().toString(Qt::ISODate);
}

} // namespace

EvidenceWorker::EvidenceWorker(CRecordDatabase& database, const StationKey* key, Settings settings, Report report)
    : m_database(database)
    , m_key(key)
    , m_settings(std::move(settings))
    , m_report(std::move(report))
{
}

EvidenceWorker::~EvidenceWorker()
{
    stop();
}

void EvidenceWorker::start(int lastRowAtStart)
{
    if (m_thread.joinable())
        return;
    m_lastRowAtStart = lastRowAtStart;
    m_stop = false;
    // Set before the thread exists, so a finish or stop that follows at once does not take it for
    // already ended.
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void EvidenceWorker::wake()
{
    {
        // Set under the mutex the waiting thread uses for its condition, so a wake between its
        // check and its sleep is not lost.
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeup.notify_all();
}

void EvidenceWorker::requestManifest()
{
    {
        std::lock_guard lock(m_mutex);
        m_manifestWanted = true;
    }
    m_wakeup.notify_all();
}

void EvidenceWorker::setStationName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_station = name;
}

void EvidenceWorker::finish()
{
    // Does nothing when no thread runs, so finish followed by stop, or by the destructor, is
    // harmless.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wakeup.notify_all();
    // The worker may be waiting for the answer to a database message box.
    if (platform::onGuiThread())
        platform::serviceWhileWaiting([this] { return !m_running.load(); });
    m_thread.join();
}

void EvidenceWorker::stop()
{
    if (!m_thread.joinable())
        return;
    // Unlike finish, this skips what is left: the loops test the flag before each note and each
    // recording. Recordings not entered still count as undigested and are found by a later run.
    m_stop = true;
    m_wakeup.notify_all();
    if (platform::onGuiThread())
        platform::serviceWhileWaiting([this] { return !m_running.load(); });
    m_thread.join();
}

QString EvidenceWorker::now() const
{
    const std::int64_t seconds = m_settings.clock ? m_settings.clock->now() : QDateTime::currentSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

void EvidenceWorker::reportOnce(const QString& key, const QString& problem)
{
    // The thread looks again at every poll, so without this a lasting problem would be reported
    // each time.
    if (m_reported.contains(key))
        return;
    m_reported.insert(key);
    if (m_report.problem)
        m_report.problem(problem);
}

bool EvidenceWorker::append(ChainRecord& entry, const QString& file, int nPend, bool& added)
{
    int head = 0;
    QString headHash;
    if (!m_database.ChainHead(head, headHash))
        return false;
    // With the head at 7 the entry becomes number 8 and carries the hash of entry 7. The hash
    // comes last because it covers both of these fields.
    entry.nSeq = head + 1;
    entry.strPrev = head == 0 ? zeroHash() : headHash;
    entry.strHash = entryHash(entry);
    // The return value tells whether the database worked, added whether the entry really went in;
    // a row that changed meanwhile gives true with added false.
    return m_database.AppendChain(entry, file, nPend, added);
}

bool EvidenceWorker::ensureGenesis()
{
    int head = 0;
    QString hash;
    if (!m_database.ChainHead(head, hash))
        return false;
    // Makes repeated calls harmless: a chain that has entries keeps its first one.
    if (head > 0)
        return true;
    // The first entry names the key that signs the chain, and its hash names the chain.
    ChainRecord genesis;
    genesis.strKind = kGenesis;
    genesis.strTime = now();
    genesis.strReason = m_key ? m_key->keyId() : QString();
    bool added = false;
    return append(genesis, {}, 0, added);
}

bool EvidenceWorker::enterPending()
{
    QList<PendingEvidence> pending;
    if (!m_database.ReadPendingEvidence(pending))
        return false;
    bool any = false;
    for (PendingEvidence& p : pending) {
        if (stopping())
            break;
        bool added = false;
        // A failure ends the pass, so later notes are not entered ahead of the one that failed.
        if (!append(p.entry, {}, p.nPend, added))
            return false;
        any = any || added;
    }
    // Called once for the whole pass, not for each note.
    if (any && m_report.entered)
        m_report.entered();
    return true;
}

int EvidenceWorker::digestBatch(int& beforeID, int floorID)
{
    QList<CRecordData> rows;
    // Returns -1 when the database fails, 0 when nothing is left below the cursor, else the number
    // of rows passed. Rows come newest first, and beforeID moves down with them so the next call
    // continues below.
    if (!m_database.GetUndigestedRecords(beforeID, m_settings.batch, rows))
        return -1;
    int handled = 0;
    for (const CRecordData& row : std::as_const(rows)) {
        // The floor itself is excluded: with floorID 120, rows 123, 122 and 121 are taken and 120
        // ends the batch.
        if (stopping() || row.nID <= floorID)
            break;
        // Moved before the file is read, and the row counted, so an unreadable file cannot hold up
        // the older ones.
        beforeID = row.nID;
        ++handled;
        // Already failed in this worker's life: not read again, but still counted as passed.
        if (m_failed.contains(row.nID))
            continue;
        QString error;
        const std::optional<QString> digest = fileSha256(m_database.FullFilePath(row.strFile), &error);
        if (!digest) {
            m_failed.insert(row.nID);
            reportOnce(QStringLiteral("file %1").arg(row.nID),
                QStringLiteral("recording %1 has no digest: its file %2 cannot be read: %3")
                    .arg(row.nID)
                    .arg(row.strFile, error));
            continue;
        }
        // A row that changed meanwhile (renamed, converted) is not entered: it is taken again
        // at the next look.
        ChainRecord entry = storedEntry(row, *digest, now());
        bool added = false;
        if (!append(entry, row.strFile, 0, added))
            return -1;
        if (added && m_report.digested)
            m_report.digested(row.nID, *digest);
    }
    return handled;
}

void EvidenceWorker::signManifest()
{
    int head = 0;
    QString headHash;
    QString chain;
    if (!m_database.ChainHead(head, headHash) || !m_database.ChainId(chain) || head == 0)
        return;
    if (!m_key) {
        reportOnce(QStringLiteral("no key"), QStringLiteral("no manifest is signed: the station has no key"));
        return;
    }
    const ManifestFolder folder(m_settings.evidenceFolder);
    // Loaded from the newest manifest on disk the first time, so a restart does not sign the same
    // state again on the same day.
    if (!m_lastHead) {
        const std::optional<Manifest> newest = folder.newest();
        m_lastHead = newest ? newest->head : QString();
        m_lastDay = newest ? localDay(newest->date) : QString();
    }
    Manifest manifest;
    manifest.date = now();
    // Signs when the chain has grown or a new local day has begun, so an unchanged chain still
    // gets a manifest for a day on which one is requested.
    if (*m_lastHead == headHash && m_lastDay == localDay(manifest.date))
        return;
    {
        std::lock_guard lock(m_mutex);
        manifest.station = m_station;
    }
    manifest.chain = chain;
    manifest.entries = head;
    manifest.head = headHash;
    manifest.keyId = m_key->keyId();
    QString problem;
    const std::optional<ManifestFolder::Signed> written = folder.write(manifest, *m_key, problem);
    if (!written) {
        reportOnce(QStringLiteral("manifest"), QStringLiteral("the manifest is not signed: %1").arg(problem));
        return;
    }
    // Remembered only after a successful write, so a failed manifest is tried again at the next
    // request.
    m_lastHead = headHash;
    m_lastDay = localDay(manifest.date);
    if (m_report.manifestSigned)
        m_report.manifestSigned(written->path);
}

void EvidenceWorker::drain(bool sign)
{
    ensureGenesis();
    enterPending();
    int cursor = INT_MAX;
    while (!stopping() && digestBatch(cursor, 0) > 0) { }
    // A second pass for notes the database made while the recordings were being digested, so the
    // manifest covers them too.
    enterPending();
    if (sign)
        signManifest();
}

void EvidenceWorker::run()
{
    if (m_settings.idlePriority)
        setIdle(true);
    if (!m_settings.privateFolder.isEmpty()) {
        // Gets the stop flag so that a large folder need not hold up stop.
        const int narrowed = narrowTree(m_settings.privateFolder, &m_stop);
        if (narrowed > 0 && m_report.narrowed)
            m_report.narrowed(narrowed);
    }
    ensureGenesis();
    int cursor = INT_MAX;
    while (!stopping()) {
        const bool entered = enterPending();
        bool manifest = false;
        bool finishing = false;
        {
            std::lock_guard lock(m_mutex);
            // Read and cleared in one step under the mutex, so a request made after this point
            // counts for the next round.
            manifest = std::exchange(m_manifestWanted, false);
            finishing = m_finishing;
            if (std::exchange(m_woken, false))
                cursor = INT_MAX; // what just arrived is the newest: start from the top
        }
        if (finishing) {
            // The exit waits for this: at the normal priority, this run's recordings only.
            setIdle(false);
            int top = INT_MAX;
            // Rows up to the last one present at start are left for a later run, which keeps the
            // exit short.
            while (!stopping() && digestBatch(top, m_lastRowAtStart) > 0) { }
            enterPending();
            // Last, so that the signed head includes what was just entered.
            signManifest();
            break;
        }
        if (manifest)
            signManifest();
        // If the notes could not be entered, no recordings are digested this round; the thread
        // waits and tries again.
        const int handled = entered ? digestBatch(cursor, 0) : -1;
        // Goes round without sleeping while there is work, so notes, requests and a finish are
        // seen between batches.
        if (handled > 0)
            continue;
        // The next look starts at the newest row again, which also picks up rows passed over
        // because they changed.
        cursor = INT_MAX;
        std::unique_lock lock(m_mutex);
        m_wakeup.wait_for(
            lock, m_settings.pollPeriod, [this] { return m_woken || m_manifestWanted || m_finishing || stopping(); });
    }
    // Must come last: finish and stop on the GUI thread keep serving message boxes until this
    // turns false, and only then join.
    m_running = false;
}

} // namespace evidence

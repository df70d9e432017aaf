#pragma once

#include "recorder/archive/PgConnection.h"
#include "recorder/archive/StationReport.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CRecordDatabase;

namespace archive {

class ArchiveClient;

struct ArchiveWorkerSettings {
    QString connection; // libpq connection string; may hold a password (from the environment)
    QString station; // the name the station's calls are filed under
    // After a failure the worker waits retryBase, then twice as long after each further one,
    // up to retryLimit (each pause varied by up to a fifth, so desks do not return in step).
    std::chrono::milliseconds retryBase { 2000 };
    std::chrono::milliseconds retryLimit { 60000 };
    // How often the spool is looked at without a wake(): the triggers fill it silently.
    std::chrono::milliseconds pollPeriod { 5000 };
    PgConnection::Timeouts timeouts;
    // A transaction ends after this many recordings, or once it holds this much audio. Each
    // commit waits for the server's disk, so a catch-up makes few; the station holds no more
    // than one recording's audio at a time whatever the size.
    int batchRecordings = 512;
    std::int64_t batchBytes = 64 << 20;
    std::int64_t largestAudio = 256 << 20; // a larger file stays on the station only
    // How often the station's status reaches the archive (station_status).
    std::chrono::milliseconds reportPeriod { 60000 };
};

// What the worker has done since it started.
struct ArchiveTotals {
    std::int64_t inserted = 0; // recordings new to the archive
    std::int64_t replaced = 0; // recordings sent again (their earlier copy replaced)
    std::int64_t detailsUpdated = 0; // detail changes that reached an archived recording
    std::int64_t dropped = 0; // spool entries given up (row or file gone, too large, unreadable time)
    std::int64_t accessLogged = 0; // access entries new to the archive's log
};

// Sends what waits in the station's spool (CRecordDatabase's archive spool) to the archive:
// each recording with its row and its final file's bytes in one statement, and later changes
// of its details; removes the entries once the server has committed them. A server that is
// down, unreachable or slow is tried again after growing pauses; the station's database and
// files are the only thing it shares with the rest of the station, and nothing the station does
// waits for the server. Local deletes never reach the archive's recordings. The operator's
// plays, exports, deletes and holds (the database's access spool) go to its access log.
//
// Threads: created, started, woken and stopped by its owner (the GUI thread, or a test's).
// The sending runs on a thread of its own. wake() and waiting() are safe from any thread.
// The signals are emitted on the worker's thread (queued to receivers elsewhere); none is
// emitted once stop() returns. stop() returns promptly even while the server hangs, and answers
// the database's message boxes meanwhile.
class ArchiveWorker : public QObject {
    Q_OBJECT
public:
    ArchiveWorker(CRecordDatabase& database, ArchiveWorkerSettings settings, QObject* parent = nullptr);
    ~ArchiveWorker() override;
    ArchiveWorker(const ArchiveWorker&) = delete;
    ArchiveWorker& operator=(const ArchiveWorker&) = delete;

    // False when already running or without a connection string.
    bool start();
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // The spool has changed: look at it now (outside a pause after a failure, where only the
    // count of what waits is refreshed).
    void wake();
    // The operator's "send now": ends a pause after a failure too, so the server is tried at once.
    void retryNow();

    // Recordings with something waiting, as last counted.
    int waiting() const { return m_waiting.load(); }
    bool connected() const { return m_connected.load(); }
    ArchiveTotals totals() const;

    // What the next status report says of the boxes, the disk and the version (any thread);
    // the worker adds the station's name and what waits, and sends it every reportPeriod.
    void setReport(const StationReport& report);

signals:
    void waitingChanged(int recordings);
    // connected false: problem says why (no password in it).
    void connectionChanged(bool connected, const QString& problem);
    // refusing true: connected, the archive took none of what waits in a pass and refused it (a
    // read-only server, no right to insert, a rule of its own); problem is its answer. False
    // once it takes something again. One recording refused beside others taken is no refusal,
    // nor is a digest that does not match.
    void refusingChanged(bool refusing, const QString& problem);
    // The archive refused the recording's audio: it does not match the digest the station
    // recorded (the recording stays in the spool). Once per recording and run.
    void digestMismatch(int nID, const QString& text);

private:
    enum class Pass { Done, Failed, Stopped };
    void run();
    Pass pass(ArchiveClient& client);
    bool ensureOpen(ArchiveClient& client);
    void lost(ArchiveClient& client);
    // Counts what waits and reports a change; during a pass (often) at most a few times a second.
    void countWaiting(bool often = false);
    void setConnected(bool connected, const QString& problem);
    // Waits until the time passes, stop() is asked, or (when wakeable) wake() is called.
    void pause(std::chrono::milliseconds period, bool wakeable);
    bool stopping() const { return m_stop.load(); }

    struct Group;
    Pass sendUploads(ArchiveClient& client, QList<Group>& groups, bool& refused);
    Pass sendDetails(ArchiveClient& client, const QList<Group>& groups, bool& refused);
    // After a failed call: a lost server ends the pass; a refusal is logged and the pass goes on.
    Pass refusedOrLost(ArchiveClient& client, const Group& group, bool& refused);
    bool readAudio(Group& group);
    bool drop(const QList<int>& seqs);
    void logOnce(int nID, const QString& line);

    // Evidence (ArchiveWorkerEvidence.cpp): the station's key, the chain entries and the signed
    // manifests the archive lacks. What was sent on this connection, worker thread only.
    Pass sendEvidence(ArchiveClient& client);
    void evidenceConnectionOpened();
    bool m_keySent = false;
    int m_chainSent = -1; // -1: ask the archive
    QSet<QString> m_manifestsSent;
    bool m_manifestsKnown = false;

    CRecordDatabase& m_database;
    const ArchiveWorkerSettings m_settings;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_running { false };
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    bool m_woken = false; // under m_mutex
    bool m_retryNow = false; // under m_mutex
    // This pass (worker thread only): something reached the archive; what it refused last.
    bool m_passAccepted = false;
    QString m_passRefusal;
    bool m_refusing = false;
    QString m_refusalShown;
    ArchiveClient* m_client = nullptr; // under m_mutex, while run() has one
    std::atomic<int> m_waiting { -1 };
    std::chrono::steady_clock::time_point m_counted; // worker thread only
    std::atomic<bool> m_connected { false };
    QString m_problem; // worker thread only
    QSet<int> m_reported; // worker thread only: recordings whose trouble is in the log already
    mutable std::mutex m_totalsMutex;
    ArchiveTotals m_totals;
    // The operator's plays, exports, deletes and holds, to the access log (ArchiveWorkerAccess.cpp).
    Pass sendAccess(ArchiveClient& client);
    bool m_accessRefusalLogged = false; // worker thread only
    // The status report (ArchiveWorkerReports.cpp).
    void reportIfDue(ArchiveClient& client);
    std::mutex m_reportMutex;
    StationReport m_report; // under m_reportMutex
    std::chrono::steady_clock::time_point m_lastReport {}; // worker thread only
};

} // namespace archive

#pragma once

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class CRecordDatabase;
struct ChainRecord;

namespace platform {
class Clock;
} // namespace platform

namespace evidence {

class StationKey;
struct Manifest;

// The station's evidence work, on a thread of its own at idle priority: digests each stored
// recording's final file and adds its "stored" entry to the chain (the row's digest set in the
// same statement), turns what the database's triggers noted (deletions, holds, releases) into
// entries, signs a manifest when asked, and takes the other users' rights off the data folder's
// files once. Existing recordings without a digest are done in the background, newest first,
// a few at a time, so a new call's entry never waits behind them.
//
// The chain's only writer: every entry follows the head the database holds, so it survives a
// restart or a crash wherever it comes (what was noted and not yet entered stays noted).
//
// Threads: start, wake, requestManifest, setStationName, finish and stop from the owner's
// thread (wake, requestManifest and setStationName from any). The reports are called on the
// worker's thread (post them on). drain runs the work on the calling thread instead.
class EvidenceWorker {
public:
    struct Settings {
        QString evidenceFolder; // the key and the manifests ("<data folder>/evidence")
        QString privateFolder; // narrowed to its user once at the start (empty: not)
        const platform::Clock* clock = nullptr; // null: the system clock
        bool idlePriority = true; // tests and benchmarks may run it as any thread
        int batch = 32; // recordings digested between looks at what else waits
        std::chrono::milliseconds pollPeriod { 30000 };
    };
    struct Report {
        std::function<void(int nID, const QString& digest)> digested;
        std::function<void()> entered; // deletions, holds or releases joined the chain
        std::function<void(const QString& manifestPath)> manifestSigned;
        std::function<void(const QString& problem)> problem; // once per trouble
        std::function<void(int files)> narrowed; // files and folders that were open to others
    };

    // key may be null (no key could be had): the chain is kept, no manifest is signed.
    EvidenceWorker(CRecordDatabase& database, const StationKey* key, Settings settings, Report report);
    ~EvidenceWorker();
    EvidenceWorker(const EvidenceWorker&) = delete;
    EvidenceWorker& operator=(const EvidenceWorker&) = delete;

    // lastRowAtStart: rows above it were stored in this run; the exit digests them first.
    void start(int lastRowAtStart);
    bool isRunning() const { return m_thread.joinable(); }
    // Something new waits (a stored recording, a deletion, a hold).
    void wake();
    void requestManifest();
    void setStationName(const QString& name);

    // The exit: enters what was noted, digests the recordings of this run, signs a manifest
    // when the chain moved or none is from today, and stops. Blocks (answering message boxes).
    void finish();
    // Stops after the file in hand.
    void stop();

    // Everything at once on the calling thread: noted items, every recording without a digest,
    // and a manifest when sign is set. For tests and the benchmark; not beside a running thread.
    void drain(bool sign);

private:
    void run();
    bool ensureGenesis();
    bool enterPending();
    // Digests up to a batch of rows numbered below beforeID and above floorID; the count handled
    // (-1 on a database error). beforeID moves down past them.
    int digestBatch(int& beforeID, int floorID);
    void signManifest();
    bool append(ChainRecord& entry, const QString& file, int nPend, bool& added);
    QString now() const;
    void reportOnce(const QString& key, const QString& problem);
    bool stopping() const { return m_stop.load(); }

    CRecordDatabase& m_database;
    const StationKey* m_key;
    const Settings m_settings;
    const Report m_report;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    // Under m_mutex.
    bool m_woken = false;
    bool m_manifestWanted = false;
    bool m_finishing = false;
    QString m_station;
    // Worker thread only.
    int m_lastRowAtStart = 0;
    QSet<int> m_failed; // rows whose file could not be read this run
    QSet<QString> m_reported;
    std::optional<QString> m_lastHead; // the head the newest manifest names
    QString m_lastDay; // its local day, "yyyy-MM-dd"
    std::atomic<bool> m_running { false };
};

} // namespace evidence

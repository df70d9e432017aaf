#pragma once

#include "recorder/store/RecordData.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class CRecordDatabase;

// Stores what an earlier run left half done, so no call stays out of the database:
// - every ".wav" under the record folder that no row names is repaired and stored as a
//   recording (row with the start time from its name and the length from its samples,
//   renamed with "_ID" and the row number); a file shorter than its headers is renamed
//   aside with ".damaged" appended, never deleted;
// - a row still holding "tmp" from an interrupted MP3 conversion gets its MP3 when that is
//   complete (it decodes to at least the WAV's samples), else its repaired WAV.
// A recording's side file (CallSideFile.h) gives its row the channel, name and numbers the
// call had; it goes once the row is stored, and so does one whose recording has its row.
// Only what existed before the recorder started is looked at: rows up to lastRowAtStart
// and files last written before filesBefore, so a recording being made meanwhile is never
// taken for a leftover.
// Orphans are stored in batches, so thousands take seconds, not minutes: the repairs of a
// batch reach the disk with one flush, its rows are added in one statement, each file gets
// its "_ID" name as a second link, the rows are set to those names in one statement, and
// only then the old names go. Wherever the program ends, every row names a file that exists;
// the next start finishes what a batch left (a row naming the old name beside its "_ID"
// link, or an old name left beside the "_ID" file of a row).
//
// Threads: construct on the GUI thread before the recorder starts (atStart reads the
// database); run() on any one thread, normally a worker (see RecordingRecoveryThread); stop()
// from any thread.
class RecordingRecovery {
public:
    struct Report {
        int stored = 0; // orphan files that became recordings
        int settled = 0; // "tmp" rows given their file
        int movedAside = 0; // files too short to be recordings
        int failed = 0; // left as they were (database refused the row, file unreadable)
    };
    struct Observer {
        std::function<void(const CRecordData& record)> stored; // a row added
        std::function<void(int nID, const QString& strFile)> fileChanged; // a "tmp" row completed
        std::function<void(int done, int total)> progress;
    };

    // programFolder: where the row's relative names start (the working directory);
    // recordFolder: the folder holding the day folders, usually programFolder + "/RecData".
    RecordingRecovery(CRecordDatabase& database, QString programFolder, QString recordFolder, int lastRowAtStart,
        QDateTime filesBefore);
    // Takes the limits now: the highest row and the current time (or filesBefore, for a
    // recovery while the recorder runs: the time it started).
    static std::unique_ptr<RecordingRecovery> atStart(
        CRecordDatabase& database, const QString& programFolder, const QDateTime& filesBefore = {});

    Report run(const Observer& observer = {});
    // Orphan files per batch (at most CRecordDatabase::kRowsPerStatement).
    void setBatchSize(int files);
    // Ends run() after the file in hand (for an exit while recovery is still going).
    void stop() { m_stop = true; }

private:
    struct Work;

    void settleConversion(Work& work, int nID, const QString& strStartTime, const Observer& observer, Report& report);
    // Stores the files; step is called once per file handled.
    void storeBatch(Work& work, const QStringList& paths, const Observer& observer, Report& report,
        const std::function<void()>& step);
    // A row whose file got its "_ID" link (or name) before the row was set to it.
    void finishRename(Work& work, int nID, const QString& path, const Observer& observer, Report& report);
    static bool isLeftoverName(const Work& work, const QString& path);
    void removeStaleSideFiles();
    QString relative(const QString& path) const;

    static constexpr int kBatchFiles = 200;

    CRecordDatabase& m_database;
    QString m_programFolder;
    QString m_recordFolder;
    int m_lastRowAtStart;
    QDateTime m_filesBefore;
    int m_batchFiles = kBatchFiles;
    std::atomic<bool> m_stop { false };
};

// Runs a recovery on a thread of its own; its news arrive as signals on the thread that
// owns this object (the GUI thread).
// Threads: create, start and destroy on the GUI thread; destruction stops the recovery and
// waits for the file in hand.
class RecordingRecoveryThread : public QObject {
    Q_OBJECT
public:
    explicit RecordingRecoveryThread(std::unique_ptr<RecordingRecovery> recovery, QObject* parent = nullptr);
    ~RecordingRecoveryThread() override;

    void start();
    bool isRunning() const { return m_running; }

signals:
    void recordStored(const CRecordData& record);
    void recordFileChanged(int nID, const QString& strFile);
    void progress(int done, int total);
    void finished(int stored, int settled, int movedAside, int failed);

private:
    std::unique_ptr<RecordingRecovery> m_recovery;
    std::thread m_thread;
    bool m_running = false;
};

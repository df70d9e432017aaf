#pragma once

#include "recorder/store/RecordData.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class CRecordDatabase;
class RecordingRecovery;
class RecordingRecoveryThread;

// The station's guards against losing a call: the recovery of what an earlier run left half
// done, the conversions that cannot finish in time for the exit, and the rows the database
// refused that are inserted once it can take them again. It reports through signals; the
// station acts on them.
//
// Threads: GUI thread only; owned by the station. The recovery runs on a thread of its own
// and reports through queued signals.
class StationReliability : public QObject {
    Q_OBJECT
public:
    struct Timing {
        // How long the exit waits for MP3 conversions before keeping their calls as WAV.
        std::chrono::milliseconds exitConversionLimit { 20000 };
        // How often rows the database refused are offered again.
        std::chrono::milliseconds rowRetryPeriod { 30000 };
    };

    explicit StationReliability(Timing timing, QObject* parent = nullptr);
    ~StationReliability() override;

    // Starts storing an earlier run's leftovers; call before the boxes are opened, or give the
    // time they were (files written since are this run's). False when there is nothing to
    // recover (recoveryFinished is then not signalled).
    bool startRecovery(CRecordDatabase& database, const QString& programFolder, const QDateTime& filesBefore = {});

    // The exit has started: the recovery stops after the file in hand, no more retries, and
    // the conversions get their time limit.
    void onExitStarted();

    // A recording's row could not be inserted: it waits as a file, said once in the log and
    // through failure, and is offered again on the next stored call or the retry timer.
    void rowRefused(const QString& file, bool quitting);
    void rowsRetried(int stillWaiting);

signals:
    void recordRecovered(const CRecordData& record);
    void recordFileChanged(int nID, const QString& strFile);
    void recoveryFinished();
    // The retry timer: offer the waiting rows again.
    void retryRowsRequested();
    // The exit's time for conversions is up: keep what is still converting as WAV.
    void conversionLimitReached();
    void failure(const QString& text);

private:
    void onRecoveryFinished(int stored, int settled, int movedAside, int failed);

    const Timing m_timing;
    RecordingRecovery* m_recovery = nullptr; // owned by m_recoveryThread
    std::unique_ptr<RecordingRecoveryThread> m_recoveryThread;
    QTimer m_conversionLimit;
    QTimer m_rowRetry;
};

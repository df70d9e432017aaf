#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class CMainFrame;
class RecordingRecovery;
class RecordingRecoveryThread;
struct CRecordData;

namespace platform {
class SingleInstanceServer;
} // namespace platform

// The main window's guards against losing a call: the recovery of what an earlier run left
// half done, the exit asked for from outside (a signal, the session manager) that must not
// wait on a box, conversions that cannot finish in time for that exit, and the rows the
// database refused that are inserted once it can take them again.
//
// Threads: GUI thread only; owned by the main window. The recovery runs on a thread of its
// own and reports through queued signals.
class StationReliability : public QObject {
    Q_OBJECT
public:
    struct Timing {
        // How long the exit waits for MP3 conversions before keeping their calls as WAV.
        std::chrono::milliseconds exitConversionLimit { 20000 };
        // How often rows the database refused are offered again.
        std::chrono::milliseconds rowRetryPeriod { 30000 };
    };

    StationReliability(CMainFrame& frame, Timing timing);
    ~StationReliability() override;

    // Starts storing an earlier run's leftovers; call before the box is opened. The exit waits
    // for it (stopping it after the file in hand).
    void startRecovery();
    bool isRecovering() const;
    // Repeated read failures of the wake-up socket: logged only, the first one has its box.
    void watchPipe(platform::SingleInstanceServer& server);

    // The exit asked for from outside: no confirmation, open boxes closed.
    void exitWithoutConfirmation(const char* reason);
    // The exit has started, however it was asked for.
    void onExitStarted();

    // A recording's row could not be inserted: it waits as a file, said once in the log and
    // a balloon, and is offered again on the next stored call or the retry timer.
    void rowRefused(const QString& file);
    void rowsRetried(int stillWaiting);

signals:
    // The retry timer asks the window to offer the waiting rows again.
    void retryRowsRequested();

private:
    void onRecoveredRecord(const CRecordData& record);
    void onRecoveryFinished(int stored, int settled, int movedAside, int failed);
    void onConversionLimit();

    CMainFrame& m_frame;
    const Timing m_timing;
    RecordingRecovery* m_recovery = nullptr; // owned by m_recoveryThread
    std::unique_ptr<RecordingRecoveryThread> m_recoveryThread;
    QTimer m_conversionLimit;
    QTimer m_rowRetry;
};

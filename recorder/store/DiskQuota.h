#pragma once

#include "recorder/store/DiskStatusRule.h"
#include "recorder/store/DiskStatusWorker.h"
#include "recorder/store/RecycleWorker.h"
#include "recorder/store/StorageCounters.h"

#include <QObject>

#include <chrono>
#include <cstdint>

class CRecordDatabase;

// Keeps recordings under the disk quota: runs the disk-status worker, judges each report and
// starts a recycling run when the used space is above the quota. The window shows what the
// signals say; it adds and subtracts the bytes of recordings it stores and deletes through
// counters().
//
// Threads: lives on the GUI thread; every call and every signal is on that thread. The
// workers' reports are queued to it, so no worker ever waits for the GUI thread (except through
// the message-box service, which stop() keeps answering).
class DiskQuota : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString recordingsFolder; // the program's folder + "/RecData"
        std::chrono::milliseconds period { 10000 }; // between two disk-status reports
        bool idlePriority = true; // recycling at the system's idle priority
    };

    DiskQuota(CRecordDatabase& database, Settings settings, QObject* parent = nullptr);
    ~DiskQuota() override;

    StorageCounters& counters() { return m_counters; }
    // "Threshold" at start-up, then the system settings dialog's value.
    void setQuotaMB(std::uint32_t quotaMB) { m_quotaMB = quotaMB; }
    std::uint32_t quotaMB() const { return m_quotaMB; }
    std::uint32_t usedMB() const { return m_usedMB; }
    bool isRecycling() const { return m_counters.recycleState() != StorageCounters::kRecycleIdle; }
    // Asked on the recycling thread before each file: see RecycleWorker::BusyCheck.
    void setBusyCheck(RecycleWorker::BusyCheck check) { m_recycler.setBusyCheck(std::move(check)); }

    // The first report comes at once, then one a period.
    void start();
    // For the exit: ends both workers and waits for them, answering their message boxes.
    // Nothing is reported afterwards.
    void stop();

    // What a disk-status report does on the GUI thread (public for the window's own tests).
    void handleDiskStatus(std::uint32_t usedMB);

signals:
    // Within the quota: the disk-usage bar and pane 3 (diskStatusText).
    void diskStatusChanged(const DiskStatusView& view);
    // Above it: a run has begun (pane 1 "    " + STATUS_RECYCLING, recycle bar 0..100).
    void recyclingStarted();
    // One recording removed: the recycle bar steps once.
    void recycleStepped();
    // The run has ended: lists reloaded, pane 1, tray report. The state is idle again after.
    void recyclingFinished(const RecycleOutcome& outcome);

private:
    void finishRecycling(const RecycleOutcome& outcome);

    const Settings m_settings;
    StorageCounters m_counters;
    std::uint32_t m_quotaMB = 10;
    std::uint32_t m_usedMB = 0;
    DiskStatusWorker m_diskStatus;
    RecycleWorker m_recycler;
    bool m_stopped = false;
};

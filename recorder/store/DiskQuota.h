#pragma once

#include "recorder/store/DiskStatusRule.h"
#include "recorder/store/DiskStatusWorker.h"
#include "recorder/store/RecycleWorker.h"
#include "recorder/store/StorageCounters.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>

class CRecordDatabase;
class DiskSpace;

namespace platform {
class Clock;
}

// Keeps recordings under the disk quota and, when "KeepDays" is set, no longer than that many
// days: runs the disk-status worker, judges each report and starts a recycling run when the
// used space is above the quota or recordings have passed their age. Marked recordings are
// never deleted. When deleting recordings cannot meet the quota, it deletes none, says so once
// (quotaUnreachable) and tries again only when something changed: the quota, or less space used.
// The window shows what the signals say; it adds and subtracts the bytes of recordings it
// stores and deletes through counters().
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
        const platform::Clock* clock = nullptr; // for the age of recordings; null: the system clock
        const DiskSpace* space = nullptr; // the drive's free space; null: the real file systems
    };

    DiskQuota(CRecordDatabase& database, Settings settings, QObject* parent = nullptr);
    ~DiskQuota() override;

    StorageCounters& counters() { return m_counters; }
    // "Threshold" at start-up, then the system settings dialog's value.
    void setQuotaMB(std::uint32_t quotaMB);
    std::uint32_t quotaMB() const { return m_quotaMB; }
    std::uint32_t usedMB() const { return m_usedMB; }
    bool isRecycling() const { return m_counters.recycleState() != StorageCounters::kRecycleIdle; }
    // True while the used space is above a quota that deleting recordings cannot meet.
    bool isQuotaOutOfReach() const { return m_outOfReach.has_value(); }
    // Asked on the recycling thread before each file: see RecycleWorker::BusyCheck.
    void setBusyCheck(RecycleWorker::BusyCheck check) { m_recycler.setBusyCheck(std::move(check)); }

    // The first report comes at once, then one a period.
    void start();
    // For the exit: ends both workers and waits for them, answering their message boxes.
    // Nothing is reported afterwards.
    void stop();

    // What a disk-status report does on the GUI thread (public for the window's own tests).
    void handleDiskStatus(const DiskReport& report);
    void handleDiskStatus(std::uint32_t usedMB) { handleDiskStatus(DiskReport { usedMB, std::nullopt }); }

    // A stored "KeepDays" as a number of days: 0 (keep for ever) for empty, negative or
    // non-numeric text.
    static int keepDaysOf(const QString& text);

signals:
    // Within the quota, or above one that cannot be met: the disk-usage bar and pane 3
    // (diskStatusText).
    void diskStatusChanged(const DiskStatusView& view);
    // A run has begun removing recordings (pane 1 "    " + STATUS_RECYCLING, recycle bar
    // 0..100). A run that removes nothing is not shown at all.
    void recyclingStarted();
    // One recording removed: the recycle bar steps once.
    void recycleStepped();
    // A shown run has ended: lists reloaded, pane 1, tray report. The state is idle again after.
    void recyclingFinished(const RecycleOutcome& outcome);
    // Deleting recordings cannot bring the used space under the quota: for a tray balloon.
    // Said once; again only after the space was within the quota or the quota changed.
    void quotaUnreachable(const QString& text);

private:
    void finishRecycling(const RecycleOutcome& outcome, std::uint32_t quotaMB);
    QString expiredBefore();

    struct OutOfReach {
        std::uint32_t quotaMB = 0;
        std::uint32_t usedMB = 0;
    };

    CRecordDatabase& m_database;
    const Settings m_settings;
    StorageCounters m_counters;
    std::uint32_t m_quotaMB = 10;
    std::uint32_t m_usedMB = 0;
    std::optional<OutOfReach> m_outOfReach;
    bool m_outOfReachSaid = false;
    bool m_runShown = false;
    DiskStatusWorker m_diskStatus;
    RecycleWorker m_recycler;
    bool m_stopped = false;
};

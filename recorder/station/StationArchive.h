#pragma once

#include "recorder/archive/ArchiveSettings.h"
#include "recorder/archive/StationReport.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class CRecordDatabase;

namespace archive {
class ArchiveWorker;
} // namespace archive

// The station's side of the central archive: runs the worker that sends what waits in the
// database's spool, while a connection string is set (stored, or ZEV100RS_ARCHIVE).
// Threads: GUI thread only; the worker's reports arrive queued.
class StationArchive : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds retryBase { 2000 }; // the first pause after a failure, doubling
        std::chrono::milliseconds retryLimit { 60000 };
        std::chrono::milliseconds pollPeriod { 5000 }; // the spool is looked at without a wake()
        std::chrono::milliseconds reportPeriod { 60000 }; // the station's status, to station_status
    };

    StationArchive(CRecordDatabase& database, Timing timing, QObject* parent = nullptr);
    ~StationArchive() override;

    // Reads the settings again and starts the worker for them (stops it without a connection).
    void restart();
    void stop();
    // Something new waits: send it now rather than at the next look.
    void wake();
    // What the station says of itself in its next status report (kept for a worker restarted).
    void setReport(const archive::StationReport& report);

    archive::ArchiveTarget target() const { return m_target; }
    bool isRunning() const;
    // Recordings waiting for the archive; -1 without an archive.
    int waiting() const { return m_waiting; }

signals:
    void waitingChanged(int recordings);
    void connectionChanged(bool connected, const QString& problem);
    // The archive refused the recording: its audio does not match the digest sent with it.
    void digestMismatch(int nID, const QString& text);

private:
    void setWaiting(int recordings);

    CRecordDatabase& m_database;
    const Timing m_timing;
    archive::ArchiveTarget m_target;
    std::unique_ptr<archive::ArchiveWorker> m_worker;
    archive::StationReport m_report;
    int m_waiting = -1;
};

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

namespace platform {
class Clock;
} // namespace platform

// How the central archive is doing, as the status bar tells it.
struct ArchiveStatus {
    int waiting = -1; // recordings waiting for it; -1: no archive set
    bool reachable = true; // false: it cannot be reached, or refuses every recording sent
    bool refusing = false; // reached, but it refuses them (read-only, no right to insert, ...)
    QString problem; // why not, as the server or the connection said it (no password in it)
    std::int64_t since = 0; // since when it takes no calls (the station's clock, seconds since 1970)
};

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
    // The operator's "send now": the server is tried at once, also in a pause after a failure.
    void retryNow();
    // The clock an outage's start is read from; must outlive this object.
    void setClock(const platform::Clock& clock) { m_clock = &clock; }
    ArchiveStatus status() const { return m_status; }

    archive::ArchiveTarget target() const { return m_target; }
    bool isRunning() const;
    // Recordings waiting for the archive; -1 without an archive.
    int waiting() const { return m_waiting; }

signals:
    void waitingChanged(int recordings);
    void connectionChanged(bool connected, const QString& problem);
    // Whatever changed in status(); outageBegan and outageEnded once each per outage.
    void statusChanged(const ArchiveStatus& status);
    void outageBegan(const ArchiveStatus& status);
    void outageEnded();
    // The archive refused the recording: its audio does not match the digest sent with it.
    void digestMismatch(int nID, const QString& text);

private:
    void setWaiting(int recordings);
    // The worker's reports of its connection and its refusals, made one status.
    void setTrouble(bool connected, bool refusing, const QString& problem);

    CRecordDatabase& m_database;
    const Timing m_timing;
    archive::ArchiveTarget m_target;
    std::unique_ptr<archive::ArchiveWorker> m_worker;
    archive::StationReport m_report;
    int m_waiting = -1;
    const platform::Clock* m_clock = nullptr;
    ArchiveStatus m_status;
    bool m_connected = true; // as the worker last said (none yet: no outage known)
    bool m_refusing = false;
    QString m_connectionProblem;
    QString m_refusal;
};

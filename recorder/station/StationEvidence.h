#pragma once

#include "recorder/evidence/DigitsPolicy.h"
#include "recorder/evidence/ProofExport.h"
#include "recorder/evidence/RecordingCheck.h"
#include "recorder/evidence/StationKey.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class CRecordDatabase;

namespace evidence {
class EvidenceWorker;
} // namespace evidence

namespace platform {
class Clock;
} // namespace platform

// The station's side of its evidence: the data folder kept private, the station's signing key,
// the evidence worker (digests, the chain, manifests), a manifest every day at midnight and at
// the exit, one recording's check off the GUI thread, and the export with proof.
// Threads: GUI thread only; the worker's and the checks' reports arrive queued.
class StationEvidence : public QObject {
    Q_OBJECT
public:
    struct Timing {
        bool idlePriority = true; // the worker at the system's idle priority
        std::chrono::milliseconds pollPeriod { 30000 };
    };

    StationEvidence(CRecordDatabase& database, const platform::Clock& clock, Timing timing, QObject* parent = nullptr);
    ~StationEvidence() override;

    // At open: narrows the data folder (said once in the event log) and reads or makes the key.
    void open(const QString& dataFolder);
    // Starts the worker; rows above lastRowAtStart are this run's.
    void start(int lastRowAtStart, const QString& station);
    void setStationName(const QString& station);
    void wake();
    // A manifest now (when the chain moved or none is from today).
    void signManifest();
    // The exit: the chain takes what is waiting and this run's recordings, a manifest is signed.
    void finish();
    void stop();

    bool hasKey() const { return m_key.has_value(); }
    QString keyId() const { return m_key ? m_key->keyId() : QString(); }
    QString fingerprint() const { return m_key ? m_key->fingerprint() : QString(); }
    QString publicKeyPath() const;
    QString evidenceFolder() const { return m_evidenceFolder; }

    // Checks the recording's file against its digest on a pool thread; recordingChecked tells.
    void checkRecording(int nID);
    evidence::ProofExportResult exportWithProof(const QList<CRecordData>& records, const QString& folder,
        const QString& station, const CallLogColumns& columns = {}) const;

signals:
    void recordingDigested(int nID, const QString& digest);
    void recordingChecked(const evidence::RecordingIntegrity& result);
    void chainChanged();
    void manifestSigned(const QString& path);
    void problem(const QString& text);

private:
    void armMidnight();

    CRecordDatabase& m_database;
    const platform::Clock& m_clock;
    const Timing m_timing;
    QString m_evidenceFolder;
    std::optional<evidence::StationKey> m_key;
    std::unique_ptr<evidence::EvidenceWorker> m_worker;
    QTimer m_midnight;
    QThreadPool m_checks;
};

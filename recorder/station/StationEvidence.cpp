#include "recorder/station/StationEvidence.h"

#include "platform/Clock.h"
#include "recorder/common/EventLog.h"
#include "recorder/evidence/EvidenceWorker.h"
#include "recorder/evidence/PrivateFolder.h"
#include "recorder/store/RecordDatabase.h"

#include <QDateTime>

StationEvidence::StationEvidence(
    CRecordDatabase& database, const platform::Clock& clock, Timing timing, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_clock(clock)
    , m_timing(timing)
{
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, [this] {
        signManifest();
        armMidnight();
    });
    m_checks.setMaxThreadCount(1);
}

StationEvidence::~StationEvidence()
{
    stop();
}

void StationEvidence::open(const QString& dataFolder)
{
    const evidence::FolderNarrowing narrowing = evidence::narrowFolder(dataFolder);
    if (narrowing.narrowed)
        WriteLog("MAIN_MSG: the data folder %s was open to other users (mode %03o): now theirs no more (0700)",
            qUtf8Printable(dataFolder), narrowing.previousMode);
    else if (!narrowing.problem.isEmpty())
        WriteLog("MAIN_MSG: the data folder %s cannot be made private: %s", qUtf8Printable(dataFolder),
            qUtf8Printable(narrowing.problem));
    m_evidenceFolder = dataFolder + QStringLiteral("/evidence");
    bool created = false;
    QString keyProblem;
    m_key = evidence::StationKey::loadOrCreate(m_evidenceFolder, created, keyProblem);
    if (!m_key) {
        WriteLog("MAIN_MSG: Evidence: no signing key, manifests are not signed: %s", qUtf8Printable(keyProblem));
        emit problem(keyProblem);
    } else if (created) {
        WriteLog("MAIN_MSG: Evidence: made the station's signing key %s (fingerprint %s)",
            qUtf8Printable(m_key->keyId()), qUtf8Printable(m_key->fingerprint()));
    }
}

void StationEvidence::start(int lastRowAtStart, const QString& station)
{
    if (m_worker || !m_database.HasEvidence())
        return;
    evidence::EvidenceWorker::Settings settings;
    settings.evidenceFolder = m_evidenceFolder;
    settings.privateFolder = m_database.Folder();
    settings.clock = &m_clock;
    settings.idlePriority = m_timing.idlePriority;
    settings.pollPeriod = m_timing.pollPeriod;
    evidence::EvidenceWorker::Report report;
    // The worker's thread: everything is the GUI thread's to handle.
    report.digested = [this](int nID, const QString& digest) {
        QMetaObject::invokeMethod(
            this,
            [this, nID, digest] {
                emit recordingDigested(nID, digest);
                emit chainChanged();
            },
            Qt::QueuedConnection);
    };
    report.entered = [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit chainChanged(); }, Qt::QueuedConnection);
    };
    report.manifestSigned = [this](const QString& path) {
        WriteLog("MAIN_MSG: Evidence: signed %s", qUtf8Printable(path));
        QMetaObject::invokeMethod(
            this, [this, path] { emit manifestSigned(path); }, Qt::QueuedConnection);
    };
    report.problem = [this](const QString& text) {
        WriteLog("MAIN_MSG: Evidence: %s", qUtf8Printable(text));
        QMetaObject::invokeMethod(
            this, [this, text] { emit problem(text); }, Qt::QueuedConnection);
    };
    report.narrowed = [folder = settings.privateFolder](int files) {
        WriteLog("MAIN_MSG: %d file(s) in the data folder %s were open to other users: now their owner's only", files,
            qUtf8Printable(folder));
    };
    m_worker = std::make_unique<evidence::EvidenceWorker>(
        m_database, m_key ? &*m_key : nullptr, std::move(settings), std::move(report));
    m_worker->setStationName(station);
    m_worker->start(lastRowAtStart);
    // What a crash left unsigned is signed now.
    m_worker->requestManifest();
    armMidnight();
}

void StationEvidence::setStationName(const QString& station)
{
    if (m_worker)
        m_worker->setStationName(station);
}

void StationEvidence::wake()
{
    if (m_worker)
        m_worker->wake();
}

void StationEvidence::signManifest()
{
    if (m_worker)
        m_worker->requestManifest();
}

void StationEvidence::finish()
{
    m_midnight.stop();
    if (m_worker)
        m_worker->finish();
    m_worker.reset();
}

void StationEvidence::stop()
{
    m_midnight.stop();
    m_worker.reset();
    m_checks.waitForDone();
}

QString StationEvidence::publicKeyPath() const
{
    return m_evidenceFolder + u'/' + evidence::StationKey::publicFileName();
}

void StationEvidence::armMidnight()
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(m_clock.now());
    const QDateTime next(now.date().addDays(1), QTime(0, 0, 1));
    m_midnight.start(std::chrono::milliseconds(std::max<qint64>(1000, now.msecsTo(next))));
}

void StationEvidence::checkRecording(int nID)
{
    m_checks.start([this, nID] {
        const evidence::RecordingIntegrity result = evidence::checkRecording(m_database, nID);
        QMetaObject::invokeMethod(
            this, [this, result] { emit recordingChecked(result); }, Qt::QueuedConnection);
    });
}

evidence::ProofExportResult StationEvidence::exportWithProof(const QList<CRecordData>& records, const QString& folder,
    const QString& station, const CallLogColumns& columns) const
{
    if (!m_key) {
        evidence::ProofExportResult result;
        result.problems.append({ ExportProblem::Reason::CopyFailed, 0, folder,
            QStringLiteral("The station has no signing key: nothing can be exported with proof") });
        return result;
    }
    return evidence::exportWithProof(m_database, *m_key, station, records, folder, columns);
}

// The station's evidence commands: holds, one recording's check, the export with proof, the
// signing key's names, the pause of a channel's recording and the settings the channels keep to.
#include "recorder/station/Station.h"

#include "recorder/common/EventLog.h"

QString Station::evidenceKeyId() const
{
    return m_evidence ? m_evidence->keyId() : QString();
}

QString Station::evidenceFingerprint() const
{
    return m_evidence ? m_evidence->fingerprint() : QString();
}

QString Station::evidencePublicKeyPath() const
{
    return m_evidence ? m_evidence->publicKeyPath() : QString();
}

QList<int> Station::setHold(const QList<CRecordData>& records, bool hold)
{
    QList<int> changed;
    QList<CRecordData> noted;
    for (const CRecordData& record : records) {
        // An archived recording's hold is the archive's (a supervisor's) to change.
        if (!record.strStation.isEmpty())
            continue;
        bool found = false;
        CRecordData now;
        if (!m_database.GetRecord(record.nID, found, now) || !found || now.bHold == hold)
            continue;
        if (!m_database.UpdateHold(record.nID, hold)) {
            WriteLog("MAIN_MSG: legal hold of record %d not stored", record.nID);
            continue;
        }
        WriteLog(hold ? "MAIN_MSG: record %d put on legal hold" : "MAIN_MSG: record %d released from legal hold",
            record.nID);
        changed.append(record.nID);
        noted.append(now);
        emit holdChanged(record.nID, hold);
    }
    noteAccess(hold ? QStringLiteral("hold") : QStringLiteral("release"), noted);
    if (!changed.isEmpty() && m_evidence)
        m_evidence->wake();
    return changed;
}

void Station::verifyRecording(int nID)
{
    if (m_evidence)
        m_evidence->checkRecording(nID);
}

evidence::ProofExportResult Station::exportRecordingsWithProof(
    const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns)
{
    QList<CRecordData> withPaths = records;
    for (CRecordData& record : withPaths) {
        if (record.strFile != QStringLiteral("tmp"))
            record.strFile = recordingPath(record.strFile);
    }
    if (!m_evidence) {
        evidence::ProofExportResult result;
        result.problems.append({ ExportProblem::Reason::CopyFailed, 0, folder, QStringLiteral("No evidence is kept") });
        return result;
    }
    evidence::ProofExportResult result
        = m_evidence->exportWithProof(withPaths, folder, archiveTarget().station, columns);
    noteExport(records, result.files.problems, QStringLiteral("with proof to %1").arg(folder));
    return result;
}

void Station::signManifest()
{
    if (m_evidence)
        m_evidence->signManifest();
}

void Station::applySystemSettings()
{
    for (const auto& channel : m_channels)
        applyToChannel(*channel);
    if (m_earlier)
        m_earlier->setOn(m_system.sendEarlierRecordings);
}

void Station::applyToChannel(Channel& channel) const
{
    // Digits not all kept: their tones are silenced before they reach the file too, so they
    // cannot be decoded from the audio again.
    channel.setToneRemoval(m_system.digitsKept != evidence::DigitsPolicy::KeepAll);
    channel.setDigitsPolicy(m_system.digitsKept);
    channel.setPauseCodes(m_system.pauseByCodes, m_system.pauseCode, m_system.resumeCode);
}

bool Station::pauseChannel(int index)
{
    Channel* found = channel(index);
    return found && found->pauseRecording();
}

bool Station::resumeChannel(int index)
{
    Channel* found = channel(index);
    return found && found->resumeRecording();
}

bool Station::isChannelPaused(int index) const
{
    const Channel* found = channel(index);
    return found && found->isPaused();
}

// The station's recordings: storing what a channel finished, the totals, the operator's
// changes and deletes, and the disk quota's reports.
#include "recorder/station/Station.h"

#include "recorder/common/CallSideFile.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/Guarded.h"
#include "recorder/station/RecordFiles.h"

#include <algorithm>

namespace {

CallDetails detailsOf(const FinishedRecording& recording, const DORA_CHANNEL_INFO_TAG& channel)
{
    CallDetails details;
    details.nChannel = channel.nChannel;
    details.strName = channel.strName;
    details.strCallerID = recording.callerId;
    details.strCallerName = recording.callerName;
    details.strDTMF = recording.dtmf;
    details.strCalleeID = recording.calleeId;
    details.strPauses = pausesText(recording.pauses);
    return details;
}

} // namespace

void Station::storeRecording(Channel& channel, const FinishedRecording& finished)
{
    // The digits not kept never reach the row, the call log or the archive.
    FinishedRecording recording = finished;
    recording.dtmf = evidence::keptDigits(finished.dtmf, finished.calleeId, m_system.digitsKept);
    const RecordingStore::Stored stored = m_store.store(recording, channel.info());
    // The row holds the call's details now. Without a row the side file keeps them, final, for
    // whatever lists the call later (a retry, or the recovery at a start).
    if (stored.inserted)
        removeCallSideFile(recording.currentFile);
    else if (!recording.currentFile.isEmpty())
        writeCallSideFile(recording.currentFile, detailsOf(recording, channel.info()));
    if (stored.converting) {
        m_exit.begin(ExitSequence::Work::Conversion);
        m_busy.hold(int(stored.record.nID));
        m_conversionLogTags.insert(int(stored.record.nID), channel.logTag());
    } else {
        m_quota->counters().addUsedBytes(stored.addedBytes);
        recordingDone(channel.logTag());
    }
    if (!stored.inserted && !recording.currentFile.isEmpty())
        m_reliability.rowRefused(recording.currentFile, isQuitting());
    if (stored.inserted) {
        addToTotals(1, stored.record.nTimeLength);
        emit recordingStored(stored.record);
    }
    if (!stored.problem.isEmpty())
        emit failure(stored.problem);
    // The database took a row again: the calls kept as files get theirs now.
    if (stored.inserted && m_store.refusedCount() > 0)
        retryRefusedRows();
}

void Station::recordingDone(const QByteArray& logTag)
{
    WriteLog("MAIN_MSG: SYSTEM REC STOP%s", logTag.constData());
    // With several recordings still being stored, the last of them ends the exit.
    m_exit.end(ExitSequence::Work::Recording);
}

void Station::onMp3Done(int nID, bool failed)
{
    const std::optional<RecordingStore::Finished> finished = m_store.finishConversion(nID, failed);
    if (!finished)
        return;
    m_busy.release(int(finished->nID));
    m_quota->counters().addUsedBytes(finished->addedBytes);
    emit recordingFileChanged(finished->nID, finished->strFile);
    if (!finished->problem.isEmpty())
        emit failure(finished->problem);
    m_exit.end(ExitSequence::Work::Conversion);
    recordingDone(m_conversionLogTags.take(int(finished->nID)));
}

void Station::onConversionLimit()
{
    // The calls must be on disk before the program ends: a conversion still running keeps
    // its call as the WAV it reads; the late MP3 is then dropped.
    for (const int nID : m_store.conversionIds()) {
        WriteLog("MAIN_MSG: Record %d not converted in time for the exit", nID);
        QMetaObject::invokeMethod(
            this, [this, nID] { onMp3Done(nID, true); }, Qt::QueuedConnection);
    }
}

void Station::retryRefusedRows()
{
    const QList<RecordingStore::Stored> inserted = m_store.retryRefused();
    for (const RecordingStore::Stored& stored : inserted) {
        WriteLog("MAIN_MSG: Record %d listed late: %s", stored.record.nID, qUtf8Printable(stored.record.strFile));
        removeCallSideFile(stored.record.strFile);
        if (m_quota)
            m_quota->counters().addUsedBytes(stored.addedBytes);
        addToTotals(1, stored.record.nTimeLength);
        emit recordingStored(stored.record);
        if (!stored.problem.isEmpty())
            emit failure(stored.problem);
    }
    m_reliability.rowsRetried(m_store.refusedCount());
}

void Station::addToTotals(int count, std::int64_t seconds)
{
    m_sinceCount += count;
    m_sinceSeconds += seconds;
    emitTotals();
}

void Station::emitTotals()
{
    emit totalsChanged(m_loadedCount + m_sinceCount, m_loadedSeconds + m_sinceSeconds);
}

void Station::startTotalsLoader(std::chrono::milliseconds delay)
{
    // Rows up to this one are the loader's to count; every later one is added as it is stored.
    int upToId = 0;
    if (!m_database.GetMaxRecordID(upToId))
        return;
    m_sinceCount = 0;
    m_sinceSeconds = 0;
    // A count still under way knew rows that may be gone: its figures must not arrive.
    m_totalsGeneration += 1;
    const int generation = m_totalsGeneration;
    m_totalsLoader.start(upToId, delay, [this, generation](int count, std::int64_t seconds) {
        // The loader's thread: the figures are the GUI thread's to take.
        QMetaObject::invokeMethod(
            this,
            [this, generation, count, seconds] {
                if (generation != m_totalsGeneration)
                    return;
                m_loadedCount = count;
                m_loadedSeconds = seconds;
                emitTotals();
            },
            Qt::QueuedConnection);
    });
}

QList<CRecordData> Station::recentRecords()
{
    QList<CRecordData> recent;
    m_database.GetRecentRecords(recent);
    return recent;
}

bool Station::searchRecords(const SEARCH_CRITERIA_TAG& criteria, QList<CRecordData>& results)
{
    if (m_database.SearchRecords(results, criteria))
        return true;
    WriteLog("MAIN_MSG: search failed");
    return false;
}

bool Station::setMark(int nID, bool mark)
{
    // The row only changes when the database took the change, so no list shows a mark that
    // the next start would not find.
    if (m_database.UpdateMark(nID, mark ? 1 : 0)) {
        m_archive->wake();
        return true;
    }
    WriteLog("MAIN_MSG: mark of record %d not stored", nID);
    return false;
}

bool Station::setMemo(int nID, const QString& memo)
{
    if (m_database.UpdateMemo(nID, memo)) {
        m_archive->wake();
        return true;
    }
    WriteLog("MAIN_MSG: memo of record %d not stored", nID);
    return false;
}

RecordingDeletion Station::deleteRecordings(const QList<CRecordData>& records)
{
    // An archived recording's nID is another station's number: no local row may go for it.
    QList<CRecordData> local;
    QList<RecordingDeletion::NotDeleted> archived;
    for (const CRecordData& record : records) {
        if (record.strStation.isEmpty())
            local.append(record);
        else
            archived.append({ record.nID, record.strFile, RecordingDeletion::Reason::InArchive });
    }
    RecordingDeletion outcome = ::deleteRecordings(m_database, local, &m_busy, &m_quota->counters());
    outcome.notDeleted += archived;
    QList<CRecordData> gone;
    for (const CRecordData& record : local)
        if (outcome.deleted.contains(record.nID))
            gone.append(record);
    noteAccess(QStringLiteral("delete"), gone);
    // Counted afresh rather than taken off: a row may have been counted or not yet.
    if (!outcome.deleted.isEmpty())
        startTotalsLoader(std::chrono::milliseconds(0));
    emit recordingsRemoved();
    return outcome;
}

ExportResult Station::exportRecordings(
    const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns) const
{
    QList<CRecordData> withPaths = records;
    for (CRecordData& record : withPaths) {
        if (record.strFile != QStringLiteral("tmp"))
            record.strFile = recordingPath(record.strFile);
    }
    ExportResult result = ::exportRecordings(withPaths, folder, columns);
    noteExport(records, result.problems, QStringLiteral("to %1").arg(folder));
    return result;
}

void Station::noteExport(
    const QList<CRecordData>& records, const QList<ExportProblem>& problems, const QString& detail) const
{
    // What was copied; one the export could not copy was not handed out.
    QList<CRecordData> copied;
    for (const CRecordData& record : records) {
        const bool failed = std::any_of(problems.begin(), problems.end(),
            [&](const ExportProblem& problem) { return problem.nID != 0 && problem.nID == record.nID; });
        if (!failed)
            copied.append(record);
    }
    noteAccess(QStringLiteral("export"), copied, detail);
}

void Station::noteAccess(const QString& action, const QList<CRecordData>& records, const QString& detail) const
{
    if (m_access)
        m_access->note(action, records, detail);
}

void Station::playStarted(const CRecordData& record)
{
    noteAccess(QStringLiteral("play"), { record });
}

void Station::playbackStarted(int nID)
{
    m_busy.hold(nID);
    m_exit.begin(ExitSequence::Work::Playback);
}

void Station::playbackEnded(int nID)
{
    m_busy.release(nID);
    m_exit.end(ExitSequence::Work::Playback);
}

std::int64_t Station::usedBytes() const
{
    return m_quota ? m_quota->counters().usedBytes() : 0;
}

void Station::startDiskQuota()
{
    m_quota->setQuotaMB(m_system.quotaMB);
    // Asked on the recycling thread; the busy list is safe from any thread.
    m_quota->setBusyCheck([this](int nID, const QString& path) { return m_busy.isBusy(nID, path); });
    connect(m_quota.get(), &DiskQuota::diskStatusChanged, this, &Station::diskStatusChanged);
    connect(m_quota.get(), &DiskQuota::recyclingStarted, this, guarded([this] {
        m_exit.begin(ExitSequence::Work::Recycling);
        emit recyclingStarted();
    }));
    connect(m_quota.get(), &DiskQuota::recycleStepped, this, &Station::recycleStepped);
    connect(m_quota.get(), &DiskQuota::quotaUnreachable, this, &Station::failure);
    connect(m_quota.get(), &DiskQuota::recyclingFinished, this,
        guarded([this](const RecycleOutcome&) { onRecyclingFinished(); }));
    m_quota->start();
}

void Station::onRecyclingFinished()
{
    startTotalsLoader(std::chrono::milliseconds(0));
    emit recordingsRemoved();
    emit recyclingFinished();
    if (m_exit.inFlight(ExitSequence::Work::Recycling) > 0)
        m_exit.end(ExitSequence::Work::Recycling);
}

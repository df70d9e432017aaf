/*
 * Runs the recovery of recordings at start-up, the retry of rows the database refused, and the
 * time limit on conversions at the exit. The recovery thread reports each record it stores, which
 * is then listed and counted in the window. An exit stops both the recovery and the retries and
 * starts the limit. For refused rows, rowRefused() starts a repeating timer, the window's
 * retryRefusedRows() inserts what it can, and rowsRetried() stops the timer once none waits.
 */
#include "recorder/shell/StationReliability.h"

#include "platform/SingleInstance.h"
#include "recorder/common/EventLog.h"
#include "recorder/shell/Guarded.h"
#include "recorder/shell/MainFrame.h"
#include "recorder/shell/WindowMessages.h"
#include "recorder/store/RecordingRecovery.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>

StationReliability::StationReliability(CMainFrame& frame, Timing timing)
    : m_frame(frame)
    , m_timing(timing)
{
    m_conversionLimit.setSingleShot(true);
    m_conversionLimit.setInterval(m_timing.exitConversionLimit);
    connect(&m_conversionLimit, &QTimer::timeout, this, [this] {
        try {
            onConversionLimit();
        } catch (...) {
            WriteLog("MAIN_MSG: conversions could not be settled for the exit");
        }
    });
    m_rowRetry.setInterval(m_timing.rowRetryPeriod);
    connect(&m_rowRetry, &QTimer::timeout, this, [this] { emit retryRowsRequested(); });
}

StationReliability::~StationReliability() = default;

void StationReliability::startRecovery()
{
    std::unique_ptr<RecordingRecovery> recovery
        = RecordingRecovery::atStart(m_frame.m_database, m_frame.m_programFolder);
    if (!recovery)
        return;
    // The next line hands the recovery to the thread, so the plain pointer is taken first; it does
    // not own, and serves to stop the recovery at an exit.
    m_recovery = recovery.get();
    m_recoveryThread = std::make_unique<RecordingRecoveryThread>(std::move(recovery));
    connect(m_recoveryThread.get(), &RecordingRecoveryThread::recordStored, this,
        guarded([this](const CRecordData& record) { onRecoveredRecord(record); }));
    connect(m_recoveryThread.get(), &RecordingRecoveryThread::recordFileChanged, this,
        guarded([this](int nID, const QString& file) { m_frame.m_lists.setFile(nID, m_frame.fullRecordPath(file)); }));
    connect(m_recoveryThread.get(), &RecordingRecoveryThread::finished, this,
        guarded([this](int stored, int settled, int movedAside, int failed) {
            onRecoveryFinished(stored, settled, movedAside, failed);
        }));
    // Entered before the thread starts, so the end() in onRecoveryFinished() has its begin() to
    // match.
    m_frame.m_exit.begin(ExitSequence::Work::Recovery);
    m_recoveryThread->start();
}

bool StationReliability::isRecovering() const
{
    return m_recoveryThread && m_recoveryThread->isRunning();
}

void StationReliability::onRecoveredRecord(const CRecordData& record)
{
    ++m_frame.m_totalCount;
    m_frame.m_totalSeconds += record.nTimeLength;
    PostWindowMessage(&m_frame, WM_UPDATE_TOTALS);
    CRecordData listed = record;
    listed.strFile = m_frame.fullRecordPath(listed.strFile);
    // A file that is not there has size 0 and leaves the used space as it was.
    if (m_frame.m_quota)
        m_frame.m_quota->counters().addUsedBytes(QFileInfo(listed.strFile).size());
    m_frame.m_lists.addRecording(listed);
}

void StationReliability::onRecoveryFinished(int stored, int settled, int movedAside, int failed)
{
    if (stored + settled + movedAside + failed > 0) {
        WriteLog("MAIN_MSG: Recovery done: %d stored, %d completed, %d moved aside, %d left", stored, settled,
            movedAside, failed);
    }
    // From here on an exit finds no recovery to stop.
    m_recovery = nullptr;
    m_frame.m_exit.end(ExitSequence::Work::Recovery);
}

void StationReliability::watchPipe(platform::SingleInstanceServer& server)
{
    connect(&server, &platform::SingleInstanceServer::readFailedAgain, this,
        [] { WriteLog("Srv:Read data failed again while its box is shown"); });
}

void StationReliability::exitWithoutConfirmation(const char* reason)
{
    // A second reason, such as a session end after a signal, must not reject boxes while an exit
    // is under way.
    if (m_frame.isQuitting())
        return;
    WriteLog("MAIN_MSG: Exit without confirmation: %s", reason);
    // Nobody is there to answer a box: each is closed as if cancelled, the confirmation too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    m_frame.RequestExit();
}

void StationReliability::onExitStarted()
{
    if (m_recovery)
        m_recovery->stop();
    m_rowRetry.stop();
    m_conversionLimit.start();
}

void StationReliability::onConversionLimit()
{
    // The calls must be on disk before the program ends: a conversion still running keeps
    // its call as the WAV it reads; the late MP3 is then dropped.
    for (const int nID : m_frame.m_store.conversionIds()) {
        WriteLog("MAIN_MSG: Record %d not converted in time for the exit", nID);
        // Posted rather than settled here, so the store's conversions do not change while this
        // loop runs over their ids.
        PostWindowMessage(&m_frame, WM_MP3_DONE, nID, 1);
    }
}

void StationReliability::rowRefused(const QString& file)
{
    WriteLog("MAIN_MSG: Record kept as a file, the database cannot take its row: %s", qUtf8Printable(file));
    m_frame.ShowTimedEvent(QStringLiteral("Recording kept as file, not yet listed: %1").arg(file));
    // start() on a running timer begins its period anew, so the next try comes a full period after
    // the latest refusal; during an exit none is planned.
    if (!m_frame.isQuitting())
        m_rowRetry.start();
}

void StationReliability::rowsRetried(int stillWaiting)
{
    if (stillWaiting == 0)
        m_rowRetry.stop();
}

// The window's side of a late row: listed and counted as if stored just now.
void CMainFrame::retryRefusedRows()
{
    const QList<RecordingStore::Stored> inserted = m_store.retryRefused(channel1());
    for (const RecordingStore::Stored& stored : inserted) {
        WriteLog("MAIN_MSG: Record %d listed late: %s", stored.record.nID, qUtf8Printable(stored.record.strFile));
        if (m_quota)
            m_quota->counters().addUsedBytes(stored.addedBytes);
        // Three late rows of 10, 20 and 30 seconds raise the count by 3 and the seconds by 60,
        // with a single totals message after the loop.
        ++m_totalCount;
        m_totalSeconds += stored.record.nTimeLength;
        CRecordData listed = stored.record;
        listed.strFile = fullRecordPath(listed.strFile);
        m_lists.addRecording(listed);
    }
    if (!inserted.isEmpty())
        PostWindowMessage(this, WM_UPDATE_TOTALS);
    // Reported even when no row went in: with 2 still waiting the timer runs on, with 0 it stops.
    m_reliability.rowsRetried(m_store.refusedCount());
}

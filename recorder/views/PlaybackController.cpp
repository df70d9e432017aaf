#include "recorder/views/PlaybackController.h"

#include "platform/MediaPlayer.h"
#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>

#include <algorithm>
#include <climits>

namespace views {

namespace {

constexpr int kTickMs = 1000;
constexpr int kShortestPath = 4; // anything shorter cannot name a recording

// Numbers are per station: an archived record is the same only with the same station.
bool sameRecord(const CRecordData& a, const CRecordData& b)
{
    return a.nID == b.nID && a.strStation == b.strStation;
}

} // namespace

std::vector<PausedInterval> pausedIntervals(const QString& strPauses)
{
    std::vector<PausedInterval> intervals;
    for (const QString& pair : strPauses.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = pair.split(QLatin1Char(':'));
        bool offsetRead = false;
        bool lengthRead = false;
        const qlonglong offset = parts.value(0).toLongLong(&offsetRead);
        const qlonglong length = parts.value(1).toLongLong(&lengthRead);
        if (parts.size() == 2 && offsetRead && lengthRead && offset >= 0 && length > 0)
            intervals.push_back({ offset, length });
    }
    return intervals;
}

PlaybackController::PlaybackController(platform::MediaPlayer& media, PlaybackHost& host, QObject* parent)
    : QObject(parent)
    , m_player(media)
    , m_host(host)
{
}

PlaybackController::~PlaybackController()
{
    stopPositionTimer();
    // Nothing may be posted to this object once it is gone.
    m_player.Close();
}

std::int64_t PlaybackController::playingRecordId() const
{
    return m_playing ? m_playing->nID : -1;
}

void PlaybackController::openBaseDevice()
{
    // Once: neither an open device (1) nor a failed open (0) is opened again. A failure at
    // start is logged; the operator hears of it, numbered 0, when he asks for sound.
    if (m_player.baseDeviceId() == CWaveMCI::kNoBaseDevice)
        m_player.OpenBaseDevice(CWaveMCI::Report::LogOnly);
}

void PlaybackController::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void PlaybackController::setPosition(std::int32_t second)
{
    m_positionSeconds = second;
    emit positionChanged(second);
}

void PlaybackController::startPositionTimer()
{
    // One count at a time: a new play replaces the old timer.
    stopPositionTimer();
    m_positionTimer = startTimer(kTickMs);
}

void PlaybackController::stopPositionTimer()
{
    if (m_positionTimer != 0) {
        killTimer(m_positionTimer);
        m_positionTimer = 0;
    }
}

void PlaybackController::setRange()
{
    const std::int64_t lengthMs = m_playing ? std::max<std::int64_t>(m_player.LengthMs(), 0) : 0;
    if (lengthMs > 0) {
        // The slider ends at the last whole second; the label rounds, so a recording of
        // 59.9 seconds reads 01:00 and the count stops there.
        m_lengthSeconds = static_cast<std::uint32_t>(std::min<std::int64_t>(lengthMs / 1000, INT_MAX));
        m_shownLength = static_cast<std::int32_t>(std::min<std::int64_t>((lengthMs + 500) / 1000, INT_MAX));
    } else {
        // Nothing open: the stored length, so a seek can still pick a second.
        m_shownLength = m_record ? std::max(m_record->nTimeLength, 0) : 0;
        m_lengthSeconds = static_cast<std::uint32_t>(m_shownLength);
    }
    emit rangeChanged();
}

QString PlaybackController::recordPath() const
{
    return m_record ? m_host.recordingPath(m_record->strFile) : QString();
}

PlaybackController::FileCheck PlaybackController::checkFile() const
{
    if (!m_record || m_record->strFile.size() < kShortestPath)
        return FileCheck::None;
    if (!QFileInfo::exists(recordPath())) {
        platform::showMessageBox(GetLangText(QStringLiteral("PLAY_MISSING")), QStringLiteral("Notice"),
            platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Information);
        return FileCheck::Missing;
    }
    return FileCheck::Ready;
}

void PlaybackController::closePlay()
{
    if (m_player.elementDeviceId() != 0)
        m_player.Close();
    // Nothing plays any more, whatever follows.
    stopPositionTimer();
    if (const std::optional<CRecordData> played = std::exchange(m_playing, std::nullopt))
        m_host.playClosed(*played);
    setState(State::Stopped);
}

void PlaybackController::close()
{
    closePlay();
}

void PlaybackController::setIntegrityState(Integrity integrity)
{
    if (integrity == m_integrity)
        return;
    m_integrity = integrity;
    emit integrityChanged();
}

void PlaybackController::checkIntegrity()
{
    // This station's recordings only: an archived one was checked by the archive on arrival.
    if (!m_record || !m_record->strStation.isEmpty())
        return;
    m_recordedDigest.clear();
    m_foundDigest.clear();
    setIntegrityState(Integrity::Checking);
    m_host.verifyRecord(*m_record);
}

void PlaybackController::setIntegrity(const evidence::RecordingIntegrity& result)
{
    if (!m_record || !m_record->strStation.isEmpty() || m_record->nID != result.nID
        || m_integrity != Integrity::Checking)
        return;
    using Checked = evidence::RecordingIntegrity::State;
    m_recordedDigest = result.recorded;
    m_foundDigest = result.found;
    switch (result.state) {
    case Checked::Unchanged:
        setIntegrityState(Integrity::Unchanged);
        break;
    case Checked::Changed:
        WriteLog("MAIN_MSG: record %d has changed since it was recorded", result.nID);
        setIntegrityState(Integrity::Changed);
        break;
    case Checked::Missing:
        setIntegrityState(Integrity::Missing);
        break;
    case Checked::NotYetDigested:
        setIntegrityState(Integrity::NotYetDigested);
        break;
    case Checked::Unreadable:
        setIntegrityState(Integrity::Unreadable);
        break;
    }
}

void PlaybackController::recordDigested(int nID)
{
    if (m_integrity == Integrity::NotYetDigested && m_record && m_record->strStation.isEmpty() && m_record->nID == nID)
        checkIntegrity();
}

std::vector<PausedInterval> PlaybackController::pausedIntervals() const
{
    return m_record ? views::pausedIntervals(m_record->strPauses) : std::vector<PausedInterval> {};
}

void PlaybackController::takeUp(const CRecordData& record, bool searched)
{
    // Another record has not been checked yet.
    if (!m_record || !sameRecord(*m_record, record) || m_record->strFile != record.strFile)
        setIntegrityState(Integrity::Unknown);
    m_record = record;
    m_recordSearched = searched;
    emit recordShown();
    m_positionSeconds = 0;
    setRange();
    setPosition(0);
}

void PlaybackController::releaseRecord()
{
    closePlay();
    m_record.reset();
    m_selected.reset();
    setIntegrityState(Integrity::Unknown);
    emit recordShown();
    m_positionSeconds = 0;
    setRange();
    setPosition(0);
}

void PlaybackController::playFrom(std::int32_t second)
{
    // The player closes what plays to open the file anew: that play is over.
    if (const std::optional<CRecordData> played = std::exchange(m_playing, std::nullopt))
        m_host.playClosed(*played);
    m_host.playingRecord(m_record->nID);
    // CWaveMCI has told the operator about a failure already.
    const bool playing = m_player.Play(this, recordPath(), std::int64_t { second } * 1000) == platform::kMediaOk;
    if (playing) {
        m_playing = m_record;
        m_host.playOpened(*m_record);
        // Once per record taken up: a seek opens the file again, which is no new check.
        if (m_integrity == Integrity::Unknown)
            checkIntegrity();
    }
    setRange();
    setPosition(m_shownLength > 0 ? std::min(second, m_shownLength) : second);
    if (playing) {
        setState(State::Playing);
        startPositionTimer();
    } else {
        stopPositionTimer();
        setState(State::Stopped);
    }
}

void PlaybackController::playRecord(const CRecordData& record, bool searched)
{
    closePlay();
    // Every play from its start checks the file afresh: it may have changed since the last.
    setIntegrityState(Integrity::Unknown);
    takeUp(record, searched);
    // An archived recording's audio is fetched first; the host hands it back here.
    if (!record.strStation.isEmpty() && record.strFile.isEmpty()) {
        m_host.fetchRecord(record, searched);
        return;
    }
    if (checkFile() != FileCheck::Ready)
        return;
    playFrom(0);
    if (m_playing)
        m_host.playStarted(*m_playing);
}

void PlaybackController::selectRecords(const QList<CRecordData>& selected, bool searched)
{
    if (selected.isEmpty()) {
        m_selected.reset();
        return;
    }
    m_selected = selected.first();
    m_selectedSearched = searched;
    // What plays (or stands paused) keeps the bar; the choice waits for the Play button.
    if (!m_playing)
        takeUp(*m_selected, searched);
}

void PlaybackController::recordChanged(const CRecordData& record)
{
    if (m_selected && sameRecord(*m_selected, record))
        m_selected = record;
    if (!m_record || !sameRecord(*m_record, record))
        return;
    const bool memoChanged = record.strMemo != m_record->strMemo;
    // A list's copy of an archived record has no file: the one held has its fetched audio.
    const QString fetched = m_record->strFile;
    // The final file (after its conversion) is another file to check.
    if (record.strStation.isEmpty() && record.strFile != m_record->strFile)
        setIntegrityState(Integrity::Unknown);
    m_record = record;
    if (!record.strStation.isEmpty())
        m_record->strFile = fetched;
    emit recordUpdated(memoChanged);
}

void PlaybackController::play()
{
    // Paused on the record the Play button would take up: the play goes on where it stood.
    const std::optional<CRecordData>& chosen = m_selected ? m_selected : m_record;
    if (m_state == State::Paused && chosen && m_record && sameRecord(*chosen, *m_record)) {
        togglePause();
        return;
    }
    if (m_selected) {
        const CRecordData record = *m_selected;
        playRecord(record, m_selectedSearched);
    } else if (m_record) {
        const CRecordData record = *m_record;
        playRecord(record, m_recordSearched);
    }
}

void PlaybackController::togglePause()
{
    if (!m_record || !m_playing)
        return;
    m_player.TogglePause();
    if (m_player.isPaused()) {
        stopPositionTimer();
        setState(State::Paused);
    } else {
        startPositionTimer();
        setState(State::Playing);
    }
}

void PlaybackController::stop()
{
    closePlay();
    setPosition(0);
}

void PlaybackController::seek(std::int32_t second)
{
    if (checkFile() != FileCheck::Ready)
        return;
    playFrom(second);
}

bool PlaybackController::setMark(bool mark)
{
    // An archived recording is another station's (or a copy): it is listened to, not edited.
    if (!m_record || !m_record->strStation.isEmpty() || !m_host.storeMark(m_record->nID, mark))
        return false;
    m_record->bMark = mark;
    return true;
}

bool PlaybackController::storeMemo(const QString& typed)
{
    if (!m_record || !m_record->strStation.isEmpty())
        return false;
    // Stored as typed: the database binds it. White space around it means nothing.
    const QString memo = typed.trimmed();
    // Nothing left stores nothing: a memo is never cleared from here.
    if (memo.isEmpty() || !m_host.storeMemo(m_record->nID, memo))
        return false;
    m_record->strMemo = memo;
    return true;
}

QString PlaybackController::saveCopy(const QString& target) const
{
    // An existing file is never replaced, whatever the dialog asked.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return QStringLiteral("A file with this name already exists.");
    QFile file(recordPath());
    return file.copy(target) ? QString() : file.errorString();
}

void PlaybackController::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_positionTimer && m_positionTimer != 0) {
        // The end comes a moment after the last second: the count waits there for it.
        if (m_shownLength <= 0 || m_positionSeconds < m_shownLength)
            ++m_positionSeconds;
        emit ticked(m_positionSeconds);
        return;
    }
    QObject::timerEvent(event);
}

void PlaybackController::playEnded(PlayEnd end)
{
    switch (end) {
    case PlayEnd::Aborted:
        // A play cut short by a close or a new play is not the end of the recording.
        return;
    case PlayEnd::Failed:
        // The slider and the label stay where the sound stopped.
        closePlay();
        return;
    case PlayEnd::Successful:
        closePlay();
        m_positionSeconds = 0;
        emit playedToEnd();
        return;
    }
}

bool PlaybackController::event(QEvent* event)
{
    if (event->type() != platform::kMediaNotifyEvent)
        return QObject::event(event);
    try {
        const auto* notify = static_cast<const platform::MediaNotifyEvent*>(event);
        // A report of a play since replaced or closed.
        if (notify->elementId() == 0 || notify->elementId() != m_player.elementDeviceId())
            return true;
        PlayEnd end = PlayEnd::Aborted;
        if (notify->code() == platform::MCI_NOTIFY_SUCCESSFUL)
            end = PlayEnd::Successful;
        else if (notify->code() == platform::MCI_NOTIFY_FAILURE)
            end = PlayEnd::Failed;
        if (end == PlayEnd::Aborted)
            return true;
        // The stream is given back at once; nothing plays any more.
        m_player.Close();
        playEnded(end);
        if (end == PlayEnd::Failed) {
            WriteLog("MAIN_MSG: playback failed while playing");
            // The bar shows the stopped look first, so the box does not stand over a count.
            m_player.ReportError(
                notify->error() != platform::kMediaOk ? notify->error() : platform::kMediaHardwareError);
        }
    } catch (...) {
        WriteLog("MAIN_MSG: end of playback could not be handled");
    }
    return true;
}

} // namespace views

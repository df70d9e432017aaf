#include "recorder/views/CFormPlayback.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "recorder/views/PlaybackArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimerEvent>

#include <algorithm>
#include <climits>

namespace {

constexpr int kTickMs = 1000;
constexpr int kShortestPath = 4; // anything shorter cannot name a recording

void showNotice(const QString& text)
{
    platform::showMessageBox(
        text, QStringLiteral("Notice"), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Information);
}

void showMissing()
{
    showNotice(GetLangText(QStringLiteral("PLAY_MISSING")));
}

} // namespace

CFormPlayback::CFormPlayback(
    views::PlaybackPlayer& player, views::PlaybackHost& host, views::PlaybackDesktop& desktop, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_host(host)
    , m_desktop(desktop)
{
    // 8 points at 96 dpi, the size the template was laid out for.
    QFont barFont = font();
    barFont.setPixelSize(11);
    setFont(barFont);

    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(views::playbackBackgroundTile()));
    setPalette(pal);
    setAutoFillBackground(true);

    m_playIcon = views::playbackIcon(views::PlaybackIcon::Play);
    m_pauseIcon = views::playbackIcon(views::PlaybackIcon::Pause);
    // The template's size until the window places the bar.
    resize(sizeHint());
    buildControls();
}

CFormPlayback::~CFormPlayback()
{
    stopPositionTimer();
}

void CFormPlayback::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The one-time set-up that needs the player in place.
    if (m_firstUpdate) {
        m_firstUpdate = false;
        m_player.openBaseDevice();
    }
}

void CFormPlayback::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void CFormPlayback::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font taken over from the window changes the dialog units: the bar keeps the
    // height its controls need.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        layoutControls();
    }
}

// Active: full brightness also while the pointer is away; inactive: the darker form.
void CFormPlayback::showPlaying()
{
    m_play->SetIcons(m_playIcon, CButtonST::OutIcon::None);
    m_pause->SetIcons(m_pauseIcon, CButtonST::OutIcon::Darker);
}

void CFormPlayback::showPaused()
{
    m_play->SetIcons(m_playIcon, CButtonST::OutIcon::Darker);
    m_pause->SetIcons(m_pauseIcon, CButtonST::OutIcon::None);
}

void CFormPlayback::showStopped()
{
    m_play->SetIcons(m_playIcon, CButtonST::OutIcon::Darker);
    m_pause->SetIcons(m_pauseIcon, CButtonST::OutIcon::Darker);
}

void CFormPlayback::showPosition(std::int32_t seconds)
{
    m_positionText = FormatDuration(seconds, false);
    m_position->setText(m_positionText);
}

void CFormPlayback::startPositionTimer()
{
    // One count at a time: a new play replaces the old timer.
    stopPositionTimer();
    m_positionTimer = startTimer(kTickMs);
}

void CFormPlayback::stopPositionTimer()
{
    if (m_positionTimer != 0) {
        killTimer(m_positionTimer);
        m_positionTimer = 0;
    }
}

void CFormPlayback::setRange()
{
    const std::int64_t lengthMs = m_player.isOpen() ? std::max<std::int64_t>(m_player.lengthMs(), 0) : 0;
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
    m_slider->setRange(0, static_cast<int>(m_lengthSeconds));
    m_length->setText(FormatDuration(m_shownLength, false));
}

QString CFormPlayback::recordPath() const
{
    return m_record ? m_host.recordingPath(m_record->strFile) : QString();
}

bool CFormPlayback::fileReady()
{
    if (!m_record || m_record->strFile.size() < kShortestPath)
        return false;
    if (!QFileInfo::exists(recordPath())) {
        showMissing();
        return false;
    }
    return true;
}

void CFormPlayback::closePlay()
{
    if (m_player.isOpen())
        m_player.close();
    // Nothing plays any more, whatever follows.
    stopPositionTimer();
    showStopped();
}

void CFormPlayback::takeUp(const CRecordData& record, bool searched)
{
    m_record = record;
    m_recordSearched = searched;
    m_listTitle->setText(
        GetLangText(searched ? QStringLiteral("LIST_SEARCHED_TITLE") : QStringLiteral("LIST_RECENT_TITLE")));
    m_recordId->setText(QString::number(record.nID));
    m_startTime->setText(record.strStartTime);

    // An archived recording is another station's (or a copy): it is listened to, not edited.
    const bool ours = record.strStation.isEmpty();
    m_mark->setEnabled(ours);
    m_mark->setChecked(record.bMark);
    m_storeMemo->setEnabled(ours);
    m_memo->setReadOnly(!ours);
    m_memo->setText(record.strMemo);

    m_slider->setEnabled(true);
    m_positionSeconds = 0;
    setRange();
    m_slider->setValue(0);
    showPosition(0);
}

void CFormPlayback::releaseRecord()
{
    closePlay();
    m_record.reset();
    m_selected.reset();
    for (CTransparentStatic2* label : { m_listTitle, m_recordId, m_startTime })
        label->setText({});
    m_mark->setChecked(false);
    m_mark->setEnabled(false);
    m_memo->clear();
    m_memo->setReadOnly(false);
    m_storeMemo->setEnabled(false);
    m_positionSeconds = 0;
    setRange();
    m_slider->setValue(0);
    m_slider->setEnabled(false);
    showPosition(0);
}

bool CFormPlayback::playFrom(std::int32_t second)
{
    m_host.playingRecord(m_record->nID);
    const bool playing = m_player.play(recordPath(), std::int64_t { second } * 1000);
    setRange();
    m_positionSeconds = m_shownLength > 0 ? std::min(second, m_shownLength) : second;
    m_slider->setValue(m_positionSeconds);
    showPosition(m_positionSeconds);
    if (playing) {
        showPlaying();
        startPositionTimer();
    } else {
        stopPositionTimer();
        showStopped();
    }
    return playing;
}

void CFormPlayback::playRecord(const CRecordData& record, bool searched)
{
    closePlay();
    takeUp(record, searched);
    if (!record.strStation.isEmpty() && record.strFile.isEmpty()) {
        m_host.fetchRecord(record, searched);
        return;
    }
    if (fileReady())
        playFrom(0);
}

void CFormPlayback::selectRecords(const QList<CRecordData>& selected, bool searched)
{
    if (selected.isEmpty()) {
        m_selected.reset();
        return;
    }
    m_selected = selected.first();
    m_selectedSearched = searched;
    // What plays (or stands paused) keeps the bar; the choice waits for the Play button.
    if (!m_player.isOpen())
        takeUp(*m_selected, searched);
}

void CFormPlayback::recordChanged(const CRecordData& record)
{
    // Numbers are per station: an archived record is the same only with the same station.
    const auto same = [&record](const CRecordData& other) {
        return other.nID == record.nID && other.strStation == record.strStation;
    };
    if (m_selected && same(*m_selected))
        m_selected = record;
    if (!m_record || !same(*m_record))
        return;
    // What the operator is typing stays unless the stored memo itself changed.
    const bool memoChanged = record.strMemo != m_record->strMemo;
    // A list's copy of an archived record has no file: the bar's holds its fetched audio.
    const QString fetched = m_record->strFile;
    m_record = record;
    if (!record.strStation.isEmpty())
        m_record->strFile = fetched;
    m_mark->setChecked(record.bMark);
    if (memoChanged)
        m_memo->setText(record.strMemo);
}

void CFormPlayback::PlaySelected()
{
    if (m_selected) {
        const CRecordData record = *m_selected;
        playRecord(record, m_selectedSearched);
    } else if (m_record) {
        const CRecordData record = *m_record;
        playRecord(record, m_recordSearched);
    }
}

void CFormPlayback::StopPlayback()
{
    m_player.close();
    stopPositionTimer();
    m_slider->setValue(0);
    m_positionSeconds = 0;
    showPosition(0);
    showStopped();
}

void CFormPlayback::PausePlayback()
{
    if (!m_record || !m_player.isOpen())
        return;
    if (m_player.isPaused())
        m_player.resume();
    else
        m_player.pause();

    if (m_player.isPaused()) {
        stopPositionTimer();
        showPaused();
    } else {
        startPositionTimer();
        showPlaying();
    }
}

void CFormPlayback::SeekPlayback()
{
    if (!fileReady())
        return;
    playFrom(m_slider->value());
}

void CFormPlayback::onThumbMoved(int value)
{
    showPosition(value);
}

void CFormPlayback::onPlayEnded(PlayEnd end)
{
    switch (end) {
    case PlayEnd::Aborted:
        // A play cut short by a close or a new play is not the end of the recording.
        return;
    case PlayEnd::Failed:
        // The player has said why; the slider and the label stay where the sound stopped.
        stopPositionTimer();
        showStopped();
        return;
    case PlayEnd::Successful:
        m_positionSeconds = 0;
        stopPositionTimer();
        m_slider->setValue(0);
        m_play->SetIcons(m_playIcon, CButtonST::OutIcon::Darker);
        return;
    }
}

void CFormPlayback::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_positionTimer && m_positionTimer != 0) {
        // The end comes a moment after the last second: the count waits there for it.
        if (m_shownLength <= 0 || m_positionSeconds < m_shownLength)
            ++m_positionSeconds;
        // A thumb the operator holds is his; the label shows his choice until he lets go.
        if (!m_slider->isHeld()) {
            m_slider->setValue(m_positionSeconds);
            showPosition(m_positionSeconds);
        }
    }
    QWidget::timerEvent(event);
}

void CFormPlayback::SaveMemo()
{
    // An archived recording's number is another station's: no row here is it.
    if (!m_record || !m_record->strStation.isEmpty())
        return;
    // Stored as typed: the database binds it. White space around it means nothing.
    const QString memo = m_memo->text().trimmed();
    // Nothing left stores nothing: a memo is never cleared from here.
    if (memo.isEmpty())
        return;
    if (m_host.storeMemo(m_record->nID, memo))
        m_record->strMemo = memo;
}

void CFormPlayback::onMarkClicked()
{
    if (m_record && m_record->strStation.isEmpty()) {
        const bool mark = !m_record->bMark;
        if (m_host.storeMark(m_record->nID, mark))
            m_record->bMark = mark;
    }
    // The click has already flipped the box; it shows what is stored, also when the
    // database refused the change.
    m_mark->setChecked(m_record && m_record->bMark);
}

void CFormPlayback::SaveRecordingAs()
{
    // What plays goes on: the copy is made from the file beside it.
    if (!fileReady())
        return;
    const QString source = recordPath();
    const QFileInfo info(source);
    const QString target = m_desktop.askSaveFileName(info.fileName(), info.suffix());
    if (target.isEmpty())
        return;
    copyRecording(source, target);
}

void CFormPlayback::copyRecording(const QString& source, const QString& target)
{
    QString reason;
    // An existing file is never replaced, whatever the dialog asked.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        reason = QStringLiteral("A file with this name already exists.");
    } else {
        QFile file(source);
        if (file.copy(target))
            return;
        reason = file.errorString();
    }
    platform::showMessageBox(
        QStringLiteral("The recording was not saved as \"%1\".\n%2").arg(QDir::toNativeSeparators(target), reason),
        QStringLiteral("Notice"), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
}

void CFormPlayback::OpenRecordingFolder()
{
    QString folder;
    if (!m_record || m_record->strFile.size() < kShortestPath) {
        folder = QDir::current().absoluteFilePath(QStringLiteral("RecData"));
    } else if (!QFileInfo::exists(recordPath())) {
        showMissing();
        return;
    } else {
        folder = QFileInfo(recordPath()).absolutePath();
    }
    // Without a file manager the operator still learns where to look.
    if (m_desktop.openFolder(folder))
        return;
    const QString path = QDir::toNativeSeparators(folder);
    const QString text = GetLangText(QStringLiteral("PLAY_NO_FOLDER_VIEWER"));
    showNotice(text.contains(QLatin1String("%1")) ? text.arg(path) : text + QLatin1Char('\n') + path);
}

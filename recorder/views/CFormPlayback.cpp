#include "recorder/views/CFormPlayback.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/LangTable.h"
#include "recorder/store/RecordData.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "recorder/views/PlaybackArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimerEvent>

#include <algorithm>
#include <climits>

namespace {

constexpr int kTickMs = 1000;
constexpr int kShortestPath = 4; // anything shorter cannot name a recording

// Quotes and semicolons would break the stored text; white space around it means nothing.
QString cleanMemo(QString text)
{
    text.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char(';'));
    return text.trimmed();
}

void showMissing()
{
    platform::showMessageBox(GetLangText(QStringLiteral("PLAY_MISSING")), QStringLiteral("Notice"),
        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Information);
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
    const std::int64_t lengthMs = m_player.isOpen() ? m_player.lengthMs() : 0;
    m_lengthSeconds = static_cast<std::uint32_t>(std::max<std::int64_t>(lengthMs, 0) / 1000);
    m_slider->setRange(0, static_cast<int>(std::min<std::uint32_t>(m_lengthSeconds, INT_MAX)));
    m_slider->setValue(0);
    m_positionSeconds = 0;
}

bool CFormPlayback::currentFileReady()
{
    const QString& path = m_host.currentRecord().strFile;
    if (path.size() < kShortestPath)
        return false;
    if (!QFileInfo::exists(path)) {
        showMissing();
        return false;
    }
    return true;
}

void CFormPlayback::PlaySelected()
{
    takeUpSelected();
}

bool CFormPlayback::takeUpSelected()
{
    if (m_player.isOpen()) {
        m_player.close();
        // Nothing plays any more, whatever follows.
        stopPositionTimer();
        showStopped();
    }

    const views::PlaybackHost::Selection selection = m_host.AdoptPlayingSelection();
    m_listTitle->setText(
        GetLangText(selection.searched ? QStringLiteral("LIST_SEARCHED_TITLE") : QStringLiteral("LIST_RECENT_TITLE")));
    m_recordId->setText(QString::number(static_cast<std::int32_t>(selection.id)));

    m_host.GetSelectedRecord();
    if (!currentFileReady())
        return false;
    const CRecordData& record = m_host.currentRecord();

    m_slider->setEnabled(true);
    m_slider->setValue(0);
    m_positionSeconds = 0;

    m_mark->setEnabled(true);
    m_mark->setChecked(record.bMark);
    m_storeMemo->setEnabled(true);
    m_memo->setText(record.strMemo);
    m_length->setText(FormatDuration(record.nTimeLength, false));

    if (!m_autoStart) {
        // Taken up to be copied, not to be heard.
        setRange();
        stopPositionTimer();
        showStopped();
        return true;
    }
    const bool playing = m_player.play(record.strFile, 0);
    setRange();
    if (playing) {
        showPlaying();
        startPositionTimer();
    } else {
        stopPositionTimer();
        showStopped();
    }
    return true;
}

void CFormPlayback::StopPlayback()
{
    m_player.close();
    stopPositionTimer();
    m_slider->setValue(0);
    m_positionText = QStringLiteral("00:00");
    m_position->setText(m_positionText);
    showStopped();
}

void CFormPlayback::PausePlayback()
{
    if (m_host.currentRecord().strFile.isEmpty() || !m_player.isOpen())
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
    const QString path = m_host.currentRecord().strFile;
    if (path.isEmpty())
        return;
    m_positionSeconds = m_slider->value();
    if (m_player.play(path, std::int64_t { m_positionSeconds } * 1000)) {
        showPlaying();
        startPositionTimer();
    } else {
        stopPositionTimer();
        showStopped();
    }
}

void CFormPlayback::onPlayEnded(PlayEnd end)
{
    // A play cut short by a close or a new play is not the end of the recording.
    if (end != PlayEnd::Successful)
        return;
    m_positionSeconds = 0;
    stopPositionTimer();
    m_slider->setValue(0);
    m_play->SetIcons(m_playIcon, CButtonST::OutIcon::Darker);
}

void CFormPlayback::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_positionTimer && m_positionTimer != 0) {
        ++m_positionSeconds;
        m_slider->setValue(m_positionSeconds);
        m_positionText = FormatDuration(m_positionSeconds, false);
        m_position->setText(m_positionText);
    }
    QWidget::timerEvent(event);
}

void CFormPlayback::SaveMemo()
{
    const QString memo = cleanMemo(m_memo->text());
    // Nothing left stores nothing: a memo is never cleared from here.
    if (!memo.isEmpty())
        m_host.StoreCurrentMemo(memo);
}

void CFormPlayback::onMarkClicked()
{
    m_host.ToggleCurrentMark();
    // The click has already flipped the box; it shows what is stored, also when the
    // database refused the change.
    m_mark->setChecked(m_host.currentRecord().bMark);
}

void CFormPlayback::SaveRecordingAs()
{
    m_autoStart = false;
    const bool ready = takeUpSelected();
    m_autoStart = true;
    // A missing file has been reported once already.
    if (!ready)
        return;

    m_host.GetSelectedRecord();
    if (!currentFileReady())
        return;
    const QString source = m_host.currentRecord().strFile;
    const QString target = m_desktop.askSaveFileName(QFileInfo(source).fileName());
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
    m_host.GetSelectedRecord();
    const QString& path = m_host.currentRecord().strFile;
    if (path.size() < kShortestPath) {
        m_desktop.openFolder(QDir::current().absoluteFilePath(QStringLiteral("RecData")));
        return;
    }
    if (!QFileInfo::exists(path)) {
        showMissing();
        return;
    }
    m_desktop.openFolder(QFileInfo(path).absolutePath());
}

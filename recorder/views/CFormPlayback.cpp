/*
 * Connects the controls of a playback bar with a controller, in both directions. The controller's
 * signals lead to the show methods, which read its present state and set the widgets; the
 * operator's clicks lead to handlers that pass the request on and, apart from the mark box, set no
 * widget themselves. The form keeps no copy of the record or the position, so the controller stays
 * the one source for both. The controls must exist before a signal arrives, because the show
 * methods use them unchecked.
 */
#include "recorder/views/CFormPlayback.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "recorder/views/PlaybackArt.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

using State = views::PlaybackController::State;
using Integrity = views::PlaybackController::Integrity;
using FileCheck = views::PlaybackController::FileCheck;

namespace {

void showNotice(const QString& text, platform::MessageBoxIcon icon = platform::MessageBoxIcon::Information)
{
    platform::showMessageBox(text, QStringLiteral("Notice"), platform::MessageBoxButtons::Ok, icon);
}

} // namespace

// Both arguments are kept as references and must outlive the bar. The connections have the bar as
// receiver, so they end with it.
CFormPlayback::CFormPlayback(views::PlaybackController& controller, views::PlaybackDesktop& desktop, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_desktop(desktop)
{
    // 8 points at 96 dpi, the size the template was laid out for.
    QFont barFont = font();
    // 8 * 96 / 72 is 10.67, rounded to 11. A size in pixels does not change with the screen's
    // resolution. setFont sends its FontChange at once, so changeEvent can call layoutControls
    // here while the control pointers are still null.
    barFont.setPixelSize(11);
    setFont(barFont);

    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(views::playbackBackgroundTile()));
    setPalette(pal);
    // A child widget does not paint its Window brush by itself; without this the tile would not
    // show.
    setAutoFillBackground(true);

    m_playIcon = views::playbackIcon(views::PlaybackIcon::Play);
    m_pauseIcon = views::playbackIcon(views::PlaybackIcon::Pause);
    // The template's size until the window places the bar.
    resize(sizeHint());
    // Comes before the connections and showIntegrity, which need the controls.
    buildControls();

    connect(&m_controller, &views::PlaybackController::recordShown, this, &CFormPlayback::showRecord);
    connect(&m_controller, &views::PlaybackController::recordUpdated, this, &CFormPlayback::showRecordUpdate);
    connect(&m_controller, &views::PlaybackController::stateChanged, this, &CFormPlayback::showState);
    connect(&m_controller, &views::PlaybackController::positionChanged, this, &CFormPlayback::showPosition);
    connect(&m_controller, &views::PlaybackController::ticked, this, [this](std::int32_t second) {
        // A thumb the operator holds is his; the label shows his choice until he lets go.
        if (!m_slider->isHeld())
            showPosition(second);
    });
    connect(&m_controller, &views::PlaybackController::rangeChanged, this, &CFormPlayback::showRange);
    // The end resets the slider; the label keeps the last second shown.
    connect(&m_controller, &views::PlaybackController::playedToEnd, this, [this] { m_slider->setValue(0); });
    connect(&m_controller, &views::PlaybackController::integrityChanged, this, &CFormPlayback::showIntegrity);
    // Shows the controller's present state without waiting for its first signal.
    showIntegrity();
}

// Text, tip and look start out neutral and each case replaces what it needs, so nothing is left
// over from the state before. Unknown keeps the defaults and shows an empty label.
void CFormPlayback::showIntegrity()
{
    // A plain mark when the file is what was recorded; anything else stands out.
    static const QString plain = QStringLiteral("QLabel { color: %1; }");
    static const QString warning
        = QStringLiteral("QLabel { color: white; background-color: #c00000; font-weight: bold; border-radius: 3px; }");
    QString text;
    QString tip;
    QString look = plain.arg(QStringLiteral("#e0e0e0"));
    const QString recorded = m_controller.recordedDigest();
    switch (m_controller.integrity()) {
    case Integrity::Unknown:
        break;
    case Integrity::Checking:
        text = GetLangText(QStringLiteral("PLAY_CHECKING"));
        break;
    case Integrity::Unchanged:
        text = GetLangText(QStringLiteral("PLAY_UNCHANGED"));
        tip = GetLangText(QStringLiteral("PLAY_UNCHANGED_TIP")).arg(recorded);
        look = plain.arg(QStringLiteral("#90ee90"));
        break;
    case Integrity::Changed:
        text = GetLangText(QStringLiteral("PLAY_CHANGED"));
        // Both digests go in with one arg call, which fills the two places in a single pass; the
        // text needs %1 for the recorded and %2 for the found digest.
        tip = GetLangText(QStringLiteral("PLAY_CHANGED_TIP")).arg(recorded, m_controller.foundDigest());
        look = warning;
        break;
    case Integrity::Missing:
        text = GetLangText(QStringLiteral("PLAY_CHECK_MISSING"));
        tip = GetLangText(QStringLiteral("PLAY_CHECK_MISSING_TIP"));
        look = warning;
        break;
    case Integrity::NotYetDigested:
        text = GetLangText(QStringLiteral("PLAY_NOT_DIGESTED"));
        tip = GetLangText(QStringLiteral("PLAY_NOT_DIGESTED_TIP"));
        break;
    case Integrity::Unreadable:
        text = GetLangText(QStringLiteral("PLAY_UNREADABLE"));
        tip = GetLangText(QStringLiteral("PLAY_UNREADABLE_TIP"));
        look = warning;
        break;
    }
    m_integrity->setStyleSheet(look);
    m_integrity->setText(text);
    m_integrity->setToolTip(tip);
}

// Gives the slider the pauses in milliseconds and lists them in its tool tip as times. An empty
// list clears the marks and the tip of the record before, so this must also run when no record is
// held.
void CFormPlayback::showPauses()
{
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    QStringList told;
    for (const views::PausedInterval& pause : m_controller.pausedIntervals()) {
        spans.emplace_back(pause.offsetMs, pause.offsetMs + pause.lengthMs);
        // The start is rounded down and the end up, so the times told enclose the pause: an offset
        // of 61500 ms and a length of 1200 ms run from second 61 to 63 (62700 + 999 = 63699). An
        // end at exactly 62000 stays 62.
        told << QStringLiteral("%1–%2").arg(FormatDuration(pause.offsetMs / 1000, false),
            FormatDuration((pause.offsetMs + pause.lengthMs + 999) / 1000, false));
    }
    m_slider->setMarkedSpans(std::move(spans));
    m_slider->setToolTip(told.isEmpty()
            ? QString()
            : GetLangText(QStringLiteral("PLAY_PAUSED_TIP")).arg(told.join(QStringLiteral(", "))));
}

void CFormPlayback::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The one-time set-up that needs the player in place.
    if (m_firstUpdate) {
        // Show events come again whenever the bar is hidden and shown. The flag is cleared before
        // the call, so a show event arriving during it cannot open the device twice.
        m_firstUpdate = false;
        m_controller.openBaseDevice();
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
        // The window's layout has to ask for the size hints again. The controls are placed here as
        // well, because no resize event follows if the bar keeps its size.
        updateGeometry();
        layoutControls();
    }
}

// Active: full brightness also while the pointer is away; inactive: the darker form.
void CFormPlayback::showState(State state)
{
    // OutIcon::None leaves no darker image, so the active button stays bright. When the state is
    // neither Playing nor Paused, both buttons are dark while the pointer is away.
    m_play->SetIcons(m_playIcon, state == State::Playing ? CButtonST::OutIcon::None : CButtonST::OutIcon::Darker);
    m_pause->SetIcons(m_pauseIcon, state == State::Paused ? CButtonST::OutIcon::None : CButtonST::OutIcon::Darker);
}

void CFormPlayback::showPositionText(std::int32_t second)
{
    m_position->setText(FormatDuration(second, false));
}

// Moves the thumb and the label together. The tick handler calls it only while the thumb is free;
// positionChanged leads here in either case.
void CFormPlayback::showPosition(std::int32_t second)
{
    m_slider->setValue(second);
    showPositionText(second);
}

// The slider and the label take their lengths from two different calls, so the two values need not
// agree. The pauses are set again along with the new range.
void CFormPlayback::showRange()
{
    m_slider->setRange(0, static_cast<int>(m_controller.lengthSeconds()));
    m_length->setText(FormatDuration(m_controller.shownLengthSeconds(), false));
    showPauses();
}

// Fills the bar for the record now held, or empties it. The position, the length and the play
// buttons are not touched here; they follow their own signals.
void CFormPlayback::showRecord()
{
    const std::optional<CRecordData>& record = m_controller.record();
    if (!record) {
        for (CTransparentStatic2* label : { m_listTitle, m_recordId, m_startTime })
            label->setText({});
        m_mark->setChecked(false);
        m_mark->setEnabled(false);
        m_memo->clear();
        // Lifts the read-only state an archived record may have left behind. Text can then be
        // typed, but the store button is off.
        m_memo->setReadOnly(false);
        m_storeMemo->setEnabled(false);
        m_slider->setEnabled(false);
        showPauses();
        return;
    }
    m_listTitle->setText(GetLangText(
        m_controller.searched() ? QStringLiteral("LIST_SEARCHED_TITLE") : QStringLiteral("LIST_RECENT_TITLE")));
    m_recordId->setText(QString::number(record->nID));
    m_startTime->setText(record->strStartTime);
    // An archived recording is another station's (or a copy): it is listened to, not edited.
    const bool ours = record->strStation.isEmpty();
    m_mark->setEnabled(ours);
    m_mark->setChecked(record->bMark);
    m_storeMemo->setEnabled(ours);
    m_memo->setReadOnly(!ours);
    m_memo->setText(record->strMemo);
    m_slider->setEnabled(true);
    showPauses();
}

// For a change to the record already shown. Unlike showRecord it leaves the titles, the slider
// and, as a rule, the memo field alone.
void CFormPlayback::showRecordUpdate(bool memoChanged)
{
    const std::optional<CRecordData>& record = m_controller.record();
    if (!record)
        return;
    m_mark->setChecked(record->bMark);
    // What the operator is typing stays unless the stored memo itself changed.
    if (memoChanged)
        m_memo->setText(record->strMemo);
}

void CFormPlayback::PlaySelected()
{
    m_controller.play();
}

void CFormPlayback::StopPlayback()
{
    m_controller.stop();
}

void CFormPlayback::PausePlayback()
{
    m_controller.togglePause();
}

// The range runs from 0 to lengthSeconds, so the thumb's value is the second to go to.
void CFormPlayback::SeekPlayback()
{
    m_controller.seek(m_slider->value());
}

void CFormPlayback::SaveMemo()
{
    m_controller.storeMemo(m_memo->text());
}

// The new mark is the opposite of the stored one, not the state of the box. If the stored mark is
// off, the click turns the box on and setMark(true) is asked for; if that is refused, the record
// still says off and the box goes back.
void CFormPlayback::onMarkClicked()
{
    if (const std::optional<CRecordData>& record = m_controller.record())
        m_controller.setMark(!record->bMark);
    // The click has already flipped the box; it shows what is stored, also when the
    // database refused the change.
    const std::optional<CRecordData>& record = m_controller.record();
    m_mark->setChecked(record && record->bMark);
}

void CFormPlayback::SaveRecordingAs()
{
    // What plays goes on: the copy is made from the file beside it.
    if (m_controller.checkFile() != FileCheck::Ready)
        return;
    // The file's own name and extension are offered to the operator as the suggestion.
    const QFileInfo info(m_controller.recordPath());
    const QString target = m_desktop.askSaveFileName(info.fileName(), info.suffix());
    // An empty name means that no target was chosen; nothing is copied and nothing is reported.
    if (target.isEmpty())
        return;
    // An empty string means success, otherwise it holds the reason. The reason is appended after
    // arg has run, so a percent sign in it is not taken for a place to fill.
    const QString problem = m_controller.saveCopy(target);
    if (!problem.isEmpty()) {
        showNotice(
            GetLangText(QStringLiteral("PLAY_SAVE_FAILED")).arg(QDir::toNativeSeparators(target)) + u'\n' + problem,
            platform::MessageBoxIcon::Warning);
    }
}

// Without a record the folder is RecData below the current working directory; with one it is the
// folder that holds its file. If the file is missing, nothing is opened.
void CFormPlayback::OpenRecordingFolder()
{
    QString folder;
    switch (m_controller.checkFile()) {
    case FileCheck::None:
        folder = QDir::current().absoluteFilePath(QStringLiteral("RecData"));
        break;
    case FileCheck::Missing:
        return;
    case FileCheck::Ready:
        folder = QFileInfo(m_controller.recordPath()).absolutePath();
        break;
    }
    // Without a file manager the operator still learns where to look.
    if (m_desktop.openFolder(folder))
        return;
    const QString path = QDir::toNativeSeparators(folder);
    const QString text = GetLangText(QStringLiteral("PLAY_NO_FOLDER_VIEWER"));
    // A translation may lack the %1; the path then goes on a line of its own, so it is shown
    // either way.
    showNotice(text.contains(QLatin1String("%1")) ? text.arg(path) : text + QLatin1Char('\n') + path);
}

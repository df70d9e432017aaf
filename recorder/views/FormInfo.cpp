/*
 * Shows the recording state, the running figures and the notice controls in one row, and turns the
 * operator's clicks into signals. With a single channel the state column and this widget's own
 * record timer do the work; when hasTiles() holds, the tiles show the states and count the
 * seconds, and the length shown is that of the chosen tile. State changes enter through
 * SetChannelState, which updates the tiles, the panel and the caller's name in that order. Two
 * timers share timerEvent: the clock's runs from show to hide, and the recording's does not depend
 * on visibility.
 */
#include "recorder/views/FormInfo.h"

#include "platform/Clock.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/ChannelTiles.h"
#include "recorder/views/ClockLabel.h"
#include "recorder/views/NSListBox.h"
#include "recorder/views/ViewIcons.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

namespace {

constexpr int kTickMs = 1000;
constexpr int kFiguresWidth = 160;
constexpr int kNoticeListMinWidth = 120;
constexpr int kVolumeSliderMinWidth = 90;
// These three are indexes into m_pictures.
constexpr int kPictureRecording = 0;
constexpr int kPictureIdle = 1;
constexpr int kPictureDisconnected = 2;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Callers give the horizontal alignment alone; vertical centring is added here.
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

CFormInfo::CFormInfo(QWidget* parent)
    : CFormInfo(platform::systemClock(), parent)
{
}

CFormInfo::CFormInfo(const platform::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
{
    // The pictures come before buildControls, which shows one of them and takes its width as a
    // lower limit for the state column.
    m_pictures[kPictureRecording] = views::statePicture(views::StatePicture::Recording);
    m_pictures[kPictureIdle] = views::statePicture(views::StatePicture::Idle);
    m_pictures[kPictureDisconnected] = views::statePicture(views::StatePicture::Disconnected);
    buildControls();
}

CFormInfo::~CFormInfo() = default;

void CFormInfo::buildControls()
{
    // Template content: shown until the main window's first call.
    m_picture = makeLabel(this, "statePicture", {}, Qt::AlignHCenter);
    m_picture->setPixmap(m_pictures[kPictureDisconnected]);
    // In the window's language from the start: a Chinese placeholder has no place in an English window.
    m_stateText = makeLabel(this, "stateText", GetLangText(QStringLiteral("INFO_DISCON")), Qt::AlignHCenter);
    m_deviceName = makeLabel(this, "deviceName", {}, Qt::AlignHCenter);
    m_caller = makeLabel(this, "callerText", {}, Qt::AlignHCenter);
    m_caller->hide();
    m_pauseButton = new QPushButton(GetLangText("INFO_PAUSE_BTN"), this);
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    m_pauseButton->hide();
    // This button speaks for the first channel, and does nothing until a channel table has been
    // set.
    connect(m_pauseButton, &QPushButton::clicked, this, [this] {
        if (!m_channels.isEmpty())
            emit pauseToggled(m_channels.first().nIndex);
    });

    // The state column keeps one width whatever the state says, so nothing beside it moves.
    int stateWidth = std::max(90, m_pictures[kPictureDisconnected].width());
    // The widest text decides, over a floor of 90 or the picture's width. If the widest state text
    // is 100 and the widest button text 95, the column becomes max(108, 115) = 115.
    for (const char* key : { "INFO_DISCON", "INFO_IDLE", "INFO_RECORDING", "INFO_PAUSED" })
        stateWidth = std::max(stateWidth, m_stateText->fontMetrics().horizontalAdvance(GetLangText(key)) + 8);
    for (const char* key : { "INFO_PAUSE_BTN", "INFO_RESUME_BTN" })
        stateWidth = std::max(stateWidth, m_pauseButton->fontMetrics().horizontalAdvance(GetLangText(key)) + 20);
    m_pauseButton->setFixedWidth(stateWidth);
    for (QLabel* label : { m_picture, m_stateText, m_deviceName, m_caller })
        label->setFixedWidth(stateWidth);
    // The labels and the button move into one widget, so setChannels can swap the whole column for
    // the tiles with a single call.
    m_stateColumn = new QWidget(this);
    m_stateColumn->setObjectName(QStringLiteral("stateColumn"));
    auto* stateColumn = new QVBoxLayout(m_stateColumn);
    stateColumn->setContentsMargins(0, 0, 0, 0);
    for (QLabel* label : { m_picture, m_stateText, m_deviceName, m_caller }) {
        label->setParent(m_stateColumn);
        stateColumn->addWidget(label);
    }
    m_pauseButton->setParent(m_stateColumn);
    stateColumn->addWidget(m_pauseButton);
    m_tiles = new ChannelTiles(this);
    m_tiles->hide();
    // The length on display is brought to the newly chosen channel before channelChosen goes out.
    connect(m_tiles, &ChannelTiles::chosen, this, [this](int channel) {
        showChosenRecording();
        emit channelChosen(channel);
    });
    connect(m_tiles, &ChannelTiles::pauseToggled, this, &CFormInfo::pauseToggled);

    const Qt::Alignment right = Qt::AlignRight;
    auto* figures = new QGridLayout;
    figures->addWidget(makeLabel(this, "currentTimeCaption", GetLangText("INFO_CURRENTTIME"), right), 0, 0);
    figures->addWidget(makeLabel(this, "totalCountCaption", GetLangText("INFO_TOTALRECORDCOUNT"), right), 1, 0);
    figures->addWidget(makeLabel(this, "totalLengthCaption", GetLangText("INFO_TOTALRECORDLENGTH"), right), 2, 0);
    figures->addWidget(makeLabel(this, "recordLengthCaption", GetLangText("INFO_CURRENTRECORDLENGTH"), right), 3, 0);
    m_currentTime = new ClockLabel(this);
    m_currentTime->setObjectName(QStringLiteral("currentTime"));
    m_currentTime->setText(QStringLiteral("-"));
    // ClockLabel compares the whole alignment with exactly these two flags; with any other it
    // would paint as a plain QLabel.
    m_currentTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Its text changes every second: at a fixed size that asks for no new layout of the
    // window (which measured the playback bar's texts anew each time).
    m_currentTime->setFixedSize(
        std::max(
            kFiguresWidth, m_currentTime->fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88 88:88:88")) + 8),
        m_currentTime->sizeHint().height());
    m_totalCount = makeLabel(this, "totalCount", QStringLiteral("-"), Qt::AlignLeft);
    m_totalLength = makeLabel(this, "totalLength", QStringLiteral("-"), Qt::AlignLeft);
    m_recordLength = makeLabel(this, "recordLength", QStringLiteral("-"), Qt::AlignLeft);
    figures->addWidget(m_currentTime, 0, 1);
    figures->addWidget(m_totalCount, 1, 1);
    figures->addWidget(m_totalLength, 2, 1);
    figures->addWidget(m_recordLength, 3, 1);
    figures->setColumnMinimumWidth(1, kFiguresWidth);
    // Hidden until SetStoring reports that recordings are not being stored. It spans both columns
    // of the figures.
    m_storingAlarm = makeLabel(this, "storingAlarm", GetLangText("INFO_NOT_STORING"), Qt::AlignLeft);
    m_storingAlarm->setStyleSheet(QStringLiteral("QLabel { color: #d00000; font-weight: bold; }"));
    m_storingAlarm->hide();
    figures->addWidget(m_storingAlarm, 4, 0, 1, 2);
    // Under the figures while the database cannot be used: what is wrong, and the way out.
    m_databaseAlarm = makeLabel(this, "databaseAlarm", GetLangText("INFO_DATABASE_BROKEN"), right);
    m_databaseAlarm->setStyleSheet(QStringLiteral("QLabel { color: #d00000; font-weight: bold; }"));
    m_databaseAlarm->setToolTip(GetLangText("INFO_DATABASE_BROKEN_TIP"));
    m_databaseAlarm->hide();
    m_freshDatabase = new QPushButton(GetLangText("INFO_FRESH_DATABASE_BTN"), this);
    m_freshDatabase->setObjectName(QStringLiteral("freshDatabaseButton"));
    m_freshDatabase->hide();
    connect(m_freshDatabase, &QPushButton::clicked, this, &CFormInfo::freshDatabaseRequested);
    figures->addWidget(m_databaseAlarm, 5, 0);
    figures->addWidget(m_freshDatabase, 5, 1, Qt::AlignLeft);

    m_noticeList = new CNSListBox(this);
    m_noticeList->setObjectName(QStringLiteral("noticeList"));
    m_noticeList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_noticeList->setMaximumHeight(90);
    // Wide enough for its names whatever the tiles beside it take (set as they are filled).
    m_noticeList->setMinimumWidth(kNoticeListMinWidth);
    m_playButton = new QPushButton(GetLangText("INFO_PLAYNOTICE_PLAY"), this);
    m_playButton->setObjectName(QStringLiteral("noticePlay"));
    m_autoplayBox = new QCheckBox(GetLangText("INFO_PLAYNOTICE_AUTO"), this);
    m_autoplayBox->setObjectName(QStringLiteral("noticeAutoplay"));
    m_volumeSlider = new QSlider(Qt::Horizontal, this);
    m_volumeSlider->setObjectName(QStringLiteral("noticeVolume"));
    // This lifts the slider's value from 0 to 1, which emits valueChanged. The signal is connected
    // at the end of buildControls, so no option change is sent for it.
    m_volumeSlider->setRange(1, 5);
    m_volumeSlider->setPageStep(1);
    m_volumeSlider->setTickPosition(QSlider::TicksBelow);
    m_volumeSlider->setMinimumWidth(kVolumeSliderMinWidth);
    m_volumeValue = makeLabel(this, "noticeVolumeValue", {}, Qt::AlignLeft);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(makeLabel(this, "noticeVolumeCaption", GetLangText("INFO_PLAYNOTICE_VOL"), right));
    volumeRow->addWidget(m_volumeSlider, 1);
    volumeRow->addWidget(m_volumeValue);
    auto* noticeControls = new QVBoxLayout;
    noticeControls->addWidget(m_playButton);
    noticeControls->addWidget(m_autoplayBox);
    noticeControls->addLayout(volumeRow);
    noticeControls->addStretch();
    auto* noticeArea = new QHBoxLayout;
    noticeArea->addWidget(m_noticeList, 1);
    noticeArea->addLayout(noticeControls);

    // The state column and the tiles both have a place in the row, but setChannels keeps just one
    // of them visible.
    auto* row = new QHBoxLayout(this);
    row->addWidget(m_stateColumn);
    row->addWidget(m_tiles);
    row->addSpacing(16);
    row->addLayout(figures);
    row->addStretch(1);
    row->addLayout(noticeArea, 2);

    connect(m_playButton, &QPushButton::clicked, this, &CFormInfo::onPlayClicked);
    // Every move the operator makes (a drag, a click on the groove, a key) is the volume.
    connect(m_volumeSlider, &QSlider::valueChanged, this, &CFormInfo::onVolumeMoved);
    // Connected to clicked, which setChecked does not emit, so SetNoticeSettings can set the box
    // without sending the option back.
    connect(m_autoplayBox, &QCheckBox::clicked, this, &CFormInfo::onAutoplayClicked);
}

// Takes over a new channel table and switches between the state column and the tiles. It may be
// called repeatedly, so connections and timers must not pile up.
void CFormInfo::setChannels(const ChannelTable& table)
{
    m_channels = table;
    const bool several = hasTiles();
    m_stateColumn->setVisible(!several);
    m_tiles->setVisible(several);
    if (several) {
        // The tiles need the new table first, as the loop below looks them up by channel number.
        m_tiles->setChannels(table);
        for (const DORA_CHANNEL_INFO_TAG& row : table) {
            ChannelTile* tile = m_tiles->tile(row.nIndex);
            // The property marks a tile that is already connected. Without it each further call
            // would add a connection, and one tick of a tile would refresh the length several
            // times.
            if (tile && tile->property("panelWatches").isNull()) {
                tile->setProperty("panelWatches", true);
                connect(tile, &ChannelTile::recordSecondsChanged, this, [this, tile] {
                    if (tile->channel() == shownChannel())
                        showChosenRecording();
                });
            }
        }
        // The tiles count each recording now; the one box's clock is not needed.
        if (m_recordTimer != 0) {
            killTimer(m_recordTimer);
            m_recordTimer = 0;
        }
        showChosenRecording();
    }
    // The state column carries the name of the first channel, or none when the table is empty.
    setDeviceName(table.isEmpty() ? QString() : table.first().strName);
}

int CFormInfo::shownChannel() const
{
    if (hasTiles())
        return m_tiles->chosenChannel();
    // Without a table, channel 1 is assumed.
    return m_channels.isEmpty() ? 1 : m_channels.first().nIndex;
}

std::int64_t CFormInfo::recordSeconds() const
{
    if (!hasTiles())
        return m_recordSeconds;
    // The chosen channel may have no tile, and then 0 is returned.
    const ChannelTile* tile = m_tiles->tile(shownChannel());
    return tile ? tile->recordSeconds() : 0;
}

void CFormInfo::SetChannelState(int channel, ChannelState state)
{
    // The stored table is kept in step with the state too, not just the widgets.
    for (DORA_CHANNEL_INFO_TAG& row : m_channels) {
        if (row.nIndex == channel)
            row.nState = state;
    }
    m_tiles->setState(channel, state);
    // Until a table is set, any channel counts as the first, so early state reports still reach
    // the panel.
    const bool first = m_channels.isEmpty() || m_channels.first().nIndex == channel;
    if (!hasTiles()) {
        if (first)
            SetChannelState(state);
    } else {
        // With tiles, the panel's state is updated without starting its record clock, because the
        // tiles do the counting.
        if (first)
            showPanelState(int(state));
        if (channel == shownChannel())
            showChosenRecording();
    }
    // A caller belongs to a recording, so leaving that state clears the name from both the tile
    // and the panel.
    if (state != ChannelState::Recording)
        SetCaller(channel, {});
}

void CFormInfo::showChosenRecording()
{
    // A dash stands for a chosen channel that is not recording as well as for one without a tile.
    const ChannelTile* tile = m_tiles->tile(shownChannel());
    if (tile && tile->state() == ChannelState::Recording)
        m_recordLength->setText(FormatDuration(tile->recordSeconds(), true));
    else
        m_recordLength->setText(QStringLiteral("-"));
}

void CFormInfo::SetStoring(bool storing, const QString& why)
{
    m_storingAlarm->setVisible(!storing);
    m_storingAlarm->setToolTip(why);
}

void CFormInfo::SetPaused(int channel, bool paused)
{
    // The tiles are told about every channel; what follows concerns the first one alone.
    m_tiles->setPaused(channel, paused);
    if (!m_channels.isEmpty() && m_channels.first().nIndex != channel)
        return;
    // A pause counts only during a recording. One reported in another state is dropped, so the
    // next recording does not begin as paused.
    m_paused = paused && m_state == kStateRecording;
    showFirstPause();
}

// Brings the state text and the button in line with m_state and m_paused, so both must be set
// before the call. The button offers the opposite of the present condition, and is visible during
// a recording only.
void CFormInfo::showFirstPause()
{
    if (m_state == kStateRecording)
        m_stateText->setText(GetLangText(m_paused ? "INFO_PAUSED" : "INFO_RECORDING"));
    m_pauseButton->setText(GetLangText(m_paused ? "INFO_RESUME_BTN" : "INFO_PAUSE_BTN"));
    m_pauseButton->setVisible(m_state == kStateRecording);
}

void CFormInfo::SetDatabaseBroken(bool broken)
{
    // The warning and the button that offers a way out appear and disappear together.
    m_databaseAlarm->setVisible(broken);
    m_freshDatabase->setVisible(broken);
}

void CFormInfo::SetCaller(int channel, const QString& caller)
{
    // Not every channel needs to have a tile; the panel's own label is still updated for the first
    // channel.
    if (ChannelTile* tile = m_tiles->tile(channel))
        tile->setCaller(caller);
    if (!m_channels.isEmpty() && m_channels.first().nIndex != channel)
        return;
    m_caller->setText(caller);
    m_caller->setToolTip(caller);
    // An empty name hides the label, so it takes no room in the column.
    m_caller->setVisible(!caller.isEmpty());
}

// The form for a single channel: it updates the panel and runs the panel's own record clock as
// well.
void CFormInfo::SetChannelState(int state)
{
    showPanelState(state);
    runRecordClock(state);
}

void CFormInfo::showPanelState(int state)
{
    // An unknown state number leaves the state, the pause, the text and the picture as they were.
    if (state == kStateDisconnected || state == kStateIdle || state == kStateRecording) {
        // A pause is the recording's: a new one, or none, starts unpaused.
        m_paused = false;
        m_state = state;
    }
    switch (state) {
    case kStateDisconnected:
        m_stateText->setText(GetLangText("INFO_DISCON"));
        m_picture->setPixmap(m_pictures[kPictureDisconnected]);
        break;
    case kStateIdle:
        m_stateText->setText(GetLangText("INFO_IDLE"));
        m_picture->setPixmap(m_pictures[kPictureIdle]);
        break;
    case kStateRecording:
        m_stateText->setText(GetLangText("INFO_RECORDING"));
        m_picture->setPixmap(m_pictures[kPictureRecording]);
        break;
    default:
        break;
    }
    // Comes last because it needs the new m_state, and decides whether the pause button is
    // visible.
    showFirstPause();
}

void CFormInfo::runRecordClock(int state)
{
    switch (state) {
    case kStateIdle:
        if (m_recordTimer != 0) {
            killTimer(m_recordTimer);
            m_recordTimer = 0;
        }
        // Going idle stops the timer and sets the count back to 0, ready for the next recording.
        m_recordSeconds = 0;
        m_recordLength->setText(QStringLiteral("-"));
        break;
    case kStateRecording:
        // A second start without an idle state between must not run two clocks.
        if (m_recordTimer != 0)
            killTimer(m_recordTimer);
        m_recordTimer = startTimer(kTickMs);
        // Shows a length of zero at once instead of leaving the dash until the first tick, a
        // second later.
        m_recordLength->setText(FormatDuration(0, true));
        break;
    default:
        break;
    }
}

void CFormInfo::SetTotals(const QString& countText, const QString& lengthText)
{
    m_totalCount->setText(countText);
    m_totalLength->setText(lengthText);
}

void CFormInfo::FillNoticeControls(const QStringList& names, int volume, int autoplay)
{
    m_noticeList->addItems(names);
    // The first name is selected so that the play button has a row to send from the start.
    if (m_noticeList->count() > 0)
        m_noticeList->setCurrentRow(0);
    // Every name whole, without a scroll bar across.
    const int wanted = m_noticeList->sizeHintForColumn(0) + 2 * m_noticeList->frameWidth() + 8
        + m_noticeList->verticalScrollBar()->sizeHint().width();
    // For a widest name of 150, a frame of 1 and a scroll bar of 16, the list needs 150 + 2 + 8 +
    // 16 = 176; short names leave it at 120.
    m_noticeList->setMinimumWidth(std::max(kNoticeListMinWidth, wanted));

    SetNoticeSettings(volume, autoplay);
}

void CFormInfo::SetNoticeSettings(int volume, int autoplay)
{
    // Setting the slider emits valueChanged at once. The flag makes onVolumeMoved ignore it, so a
    // value from the program is not sent out as the operator's choice.
    m_showingVolume = true;
    m_volumeSlider->setRange(1, 5);
    m_volumeSlider->setValue(volume);
    m_showingVolume = false;
    m_volume = volume;
    m_volumeValue->setText(QString::number(volume));

    m_autoplay = autoplay;
    // The value 2 clears the box and locks it. Any other value unlocks it, with 0 unchecked and
    // the rest checked.
    if (autoplay == 2) {
        m_autoplayBox->setChecked(false);
        m_autoplayBox->setEnabled(false);
    } else {
        m_autoplayBox->setEnabled(true);
        m_autoplayBox->setChecked(autoplay != 0);
    }
}

void CFormInfo::setDeviceName(const QString& name)
{
    m_deviceName->setText(name);
}

void CFormInfo::timerEvent(QTimerEvent* event)
{
    // A timer id of 0 means that the timer is not running, so it must not match an event.
    if (event->timerId() == m_clockTimer && m_clockTimer != 0) {
        showClock();
    } else if (event->timerId() == m_recordTimer && m_recordTimer != 0) {
        // The length is a count of ticks, not a difference between two clock readings.
        ++m_recordSeconds;
        m_recordLength->setText(FormatDuration(m_recordSeconds, true));
    }
    QWidget::timerEvent(event);
}

void CFormInfo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Right at once: the time shown last may be hours old.
    showClock();
    // A second show event without a hide between them must not start another timer.
    if (m_clockTimer == 0)
        m_clockTimer = startTimer(kTickMs);
}

void CFormInfo::hideEvent(QHideEvent* event)
{
    // Only the clock stops while hidden. The record timer keeps running, so the length is right
    // when the panel is shown again.
    if (m_clockTimer != 0) {
        killTimer(m_clockTimer);
        m_clockTimer = 0;
    }
    QWidget::hideEvent(event);
}

void CFormInfo::showClock()
{
    // Every second while shown: the C library's "%F %T" in local time, with the zone looked
    // at afresh as Qt's own local time does, without Qt's calendar and locale machinery.
    const std::time_t now = static_cast<std::time_t>(m_clock.now());
    // localtime_r is not required to read the zone settings again, so without this call a change
    // of zone could go unnoticed.
    tzset();
    std::tm local {};
    char text[32];
    // With a four-digit year the text has 19 characters and fits the buffer. strftime returns 0
    // when it does not fit, and then Qt formats the time.
    if (localtime_r(&now, &local) && std::strftime(text, sizeof text, "%F %T", &local) > 0)
        m_currentTime->setText(QString::fromLatin1(text));
    else
        m_currentTime->setText(
            QDateTime::fromSecsSinceEpoch(m_clock.now()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void CFormInfo::onPlayClicked()
{
    const QList<QListWidgetItem*> selected = m_noticeList->selectedItems();
    // With no row selected there is nothing to play, and no signal goes out.
    if (selected.isEmpty())
        return;
    emit playNoticeRequested(m_noticeList->row(selected.first()));
}

void CFormInfo::onVolumeMoved(int volume)
{
    // Changes made by SetNoticeSettings stop here; the operator's go on to the label and the
    // signal.
    if (m_showingVolume)
        return;
    m_volume = volume;
    m_volumeValue->setText(QString::number(m_volume));
    emit noticeOptionChanged(NoticeOption::Volume, m_volume);
}

void CFormInfo::onAutoplayClicked(bool checked)
{
    // The operator can send 1 or 0 only. The value 2 comes in through SetNoticeSettings, which
    // disables the box.
    emit noticeOptionChanged(NoticeOption::Autoplay, checked ? 1 : 0);
}

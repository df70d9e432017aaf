/*
 * Shows one tile per channel and keeps the tiles in step with the channel table. ChannelTiles
 * finds a tile by its channel number, passes state and pause changes to it, and sends its clicks
 * on as signals of its own. Within a tile the setters store what they are given and showState
 * derives the status text and the pause button from it. The tile counts the recording's seconds
 * itself with a timer that runs only in the Recording state.
 */
#include "recorder/views/ChannelTiles.h"

#include "recorder/common/LangTable.h"
#include "recorder/views/ElidedLabel.h"
#include "recorder/views/ViewIcons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each tick adds exactly one to the seconds shown, so this has to stay one second.
constexpr int kTickMs = 1000;
constexpr int kPictureSize = 24;
constexpr int kRowsAtMost = 3;
// Room for a name of this many average characters at least.
constexpr int kNameChars = 12;

QPixmap tilePicture(ChannelState state)
{
    const views::StatePicture which = state == ChannelState::Recording ? views::StatePicture::Recording
        : state == ChannelState::Idle                                  ? views::StatePicture::Idle
                                                                       : views::StatePicture::Disconnected;
    return views::statePicture(which).scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

ChannelTile::ChannelTile(const DORA_CHANNEL_INFO_TAG& channel, QWidget* parent)
    : QFrame(parent)
    , m_channel(channel.nIndex)
{
    setObjectName(QStringLiteral("channelTile%1").arg(channel.nIndex));
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::PointingHandCursor);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("tilePicture"));
    m_picture->setFixedSize(kPictureSize, kPictureSize);
    m_name = new ElidedLabel(this);
    m_name->setObjectName(QStringLiteral("tileName"));
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_status = new ElidedLabel(this);
    m_status->setObjectName(QStringLiteral("tileState"));

    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(m_name);
    text->addWidget(m_status);
    auto* row = new QHBoxLayout(this);
    constexpr int kMargin = 4;
    constexpr int kGap = 6;
    row->setContentsMargins(kMargin, 2, kMargin, 2);
    row->setSpacing(kGap);
    row->addWidget(m_picture);
    row->addLayout(text, 1);
    // While a call records: its pause for a card number, and its resume.
    m_pause = new QToolButton(this);
    m_pause->setObjectName(QStringLiteral("tilePause"));
    m_pause->setAutoRaise(true);
    m_pause->hide();
    connect(m_pause, &QToolButton::clicked, this, [this] { emit pauseToggled(m_channel); });
    row->addWidget(m_pause);

    // As wide as the longest state it shows and a name of some length, whatever it shows now.
    const QFontMetrics plain(m_status->font());
    int textWidth = QFontMetrics(bold).averageCharWidth() * kNameChars;
    // 35999 seconds are 9 h 59 min 59 s, the longest time that room is kept for. A caller's name
    // is not measured; the label shortens it.
    for (const QString& state : { QStringLiteral("%1 %2").arg(GetLangText(QStringLiteral("INFO_RECORDING")).trimmed(),
                                      FormatDuration(35999, false)),
             GetLangText(QStringLiteral("INFO_IDLE")).trimmed(), GetLangText(QStringLiteral("INFO_DISCON")).trimmed() })
        textWidth = std::max(textWidth, plain.horizontalAdvance(state) + 2);
    // And room for the pause button a recording shows beside its text.
    int pauseWidth = 0;
    // Both texts are set only to be measured; setState below puts the right one in place.
    for (const char* key : { "INFO_PAUSE_BTN", "INFO_RESUME_BTN" }) {
        m_pause->setText(GetLangText(QLatin1String(key)));
        pauseWidth = std::max(pauseWidth, m_pause->sizeHint().width());
    }
    // With a frame width of 1, a text width of 100 and a button of 40: 2 * (4 + 1 + 1) + 24 + 6 +
    // 100 + 6 + 40 = 188.
    setFixedWidth(2 * (kMargin + frameWidth() + 1) + kPictureSize + kGap + textWidth + kGap + pauseWidth);

    setName(channel.strName);
    // Comes last because it fills the labels and the button made above. m_state is still
    // Disconnected here, so a channel already recording starts its timer, counting from 0.
    setState(channel.nState);
}

void ChannelTile::setName(const QString& name)
{
    m_name->setFullText(name);
}

// Only the change into Recording resets the count: a repeated Recording at 42 seconds leaves it at
// 42. Any other state stops the timer and forgets the caller and the pause, so neither carries
// over into the next recording.
void ChannelTile::setState(ChannelState state)
{
    if (state == ChannelState::Recording && m_state != ChannelState::Recording) {
        m_recordSeconds = 0;
        if (m_recordTimer == 0)
            m_recordTimer = startTimer(kTickMs);
    } else if (state != ChannelState::Recording && m_recordTimer != 0) {
        killTimer(m_recordTimer);
        m_recordTimer = 0;
        m_recordSeconds = 0;
    }
    if (state != ChannelState::Recording) {
        m_callerText.clear();
        m_paused = false;
    }
    m_state = state;
    m_picture->setPixmap(tilePicture(state));
    showState();
}

void ChannelTile::showState()
{
    switch (m_state) {
    case ChannelState::Recording: {
        const QString what = GetLangText(m_paused ? QStringLiteral("INFO_PAUSED") : QStringLiteral("INFO_RECORDING"));
        QString text = QStringLiteral("%1 %2").arg(what.trimmed(), FormatDuration(m_recordSeconds, false));
        if (!m_callerText.isEmpty())
            text += QStringLiteral(" · ") + m_callerText;
        m_status->setFullText(text);
        break;
    }
    case ChannelState::Idle:
        m_status->setFullText(GetLangText(QStringLiteral("INFO_IDLE")).trimmed());
        break;
    case ChannelState::Disconnected:
        m_status->setFullText(GetLangText(QStringLiteral("INFO_DISCON")).trimmed());
        break;
    }
    // Set on every call, so the button's visibility and text cannot lag behind the state and the
    // pause flag.
    m_pause->setVisible(m_state == ChannelState::Recording);
    m_pause->setText(GetLangText(m_paused ? QStringLiteral("INFO_RESUME_BTN") : QStringLiteral("INFO_PAUSE_BTN")));
}

void ChannelTile::setPaused(bool paused)
{
    // A pause without a recording is dropped, not kept for the next one.
    m_paused = paused && m_state == ChannelState::Recording;
    showState();
}

// The text is kept in any state but shown only while recording. It may come just before the change
// to Recording; a setState with another state clears it.
void ChannelTile::setCaller(const QString& caller)
{
    m_callerText = caller;
    showState();
}

void ChannelTile::setChosen(bool chosen)
{
    setFrameShadow(chosen ? QFrame::Sunken : QFrame::Raised);
    setLineWidth(chosen ? 2 : 1);
    // The background is filled only while chosen; otherwise the parent shows through.
    setAutoFillBackground(chosen);
    setBackgroundRole(chosen ? QPalette::Highlight : QPalette::Window);
    setForegroundRole(chosen ? QPalette::HighlightedText : QPalette::WindowText);
}

void ChannelTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit chosen(m_channel);
    QFrame::mousePressEvent(event);
}

void ChannelTile::timerEvent(QTimerEvent* event)
{
    // Ticks count on during a pause; timers other than the recording's go to the base class alone.
    if (event->timerId() == m_recordTimer && m_recordTimer != 0) {
        ++m_recordSeconds;
        showState();
        emit recordSecondsChanged(m_recordSeconds);
    }
    QFrame::timerEvent(event);
}

ChannelTiles::ChannelTiles(QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("channelTiles"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(4);
}

// Known tiles are taken out of m_tiles one by one, so what remains after the loop has left the
// table. With tiles 1, 2, 3 and a table of 2, 3, 4, tiles 2 and 3 are kept, 4 is made and 1 is
// deleted. A kept tile that is still recording keeps its count.
void ChannelTiles::setChannels(const ChannelTable& table)
{
    QList<ChannelTile*> tiles;
    for (const DORA_CHANNEL_INFO_TAG& channel : table) {
        ChannelTile* known = tile(channel.nIndex);
        if (known) {
            m_tiles.removeOne(known);
            known->setName(channel.strName);
            known->setState(channel.nState);
        } else {
            known = new ChannelTile(channel, this);
            // The choice is stored first, so a listener that asks chosenChannel() gets the new
            // one.
            connect(known, &ChannelTile::chosen, this, [this](int index) {
                choose(index);
                emit chosen(index);
            });
            connect(known, &ChannelTile::pauseToggled, this, &ChannelTiles::pauseToggled);
        }
        tiles.append(known);
    }
    // Deleted at once, so this method must not run from a signal of a tile that is going.
    for (ChannelTile* gone : std::as_const(m_tiles))
        delete gone;
    m_tiles = tiles;
    // Filled column by column: with five tiles there are 3 rows, and the one at position 4 goes to
    // row 1, column 1.
    const int rows = std::min<int>(kRowsAtMost, std::max<int>(1, int(m_tiles.size())));
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        m_grid->removeWidget(m_tiles[i]);
        m_grid->addWidget(m_tiles[i], int(i) % rows, int(i) / rows);
    }
    // When the chosen channel is gone the table's first takes its place, without a chosen signal.
    // An empty table leaves the number as it was, so that channel is chosen again if it returns.
    if (!tile(m_chosen) && !table.isEmpty())
        m_chosen = table.first().nIndex;
    choose(m_chosen);
}

void ChannelTiles::setState(int channel, ChannelState state)
{
    // A channel without a tile is ignored.
    if (ChannelTile* found = tile(channel))
        found->setState(state);
}

void ChannelTiles::setPaused(int channel, bool paused)
{
    if (ChannelTile* found = tile(channel))
        found->setPaused(paused);
}

void ChannelTiles::choose(int channel)
{
    // Stored even if no tile has this number; then no tile is highlighted.
    m_chosen = channel;
    for (ChannelTile* tile : std::as_const(m_tiles))
        tile->setChosen(tile->channel() == channel);
}

ChannelTile* ChannelTiles::tile(int channel) const
{
    for (ChannelTile* tile : m_tiles) {
        if (tile->channel() == channel)
            return tile;
    }
    return nullptr;
}

#pragma once

#include "recorder/station/ChannelInfo.h"

#include <QFrame>
#include <QList>
#include <QPixmap>

#include <cstdint>

class ElidedLabel;
class QGridLayout;
class QLabel;
class QToolButton;

// One channel on the status panel when the station records several boxes: its state
// picture, its name and what it does now (idle, lost, or the recording's time so far).
// A click chooses it. Its width is fixed by the longest state it can show, so a change of
// state moves nothing beside it; a longer name or caller ends in "…", the whole text its
// tooltip. GUI thread only.
class ChannelTile : public QFrame {
    Q_OBJECT
public:
    ChannelTile(const DORA_CHANNEL_INFO_TAG& channel, QWidget* parent = nullptr);

    int channel() const { return m_channel; }
    void setName(const QString& name);
    void setState(ChannelState state);
    // Who calls on the recording in progress (empty: unknown).
    void setCaller(const QString& caller);
    // The recording in progress is paused (its button then resumes it).
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void setChosen(bool chosen);
    ChannelState state() const { return m_state; }
    std::int64_t recordSeconds() const { return m_recordSeconds; }
    // The recording's one-second timer (0 when stopped), so a test can deliver ticks.
    int recordTimerId() const { return m_recordTimer; }

signals:
    void chosen(int channel);
    // The tile's Pause (or Resume) button was pressed.
    void pauseToggled(int channel);
    // A second more of the recording in progress.
    void recordSecondsChanged(std::int64_t seconds);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void showState();

    const int m_channel;
    ChannelState m_state = ChannelState::Disconnected;
    std::int64_t m_recordSeconds = 0;
    int m_recordTimer = 0;
    QString m_callerText;
    bool m_paused = false;
    QToolButton* m_pause = nullptr;
    QLabel* m_picture = nullptr;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_status = nullptr;
};

// The tiles of every channel, in channel order, up to three to a column (the panel's height),
// further channels in further columns. GUI thread only.
class ChannelTiles : public QWidget {
    Q_OBJECT
public:
    explicit ChannelTiles(QWidget* parent = nullptr);

    // Makes the tiles afresh for the table, keeping what each still-known channel shows.
    void setChannels(const ChannelTable& table);
    void setState(int channel, ChannelState state);
    void setPaused(int channel, bool paused);
    void choose(int channel);
    int chosenChannel() const { return m_chosen; }
    ChannelTile* tile(int channel) const;

signals:
    void chosen(int channel);
    void pauseToggled(int channel);

private:
    QGridLayout* m_grid = nullptr;
    QList<ChannelTile*> m_tiles;
    int m_chosen = 0;
};

#pragma once

#include "recorder/announce/CWaveMCI.h"
#include "recorder/views/CFormPlayback.h"
#include "recorder/views/PlaybackSeams.h"

#include <QObject>

#include <functional>

namespace platform {
class MediaPlayer;
}

// The playback bar's player: CWaveMCI on the operator's default output. Its end
// notifications arrive here as events and go on to the end handler; one left over from
// a play that has since been replaced is dropped. A play that fails midway is reported
// to the operator (CWaveMCI::ReportError) and to the handler as Failed.
//
// Threads: GUI thread only (the media layer posts its notifications to it).
class RecordingPlayer final : public QObject, public views::PlaybackPlayer {
public:
    explicit RecordingPlayer(platform::MediaPlayer& media, QObject* parent = nullptr);
    ~RecordingPlayer() override;

    void setEndHandler(EndHandler handler) override { m_onEnd = std::move(handler); }

    void openBaseDevice() override;
    bool play(const QString& path, std::int64_t fromMs) override;
    void pause() override;
    void resume() override;
    void close() override;
    bool isOpen() const override { return m_mci.elementDeviceId() != 0; }
    bool isPaused() const override { return m_mci.isPaused(); }
    std::int64_t lengthMs() const override { return m_mci.LengthMs(); }
    std::int64_t positionMs() const override { return 0; }

protected:
    bool event(QEvent* event) override;

private:
    CWaveMCI m_mci;
    EndHandler m_onEnd;
};

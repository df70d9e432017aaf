#pragma once

#include "recorder/views/PlaybackSeams.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace shelltest {

// The window's player, scripted: it notes what it is asked to play and ends a play when told.
class ScriptedPlayer final : public views::PlaybackPlayer {
public:
    bool play(const QString& path, std::int64_t fromMs) override
    {
        m_plays.push_back({ path, fromMs });
        m_open = true;
        m_paused = false;
        return true;
    }
    void pause() override { m_paused = m_open; }
    void resume() override { m_paused = false; }
    void close() override
    {
        if (m_open)
            ++m_closes;
        m_open = m_paused = false;
    }
    bool isOpen() const override { return m_open; }
    bool isPaused() const override { return m_paused; }
    std::int64_t lengthMs() const override { return m_open ? 60000 : 0; }
    std::int64_t positionMs() const override { return 0; }
    void setEndHandler(EndHandler handler) override { m_onEnd = std::move(handler); }
    // The play comes to its end (or fails on the way).
    void finish(views::PlayEnd end = views::PlayEnd::Successful)
    {
        m_open = m_paused = false;
        if (m_onEnd)
            m_onEnd(end);
    }

    EndHandler m_onEnd;
    std::vector<std::pair<QString, std::int64_t>> m_plays;
    int m_closes = 0;
    bool m_open = false;
    bool m_paused = false;
};

} // namespace shelltest

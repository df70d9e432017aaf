#pragma once

#include "platform/MediaPlayer.h"
#include "recorder/views/PlaybackSeams.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport {

// The media player in memory, below the platform seam: it notes what it is asked to play,
// answers with the results set, and ends a play when told, as the real one reports it (an
// event to the receiver the play was given).
// Threads: GUI thread only.
class FakeMediaPlayer final : public platform::MediaPlayer {
public:
    struct Play {
        QString path;
        std::int64_t fromMs = 0;
    };

    std::uint32_t openBaseDevice() override
    {
        ++m_baseOpens;
        return platform::kMediaOk;
    }
    std::uint32_t open(const QString& path, std::unique_ptr<platform::MediaElement>* element) override
    {
        m_opens << path;
        if (m_failOpen)
            return platform::kMediaFileNotFound;
        *element = std::make_unique<Element>(*this, path, ++m_lastId);
        return platform::kMediaOk;
    }

    // The open play comes to its end (or fails on the way, or is cut short).
    void finish(views::PlayEnd end = views::PlayEnd::Successful)
    {
        if (!m_open || !m_receiver)
            return;
        const int code = end == views::PlayEnd::Successful ? platform::MCI_NOTIFY_SUCCESSFUL
            : end == views::PlayEnd::Failed                ? platform::MCI_NOTIFY_FAILURE
                                                           : platform::MCI_NOTIFY_ABORTED;
        platform::MediaNotifyEvent event(code, m_playingId,
            end == views::PlayEnd::Failed ? std::uint32_t(platform::kMediaReadError)
                                          : std::uint32_t(platform::kMediaOk));
        QCoreApplication::sendEvent(m_receiver, &event);
    }

    QStringList m_opens; // every file asked for, also those that failed to open
    std::vector<Play> m_plays;
    std::int64_t m_lengthMs = 60000;
    int m_baseOpens = 0;
    int m_closes = 0;
    bool m_failOpen = false;
    bool m_open = false; // a play is open (playing or paused)
    bool m_paused = false;

private:
    class Element final : public platform::MediaElement {
    public:
        Element(FakeMediaPlayer& player, QString path, std::uint32_t id)
            : m_player(player)
            , m_path(std::move(path))
            , m_id(id)
        {
        }
        std::uint32_t id() const override { return m_id; }
        std::uint32_t play(std::int64_t fromMs, QObject* receiver) override
        {
            m_player.m_plays.push_back({ m_path, fromMs });
            m_player.m_open = true;
            m_player.m_paused = false;
            m_player.m_receiver = receiver;
            m_player.m_playingId = m_id;
            return platform::kMediaOk;
        }
        std::uint32_t pause() override
        {
            m_player.m_paused = true;
            return platform::kMediaOk;
        }
        std::uint32_t resume() override
        {
            m_player.m_paused = false;
            return platform::kMediaOk;
        }
        std::uint32_t close() override
        {
            if (m_player.m_playingId == m_id && m_player.m_open) {
                ++m_player.m_closes;
                m_player.m_open = m_player.m_paused = false;
            }
            return platform::kMediaOk;
        }
        std::int64_t lengthMs() const override { return m_player.m_lengthMs; }

    private:
        FakeMediaPlayer& m_player;
        QString m_path;
        std::uint32_t m_id;
    };

    QPointer<QObject> m_receiver;
    std::uint32_t m_playingId = 0;
    std::uint32_t m_lastId = 0;
};

} // namespace testsupport

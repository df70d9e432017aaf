#pragma once

#include "platform/WaveOutput.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

// A wave-output layer in memory. Written chunks wait in a queue until the test
// completes them; completions (and a reset's hand-back) reach the callback on a thread
// of their own, and complete()/reset() return once it did, like the real layer.
// Thread rules: the test side from any thread but the callback's.
class FakeWaveOutput final : public platform::WaveOutput {
public:
    struct Opened {
        int index;
        platform::WaveFormat format;
    };

    explicit FakeWaveOutput(QStringList names = { "Speakers", "USB Audio Device" });

    int deviceCount() override;
    std::optional<platform::WaveDeviceCaps> deviceCaps(int index) override;
    platform::WaveResult open(int index, const platform::WaveFormat& format, platform::WaveOutCallback callback,
        void* instance, std::unique_ptr<platform::WaveOutDevice>* device) override;

    // Completes the oldest queued chunk; false when none is queued.
    bool completeOne();
    // Completes chunks until none is left (the sound plays to its end).
    void completeAll();

    // What the open devices received, in order.
    std::vector<char> played() const;
    std::vector<Opened> opens() const;
    std::vector<std::uint16_t> volumes() const;
    int queued() const;
    int resets() const;
    int openDevices() const;

    // Failures to inject: the next calls of that kind answer this result.
    void failOpen(platform::WaveResult result);
    void failReset(platform::WaveResult result);

    // Device side.
    struct Stream;
    platform::WaveResult deviceCall(Stream* stream, int call, platform::WaveOutHeader* header, std::uint16_t value);

private:
    void deliver(Stream* stream, std::vector<platform::WaveOutHeader*> headers);

    mutable std::recursive_mutex m_mutex;
    QStringList m_names;
    std::vector<std::shared_ptr<Stream>> m_streams;
    std::vector<Opened> m_opens;
    std::vector<char> m_played;
    std::vector<std::uint16_t> m_volumes;
    int m_resets = 0;
    platform::WaveResult m_openFailure = platform::WaveResult::Ok;
    platform::WaveResult m_resetFailure = platform::WaveResult::Ok;
};

} // namespace testsupport

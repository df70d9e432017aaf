/*
 * Checks which capture formats the PulseAudio input accepts and what it reports when no server can
 * be reached. The first test passes a table of formats, each starting from a consistent 16-bit PCM
 * description and some then altered, to isSupportedFormat. The second sets PULSE_SERVER to a
 * socket path that does not exist before it constructs the input, and restores the variable at the
 * end.
 */
#include "platform/PulseWaveInput.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::PulseWaveInput;
using platform::WaveFormat;

namespace {

// Derives the dependent fields from two bytes per sample, so that a case is inconsistent only
// where it changes a field afterwards: pcm(2, 48000) gives a block of 4 bytes and 192000 bytes a
// second.
WaveFormat pcm(std::uint16_t channels, std::uint32_t rate)
{
    WaveFormat f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = std::uint16_t(channels * 2);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

} // namespace

TEST(PulseWaveInput, AcceptsOnlyConsistent16BitPcm)
{
    struct Case {
        const char* name;
        WaveFormat format;
        bool supported;
    };
    auto with = [](WaveFormat f, auto change) {
        change(f);
        return f;
    };
    const Case cases[] = {
        { "recorder: 16 kHz mono", pcm(1, 16000), true },
        { "level meter: 22.05 kHz mono", pcm(1, 22050), true },
        { "stereo 48 kHz", pcm(2, 48000), true },
        { "8 bits",
            with(pcm(1, 16000),
                [](WaveFormat& f) {
                    // The three fields change together and still agree (16000 samples of 1 byte),
                    // which leaves the sample width as the reason for the refusal.
                    f.bitsPerSample = 8;
                    f.blockAlign = 1;
                    f.avgBytesPerSec = 16000;
                }),
            false },
        { "not PCM", with(pcm(1, 16000), [](WaveFormat& f) { f.formatTag = 3; }), false },
        { "three channels", pcm(3, 16000), false },
        { "no channels", pcm(0, 16000), false },
        { "rate zero", pcm(1, 0), false },
        { "absurd rate", pcm(1, 10'000'000), false },
        { "block alignment disagrees", with(pcm(1, 16000), [](WaveFormat& f) { f.blockAlign = 4; }), false },
        { "byte rate disagrees", with(pcm(1, 16000), [](WaveFormat& f) { f.avgBytesPerSec = 16000; }), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PulseWaveInput::isSupportedFormat(c.format), c.supported);
    }
}

// With no audio server there is simply no device: no hang, no server started for us.
TEST(PulseWaveInput, NoServerMeansNoDevices)
{
    // A null result means the variable was unset, as opposed to set but empty; the restore below
    // needs that difference.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/station-test/native");
    PulseWaveInput input;
    EXPECT_EQ(input.deviceCount(), 0);
    EXPECT_FALSE(input.deviceCaps(0).has_value());
    EXPECT_EQ(input.queryFormat(0, pcm(1, 16000)), platform::WaveResult::BadDeviceId);
    std::unique_ptr<platform::WaveInDevice> device;
    EXPECT_EQ(input.open(0, pcm(1, 16000), nullptr, nullptr, &device), platform::WaveResult::BadDeviceId);
    EXPECT_FALSE(device);
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

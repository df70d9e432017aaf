#include "recorder/announce/CWaveOut.h"

#include "AnnounceTestSupport.h"
#include "support/FakeWaveOutput.h"

#include <gtest/gtest.h>

using platform::WaveResult;
using testsupport::FakeWaveOutput;
using testsupport::makeWave;

namespace {

std::vector<char> bytesOf(const CWave& wave)
{
    return std::vector<char>(wave.GetBuffer(), wave.GetBuffer() + wave.byteSize());
}

class WaveOut : public ::testing::Test {
protected:
    void open(const CWave& sound)
    {
        ASSERT_TRUE(out.SetWave(sound));
        out.device().SetDevice(1);
        ASSERT_TRUE(out.Open()) << qPrintable(out.GetErrorText());
    }

    FakeWaveOutput output;
    CWaveOut out { output };
};

} // namespace

TEST_F(WaveOut, PlaysWholeSoundsInOrderThreeChunksInFlight)
{
    struct Case {
        const char* name;
        std::uint32_t frames;
        int chunksAtStart;
    };
    const Case cases[] = {
        { "one short chunk", 100, 1 },
        { "exactly two chunks (8192 bytes)", 4096, 2 },
        { "three chunks and a bit", 6200, 3 },
        { "many chunks", 40000, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWaveOutput fresh;
        CWaveOut player(fresh);
        const CWave sound = makeWave(16000, 1, c.frames, int(c.frames));
        ASSERT_TRUE(player.SetWave(sound));
        player.device().SetDevice(1);
        ASSERT_TRUE(player.Open());
        // Short sounds are a success too: the whole sound was handed over.
        EXPECT_TRUE(player.Play());
        EXPECT_EQ(fresh.queued(), c.chunksAtStart);
        EXPECT_TRUE(player.IsPlaying());
        while (fresh.completeOne())
            EXPECT_LE(fresh.queued(), CWaveOut::kHeaderCount);
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(fresh.played(), bytesOf(sound));
        EXPECT_EQ(player.GetErrorText(), QString());
    }
}

TEST_F(WaveOut, StopAndReplayStartFromTheFirstByte)
{
    const CWave sound = makeWave(16000, 1, 20000);
    open(sound);
    EXPECT_TRUE(out.Stop());
    ASSERT_TRUE(out.Play());
    ASSERT_TRUE(output.completeOne());
    // A replay cuts the running one: the reset hands every chunk back, nothing refills.
    ASSERT_TRUE(out.Play());
    EXPECT_EQ(output.queued(), 3);
    output.completeAll();
    const std::vector<char> all = bytesOf(sound);
    std::vector<char> expected(all.begin(), all.begin() + CWaveOut::kChunkSize);
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(output.played(), expected);

    ASSERT_TRUE(out.Play());
    EXPECT_TRUE(out.Stop());
    EXPECT_FALSE(out.IsPlaying());
    EXPECT_EQ(output.queued(), 0);
}

TEST_F(WaveOut, WithoutHandleStopSucceedsAndPlayFails)
{
    ASSERT_TRUE(out.SetWave(makeWave(16000, 1, 100)));
    EXPECT_TRUE(out.Stop());
    EXPECT_FALSE(out.IsPlaying());
    EXPECT_FALSE(out.Play());
    EXPECT_FALSE(out.GetErrorText().isEmpty());
    EXPECT_TRUE(output.opens().empty());
}

TEST_F(WaveOut, ASoundOfAnotherFormatReopensTheOutput)
{
    open(makeWave(16000, 1, 5000));
    out.SetVolume(4);
    const CWave other = makeWave(22050, 2, 3000, 7);
    ASSERT_TRUE(out.SetWave(other));
    ASSERT_TRUE(out.Play());
    output.completeAll();
    const auto opens = output.opens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].format.samplesPerSec, 22050u);
    EXPECT_EQ(opens[1].format.channels, 2);
    EXPECT_EQ(output.openDevices(), 1);
    EXPECT_EQ(output.played(), bytesOf(other));
    // The reopened output keeps the level it was given.
    EXPECT_EQ(output.volumes(), (std::vector<std::uint16_t> { 0xD552, 0xD552 }));
}

// A stream opens at full volume: after a close (a lost box) the next open gives the new
// stream the level chosen before.
TEST_F(WaveOut, AnOutputOpenedAgainKeepsItsLevel)
{
    open(makeWave(16000, 1, 100));
    ASSERT_TRUE(out.SetVolume(2));
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(out.Open());
    EXPECT_EQ(output.volumes(), (std::vector<std::uint16_t> { 0x7FFE, 0x7FFE }));
}

TEST_F(WaveOut, OpenAgainClosesTheEarlierHandle)
{
    open(makeWave(16000, 1, 100));
    ASSERT_TRUE(out.Open());
    EXPECT_EQ(output.openDevices(), 1);
    ASSERT_TRUE(out.Close());
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(output.openDevices(), 0);
}

TEST_F(WaveOut, VolumeTable)
{
    const std::pair<int, std::uint16_t> table[]
        = { { 0, 0xAAA8 }, { 1, 0x2AAA }, { 2, 0x7FFE }, { 3, 0xAAA8 }, { 4, 0xD552 }, { 5, 0xFFFF }, { 6, 0xAAA8 } };
    for (const auto& [level, value] : table)
        EXPECT_EQ(CWaveOut::volumeValue(level), value) << "level " << level;
    EXPECT_FALSE(out.SetVolume(5)); // no handle: nothing to tell
    EXPECT_TRUE(output.volumes().empty());
    open(makeWave(16000, 1, 100));
    EXPECT_TRUE(out.SetVolume(2));
    EXPECT_EQ(output.volumes(), std::vector<std::uint16_t> { 0x7FFE });
}

TEST_F(WaveOut, DeviceErrorsReachTheErrorText)
{
    output.failOpen(WaveResult::BadFormat);
    ASSERT_TRUE(out.SetWave(makeWave(16000, 1, 100)));
    out.device().SetDevice(1);
    EXPECT_FALSE(out.Open());
    EXPECT_EQ(out.GetErrorText(), platform::waveResultText(WaveResult::BadFormat));
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(out.Play());
    output.failReset(WaveResult::DeviceLost);
    EXPECT_FALSE(out.Stop());
    EXPECT_EQ(out.GetErrorText(), platform::waveResultText(WaveResult::DeviceLost));
}

// A caller's card number kept out of the station: a recording paused by the operator's button or
// by codes keyed on the line holds silence of the pause's length and stores no digit keyed
// meanwhile, in its row or in the side file kept while it records; with the digits not all
// kept the keyed tones cannot be decoded from the recording, by the project's decoder or by
// another one.
#include "StationFixture.h"

#include "linesignals/LineSounds.h"

#include "recorder/common/CallSideFile.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace shelltest;
using linetest::operator+=;
using linetest::Samples;

namespace {

constexpr std::size_t kBuffer = 1600;

// Something like a voice: a few harmonics of a pitch that wanders, far above the VOX level.
Samples voice(int ms, unsigned seed)
{
    Samples out(std::size_t(ms) * 16);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 16000;
        const double pitch = 140 + 30 * std::sin(2 * std::numbers::pi * (1.3 + seed * 0.2) * t);
        phase += 2 * std::numbers::pi * pitch / 16000;
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += 2500.0 / h * std::sin(h * phase + h * seed);
        out[i] = std::int16_t(v);
    }
    return out;
}

// The line of a call as the test builds it, with where things were keyed.
struct Line {
    Samples samples;
    std::size_t mark(const Samples& more)
    {
        const std::size_t at = samples.size();
        samples += more;
        return at;
    }
    // Whole buffers, as the box delivers them, and quiet enough at the end to close the call.
    void finish()
    {
        samples += linetest::silence(1600);
        samples.resize((samples.size() + kBuffer - 1) / kBuffer * kBuffer);
    }
};

// A row's paused spans ("offsetMs:lengthMs;...").
struct Pause {
    std::int64_t offsetMs = 0;
    std::int64_t lengthMs = 0;
};
std::vector<Pause> pausesOf(const QString& text)
{
    std::vector<Pause> pauses;
    for (const QString& pair : text.split(';', Qt::SkipEmptyParts))
        pauses.push_back({ pair.section(':', 0, 0).toLongLong(), pair.section(':', 1, 1).toLongLong() });
    return pauses;
}

Samples keyed(const std::string& digits)
{
    return linetest::dtmfTones(digits, 80, 120);
}

class StationPrivacyTest : public StationTest {
protected:
    // Feeds the line buffer by buffer; before(n) runs before buffer n is fed.
    bool play(const Samples& line, const std::function<void(std::size_t)>& before = {})
    {
        auto stream = m_input.stream();
        if (!stream)
            return false;
        for (std::size_t n = 0; n * kBuffer < line.size(); ++n) {
            if (before)
                before(n);
            if (!stream->feed(std::span<const std::int16_t>(line.data() + n * kBuffer, kBuffer)))
                return false;
        }
        return true;
    }
    // The side file of the recording being made (none: nullopt).
    std::optional<CallDetails> sideFile() const
    {
        QDirIterator it(m_folder.filePath("RecData"), { "*.wav" }, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? readCallSideFile(it.next()) : std::nullopt;
    }
    QString stored(const char* column) const
    {
        return m_folder.sqlText(QStringLiteral("SELECT ifnull(%1, '') FROM RecordData ORDER BY nID DESC LIMIT 1")
                                    .arg(QLatin1String(column)));
    }
    Samples recording() const { return linetest::recordedSamples(m_folder.filePath(stored("strFile"))); }
    void useSettings(const std::function<void(SystemSettings&)>& change)
    {
        SystemSettings wanted = station().systemSettings();
        change(wanted);
        const SettingsOutcome<SystemSettings> outcome = station().changeSystemSettings(wanted);
        ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    }
};

enum class PauseBy { Button, Codes };

class PausedCall : public StationPrivacyTest, public ::testing::WithParamInterface<PauseBy> { };

TEST_P(PausedCall, HoldsSilenceOfThePausesLengthAndNoDigitKeyedMeanwhile)
{
    const bool byCodes = GetParam() == PauseBy::Codes;
    Station& station = startStation();
    useSettings([&](SystemSettings& s) { s.pauseByCodes = byCodes; });
    QList<bool> told;
    QObject::connect(&station, &Station::channelPausedChanged, &station, [&](int, bool paused) { told << paused; });
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));

    // A menu choice kept, then the card number read out with the recording paused, and a
    // digit after it kept again.
    Line line;
    line.mark(voice(1000, 1));
    line.mark(keyed("12"));
    line.mark(voice(600, 2));
    const std::size_t pauseCode = line.mark(byCodes ? keyed("*5") : Samples {});
    line.mark(voice(600, 3));
    const std::size_t card = line.mark(keyed("4111111111111111"));
    const std::size_t cardEnd = line.samples.size();
    line.mark(voice(400, 4));
    line.mark(byCodes ? keyed("*6") : Samples {});
    const std::size_t resumeCodeEnd = line.samples.size();
    line.mark(voice(600, 5));
    line.mark(keyed("9"));
    line.mark(voice(800, 6));
    line.finish();

    // The button: pressed a buffer before the card number, released a buffer after it.
    const std::size_t pausedAt = card / kBuffer - 1;
    const std::size_t resumedAt = cardEnd / kBuffer + 2;
    std::optional<CallDetails> meanwhile;
    ASSERT_TRUE(play(line.samples, [&](std::size_t n) {
        if (!byCodes && n == pausedAt) {
            ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Recording; }));
            EXPECT_TRUE(station.pauseChannel(1));
        }
        if (!byCodes && n == resumedAt) {
            EXPECT_TRUE(station.resumeChannel(1));
        }
        // While paused, after the card number: what a crash would leave beside the file.
        if (n == cardEnd / kBuffer + 1)
            meanwhile = sideFile();
    }));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));

    EXPECT_EQ(stored("strDTMF"), "129") << "no digit of the paused span, no code";
    const std::vector<Pause> pauses = pausesOf(stored("strPauses"));
    ASSERT_EQ(pauses.size(), 1u) << stored("strPauses").toStdString();
    const std::size_t from = std::size_t(pauses[0].offsetMs) * 16;
    const std::size_t to = from + std::size_t(pauses[0].lengthMs) * 16;
    if (byCodes) {
        // From the buffer after "*5" was heard to the one after "*6".
        EXPECT_GE(from, pauseCode + std::size_t(200 + 80) * 16);
        EXPECT_LE(from, card);
        EXPECT_GE(to, resumeCodeEnd);
        EXPECT_LE(to, resumeCodeEnd + std::size_t(500) * 16);
    } else {
        EXPECT_EQ(stored("strPauses"), QStringLiteral("%1:%2").arg(pausedAt * 100).arg((resumedAt - pausedAt) * 100));
    }

    // The file keeps the call's timeline: silence exactly where it was paused, the line elsewhere.
    const Samples file = recording();
    ASSERT_GE(file.size(), to);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < file.size() && i < line.samples.size(); ++i) {
        const bool paused = i >= from && i < to;
        if (file[i] != (paused ? 0 : line.samples[i]))
            ++differing;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(linetest::digitsOf(linetest::decode(file)), byCodes ? "12*59" : "129") << "the pause cut the rest";

    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->strDTMF, "12");
    EXPECT_TRUE(meanwhile->strPauses.startsWith(QStringLiteral("%1:").arg(pauses[0].offsetMs)))
        << meanwhile->strPauses.toStdString();

    EXPECT_EQ(told, (QList<bool> { true, false }));
    EXPECT_FALSE(station.isChannelPaused(1));
    EXPECT_EQ(m_folder.logCount(byCodes ? "MAIN_MSG: channel 1 recording paused by a code keyed on the line"
                                        : "MAIN_MSG: channel 1 recording paused"),
        1);
}

INSTANTIATE_TEST_SUITE_P(Station, PausedCall, ::testing::Values(PauseBy::Button, PauseBy::Codes),
    [](const ::testing::TestParamInfo<PauseBy>& p) { return p.param == PauseBy::Button ? "ByTheButton" : "ByCodes"; });

// A pause belongs to its call: one that ends paused is stored with its pause to the end, and
// the next call records from its first sample.
TEST_F(StationPrivacyTest, ACallThatEndsPausedKeepsItsPauseAndTheNextOneIsNotPaused)
{
    Station& station = startStation();
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    EXPECT_FALSE(station.pauseChannel(1)) << "nothing records: nothing to pause";
    Line first;
    first.mark(voice(1500, 1));
    first.finish();
    ASSERT_TRUE(play(first.samples, [&](std::size_t n) {
        if (n == 5) {
            ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Recording; }));
            EXPECT_TRUE(station.pauseChannel(1));
        }
    }));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    const std::int64_t firstMs = std::int64_t(recording().size()) / 16;
    EXPECT_EQ(stored("strPauses"), QStringLiteral("500:%1").arg(firstMs - 500)) << "paused to its end";
    ASSERT_TRUE(play(Samples(kBuffer, 0)));
    ASSERT_TRUE(pumpUntil([&] { return !station.isChannelPaused(1); }));

    Line second;
    second.mark(voice(1000, 2));
    second.finish();
    ASSERT_TRUE(play(second.samples));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(2); }));
    EXPECT_EQ(stored("strPauses"), "");
    const Samples file = recording();
    ASSERT_GE(file.size(), 16000u);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 16000, second.samples.begin()));
}

struct Kept {
    evidence::DigitsPolicy policy;
    const char* stored;
};

class DigitsKept : public StationPrivacyTest, public ::testing::WithParamInterface<Kept> { };

// The row keeps what the setting says (the side file too, while the call records); the tones
// of every digit go from the recording, so nothing can be read from the audio again.
TEST_P(DigitsKept, NoKeyedToneCanBeDecodedFromTheRecording)
{
    startStation();
    useSettings([&](SystemSettings& s) { s.digitsKept = GetParam().policy; });
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    // Keyed well into the call: no number dialled, which would be kept.
    Line line;
    line.mark(voice(16000, 1));
    line.mark(keyed("41111111"));
    const std::size_t keyedEnd = line.samples.size();
    line.mark(voice(800, 2));
    line.finish();
    std::optional<CallDetails> meanwhile;
    ASSERT_TRUE(play(line.samples, [&](std::size_t n) {
        if (n == keyedEnd / kBuffer + 6)
            meanwhile = sideFile();
    }));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));

    EXPECT_EQ(stored("strDTMF"), GetParam().stored);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->strDTMF, GetParam().stored);
    const Samples file = recording();
    ASSERT_GT(file.size(), keyedEnd);
    EXPECT_EQ(linetest::digitsOf(linetest::decode(file)), "");
    if (!QStandardPaths::findExecutable("multimon-ng").isEmpty()) {
        QTemporaryDir scratch;
        EXPECT_EQ(linetest::peerDtmfDigits(file, scratch.path()), "");
        EXPECT_NE(linetest::peerDtmfDigits(line.samples, scratch.path()).find("41111111"), std::string::npos)
            << "the peer reads the line itself";
    }
}

INSTANTIATE_TEST_SUITE_P(Station, DigitsKept,
    ::testing::Values(
        Kept { evidence::DigitsPolicy::KeepNone, "" }, Kept { evidence::DigitsPolicy::KeepLastFour, "1111" }),
    [](const ::testing::TestParamInfo<Kept>& p) {
        return p.param.policy == evidence::DigitsPolicy::KeepNone ? "None" : "LastFour";
    });

} // namespace

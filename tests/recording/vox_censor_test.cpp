// The censor in the recording path, with the line-signal decoder wired to it as the channel
// wires it, on real files: keyed tones and paused stretches become silence of the same length.
#include "vox_test_support.h"

#include "linesignals/LineSounds.h"
#include "recorder/linesignals/LineSignalDecoder.h"

#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace voxtest;

namespace {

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

struct Tone {
    std::size_t start;
    std::size_t end;
};

// A call: a voice, digits keyed (each 80 ms, 120 ms apart), the voice again, then silence
// long enough for the VOX to end the recording.
struct Call {
    Samples line;
    std::vector<Tone> tones;
};

Call makeCall(const std::string& digits)
{
    Call call;
    linetest::operator+=(call.line, voice(1000, 1));
    for (const char digit : digits) {
        linetest::operator+=(call.line, linetest::silence(120));
        call.tones.push_back({ call.line.size(), call.line.size() + std::size_t(80) * 16 });
        linetest::operator+=(call.line, linetest::dtmfDigit(digit, 80, -12, 2, 0));
    }
    linetest::operator+=(call.line, linetest::silence(120));
    linetest::operator+=(call.line, voice(1000, 2));
    linetest::operator+=(call.line, linetest::silence(1600));
    // Whole buffers, as the box delivers them.
    call.line.resize((call.line.size() + kBufferSamples - 1) / kBufferSamples * kBufferSamples);
    linetest::addNoise(call.line, -60);
    return call;
}

// Where the recording of this line ends: after the stop delay's quiet buffers (listen()'s
// one second) that follow the last loud one.
std::size_t recordedLength(const Samples& line)
{
    std::size_t lastLoud = 0;
    for (std::size_t n = 0; n * kBufferSamples < line.size(); ++n)
        if (CVoxRecorder::levelOf(line.data() + n * kBufferSamples, kBufferSamples) >= 500)
            lastLoud = n;
    return std::min(line.size(), (lastLoud + 1 + 10) * kBufferSamples);
}

class VoxCensor : public VoxFixture {
protected:
    VoxCensor()
    {
        // The channel's wiring: the decoder reads each buffer first and tells the censor.
        recorder.onSamples = [this](const std::int16_t* samples, std::size_t count) {
            decoder.feed({ samples, count });
        };
        decoder.setToneSink([this](const linesignals::ToneActivity& tone) {
            CensorStage& censor = recorder.censor();
            switch (tone.kind) {
            case linesignals::ToneActivity::Kind::Heard:
                censor.toneHeard(tone.startSample);
                break;
            case linesignals::ToneActivity::Kind::Recognised:
                censor.digitRecognised(tone.startSample);
                break;
            case linesignals::ToneActivity::Kind::Ended:
                censor.toneEnded(tone.digit != 0, tone.startSample, tone.endSample);
                break;
            }
        });
    }

    // Feeds the line buffer by buffer; before(n) runs before buffer n. Returns the recording.
    std::optional<FinishedRecording> record(const Samples& line, const std::function<void(std::size_t)>& before = {})
    {
        listen();
        for (std::size_t n = 0; n * kBufferSamples < line.size(); ++n) {
            if (before)
                before(n);
            const auto from = line.begin() + std::ptrdiff_t(n * kBufferSamples);
            feed(Samples(from, from + kBufferSamples));
        }
        recorder.CloseDevice();
        return recorder.takeFinishedRecording();
    }

    std::string heard;
    linesignals::LineSignalDecoder decoder { [this](const linesignals::LineEvent& event) {
        if (event.kind == linesignals::LineEvent::Kind::Digit)
            heard += event.digit;
    } };
};

} // namespace

TEST_F(VoxCensor, KeyedTonesBecomeSilenceAndNothingElseChanges)
{
    const Call call = makeCall("4719");
    recorder.setToneRemoval(true);
    const std::optional<FinishedRecording> recording = record(call.line);
    ASSERT_TRUE(recording);
    EXPECT_EQ(heard, "4719"); // the station still hears them, live
    EXPECT_TRUE(recording->pauses.empty());

    // The recording starts with the first loud buffer, as without the censor, and holds the
    // line from there to the end of the stop delay.
    const Samples file = linetest::recordedSamples(recording->currentFile);
    ASSERT_EQ(file.size(), recordedLength(call.line));
    // No sample of a tone is left; nothing is touched further from a tone than twice the
    // censor's margin (where the receiver places a tone's edges is good to a few ms).
    const std::size_t margin = std::size_t(CensorStage::kMarginMs) * 16;
    double toneEnergy = 0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        auto near = [&](std::size_t slack) {
            return std::any_of(call.tones.begin(), call.tones.end(),
                [&](const Tone& t) { return i + slack >= t.start && i < t.end + slack; });
        };
        if (near(0))
            toneEnergy += double(file[i]) * file[i];
        else if (!near(2 * margin))
            changed += file[i] != call.line[i];
    }
    EXPECT_EQ(toneEnergy, 0.0) << "a tone is left in the file";
    EXPECT_EQ(changed, 0u) << "samples outside the tones changed";

    // Neither our decoder nor the peer reads a digit from the file.
    EXPECT_EQ(linetest::digitsOf(linetest::decode(file)), "");
    if (!QStandardPaths::findExecutable("multimon-ng").isEmpty()) {
        EXPECT_EQ(linetest::peerDtmfDigits(file, dir.path()), "");
    }
}

TEST_F(VoxCensor, WithoutToneRemovalTheFileIsTheLineAndItsDigitsCanBeRead)
{
    const Call call = makeCall("4719");
    const std::optional<FinishedRecording> recording = record(call.line);
    ASSERT_TRUE(recording);
    const Samples file = linetest::recordedSamples(recording->currentFile);
    ASSERT_EQ(file.size(), recordedLength(call.line));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), call.line.begin()));
    EXPECT_EQ(linetest::digitsOf(linetest::decode(file)), "4719");
    if (!QStandardPaths::findExecutable("multimon-ng").isEmpty()) {
        EXPECT_NE(linetest::peerDtmfDigits(file, dir.path()).find("4719"), std::string::npos);
    }
}

TEST_F(VoxCensor, APauseIsSilenceOfTheSameLengthAndTheRecordingListsIt)
{
    // Paused over buffers 11 to 13 (the digits "47" fall into it), resumed; paused again at
    // buffer 24 and never resumed: the call ends paused and keeps that pause to its end, and
    // the pause ends with it.
    const Call call = makeCall("4719");
    const std::optional<FinishedRecording> recording = record(call.line, [&](std::size_t n) {
        if (n == 11 || n == 24)
            recorder.pauseRecording();
        if (n == 14)
            recorder.resumeRecording();
    });
    ASSERT_TRUE(recording);
    const Samples file = linetest::recordedSamples(recording->currentFile);
    ASSERT_EQ(file.size(), recordedLength(call.line));
    for (std::size_t i = 0; i < file.size(); ++i) {
        const std::size_t n = i / kBufferSamples;
        const bool paused = (n >= 11 && n < 14) || n >= 24;
        ASSERT_EQ(file[i], paused ? 0 : call.line[i]) << i;
    }
    const std::int64_t fileMs = std::int64_t(file.size()) / 16;
    ASSERT_EQ(recording->pauses.size(), 2u);
    EXPECT_EQ(pausesText(recording->pauses), QStringLiteral("1100:300;2400:%1").arg(fileMs - 2400));
    EXPECT_EQ(recording->pauses[0].digits, 2); // "47": for the station to drop
    EXPECT_EQ(recording->pauses[1].digits, 0);
    EXPECT_EQ(recording->pauses[0].lineStartMs, 1100);
    EXPECT_EQ(recording->pauses[0].lineEndMs, 1400);
    // The line went on quiet after the recording ended: the pause ended with it.
    EXPECT_FALSE(recorder.isPaused());
}

TEST_F(VoxCensor, AFileCutShortStillSaysWhatItHoldsWhileTheCensorHoldsSamplesBack)
{
    // A station killed mid-call: the header counts what reached the disk, which lags the
    // line by the censor's delay and one size refresh at most.
    const Call call = makeCall("4719");
    recorder.setToneRemoval(true);
    listen();
    for (std::size_t n = 0; n < 12; ++n) {
        const auto from = call.line.begin() + std::ptrdiff_t(n * kBufferSamples);
        feed(Samples(from, from + kBufferSamples));
    }
    const QDir day(dayFolder());
    const QStringList files = day.entryList({ "*.wav" });
    ASSERT_EQ(files.size(), 1);
    const QByteArray bytes = readAll(day.filePath(files.front()));
    const std::uint32_t stated = std::uint8_t(bytes[42]) | std::uint8_t(bytes[43]) << 8 | std::uint8_t(bytes[44]) << 16
        | std::uint32_t(std::uint8_t(bytes[45])) << 24;
    const std::int64_t onDisk = bytes.size() - 46;
    const std::int64_t delayBytes = 2 * std::int64_t(CensorStage::kDelayMs) * 16;
    EXPECT_EQ(onDisk, std::int64_t(12) * kBufferBytes - delayBytes);
    EXPECT_LE(std::int64_t(stated), onDisk);
    EXPECT_GE(std::int64_t(stated), onDisk - std::int64_t(RecordingLimits {}.sizeRefreshBytes));
    recorder.CloseDevice();
}

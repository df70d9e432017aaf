#include "recorder/linesignals/LineSignalDecoder.h"

#include "linesignals/LineSounds.h"

#include <spandsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

using linesignals::CallerId;
using linesignals::CallerIdStandard;
using linesignals::LineEvent;
using linesignals::LineReceiver;
using linesignals::Withheld;
using namespace linetest;

namespace {

// A quiet line under everything: real lines are never digitally silent.
constexpr double kLineNoiseDbm0 = -55;

struct CallerIdCase {
    const char* name;
    Samples sound;
    CallerIdStandard standard;
    std::string number;
    std::string callerName = {};
    std::string dateTime = {};
    Withheld numberWithheld = Withheld::No;
    Withheld nameWithheld = Withheld::No;
};

Samples onLine(const Samples& signal, int offset = 0)
{
    // With an offset, the line has been up a while: the decoder takes it out over a few seconds
    // (a time constant of 2 s).
    Samples line = silence(offset ? 15000 : 500);
    line += signal;
    line += silence(700);
    addNoise(line, kLineNoiseDbm0);
    addOffset(line, offset);
    return line;
}

Samples dtmfCallerId(const std::string& text)
{
    return dtmfTones(text, 60, 60); // as exchanges key it
}

std::vector<CallerIdCase> callerIdCases()
{
    const int bell = ADSI_STANDARD_CLASS;
    const int v23 = ADSI_STANDARD_CLIP;
    const std::string latinName = "M\xfcller & S\xf8n"; // sent in an 8-bit set
    return {
        { "Bell202Sdmf",
            fskBurst(bell, adsiMessage(bell, CLASS_SDMF_CALLERID, { { 0, "10011750" }, { 0, "5551234567" } })),
            CallerIdStandard::Bell202, "5551234567", "", "10011750" },
        { "Bell202SdmfPrivate",
            fskBurst(bell, adsiMessage(bell, CLASS_SDMF_CALLERID, { { 0, "03051230" }, { 0, "P" } })),
            CallerIdStandard::Bell202, "", "", "03051230", Withheld::Private },
        { "Bell202Mdmf",
            fskBurst(bell,
                adsiMessage(bell, CLASS_MDMF_CALLERID,
                    { { MCLASS_DATETIME, "12312359" }, { MCLASS_CALLER_NUMBER, "5551234567" },
                        { MCLASS_CALLER_NAME, "Ann O'Neil" } })),
            CallerIdStandard::Bell202, "5551234567", "Ann O'Neil", "12312359" },
        { "Bell202MdmfOutOfArea",
            fskBurst(bell,
                adsiMessage(bell, CLASS_MDMF_CALLERID,
                    { { MCLASS_DATETIME, "01010000" }, { MCLASS_ABSENCE1, "O" }, { MCLASS_ABSENCE2, "O" } })),
            CallerIdStandard::Bell202, "", "", "01010000", Withheld::OutOfArea, Withheld::OutOfArea },
        { "Bell202MdmfQuietWithDc",
            fskBurst(bell,
                adsiMessage(
                    bell, CLASS_MDMF_CALLERID, { { MCLASS_CALLER_NUMBER, "8005550199" }, { MCLASS_ABSENCE2, "P" } }),
                -24), // -38 dBm0
            CallerIdStandard::Bell202, "8005550199", "", "", Withheld::No, Withheld::Private },
        { "V23Mdmf",
            fskBurst(v23,
                adsiMessage(v23, CLIP_MDMF_CALLERID,
                    { { CLIP_CALLTYPE, "\x01" }, { CLIP_DATETIME, "07041530" }, { CLIP_CALLER_NUMBER, "0301234567" },
                        { CLIP_CALLER_NAME, latinName } })),
            CallerIdStandard::V23, "0301234567", latinName, "07041530" },
        { "V23MdmfPrivate",
            fskBurst(v23, adsiMessage(v23, CLIP_MDMF_CALLERID, { { CLIP_ABSENCE1, "P" }, { CLIP_ABSENCE2, "P" } })),
            CallerIdStandard::V23, "", "", "", Withheld::Private, Withheld::Private },
        { "DtmfAHash", dtmfCallerId("A5551234#"), CallerIdStandard::Dtmf, "5551234" },
        { "DtmfAC", dtmfCallerId("A0612345678C"), CallerIdStandard::Dtmf, "0612345678" },
        { "DtmfARedirectC", dtmfCallerId("A5551234D5556666C"), CallerIdStandard::Dtmf, "5551234" },
        { "DtmfDC", dtmfCallerId("D0223456789C"), CallerIdStandard::Dtmf, "0223456789" },
        { "DtmfHashOnly", dtmfCallerId("5551234#"), CallerIdStandard::Dtmf, "5551234" },
        { "DtmfPrivate", dtmfCallerId("D1#"), CallerIdStandard::Dtmf, "", "", "", Withheld::Private },
        { "DtmfInternational", dtmfCallerId("D2#"), CallerIdStandard::Dtmf, "", "", "", Withheld::OutOfArea },
        { "DtmfRestrictedC", dtmfCallerId("B10C"), CallerIdStandard::Dtmf, "", "", "", Withheld::Private },
        { "DtmfUnavailableC", dtmfCallerId("B00C"), CallerIdStandard::Dtmf, "", "", "", Withheld::OutOfArea },
    };
}

void expectCallerId(const std::vector<LineEvent>& events, const CallerIdCase& c)
{
    const std::vector<CallerId> ids = callerIdsOf(events);
    ASSERT_EQ(ids.size(), 1u);
    const CallerId& id = ids.front();
    EXPECT_EQ(id.standard, c.standard);
    EXPECT_EQ(id.number.view(), c.number);
    EXPECT_EQ(id.name.view(), c.callerName);
    EXPECT_EQ(id.dateTime.view(), c.dateTime);
    EXPECT_EQ(id.numberWithheld, c.numberWithheld);
    EXPECT_EQ(id.nameWithheld, c.nameWithheld);
    // A caller ID's digits are not dialled digits.
    EXPECT_EQ(digitsOf(events), "");
}

// Sines of these frequencies (Hz) and levels (dBm0) sounding together: notes, not keys.
Samples chord(std::initializer_list<std::pair<double, double>> notes, int ms)
{
    Samples out(std::size_t(ms) * kRate / 1000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (const auto& [hz, dbm0] : notes)
            v += sineAmplitude(dbm0) * std::sin(2 * std::numbers::pi * hz * double(i) / kRate);
        out[i] = std::int16_t(std::lround(v));
    }
    return out;
}

// A tone of centreHz swept by depth (a fraction) either way rateHz times a second, beside a
// steady one of steadyHz, both at -12 dBm0.
Samples warble(double centreHz, double depth, double rateHz, double steadyHz, int ms)
{
    Samples out(std::size_t(ms) * kRate / 1000);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2 * std::numbers::pi * centreHz * (1 + depth * std::sin(2 * std::numbers::pi * rateHz * t)) / kRate;
        out[i] = std::int16_t(
            std::lround(sineAmplitude(-12) * (std::sin(phase) + std::sin(2 * std::numbers::pi * steadyHz * t))));
    }
    return out;
}

} // namespace

TEST(LineSignalDecoder, ReadsCallerIdsInEveryFormTheExchangeSends)
{
    for (const CallerIdCase& c : callerIdCases()) {
        SCOPED_TRACE(c.name);
        const Samples line = onLine(c.sound, std::string(c.name).find("Dc") != std::string::npos ? 3000 : 0);
        const std::vector<LineEvent> events = decode(line);
        expectCallerId(events, c);
        if (events.empty())
            continue;
        // Decoded as the burst ends, which is where the signal stops (700 ms before the end).
        const std::int64_t burstEndMs = std::int64_t(line.size()) * 1000 / kRate - 700;
        EXPECT_LE(events.front().endMs, burstEndMs + 60);
        EXPECT_GE(events.front().endMs, burstEndMs - 200);
        EXPECT_LT(events.front().startMs, events.front().endMs);
    }
}

TEST(LineSignalDecoder, DialledDigitsComeOutInOrderWhereTheyWereKeyed)
{
    const std::string keyed = "0123456789*#ABCD";
    Samples line = silence(1000);
    std::vector<std::int64_t> starts;
    for (const char digit : keyed) {
        starts.push_back(std::int64_t(line.size()) * 1000 / kRate);
        line += dtmfDigit(digit, 100, -12, -2, 0);
        line += silence(400);
    }
    addNoise(line, kLineNoiseDbm0);
    const std::vector<LineEvent> events = decode(line);
    ASSERT_EQ(digitsOf(events), keyed);
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(events[i].startMs), double(starts[i]), 30);
        EXPECT_NEAR(double(events[i].endMs - events[i].startMs), 100, 30);
    }
}

TEST(LineSignalDecoder, DigitsWithinTheReceiversLimitsAreHeard)
{
    // The edges a line throws at the receiver: weak and noisy, twisted both ways, short,
    // and off frequency.
    struct Case {
        const char* name;
        int ms;
        double lowDbm0;
        double twistDb;
        double frequencyError;
        double noiseDbm0;
    };
    const Case cases[] = {
        { "clean", 80, -10, 0, 0, kLineNoiseDbm0 },
        { "15dBSnr", 80, -20, 0, 0, -20 - 15 + 3 }, // two tones: 3 dB over either
        { "highGroup8dBDown", 80, -10, -8, 0, kLineNoiseDbm0 },
        { "highGroup4dBUp", 80, -14, 4, 0, kLineNoiseDbm0 },
        { "40ms", 40, -10, 0, 0, kLineNoiseDbm0 },
        // spandsp's receiver starts to lose the highest pairs at 1.5 %.
        { "1.2PercentHigh", 80, -10, 0, 0.012, kLineNoiseDbm0 },
        { "1.2PercentLow", 80, -10, 0, -0.012, kLineNoiseDbm0 },
        { "weak", 80, -30, 0, 0, kLineNoiseDbm0 },
    };
    const std::string keyed = "159D*0#A";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples line = silence(300);
        for (const char digit : keyed) {
            line += dtmfDigit(digit, c.ms, c.lowDbm0, c.twistDb, c.frequencyError);
            line += silence(300);
        }
        addNoise(line, c.noiseDbm0);
        EXPECT_EQ(digitsOf(decode(line)), keyed);
    }
}

TEST(LineSignalDecoder, EveryDigitIsReadAtSixDecibelsOfSignalToNoise)
{
    // The tones at -10 dBm0 each, the noise 6 dB under the pair in the 4 kHz channel (3 dB more
    // over the box's 8 kHz): a noisy block must not make a digit of 40 ms miss its run.
    const std::string keyed = "123A456B789C*0#D";
    Samples line = silence(300);
    std::string expected;
    for (int round = 0; round < 4; ++round) {
        for (const char digit : keyed) {
            line += dtmfDigit(digit, 40 + 5 * round, -10, 0, 0);
            line += silence(80);
        }
        expected += keyed;
    }
    addNoise(line, -10 + 3 - 6 + 3, 11);
    EXPECT_EQ(digitsOf(decode(line)), expected);
}

TEST(LineSignalDecoder, ATonesLengthCountsWhereverTheReceiversBlocksFall)
{
    // Every digit at sixteen places against the receiver's 5 ms hops: 30 ms is always a digit,
    // 22 ms never.
    const std::string keyed = "123A456B789C*0#D";
    for (const int ms : { 22, 30 }) {
        SCOPED_TRACE(ms);
        Samples line = silence(300);
        for (int shift = 0; shift < 16; ++shift) {
            for (const char digit : keyed) {
                line += Samples(std::size_t(5 * shift), 0);
                line += dtmfDigit(digit, ms, -10, 0, 0);
                line += silence(100);
            }
        }
        addNoise(line, kLineNoiseDbm0);
        std::string expected;
        for (int shift = 0; ms > 25 && shift < 16; ++shift)
            expected += keyed;
        EXPECT_EQ(digitsOf(decode(line)), expected);
    }
}

TEST(LineSignalDecoder, NotesNearAPairOfTonesAreNoDigit)
{
    struct Case {
        const char* name;
        Samples sound;
    };
    const Case cases[] = {
        // A G and a note near 1336 Hz: the pair of '5', the low tone 1.8 % off, held long.
        { "noteNearTheLowTone", chord({ { 784, -12 }, { 1327, -16 }, { 1568, -27 } }, 150) },
        // 697 Hz warbling 3 % either way 25 times a second, beside 1336 Hz: on frequency on the
        // mean, but it wanders.
        { "warble", warble(697, 0.03, 25, 1336, 150) },
        // Both tones 2.5 % off.
        { "bothTonesOff", chord({ { 852 * 1.025, -10 }, { 1477 * 1.025, -10 } }, 150) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples line = silence(300);
        for (int i = 0; i < 4; ++i) {
            line += c.sound;
            line += silence(200);
        }
        addNoise(line, -45);
        EXPECT_EQ(digitsOf(decode(line)), "");
    }
}

TEST(LineSignalDecoder, ACallerIdBurstIsNeverAlsoDialledDigits)
{
    Samples line = silence(500);
    line += dtmfCallerId("A5551234#");
    line += silence(3000);
    line += dtmfTones("42#", 120, 400); // keyed by hand during the call
    line += silence(1000);
    line += dtmfTones("*31#", 60, 60); // keyed fast from a phone's memory: not a caller ID
    line += silence(1000);
    addNoise(line, kLineNoiseDbm0);

    const std::vector<LineEvent> events = decode(line);
    const std::vector<CallerId> ids = callerIdsOf(events);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.front().number.view(), "5551234");
    EXPECT_EQ(ids.front().dtmfDigits.view(), "A5551234#");
    EXPECT_EQ(digitsOf(events), "42#*31#");
}

TEST(LineSignalDecoder, ABurstRightAfterAPairIsRead)
{
    // The FSK receivers sleep while the DTMF receiver hears a pair; a burst that follows the
    // pair at once still wakes them in time.
    const int bell = ADSI_STANDARD_CLASS;
    Samples line = silence(300);
    line += dtmfTones("12", 80, 60);
    line += fskBurst(bell, adsiMessage(bell, CLASS_MDMF_CALLERID, { { MCLASS_CALLER_NUMBER, "5551234567" } }));
    line += silence(900);
    addNoise(line, kLineNoiseDbm0);
    const std::vector<LineEvent> events = decode(line);
    const std::vector<CallerId> ids = callerIdsOf(events);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.front().number.view(), "5551234567");
    EXPECT_EQ(digitsOf(events), "12");
}

TEST(LineSignalDecoder, PiecesOfAnyLengthGiveTheSameEvents)
{
    const int bell = ADSI_STANDARD_CLASS;
    Samples line = silence(300);
    line += fskBurst(bell, adsiMessage(bell, CLASS_MDMF_CALLERID, { { MCLASS_CALLER_NUMBER, "5551234567" } }));
    line += silence(900);
    line += dtmfTones("0815", 90, 300);
    line += silence(300);
    addNoise(line, kLineNoiseDbm0);

    const std::vector<LineEvent> whole = decode(line, line.size());
    ASSERT_EQ(callerIdsOf(whole).size(), 1u);
    ASSERT_EQ(digitsOf(whole), "0815");
    for (const std::size_t piece : { std::size_t(1), std::size_t(7), std::size_t(159), std::size_t(1600) }) {
        SCOPED_TRACE(piece);
        const std::vector<LineEvent> events = decode(line, piece);
        ASSERT_EQ(events.size(), whole.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, whole[i].kind);
            EXPECT_EQ(events[i].digit, whole[i].digit);
            EXPECT_EQ(events[i].startMs, whole[i].startMs);
            EXPECT_EQ(events[i].endMs, whole[i].endMs);
            EXPECT_EQ(events[i].callerId.number.view(), whole[i].callerId.number.view());
        }
    }
}

TEST(LineSignalDecoder, AReceiverThatCannotStartIsReportedOnceAndTheOthersGoOn)
{
    const int v23 = ADSI_STANDARD_CLIP;
    Samples line = silence(300);
    line += fskBurst(v23, adsiMessage(v23, CLIP_MDMF_CALLERID, { { CLIP_CALLER_NUMBER, "0301234567" } }));
    line += silence(600);
    line += dtmfCallerId("A5551234#");
    line += silence(600);
    line += dtmfTones("77", 100, 400);
    line += silence(600);
    addNoise(line, kLineNoiseDbm0);

    struct Case {
        LineReceiver refused;
        const char* problem;
        std::vector<std::string> numbers; // caller IDs still read
        std::string digits;
    };
    const Case cases[] = {
        // Either FSK receiver reads both kinds of FSK.
        { LineReceiver::V23, "V.23 caller ID receiver", { "0301234567", "5551234" }, "77" },
        { LineReceiver::Bell202, "Bell 202 caller ID receiver", { "0301234567", "5551234" }, "77" },
        // Without the DTMF receiver there are neither digits nor DTMF caller IDs, and only that
        // receiver is named.
        { LineReceiver::Dtmf, "DTMF receiver", { "0301234567" }, "" },
        // Without the reader, a caller ID's digits are only digits.
        { LineReceiver::DtmfCallerId, "DTMF caller ID reader", { "0301234567" }, "A5551234#77" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        std::vector<LineEvent> events;
        linesignals::LineSignalDecoder decoder(
            [&](const LineEvent& e) { events.push_back(e); }, {}, [&](LineReceiver r) { return r != c.refused; });
        ASSERT_EQ(decoder.startProblems().size(), 1);
        EXPECT_TRUE(decoder.startProblems().front().contains(QString::fromUtf8(c.problem)))
            << decoder.startProblems().front().toStdString();
        EXPECT_FALSE(decoder.isRunning(c.refused));
        decoder.feed(line);
        decoder.finish();
        std::vector<std::string> numbers;
        for (const CallerId& id : callerIdsOf(events))
            numbers.emplace_back(id.number.view());
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(digitsOf(events), c.digits);
        // The standard is told by the tones, whichever receiver read the burst.
        if (!callerIdsOf(events).empty()) {
            EXPECT_EQ(callerIdsOf(events).front().standard, CallerIdStandard::V23);
        }
    }
}

TEST(LineSignalDecoder, NoiseHumAndSilenceGiveNothing)
{
    Samples line = silence(20000);
    addNoise(line, -25);
    Samples hum = silence(5000); // mains hum and a dial tone
    for (std::size_t i = 0; i < hum.size(); ++i)
        hum[i] = std::int16_t(2000 * std::sin(2 * M_PI * 50 * double(i) / kRate)
            + 3000 * std::sin(2 * M_PI * 350 * double(i) / kRate)
            + 3000 * std::sin(2 * M_PI * 440 * double(i) / kRate));
    line += hum;
    line += silence(5000);
    EXPECT_TRUE(decode(line).empty());
}

TEST(LineSignalDecoder, ReadsCallerIdsThroughHeavyNoise)
{
    // Noise 10 dB below the bursts in the 4 kHz channel: far worse than a working line.
    const int bell = ADSI_STANDARD_CLASS;
    constexpr int kBursts = 12;
    Samples line = silence(500);
    for (int i = 0; i < kBursts; ++i) {
        const std::string number = "55512340" + std::to_string(10 + i);
        line += fskBurst(bell,
            adsiMessage(bell, CLASS_MDMF_CALLERID,
                { { MCLASS_DATETIME, "03051230" }, { MCLASS_CALLER_NUMBER, number },
                    { MCLASS_CALLER_NAME, "SMITH JOHN X" } }),
            -6); // -20 dBm0
        line += silence(1500);
    }
    // -27 dBm0 of noise over the 8 kHz band of the box's audio: -30 dBm0 in the 4 kHz channel.
    addNoise(line, -20 - 10 + 3, 7);
    const std::vector<CallerId> ids = callerIdsOf(decode(line));
    ASSERT_EQ(ids.size(), std::size_t(kBursts));
    for (int i = 0; i < kBursts; ++i) {
        EXPECT_EQ(ids[i].number.view(), "55512340" + std::to_string(10 + i));
        EXPECT_EQ(ids[i].name.view(), "SMITH JOHN X");
    }
}

TEST(LineSignalDecoder, AMessageThatContradictsItselfIsNoCallerId)
{
    // Whole and with a good sum, but its fields claim more bytes than it holds, or are not
    // caller ID fields at all.
    const int bell = ADSI_STANDARD_CLASS;
    const std::vector<std::vector<std::uint8_t>> messages {
        { CLASS_MDMF_CALLERID, 0, MCLASS_CALLER_NUMBER, 0x7f, '5', '5', '5' },
        { CLASS_MDMF_CALLERID, 0, MCLASS_CALLER_NUMBER, 3, '5', '5', '5', MCLASS_CALLER_NAME, 40, 'A' },
        { CLASS_SDMF_CALLERID, 0, '1', '2' },
        { CLASS_MDMF_MSG_WAITING, 0, MCLASS_VISUAL_INDICATOR, 1, 0xff },
    };
    Samples line = silence(500);
    for (const auto& message : messages) {
        line += fskBurst(bell, message);
        line += silence(2000);
    }
    addNoise(line, kLineNoiseDbm0);
    for (const CallerId& id : callerIdsOf(decode(line)))
        EXPECT_TRUE(id.number.empty()) << id.number.view(); // nothing read from beyond the message
}

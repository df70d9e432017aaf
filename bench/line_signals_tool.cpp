// The line-signal benchmark's helper (bench/line_signals.sh):
//   line_signals_tool gen-dtmf DIR   DTMF classes: DIR/dtmf_<class>.s8 (8 kHz), .truth (the digits) and
//                                    .spans (each tone's first and end sample, a line each)
//   line_signals_tool gen-cid DIR    caller ID classes: DIR/cid_<class>.s8 and .truth (number|name|date a line)
//   line_signals_tool decode FILE    the station's decoder over 16 kHz raw audio in 100 ms buffers, as the
//                                    box delivers it; prints "D <digit>" and "C <number>|<name>|<date>" lines
// The corpus is made at the telephone rate; the script resamples it to each decoder's own input rate.

#include "recorder/linesignals/LineSignalDecoder.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
using Samples = std::vector<std::int16_t>;

// Peak of a sine at this level, on spandsp's scale (full scale is +3.14 dBm0).
double amplitude(double dbm0)
{
    return 32768.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0);
}

std::int16_t clip(double v)
{
    return std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
}

void addNoise(Samples& samples, double dbm0, std::mt19937& random)
{
    // White over the whole 4 kHz channel: its power is the noise in the channel.
    std::normal_distribution<double> gauss(0.0, amplitude(dbm0) / std::numbers::sqrt2);
    for (std::int16_t& s : samples)
        s = clip(s + gauss(random));
}

bool write(const std::string& path, const Samples& samples, const std::string& truth, const std::string& spans = {})
{
    if (!spans.empty()) {
        std::ofstream out(path + ".spans");
        out << spans;
        if (!out.good())
            return false;
    }
    std::ofstream audio(path + ".s8", std::ios::binary);
    audio.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    std::ofstream text(path + ".truth");
    text << truth;
    return audio.good() && text.good();
}

struct DtmfClass {
    std::string name;
    double snrDb;
    double twistMin, twistMax; // high group against low group, dB
    int msMin, msMax;
    double errorMin, errorMax; // both tones off by this fraction
    double lowDbm0 = -10; // the low tone's level
};

// Each class varies one thing and holds the others at their easiest: tones of 40-100 ms with
// 60-120 ms between them, the low tone at -10 dBm0, no twist, on frequency, 20 dB of
// signal to noise. SNR: a pair at -10 dBm0 each (-7 dBm0 together) against the noise in the
// channel. The classes whose name ends in "!" hold tones a receiver must not read: what is
// read there counts against it.
int genDtmf(const std::string& dir)
{
    const std::vector<DtmfClass> classes {
        { "snr6", 6, 0, 0, 40, 100, 0, 0 },
        { "snr10", 10, 0, 0, 40, 100, 0, 0 },
        { "snr15", 15, 0, 0, 40, 100, 0, 0 },
        { "snr20", 20, 0, 0, 40, 100, 0, 0 },
        { "snr30", 30, 0, 0, 40, 100, 0, 0 },
        { "twist-8", 20, -8, -8, 40, 100, 0, 0 },
        { "twist-4", 20, -4, -4, 40, 100, 0, 0 },
        { "twist+4", 20, 4, 4, 40, 100, 0, 0 },
        { "level-43dBm0", 20, 0, 0, 40, 100, 0, 0, -43 },
        { "tone30ms", 20, 0, 0, 30, 30, 0, 0 },
        { "tone40ms", 20, 0, 0, 40, 40, 0, 0 },
        { "tone100ms", 20, 0, 0, 100, 100, 0, 0 },
        { "freq-1.5%", 20, 0, 0, 40, 100, -0.015, -0.015 },
        { "freq+1.5%", 20, 0, 0, 40, 100, 0.015, 0.015 },
        { "tone20ms!", 20, 0, 0, 20, 20, 0, 0 },
        { "freq-3.5%!", 20, 0, 0, 40, 100, -0.035, -0.035 },
        { "freq+3.5%!", 20, 0, 0, 40, 100, 0.035, 0.035 },
        // Last, so the classes before it keep their noise and timing.
        { "tone22ms!", 20, 0, 0, 22, 22, 0, 0 },
    };
    static const std::map<char, std::pair<double, double>> kPairs {
        { '1', { 697, 1209 } },
        { '2', { 697, 1336 } },
        { '3', { 697, 1477 } },
        { 'A', { 697, 1633 } },
        { '4', { 770, 1209 } },
        { '5', { 770, 1336 } },
        { '6', { 770, 1477 } },
        { 'B', { 770, 1633 } },
        { '7', { 852, 1209 } },
        { '8', { 852, 1336 } },
        { '9', { 852, 1477 } },
        { 'C', { 852, 1633 } },
        { '*', { 941, 1209 } },
        { '0', { 941, 1336 } },
        { '#', { 941, 1477 } },
        { 'D', { 941, 1633 } },
    };
    const std::string keys = "123A456B789C*0#D";
    constexpr int kRounds = 20; // each digit 20 times: 320 a class
    std::mt19937 random(20240305);
    for (const DtmfClass& c : classes) {
        std::string digits;
        for (int r = 0; r < kRounds; ++r) {
            std::string round = keys;
            std::shuffle(round.begin(), round.end(), random);
            digits += round;
        }
        Samples audio(kRate / 2, 0);
        std::uniform_real_distribution<double> twist(c.twistMin, c.twistMax);
        std::uniform_real_distribution<double> error(c.errorMin, c.errorMax);
        std::uniform_int_distribution<int> ms(c.msMin, c.msMax);
        std::uniform_int_distribution<int> pause(60, 120);
        std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
        std::string spans;
        for (const char d : digits) {
            spans += std::to_string(audio.size()) + " ";
            const auto [low, high] = kPairs.at(d);
            const double e = error(random);
            const double lowAmplitude = amplitude(c.lowDbm0);
            const double highAmplitude = amplitude(c.lowDbm0 + twist(random));
            const double lowPhase = phase(random);
            const double highPhase = phase(random);
            const int count = ms(random) * kRate / 1000;
            for (int i = 0; i < count; ++i) {
                const double t = double(i) / kRate;
                audio.push_back(clip(lowAmplitude * std::sin(2 * std::numbers::pi * low * (1 + e) * t + lowPhase)
                    + highAmplitude * std::sin(2 * std::numbers::pi * high * (1 + e) * t + highPhase)));
            }
            spans += std::to_string(audio.size()) + "\n";
            audio.insert(audio.end(), std::size_t(pause(random) * kRate / 1000), 0);
        }
        audio.insert(audio.end(), kRate / 2, 0);
        addNoise(audio, c.lowDbm0 + 3 - c.snrDb, random);
        if (!write(dir + "/dtmf_" + c.name, audio, digits + "\n", spans))
            return 1;
    }
    return 0;
}

struct CidClass {
    std::string name;
    int standard;
    bool single; // SDMF
    double levelDbm0;
    double snrDb;
};

Samples burst(int standard, const std::vector<std::uint8_t>& message, double levelDbm0)
{
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    adsi_tx_put_message(tx, message.data(), int(message.size()));
    Samples out(kRate * 3);
    out.resize(std::size_t(std::max(adsi_tx(tx, out.data(), int(out.size())), 0)));
    adsi_tx_free(tx);
    // Scaled to the class's level, measured over the burst.
    double power = 0;
    for (const std::int16_t s : out)
        power += double(s) * s;
    power /= double(std::max<std::size_t>(out.size(), 1));
    const double target = std::pow(amplitude(levelDbm0), 2) / 2;
    const double gain = std::sqrt(target / std::max(power, 1.0));
    for (std::int16_t& s : out)
        s = clip(s * gain);
    return out;
}

// Caller ID bursts as sent between the first and second ring, 40 a class, 2.5 s apart; each
// with its own number (10 digits), name (6 to 15 letters and spaces) and date.
int genCid(const std::string& dir)
{
    const std::vector<CidClass> classes {
        { "bell-mdmf-10dBm0", ADSI_STANDARD_CLASS, false, -10, 20 },
        { "bell-mdmf-20dBm0", ADSI_STANDARD_CLASS, false, -20, 20 },
        { "bell-mdmf-30dBm0", ADSI_STANDARD_CLASS, false, -30, 20 },
        { "bell-mdmf-40dBm0", ADSI_STANDARD_CLASS, false, -40, 20 },
        { "bell-mdmf-snr12", ADSI_STANDARD_CLASS, false, -20, 12 },
        { "bell-mdmf-snr9", ADSI_STANDARD_CLASS, false, -20, 9 },
        { "bell-sdmf-20dBm0", ADSI_STANDARD_CLASS, true, -20, 20 },
        { "v23-mdmf-20dBm0", ADSI_STANDARD_CLIP, false, -20, 20 },
    };
    constexpr int kBursts = 40;
    std::mt19937 random(19950101);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> nameLength(6, 15);
    std::uniform_int_distribution<int> month(1, 12), day(1, 28), hour(0, 23), minute(0, 59);
    for (const CidClass& c : classes) {
        Samples audio(kRate, 0);
        std::string truth;
        adsi_tx_state_t* maker = adsi_tx_init(nullptr, c.standard);
        for (int b = 0; b < kBursts; ++b) {
            std::string number;
            for (int i = 0; i < 10; ++i)
                number += char('0' + digit(random));
            std::string name;
            const int length = nameLength(random);
            for (int i = 0; i < length; ++i)
                name += (i > 0 && i < length - 1 && letter(random) < 4) ? ' ' : char('A' + letter(random));
            char date[16];
            std::snprintf(
                date, sizeof date, "%02d%02d%02d%02d", month(random), day(random), hour(random), minute(random));
            std::vector<std::uint8_t> msg(256);
            int len = 0;
            auto field = [&](std::uint8_t type, const std::string& body) {
                len = adsi_add_field(
                    maker, msg.data(), len, type, reinterpret_cast<const std::uint8_t*>(body.data()), int(body.size()));
            };
            if (c.single) {
                len = adsi_add_field(maker, msg.data(), -1, CLASS_SDMF_CALLERID, nullptr, 0);
                field(0, date);
                field(0, number);
                name.clear();
            } else {
                len = adsi_add_field(maker, msg.data(), -1, CLASS_MDMF_CALLERID, nullptr, 0);
                field(MCLASS_DATETIME, date);
                field(MCLASS_CALLER_NUMBER, number);
                field(MCLASS_CALLER_NAME, name);
            }
            msg.resize(std::size_t(len));
            const Samples sound = burst(c.standard, msg, c.levelDbm0);
            audio.insert(audio.end(), sound.begin(), sound.end());
            audio.insert(audio.end(), std::size_t(kRate * 5 / 2) - std::min<std::size_t>(sound.size(), kRate * 2), 0);
            truth += number + "|" + name + "|" + date + "\n";
        }
        adsi_tx_free(maker);
        addNoise(audio, c.levelDbm0 - c.snrDb, random);
        if (!write(dir + "/cid_" + c.name, audio, truth))
            return 1;
    }
    return 0;
}

int decode(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<std::string> lines;
    linesignals::LineSignalDecoder decoder([&](const linesignals::LineEvent& e) {
        // The benchmark's own bookkeeping: a handful of events a minute.
        if (e.kind == linesignals::LineEvent::Kind::Digit) {
            lines.push_back(std::string("D ") + e.digit);
            return;
        }
        for (const char d : e.callerId.dtmfDigits.view())
            lines.push_back(std::string("D ") + d);
        lines.push_back("C " + std::string(e.callerId.number.view()) + "|" + std::string(e.callerId.name.view()) + "|"
            + std::string(e.callerId.dateTime.view()));
    });
    for (const QString& problem : decoder.startProblems())
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    std::vector<std::int16_t> buffer(1600); // 100 ms at 16 kHz, the box's buffer
    while (in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size() * 2)) || in.gcount() > 0) {
        decoder.feed(std::span(buffer.data(), std::size_t(in.gcount() / 2)));
    }
    decoder.finish();
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "gen-dtmf") == 0)
        return genDtmf(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "gen-cid") == 0)
        return genCid(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0)
        return decode(argv[2]);
    std::fprintf(stderr, "usage: %s gen-dtmf DIR | gen-cid DIR | decode FILE\n", argv[0]);
    return 2;
}

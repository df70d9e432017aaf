/*
 * Makes the sounds the decoder tests listen to, as 16-bit samples at 16 kHz, and takes the
 * decoder's answers apart. What spandsp transmits is made at 8 kHz and doubled by fromNarrowband,
 * while dtmfDigit computes its tones at kRate directly. A test joins the pieces with +=, lays
 * noise and offset over the whole line last, and hands it to decode; digitsOf and callerIdsOf then
 * filter the events without changing their order.
 */
#include "linesignals/LineSounds.h"

#include <QFile>
#include <QProcess>

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <random>

namespace linetest {

namespace {

Samples fromNarrowband(const std::vector<std::int16_t>& at8k)
{
    // Each sample twice: the images this leaves above 4 kHz are what the decoder's own
    // low-pass removes, and whatever it lets through folds back onto the same tones.
    Samples out;
    out.reserve(at8k.size() * 2);
    for (const std::int16_t s : at8k) {
        out.push_back(s);
        out.push_back(s);
    }
    return out;
}

} // namespace

// A level of 3.14 gives 32768; 0 gives 32768 * 10^(-0.157), about 22,830. The first lies one above
// the 16-bit maximum, so samples made from it need clamping.
double sineAmplitude(double dbm0)
{
    return 32768.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0);
}

Samples silence(int ms)
{
    return Samples(std::size_t(ms) * kRate / 1000, 0);
}

Samples& operator+=(Samples& to, const Samples& more)
{
    to.insert(to.end(), more.begin(), more.end());
    return to;
}

// A sine's RMS is its peak over the square root of two, so this deviation gives the noise the
// power of a sine at dbm0. The generator starts afresh from seed on each call: two calls with one
// seed add the same noise.
void addNoise(Samples& samples, double dbm0, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, sineAmplitude(dbm0) / std::numbers::sqrt2);
    for (std::int16_t& s : samples)
        s = std::int16_t(std::clamp(std::lround(s + gauss(random)), -32768L, 32767L));
}

// The sum is an int, so it is clamped before it can wrap: 32000 + 3000 becomes 32767, not a
// negative sample.
void addOffset(Samples& samples, int offset)
{
    for (std::int16_t& s : samples)
        s = std::int16_t(std::clamp(s + offset, -32768, 32767));
}

std::vector<std::uint8_t> adsiMessage(
    int standard, std::uint8_t messageType, std::initializer_list<std::pair<std::uint8_t, std::string>> fields)
{
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    std::vector<std::uint8_t> msg(256);
    // Length -1 starts a new message with its type byte. Each later call appends one field at the
    // length it is given and returns the new one, so the fields must go in one after another.
    int length = adsi_add_field(tx, msg.data(), -1, messageType, nullptr, 0);
    for (const auto& [type, body] : fields)
        length = adsi_add_field(
            tx, msg.data(), length, type, reinterpret_cast<const std::uint8_t*>(body.data()), int(body.size()));
    adsi_tx_free(tx);
    msg.resize(std::size_t(std::max(length, 0)));
    return msg;
}

Samples fskBurst(int standard, const std::vector<std::uint8_t>& message, double gainDb)
{
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard);
    adsi_tx_put_message(tx, message.data(), int(message.size()));
    // Room for three seconds at 8 kHz; the transmitter returns how many samples it made, and the
    // rest is cut off before the gain is applied.
    std::vector<std::int16_t> at8k(std::size_t { 8000 } * 3);
    const int made = adsi_tx(tx, at8k.data(), int(at8k.size()));
    adsi_tx_free(tx);
    at8k.resize(std::size_t(made));
    const double gain = std::pow(10.0, gainDb / 20.0);
    for (std::int16_t& s : at8k)
        s = std::int16_t(std::clamp(std::lround(s * gain), -32768L, 32767L));
    return fromNarrowband(at8k);
}

Samples dtmfTones(const std::string& digits, int onMs, int offMs)
{
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_timing(tx, onMs, offMs);
    dtmf_tx_put(tx, digits.c_str(), int(digits.size()));
    // Each digit takes onMs + offMs at 8 samples a millisecond, with a second to spare: four
    // digits of 60 + 60 ms get 3840 + 8000 samples.
    std::vector<std::int16_t> at8k(digits.size() * std::size_t(onMs + offMs) * 8 + 8000);
    const int made = dtmf_tx(tx, at8k.data(), int(at8k.size()));
    dtmf_tx_free(tx);
    at8k.resize(std::size_t(made));
    return fromNarrowband(at8k);
}

// A digit missing from the table, such as a lower-case 'a', throws std::out_of_range. A negative
// twistDb makes the high tone the weaker one. The error scales both tones alike: 0.015 moves 697
// Hz to about 707.5 Hz.
Samples dtmfDigit(char digit, int ms, double lowDbm0, double twistDb, double frequencyError)
{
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
    const auto [low, high] = kPairs.at(digit);
    const double lowAmplitude = sineAmplitude(lowDbm0);
    const double highAmplitude = sineAmplitude(lowDbm0 + twistDb);
    Samples out(std::size_t(ms) * kRate / 1000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double v = lowAmplitude * std::sin(2 * std::numbers::pi * low * (1 + frequencyError) * t)
            + highAmplitude * std::sin(2 * std::numbers::pi * high * (1 + frequencyError) * t);
        out[i] = std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

// The last piece may be shorter: 4000 samples in pieces of 1600 go in as 1600, 1600 and 800.
// pieceSize must be above zero or the loop never advances. The callback writes into events, which
// is therefore declared before the decoder and outlives it.
std::vector<linesignals::LineEvent> decode(const Samples& samples, std::size_t pieceSize,
    const linesignals::LineSignalSettings& settings, const linesignals::LineSignalDecoder::StartCheck& mayStart)
{
    std::vector<linesignals::LineEvent> events;
    linesignals::LineSignalDecoder decoder(
        [&](const linesignals::LineEvent& event) { events.push_back(event); }, settings, mayStart);
    for (std::size_t at = 0; at < samples.size(); at += pieceSize)
        decoder.feed(std::span(samples).subspan(at, std::min(pieceSize, samples.size() - at)));
    decoder.finish();
    return events;
}

std::string digitsOf(const std::vector<linesignals::LineEvent>& events)
{
    std::string digits;
    for (const auto& e : events)
        if (e.kind == linesignals::LineEvent::Kind::Digit)
            digits += e.digit;
    return digits;
}

std::vector<linesignals::CallerId> callerIdsOf(const std::vector<linesignals::LineEvent>& events)
{
    std::vector<linesignals::CallerId> ids;
    for (const auto& e : events)
        if (e.kind == linesignals::LineEvent::Kind::CallerId)
            ids.push_back(e.callerId);
    return ids;
}

Samples recordedSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // A file shorter than the header gives no samples, and an odd last byte is dropped: 51 bytes
    // hold two samples.
    Samples samples(std::size_t(std::max<qsizetype>(0, bytes.size() - 46)) / 2);
    std::memcpy(samples.data(), bytes.constData() + 46, samples.size() * 2);
    return samples;
}

std::string peerDtmfDigits(const Samples& samples, const QString& dir)
{
    const QString raw = dir + "/peer.s16";
    const QString resampled = dir + "/peer.s22";
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly))
        return "?";
    file.write(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size()) * 2);
    // Closed before sox starts, so that everything written has reached the file sox reads.
    file.close();
    QProcess sox;
    sox.start("sox",
        { "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", raw, "-t", "raw", "-r", "22050",
            resampled });
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return "?";
    QProcess peer;
    peer.start("multimon-ng", { "-q", "-a", "DTMF", "-t", "raw", resampled });
    if (!peer.waitForFinished(60000) || peer.exitCode() != 0)
        return "?";
    std::string digits;
    // The digit follows the six characters of "DTMF: ", hence index 6 and the length check.
    // Hearing no digits gives an empty string, which differs from the "?" of a failed tool.
    for (const QByteArray& line : peer.readAllStandardOutput().split('\n'))
        if (line.startsWith("DTMF: ") && line.size() > 6)
            digits += line.at(6);
    return digits;
}

} // namespace linetest

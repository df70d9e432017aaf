#pragma once

#include "recorder/linesignals/LineEvents.h"
#include "recorder/linesignals/LineSignalDecoder.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Line signals for the decoder's tests, at the box's 16 kHz: the caller IDs and digits come
// from spandsp's own transmitters, the noise and off-grid tones from here.
namespace linetest {

using Samples = std::vector<std::int16_t>;

constexpr int kRate = 16000;

// The peak of a sine at this level in dBm0 (spandsp's scale: full scale is +3.14 dBm0).
double sineAmplitude(double dbm0);

Samples silence(int ms);
Samples& operator+=(Samples& to, const Samples& more);

// White Gaussian noise of this power (dBm0) added to the whole of samples; seeded, so a test
// hears the same noise every run.
void addNoise(Samples& samples, double dbm0, unsigned seed = 1);
void addOffset(Samples& samples, int offset);

// A CLASS / CLIP message: the type byte and then (type, body) fields; SDMF has one field of
// type 0 holding date and number.
std::vector<std::uint8_t> adsiMessage(
    int standard, std::uint8_t messageType, std::initializer_list<std::pair<std::uint8_t, std::string>> fields);
// The message sent as spandsp's transmitter sends it (Bell 202 for CLASS, V.23 for CLIP),
// at its own level moved by gainDb.
Samples fskBurst(int standard, const std::vector<std::uint8_t>& message, double gainDb = 0);
// Digits from spandsp's DTMF transmitter, each onMs long with offMs after it.
Samples dtmfTones(const std::string& digits, int onMs, int offMs);
// One digit made here: tones off their nominal frequencies by frequencyError (0.015 is 1.5 %),
// the high tone twistDb above the low one, the low one at lowDbm0.
Samples dtmfDigit(char digit, int ms, double lowDbm0, double twistDb, double frequencyError);

// Everything the decoder reports for samples fed in pieces of pieceSize.
std::vector<linesignals::LineEvent> decode(const Samples& samples, std::size_t pieceSize = 1600,
    const linesignals::LineSignalSettings& settings = {},
    const linesignals::LineSignalDecoder::StartCheck& mayStart = {});
std::string digitsOf(const std::vector<linesignals::LineEvent>& events);
std::vector<linesignals::CallerId> callerIdsOf(const std::vector<linesignals::LineEvent>& events);

// The samples of a 16 kHz mono WAV the station wrote (its data after the 46-byte header);
// empty when the file cannot be read.
Samples recordedSamples(const QString& path);
// What DTMF multimon-ng reads from 16 kHz samples (resampled to its 22,050 Hz by sox), using
// dir for its files; "?" when either tool fails.
std::string peerDtmfDigits(const Samples& samples, const QString& dir);

} // namespace linetest

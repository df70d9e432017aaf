#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace linesignals {

// A short text kept inside the event itself, so an event is made and copied on the capture
// thread without touching the heap. Longer input is cut at N bytes.
template <std::size_t N> struct FixedText {
    std::array<char, N> bytes {};
    std::uint16_t length = 0;

    void assign(std::string_view text)
    {
        length = static_cast<std::uint16_t>(std::min(text.size(), N));
        std::copy_n(text.begin(), length, bytes.begin());
    }
    void append(char c)
    {
        if (length < N)
            bytes[length++] = c;
    }
    std::string_view view() const { return { bytes.data(), length }; }
    bool empty() const { return length == 0; }
};

// How the exchange sent the caller ID.
enum class CallerIdStandard : std::uint8_t {
    Bell202, // FSK, 1200/2200 Hz (North America and others)
    V23, // FSK, 1300/2100 Hz (ETSI)
    Dtmf, // a string of DTMF digits
};

// Why a number or name was not sent.
enum class Withheld : std::uint8_t {
    No,
    Private, // the caller withheld it
    OutOfArea, // the exchange did not have it (also: international, not available)
};

struct CallerId {
    CallerIdStandard standard = CallerIdStandard::Bell202;
    FixedText<32> number; // digits as sent
    FixedText<64> name; // bytes as sent (ASCII or an 8-bit set)
    FixedText<8> dateTime; // "MMDDHHMM" when sent
    Withheld numberWithheld = Withheld::No;
    Withheld nameWithheld = Withheld::No;
    // A DTMF caller ID's digits as heard ("A5551234#"): when the burst turns out not to be a
    // caller ID after all (keyed into a menu during a call), these are the digits dialled.
    FixedText<40> dtmfDigits;
};

// Positions are milliseconds of audio since the decoder started: the clock the caller also
// uses for "recording started at" and "stopped at".
struct LineEvent {
    enum class Kind : std::uint8_t { Digit, CallerId };
    Kind kind = Kind::Digit;
    std::int64_t startMs = 0; // a digit's tone start; about where a caller ID burst began
    std::int64_t endMs = 0; // a digit's tone end; where the caller ID was decoded whole
    char digit = 0; // Digit: one of 0-9 * # A-D
    linesignals::CallerId callerId; // CallerId
};

} // namespace linesignals

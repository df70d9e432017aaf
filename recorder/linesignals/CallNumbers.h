#pragma once

#include "recorder/linesignals/LineEvents.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace linesignals {

struct CallNumbersSettings {
    // A caller ID belongs to the recording that starts at most this long after it was decoded
    std::int64_t callerIdBeforeStartMs = 10000;
    // or that started at most this long before: the exchange sends it after the first ring,
    // and that ring may already have started the recording.
    std::int64_t callerIdAfterStartMs = 6000;
    // A digit whose tone began this little before the start is the recording's: its own tone
    // is what started it.
    std::int64_t digitLeadMs = 500;
    // An outgoing call: no caller ID, and dialling begins within this time of the start
    std::int64_t dialStartMs = 15000;
    // and the number ends at the first pause this long between two digits.
    std::int64_t dialPauseMs = 4000;
};

// What is stored with one recording. Empty texts when nothing was decoded.
struct CallNumbersResult {
    QString callerId; // the number, or "private" / "out of area"
    QString callerName; // the name, or "private" / "out of area"
    QString dtmf; // every digit dialled during the recording, in order (a number dialled too)
    QString calleeId; // on an outgoing call: the number dialled
};

// Turns one line's decoded events and its recordings' start and stop into what each
// recording stores. Pure logic on the decoder's clock (milliseconds of audio).
//
// "Before any answer", from what the audio gives: the exchange sends no signal when the far
// end answers, but a caller keys a number without long pauses, while the answer comes only
// after some seconds of ringing. So an outgoing call is one with no caller ID in which
// dialling begins soon after the start; its number is that first run of digits, up to the
// first pause of dialPauseMs. Digits keyed later (menus, extensions) are only in dtmf.
//
// A DTMF caller ID heard in the middle of a recording cannot be one (the exchange sends it
// while the line rings): its digits were keyed into a menu and count as dialled.
//
// Events may come before or after the start that they belong to (the decoder holds digits
// back for a moment); give them in the order the decoder gives them, and a buffer's events
// before the start or stop decided on that buffer. Not thread-safe; add does not allocate.
class CallNumbers {
public:
    static constexpr std::size_t kMaxDigits = 256; // digits kept per recording
    static constexpr std::size_t kRecentDigits = 64; // digits kept while no recording runs

    explicit CallNumbers(const CallNumbersSettings& settings = {})
        : m_settings(settings)
    {
    }

    void add(const LineEvent& event);
    // A start while a recording runs drops the running one.
    void recordingStarted(std::int64_t atMs);
    // Empty when no recording runs.
    CallNumbersResult recordingStopped(std::int64_t atMs);
    bool isRecording() const { return m_recording; }
    // The caller ID of the running recording, as far as it is known yet.
    const std::optional<CallerId>& callerId() const { return m_callerId; }

    static QString withheldText(Withheld withheld);
    // The caller as the operator reads it: the number and the name, or why they were not sent.
    static QString callerText(const CallerId& id);

private:
    struct Digit {
        char digit = 0;
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
    };
    struct Heard {
        CallerId id;
        std::int64_t endMs = 0;
    };

    void addToRecording(const Digit& digit);
    bool inCallerIdWindow(std::int64_t endMs) const;

    CallNumbersSettings m_settings;

    std::array<Digit, kRecentDigits> m_recent {};
    std::size_t m_recentNext = 0;
    std::size_t m_recentCount = 0;
    std::optional<Heard> m_lastCallerId;

    bool m_recording = false;
    std::int64_t m_startMs = 0;
    std::optional<CallerId> m_callerId;
    std::array<Digit, kMaxDigits> m_digits {};
    std::size_t m_digitCount = 0;
};

} // namespace linesignals

#pragma once

#include "recorder/linesignals/LineEvents.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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
// A caller ID read by FSK is never replaced by a DTMF one: DTMF heard near it was keyed (an
// auto-dialler or an IVR keys as fast and evenly as an exchange) and counts as dialled. A DTMF
// caller ID heard once a recording runs is kept among its digits in any case, and is its
// caller ID only when none is known and it came early enough (callerIdAfterStartMs); heard in
// the middle of a recording it cannot be one (the exchange sends it while the line rings).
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
    // What the running recording would store if it stopped at atMs (empty when none runs):
    // kept beside its file while it records, so a crash loses none of it.
    CallNumbersResult soFar(std::int64_t atMs) const;
    bool isRecording() const { return m_recording; }
    // Forgets the running recording's digits whose tone began within [fromMs, toMs): keyed
    // while it was paused, or the codes that paused and resumed it.
    void dropDigitsBetween(std::int64_t fromMs, std::int64_t toMs);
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
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
    };

    void addToRecording(const Digit& digit);
    void addToRecent(const Digit& digit);
    // In time order: for digits that turn out to be the recording's after later ones came.
    void insertInRecording(const Digit& digit);
    // A DTMF caller ID's digits, one by one, each with the burst's times.
    template <typename Add> static void addDigitsOf(const LineEvent& event, Add&& add);
    static QString lineText(std::string_view bytes);
    bool inCallerIdWindow(std::int64_t endMs) const;

    CallNumbersSettings m_settings;

    std::array<Digit, kRecentDigits> m_recent {};
    std::size_t m_recentNext = 0;
    std::size_t m_recentCount = 0;
    std::optional<Heard> m_lastCallerId;

    bool m_recording = false;
    std::int64_t m_startMs = 0;
    std::optional<CallerId> m_callerId;
    // m_callerId came from before the start (its digits are not among the recording's), heard then.
    bool m_takenBeforeStart = false;
    std::int64_t m_takenStartMs = 0;
    std::int64_t m_takenEndMs = 0;
    std::array<Digit, kMaxDigits> m_digits {};
    std::size_t m_digitCount = 0;
};

} // namespace linesignals

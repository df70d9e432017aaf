#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The codes an operator keys on the line to pause and resume the recording of a call ("*5" and
// "*6"), for a caller about to read out a card number while the operator's hands are on the
// keypad. A code's digits must follow one another closely (kMaxGapMs), as keyed in one go.
//
// Threads: not thread-safe; a channel's capture thread owns one, and is handed new codes by
// the GUI thread under the channel's lock. add neither allocates nor blocks.
class PauseCodes {
public:
    static constexpr std::size_t kMaxLength = 8;
    // Between the end of one digit of a code and the start of the next.
    static constexpr std::int64_t kMaxGapMs = 3000;

    struct Code {
        std::array<char, kMaxLength> digits {};
        std::size_t length = 0;
        bool operator==(const Code&) const = default;
    };
    enum class Action { None, Pause, Resume };
    struct Match {
        Action action = Action::None;
        // Where the code's digits lie on the line: its first digit's start, its last one's end.
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
    };

    // A code as keyed: 1 to kMaxLength of 0-9, *, # and A-D (upper or lower case); none for
    // anything else.
    static std::optional<Code> parse(const QString& text);
    // Both codes can be told apart as they are keyed: each valid, and neither the end of the
    // other (or "5" would resume while "*5" is keyed).
    static bool usable(const QString& pause, const QString& resume);

    // Off: add never matches. Forgets the digits heard so far.
    void setCodes(bool on, const Code& pause, const Code& resume);
    bool isOn() const { return m_on; }
    // One digit keyed on the line; a match forgets the digits before it.
    Match add(char digit, std::int64_t startMs, std::int64_t endMs);
    void clear() { m_count = 0; }

private:
    struct Heard {
        char digit = 0;
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
    };
    bool endsWith(const Code& code) const;

    bool m_on = false;
    Code m_pause;
    Code m_resume;
    // The last digits heard, oldest first, each close enough to the one before.
    std::array<Heard, kMaxLength> m_heard {};
    std::size_t m_count = 0;
};

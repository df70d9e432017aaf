/*
 * Checks three things about pause and resume codes: which texts parse, which pairs can be told
 * apart, and when keyed digits complete a code. Parsing and pairing hold no state; matching feeds
 * one PauseCodes object digit by digit with made-up times, so the order of the keys matters and no
 * clock does.
 */
#include "recorder/station/PauseCodes.h"

#include <gtest/gtest.h>

namespace {

PauseCodes::Code code(const char* text)
{
    return PauseCodes::parse(QString::fromLatin1(text)).value_or(PauseCodes::Code {});
}

TEST(PauseCodes, OnlyCodesThatCanBeKeyedAndToldApartAreUsable)
{
    EXPECT_TRUE(PauseCodes::parse("*5"));
    EXPECT_TRUE(PauseCodes::parse(" #a9 ")) << "trimmed, any case";
    EXPECT_EQ(code("#a9").length, 3u);
    EXPECT_EQ(code("#a9").digits[1], 'A');
    for (const char* bad : { "", "*5x", "5 5", "123456789", "E" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PauseCodes::parse(bad));
    }
    EXPECT_TRUE(PauseCodes::usable("*5", "*6"));
    EXPECT_TRUE(PauseCodes::usable("*5", "#5"));
    EXPECT_FALSE(PauseCodes::usable("*5", "*5"));
    // The code *5 ends in 5, and a code matches wherever it ends, so one key would complete both.
    // The next line has the same clash the other way round: 0*5 ends in *5.
    EXPECT_FALSE(PauseCodes::usable("*5", "5")) << "keying *5 would resume too";
    EXPECT_FALSE(PauseCodes::usable("0*5", "*5"));
    EXPECT_FALSE(PauseCodes::usable("*5", ""));
}

TEST(PauseCodes, ACodeKeyedInOneGoMatchesWhereverItEndsAndOnlyThen)
{
    PauseCodes codes;
    codes.setCodes(true, code("*5"), code("*6"));
    struct Key {
        char digit;
        std::int64_t startMs;
        PauseCodes::Action expected;
    };
    // The 6 that comes too late starts kMaxGapMs + 200 after the star started, which is still
    // kMaxGapMs + 120 after the star ended at 1280.
    const Key keys[] = {
        { '1', 0, PauseCodes::Action::None },
        { '*', 300, PauseCodes::Action::None },
        { '5', 600, PauseCodes::Action::Pause }, // after other digits
        { '5', 900, PauseCodes::Action::None }, // the code's digits were taken
        { '*', 1200, PauseCodes::Action::None },
        { '6', 1200 + PauseCodes::kMaxGapMs + 200, PauseCodes::Action::None }, // too long after
        { '*', 9000, PauseCodes::Action::None },
        { '6', 9300, PauseCodes::Action::Resume },
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.startMs);
        const PauseCodes::Match match = codes.add(key.digit, key.startMs, key.startMs + 80);
        EXPECT_EQ(match.action, key.expected);
        if (match.action != PauseCodes::Action::None) {
            // Runs from the start of the first digit to the end of the last: 300 to 680 for *5,
            // 9000 to 9380 for *6.
            EXPECT_EQ(match.endMs - match.startMs, 300 + 80) << "both of its digits";
        }
    }
    codes.setCodes(false, code("*5"), code("*6"));
    EXPECT_EQ(codes.add('*', 0, 80).action, PauseCodes::Action::None);
    EXPECT_EQ(codes.add('5', 200, 280).action, PauseCodes::Action::None) << "off";
}

} // namespace

/*
 * Checks which caller ID, name and digits CallNumbers assigns to a recording. A test writes a call
 * as a list of steps (decoded events, recording starts and stops), and run plays them in list
 * order into one CallNumbers, collecting a result at each stop. Time exists only as the
 * milliseconds written in the steps, so windows and pauses are tested without waiting.
 * expectResult then compares the texts of a result with those expected.
 */
#include "recorder/linesignals/CallNumbers.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

using linesignals::CallerIdStandard;
using linesignals::CallNumbers;
using linesignals::CallNumbersResult;
using linesignals::CallNumbersSettings;
using linesignals::LineEvent;
using linesignals::Withheld;

namespace {

// Start and Stop hold the same field but are separate types, so that the variant can tell which
// one a step is.
struct Start {
    std::int64_t ms;
};
struct Stop {
    std::int64_t ms;
};
using Step = std::variant<LineEvent, Start, Stop>;

LineEvent digit(char d, std::int64_t startMs)
{
    LineEvent e;
    e.kind = LineEvent::Kind::Digit;
    e.digit = d;
    e.startMs = startMs;
    e.endMs = startMs + 100;
    return e;
}

// Digits keyed by hand, one every 500 ms.
std::vector<Step> keyed(const std::string& digits, std::int64_t fromMs)
{
    // Each digit lasts 100 ms, which leaves 400 ms of pause. The last of n digits ends at fromMs +
    // (n - 1) * 500 + 100; the cases below use that sum to place the next digits an exact pause
    // later.
    std::vector<Step> steps;
    for (std::size_t i = 0; i < digits.size(); ++i)
        steps.push_back(digit(digits[i], fromMs + std::int64_t(i) * 500));
    return steps;
}

// Placed by its end, with the start put 600 ms earlier, so a case states directly how far the end
// lies from the recording's start.
LineEvent callerId(const std::string& number, std::int64_t endMs, const std::string& name = {},
    CallerIdStandard standard = CallerIdStandard::Bell202)
{
    LineEvent e;
    e.kind = LineEvent::Kind::CallerId;
    e.startMs = endMs - 600;
    e.endMs = endMs;
    e.callerId.standard = standard;
    e.callerId.number.assign(number);
    e.callerId.name.assign(name);
    return e;
}

// The number and name stay empty; only the reasons for their absence are set.
LineEvent withheld(Withheld number, Withheld name, std::int64_t endMs)
{
    LineEvent e = callerId({}, endMs);
    e.callerId.numberWithheld = number;
    e.callerId.nameWithheld = name;
    return e;
}

// number is what was read out of the burst, heard the burst with its marks, such as "5551234" out
// of "A5551234#". When the digits are kept as keyed ones, the expected text is heard.
LineEvent dtmfCallerId(const std::string& number, const std::string& heard, std::int64_t endMs)
{
    LineEvent e = callerId(number, endMs, {}, CallerIdStandard::Dtmf);
    e.callerId.dtmfDigits.assign(heard);
    return e;
}

// Keeps the order of the parts and does not sort by time, so they must be listed in the order the
// events should arrive.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs the steps; the results of every stop, in order.
std::vector<CallNumbersResult> run(const std::vector<Step>& steps, const CallNumbersSettings& settings = {})
{
    // A new object for each run keeps the cases apart, while one object for all the steps of a run
    // lets a test see what one recording leaves for the next.
    CallNumbers numbers(settings);
    std::vector<CallNumbersResult> results;
    for (const Step& step : steps) {
        if (const auto* e = std::get_if<LineEvent>(&step))
            numbers.add(*e);
        else if (const auto* start = std::get_if<Start>(&step))
            numbers.recordingStarted(start->ms);
        else
            results.push_back(numbers.recordingStopped(std::get<Stop>(step).ms));
    }
    return results;
}

// Fields left out are expected to be empty, so a case names them only up to the last that matters:
// { "", "", "12", "12" } expects no caller, and the same digits as keyed and as the number
// dialled.
struct Expected {
    const char* callerId = "";
    const char* callerName = "";
    const char* dtmf = "";
    const char* calleeId = "";
};

void expectResult(const CallNumbersResult& actual, const Expected& expected)
{
    EXPECT_EQ(actual.callerId, QString::fromLatin1(expected.callerId));
    EXPECT_EQ(actual.callerName, QString::fromLatin1(expected.callerName));
    EXPECT_EQ(actual.dtmf, QString::fromLatin1(expected.dtmf));
    EXPECT_EQ(actual.calleeId, QString::fromLatin1(expected.calleeId));
}

} // namespace

// One recording per case. A caller ID shortly before the start or soon after it names the caller.
// Digits heard during the recording go to dtmf, and the first run of them is also calleeId when it
// comes early and no caller ID was read.
TEST(CallNumbers, StoresWhatBelongsToEachRecording)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Expected expected;
    };
    // Far enough from zero that the events placed before the start keep positive times.
    const std::int64_t s = 100000; // the recording's start
    // Some edges in numbers: a caller ID ending 9000 ms before the start counts, one at 10001 does
    // not; 6000 ms after the start it is the caller's, at 30000 a waiting call's. A digit keyed at
    // s - 80 ends at s + 20, inside the recording, and is kept. "0612345678" from s + 3000 ends at
    // s + 7600; a "2" that follows 12 seconds later joins dtmf but not calleeId.
    const Case cases[] = {
        { "nothing decoded", { Start { s }, Stop { s + 60000 } }, {} },
        { "caller ID between the rings, before the start",
            { callerId("5551234567", s - 9000, "Ann O'Neil"), Start { s }, Stop { s + 60000 } },
            { "5551234567", "Ann O'Neil" } },
        { "caller ID too long before the start", { callerId("5551234567", s - 10001), Start { s }, Stop { s + 60000 } },
            {} },
        { "caller ID after a ring started the recording",
            { Start { s }, callerId("5551234567", s + 6000), Stop { s + 60000 } }, { "5551234567" } },
        { "caller ID of a waiting call", { Start { s }, callerId("5559999", s + 30000), Stop { s + 60000 } }, {} },
        { "number and name withheld",
            { withheld(Withheld::Private, Withheld::Private, s - 3000), Start { s }, Stop { s + 9000 } },
            { "private", "private" } },
        { "number out of area, name sent",
            { [&] {
                 // Withheld::No with a name filled in afterwards: the missing number is stored as
                 // its reason, and the name that was sent is stored beside it.
                 LineEvent e = withheld(Withheld::OutOfArea, Withheld::No, s - 3000);
                 e.callerId.name.assign("WIRELESS CALLER");
                 return e;
             }(),
                Start { s }, Stop { s + 9000 } },
            { "out of area", "WIRELESS CALLER" } },
        { "digits keyed during an incoming call",
            join({ { callerId("5551234567", s - 2000), Start { s } }, keyed("1", s + 20000), keyed("42#", s + 30000),
                { Stop { s + 60000 } } }),
            { "5551234567", "", "142#" } },
        { "digits before and after the recording are not its own",
            join({ keyed("99", s - 5000), { Start { s } }, keyed("12", s + 5000), { Stop { s + 10000 } },
                keyed("77", s + 10500) }),
            { "", "", "12", "12" } },
        { "the digit that started the recording came before its start was decided",
            join({ keyed("0612345678", s - 80), { Start { s }, Stop { s + 90000 } } }),
            { "", "", "0612345678", "0612345678" } },
        { "outgoing call: the number, then menu choices after the answer",
            join({ { Start { s } }, keyed("0612345678", s + 3000),
                keyed("2", s + 3000 + std::int64_t { 9 } * 500 + 100 + 12000), { Stop { s + 90000 } } }),
            { "", "", "06123456782", "0612345678" } },
        { "a pause ends the number dialled",
            join({ { Start { s } }, keyed("555", s + 2000),
                keyed("1234", s + 2000 + std::int64_t { 2 } * 500 + 100 + 4000), { Stop { s + 90000 } } }),
            { "", "", "5551234", "555" } },
        { "digits only long after the start are no outgoing number",
            join({ { Start { s } }, keyed("123", s + 15001), { Stop { s + 90000 } } }), { "", "", "123", "" } },
        { "a DTMF caller ID heard mid-call is digits keyed",
            { Start { s }, dtmfCallerId("1234", "1234#", s + 40000), Stop { s + 60000 } }, { "", "", "1234#", "" } },
        { "a DTMF caller ID before the start is the caller",
            { dtmfCallerId("5551234", "A5551234#", s - 4000), Start { s }, Stop { s + 60000 } }, { "5551234" } },
        // Keyed at machine pace (70 ms on, 70 off) and ending in '#', digits read as a DTMF
        // caller ID: after an FSK one they are digits, and the FSK one stays.
        { "machine-paced digits early in a call after an FSK caller ID",
            { callerId("5551234567", s - 3000, "ALICE SMITH"), Start { s }, dtmfCallerId("1234", "1234#", s + 2000),
                Stop { s + 60000 } },
            { "5551234567", "ALICE SMITH", "1234#" } },
        { "machine-paced digits before an FSK caller ID that came after a ring",
            { Start { s }, dtmfCallerId("1234", "1234#", s + 1500), callerId("5551234567", s + 5000),
                Stop { s + 60000 } },
            { "5551234567", "", "1234#" } },
        { "machine-paced digits just before the start, after an FSK caller ID",
            { callerId("5551234567", s - 5000), dtmfCallerId("1234", "1234#", s - 1000), Start { s },
                Stop { s + 60000 } },
            { "5551234567" } },
        { "an FSK caller ID after the start wins over a DTMF one before it, whose digits stay",
            { dtmfCallerId("5551234", "A5551234#", s - 4000), Start { s }, keyed("9", s + 1000)[0],
                callerId("5559876", s + 3000), Stop { s + 60000 } },
            { "5559876", "", "A5551234#9" } },
        // An auto-dialler or an IVR early in a call without an FSK caller ID: its digits are
        // kept whatever else they are taken for.
        { "machine-paced digits early in a call without a caller ID",
            { Start { s }, dtmfCallerId("1234", "1234#", s + 2000), Stop { s + 60000 } }, { "1234", "", "1234#" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CallNumbersResult> results = run(c.steps);
        // Stops the test here if the count is wrong, since front() needs a result to exist.
        ASSERT_EQ(results.size(), 1u);
        expectResult(results.front(), c.expected);
    }
}

// Both recordings pass through the same object, so a caller ID still held after the first stop
// could show in the second result.
TEST(CallNumbers, ACallerIdBelongsToOneRecordingOnly)
{
    const std::vector<CallNumbersResult> results
        = run({ callerId("5551234567", 1000), Start { 2000 }, Stop { 30000 }, Start { 35000 }, Stop { 60000 } });
    ASSERT_EQ(results.size(), 2u);
    expectResult(results[0], { "5551234567" });
    expectResult(results[1], {});
}

// The caller ID ends 15000 ms before the start, too early for the default window but inside the
// 20000 set here. "12" ends at 41600 and "34" begins at 42600: a gap of exactly dialPauseMs
// already ends the number dialled.
TEST(CallNumbers, TheWindowsAreSettings)
{
    CallNumbersSettings settings;
    settings.callerIdBeforeStartMs = 20000;
    settings.dialPauseMs = 1000;
    const std::vector<CallNumbersResult> results
        = run(join({ { callerId("5551234567", 5000), Start { 20000 }, Stop { 30000 }, Start { 40000 } },
                  keyed("12", 41000), keyed("34", 41000 + 500 + 100 + 1000), { Stop { 60000 } } }),
            settings);
    ASSERT_EQ(results.size(), 2u);
    expectResult(results[0], { "5551234567" });
    expectResult(results[1], { "", "", "1234", "12" });
}

// The stop at 500 still gives a result, an empty one. The start at 5000 comes without a stop for
// the recording begun at 1000 and drops it. Its caller ID ended only 3000 ms before the new start,
// near enough to count by time alone, yet it must not carry over.
TEST(CallNumbers, AStopWithoutARecordingAndARestartLeaveNothingBehind)
{
    const std::vector<CallNumbersResult> results = run(join({ { Stop { 500 }, Start { 1000 } }, keyed("9", 1500),
        { callerId("5551234", 2000), Start { 5000 }, Stop { 9000 } } }));
    ASSERT_EQ(results.size(), 2u);
    expectResult(results[0], {});
    expectResult(results[1], {}); // the dropped recording's digit and caller ID are not the next one's
}

TEST(CallNumbers, WhatARunningRecordingHoldsSoFarIsWhatItsStopWouldStore)
{
    CallNumbers numbers;
    EXPECT_EQ(numbers.soFar(1000).callerId, QString()) << "no recording runs";
    // The explicit length of 12 keeps the null character inside the name; the result must come out
    // without it, as "ALICE SMITH".
    numbers.add(callerId("5551234567", 1000, std::string("ALICE\0 SMITH", 12)));
    numbers.recordingStarted(2000);
    numbers.add(digit('4', 5000));
    numbers.add(digit('2', 5500));
    // Both digits are already added, but the '2' starts at 5500, after the moment asked about, so
    // only the '4' shows.
    const CallNumbersResult early = numbers.soFar(5200);
    expectResult(early, { "5551234567", "ALICE SMITH", "4" });
    // Taken before the stop and compared after it: asking must neither use up what is held nor
    // differ from what the stop returns for the same time.
    const CallNumbersResult later = numbers.soFar(9000);
    expectResult(numbers.recordingStopped(9000), { "5551234567", "ALICE SMITH", "42" });
    expectResult(later, { "5551234567", "ALICE SMITH", "42" });
    EXPECT_EQ(numbers.soFar(9500).dtmf, QString()) << "nothing runs after the stop";
}

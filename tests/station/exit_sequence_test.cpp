// When the program may quit: only once the exit is asked for and nothing is in flight.
#include "recorder/station/ExitSequence.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(ExitSequenceTest, QuitsOnlyWhenAskedAndNothingIsInFlight)
{
    using Work = ExitSequence::Work;
    struct Case {
        const char* name;
        bool closePending; // the sources' close still has events to come
        QList<Work> busy; // in flight when the exit is asked for
    };
    const Case cases[] = {
        { "idle and closed at once", false, {} },
        { "a recording being stored", false, { Work::Recording } },
        { "a recording and its conversion", false, { Work::Recording, Work::Conversion } },
        { "the box still closing", true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int quits = 0;
        ExitSequence exit([&quits] { ++quits; });
        int closes = 0;
        exit.setCloseSources([&] {
            ++closes;
            return c.closePending;
        });
        for (Work work : c.busy)
            exit.begin(work);
        exit.end(Work::Playback); // ending work that never began changes nothing
        EXPECT_EQ(quits, 0) << "no quit before the exit is asked for";

        exit.run();
        exit.run();
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(exit.isQuitting());
        const bool quitAtOnce = c.busy.isEmpty() && !c.closePending;
        EXPECT_EQ(quits, quitAtOnce ? 1 : 0);

        for (auto it = c.busy.rbegin(); it != c.busy.rend(); ++it)
            exit.end(*it);
        if (c.closePending)
            exit.quitIfIdle(); // the box's lost event
        EXPECT_GE(quits, 1);
        EXPECT_TRUE(exit.takeQuit());
        EXPECT_FALSE(exit.takeQuit()) << "the quit runs once";
    }
}

} // namespace

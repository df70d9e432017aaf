// Which channel each box present belongs to.
#include "recorder/station/BoxAssignment.h"

#include <gtest/gtest.h>

TEST(BoxAssignment, ABoxKeepsItsChannelAndANewOneTakesAFreeRowOrANewOne)
{
    struct Case {
        const char* name;
        QStringList rows;
        QStringList boxes;
        QList<int> expected;
    };
    const Case cases[] = {
        { "first start: the first box takes the first row", { "" }, { "usb-1" }, { 0 } },
        { "a known box keeps its row", { "usb-1" }, { "usb-1" }, { 0 } },
        { "a second box gets a new channel", { "usb-1" }, { "usb-1", "usb-2" }, { 0, -1 } },
        { "order of listing does not move a box", { "usb-1", "usb-2" }, { "usb-2", "usb-1" }, { 1, 0 } },
        { "a new box does not take a known box's row", { "usb-1", "usb-2" }, { "usb-3", "usb-2" }, { -1, 1 } },
        { "a free row is taken before a new one is made", { "usb-1", "" }, { "usb-3", "usb-1" }, { 1, 0 } },
        { "two free rows in order", { "", "" }, { "a", "b" }, { 0, 1 } },
        { "the same identity twice: one row each", { "twin", "twin" }, { "twin", "twin" }, { 0, 1 } },
        { "a repeated identity past its rows is new", { "twin" }, { "twin", "twin" }, { 0, -1 } },
        { "no boxes", { "usb-1" }, {}, {} },
        { "no rows", {}, { "usb-1" }, { -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assignBoxes(c.rows, c.boxes), c.expected);
    }
}

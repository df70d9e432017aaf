#include "recorder/common/LeadingInt.h"

#include <gtest/gtest.h>

namespace {

TEST(LeadingIntTest, ReadsTheLeadingNumberAsTheCLibraryDoes)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        { "", 0 }, { "*", 0 }, { "150", 150 }, { "  +150abc", 150 },
        { "\t\n\r\f\v42", 42 }, // every C white-space character
        { "-17 rest", -17 }, { "- 5", 0 }, // a sign must touch its digits
        { "+-3", 0 }, { "12 34", 12 }, { "0x1F", 0 }, { "2147483647", 2147483647 }, { "2147483648", 2147483647 },
        { "-2147483648", -2147483647 - 1 }, { "-99999999999999999999", -2147483647 - 1 },
        { "99999999999999999999999", 2147483647 },
        { "\xc2\xa0"
          "7",
            0 }, // a no-break space is not C white space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingInt(QString::fromUtf8(c.text)), c.value);
    }
}

} // namespace

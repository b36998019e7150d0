// The bounded formatter always terminates and reports a cut text.
#include "base/bounded_format.h"

#include <gtest/gtest.h>

TEST(BoundedFormat, ReportsWhetherTheWholeTextFitted) {
    struct Case {
        size_t iSize;
        const char* pText;
        int bFitted;
        const char* pExpected;
    };
    // Size 8 leaves room for 7 characters and the terminator, so the eighth character is cut and
    // the result is 0.
    const Case cases[] = {
        {8, "1234567", 1, "1234567"},  // exactly fills, terminator included
        {8, "12345678", 0, "1234567"},
        {1, "x", 0, ""},
        {4, "", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        // Every size is below 16, so buf[c.iSize] exists and keeps its 'Z' unless the formatter
        // writes too far.
        memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(c.bFitted, BoundedFormat(buf, c.iSize, "%s", c.pText)) << c.pText;
        EXPECT_STREQ(c.pExpected, buf);
        EXPECT_EQ('Z', buf[c.iSize]) << "wrote past the buffer";
        EXPECT_EQ(c.bFitted, BoundedCopy(buf, c.iSize, c.pText));
    }
}

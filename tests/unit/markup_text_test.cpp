// The shared character references of the JUnit report and the page.
#include <gtest/gtest.h>

#include <string>

#include "base/markup_escape.h"

// Every byte under the report's rules (none added) and the page's (the
// apostrophe and the control bytes too): only the named bytes change.
TEST(MarkupReference, EscapesTheMarkupBytesAndOnlyWhatTheFlagsAdd) {
    const struct {
        unsigned char c;
        const char* pReport;  // flags 0
        const char* pPage;    // MarkupEscape_Apostrophe | MarkupEscape_Controls
    } named[] = {
        {'&', "&amp;", "&amp;"},     {'<', "&lt;", "&lt;"},       {'>', "&gt;", "&gt;"},
        {'"', "&quot;", "&quot;"},   {'\t', "&#9;", "&#9;"},      {'\n', "&#10;", "&#10;"},
        {'\r', "&#13;", "&#13;"},    {'\'', nullptr, "&#39;"},    {0x01, nullptr, "&#xFFFD;"},
        {0x1F, nullptr, "&#xFFFD;"}, {0x7F, nullptr, "&#xFFFD;"}, {'\0', nullptr, nullptr},
    };
    const int iPage = MarkupEscape_Apostrophe | MarkupEscape_Controls;
    for (const auto& n : named) {
        const char* pReport = GetMarkupReference(n.c, 0);
        const char* pPage = GetMarkupReference(n.c, iPage);
        EXPECT_EQ(std::string(n.pReport != nullptr ? n.pReport : "(none)"),
                  pReport != nullptr ? pReport : "(none)")
            << (int)n.c;
        EXPECT_EQ(std::string(n.pPage != nullptr ? n.pPage : "(none)"), pPage != nullptr ? pPage : "(none)")
            << (int)n.c;
    }
    EXPECT_EQ(nullptr, GetMarkupReference('\'', MarkupEscape_Controls)) << "each flag adds only its own";
    EXPECT_EQ(nullptr, GetMarkupReference(0x01, MarkupEscape_Apostrophe));
    int iReport = 0, iPageCount = 0;
    for (int c = 0; c < 256; ++c) {
        iReport += GetMarkupReference((unsigned char)c, 0) != nullptr ? 1 : 0;
        iPageCount += GetMarkupReference((unsigned char)c, iPage) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(7, iReport) << "& < > \" tab and the two line ends";
    EXPECT_EQ(7 + 1 + 28 + 1, iPageCount)
        << "then the apostrophe, the 28 other controls from 0x01 to 0x1F, and 0x7F";
    EXPECT_EQ(nullptr, GetMarkupReference(0x80, iPage)) << "8-bit text stands as it is";
}

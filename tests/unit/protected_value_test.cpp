// The "dpapi:" values of the settings file: sealed and opened again, a plain
// value passed through, and every way a sealed one cannot be read back.
#include "settings/protected_value.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/sim/sim.h"

namespace {

class ProtectedValueTest : public ::testing::Test {
protected:
    void SetUp() override { SimReset(); }
    void TearDown() override { SimReset(); }
};

TEST_F(ProtectedValueTest, SealedValueOpensToItselfAndAPlainValueStaysAsItIs) {
    for (const char* pValue : {"https://chat.example/hooks/SECRET", "SECRET", "pass word with blanks"}) {
        char sealed[512];
        ASSERT_EQ(1, ProtectValue(pValue, sealed, sizeof(sealed))) << pValue;
        EXPECT_EQ(0, strncmp(sealed, kProtectedValuePrefix, strlen(kProtectedValuePrefix))) << sealed;
        // The search starts behind the prefix, in the sealed part. A hit there would mean the
        // value was stored readable with the prefix merely put before it.
        EXPECT_EQ(nullptr, strstr(sealed + strlen(kProtectedValuePrefix), pValue))
            << "the sealed form shows nothing of " << pValue;
        char opened[512];
        ASSERT_EQ(1, ReadProtectedValue(sealed, opened, sizeof(opened))) << sealed;
        EXPECT_STREQ(pValue, opened);
    }
    char plain[64];
    ASSERT_EQ(1, ReadProtectedValue("https://chat.example/hooks/x", plain, sizeof(plain)));
    EXPECT_STREQ("https://chat.example/hooks/x", plain);
    // The value has 34 characters and the room is 8. The read fails as a whole, since a shortened
    // value would look like a usable one.
    EXPECT_EQ(0, ReadProtectedValue("a plain value longer than its room", plain, 8)) << "never cut";
}

TEST_F(ProtectedValueTest, ValueThatCannotBeReadBackGivesNothing) {
    char sealed[512];
    ASSERT_EQ(1, ProtectValue("secret", sealed, sizeof(sealed)));
    // In the last row the room is one short: "secret" has six characters and needs a seventh byte
    // for its terminator. The other rows have room enough, so there the value itself is what
    // fails.
    const struct {
        std::string value;
        size_t iRoom;
        const char* pWhat;
    } cases[] = {
        {"dpapi:", 64, "nothing sealed"},
        {"dpapi:not base64!", 64, "not base64"},
        {"dpapi:AAAA", 64, "base64 that the data protection does not open"},
        {sealed, 6, "opened, but longer than its room"},
    };
    for (const auto& c : cases) {
        char opened[64];
        // Five bytes take the terminator of "junk" along. With the buffer filled first, the empty
        // string expected below must come from the refused read.
        memcpy(opened, "junk", 5);
        EXPECT_EQ(0, ReadProtectedValue(c.value.c_str(), opened, c.iRoom)) << c.pWhat;
        EXPECT_STREQ("", opened) << c.pWhat;
    }
    char opened[64];
    // The value was sealed while the protection still worked, so the refusal is what keeps it from
    // opening now.
    SimFailProtection(true);
    EXPECT_EQ(0, ReadProtectedValue(sealed, opened, sizeof(opened))) << "the data protection refuses";
    EXPECT_STREQ("", opened);
    char again[512];
    EXPECT_EQ(0, ProtectValue("secret", again, sizeof(again)));
    // Switched off again, so that the next failure comes from the room of 10 alone.
    SimFailProtection(false);
    EXPECT_EQ(0, ProtectValue("secret", again, 10)) << "a sealed form longer than its room";
    EXPECT_STREQ("", again);
}

}  // namespace

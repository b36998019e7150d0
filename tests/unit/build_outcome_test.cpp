// The one verdict on a stage's row, checked on every outcome the history
// names and on one it does not, and the duration and exit-code texts the
// log, the page and the notices share.
#include "build/record/build_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only an exit is judged by its status: one that was read and is 0 passes, all others fail.
// Launched and retried rows pass whatever the status columns hold, and the last two rows show that
// an unknown number such as 7 counts as failed even with status 0.
TEST(BuildOutcomeTest, EveryOutcomeGetsTheVerdictTheResultLineGivesIt) {
    struct Case {
        int iOutcome;
        // With 0 here the status beside it carries no meaning, so an exit with an unread status
        // fails although iExitCode is 0.
        int bHaveExitCode;
        uint32_t iExitCode;
        int bFailed;
        const char* pWhat;
    };
    const Case cases[] = {
        {StageOutcome_Exited, 1, 0, 0, "an exit with status 0 is the only good exit"},
        {StageOutcome_Exited, 1, 1, 1, "a status other than 0"},
        {StageOutcome_Exited, 1, 0xC0000005u, 1, "a crash's status"},
        {StageOutcome_Exited, 0, 0, 1, "a status that could not be read"},
        {StageOutcome_LaunchFailed, 0, 0, 1, "a failed launch"},
        {StageOutcome_Refused, 0, 0, 1, "a refused launch"},
        {StageOutcome_Hung, 0, 0, 1, "a hang"},
        {StageOutcome_Hung, 1, 0, 1, "a hang, whatever status its ended process left"},
        {StageOutcome_Stopped, 1, 0, 1, "a stop"},
        {StageOutcome_Launched, 0, 0, 0, "a check-in's launch that started"},
        {StageOutcome_Retried, 1, 1, 0, "a failed try that another try followed"},
        {StageOutcome_Retried, 0, 0, 0, "a failed launch that another try followed"},
        {7, 1, 0, 1, "an outcome the history has no name for"},
        {-1, 0, 0, 1, "a negative outcome"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bFailed, IsStageRowFailed(c.iOutcome, c.bHaveExitCode, c.iExitCode)) << c.pWhat;
}

TEST(BuildOutcomeTest, DurationAndExitCodeTexts) {
    struct DurationCase {
        uint32_t iSeconds;
        const char* pText;
    };
    // Hours are neither padded nor wrapped at a day. The largest input is 1193046 hours
    // (4294965600 seconds) with 1695 seconds left, which is 28:15, so it also checks that
    // DURATION_TEXT_SIZE holds the longest text.
    const DurationCase durations[] = {
        {0, "0:00:00"},
        {59, "0:00:59"},
        {61, "0:01:01"},
        {3600, "1:00:00"},
        {86401, "24:00:01"},
        {360000 + 3599, "100:59:59"},
        {4294967295u, "1193046:28:15"},
    };
    char text[DURATION_TEXT_SIZE];
    for (const DurationCase& c : durations) {
        FormatDuration(text, sizeof(text), c.iSeconds);
        EXPECT_EQ(std::string(c.pText), text) << c.iSeconds;
    }

    struct ExitCase {
        uint32_t iExitCode;
        const char* pText;
    };
    // The hex form is added from 0x10000 on; 0xFFFF is the last value written in decimal alone.
    const ExitCase codes[] = {
        {0, "0"},
        {1, "1"},
        {0xFFFFu, "65535"},
        {0x10000u, "65536 (0x10000)"},
        {0xC0000005u, "3221225477 (0xC0000005)"},
        {0xFFFFFFFFu, "4294967295 (0xFFFFFFFF)"},
    };
    char code[EXIT_CODE_TEXT_SIZE];
    for (const ExitCase& c : codes) {
        FormatExitCode(code, sizeof(code), c.iExitCode);
        EXPECT_EQ(std::string(c.pText), code) << c.iExitCode;
    }
}

}  // namespace

// The one road for build requests: the trigger each request leaves for the
// start decision, requests that meet before it, and the button's click.
#include "build/run/build_request.h"

#include <vector>

#include "build/run/stage_sequence.h"
#include "build_fixture.h"

namespace {

class BuildRequestTest : public BuildTest {};

// A manual request never replaces a trigger already waiting, while any other trigger replaces what
// was there. So manual, command line, manual leaves the command line, and command line followed by
// catch-up leaves the catch-up.
TEST_F(BuildRequestTest, StartDecisionTakesOneBuildWithTheTriggerTheRequestsLeft) {
    const struct {
        std::vector<int> requests;
        int iTrigger;
        const char* pWhat;
    } cases[] = {
        {{BuildTrigger_Manual}, BuildTrigger_Manual, "the button"},
        {{BuildTrigger_CommandLine}, BuildTrigger_CommandLine, "the command line"},
        {{BuildTrigger_CatchUp}, BuildTrigger_CatchUp, "the catch-up"},
        {{BuildTrigger_CommandLine, BuildTrigger_CatchUp},
         BuildTrigger_CatchUp,
         "/build, then a missed night"},
        {{BuildTrigger_CatchUp, BuildTrigger_Manual}, BuildTrigger_CatchUp, "the button adds nothing"},
        {{BuildTrigger_Manual, BuildTrigger_CommandLine, BuildTrigger_Manual},
         BuildTrigger_CommandLine,
         "the last trigger other than manual"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // The rows share one AppData, so a request or trigger left by the row before would decide
        // this one.
        ResetHost();
        EXPECT_EQ(0, ShouldStartBuild()) << "nothing asked for yet";
        for (int iTrigger : c.requests) RequestBuild(iTrigger);
        // The start decision uses up the waiting requests: it answers 1 once, moves their trigger
        // into iBuildTrigger, and answers 0 until something is asked for again.
        ASSERT_EQ(1, ShouldStartBuild());
        EXPECT_EQ(c.iTrigger, AppData.iBuildTrigger);
        EXPECT_EQ(0, ShouldStartBuild()) << "one build for all the requests";
        // The next request starts as manual again.
        RequestBuild(BuildTrigger_Manual);
        ASSERT_EQ(1, ShouldStartBuild());
        EXPECT_EQ(BuildTrigger_Manual, AppData.iBuildTrigger);
    }
}

TEST_F(BuildRequestTest, StartButtonRequestsAManualBuild) {
    OpenWindow();
    // A trigger left from an earlier build is put in first, so the check below passes only if the
    // click's request really replaces it.
    AppData.iBuildTrigger = BuildTrigger_Scheduled;
    SimClick(IDC_START_BUILD_NOW);
    // The click only leaves the request; the build is taken by the next ShouldStartBuild, as for
    // the other requests.
    EXPECT_EQ(1, AppData.bStartBuildNow);
    ASSERT_EQ(1, ShouldStartBuild());
    EXPECT_EQ(BuildTrigger_Manual, AppData.iBuildTrigger);
}

}  // namespace

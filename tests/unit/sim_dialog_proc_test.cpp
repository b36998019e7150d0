// The simulated host hands the window's messages to the procedure given at
// its creation, and to no other.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "state/app_data.h"
#include "state/window_timers.h"
#include "ui/resource.h"

namespace {
struct SeenMessage {
    uint32_t iMessage;
    uintptr_t wParam;
    bool operator==(const SeenMessage& other) const {
        return iMessage == other.iMessage && wParam == other.wParam;
    }
};
std::vector<SeenMessage> s_seen;

intptr_t RecordingProc(PlatWindow hWnd, uint32_t iMessage, uintptr_t wParam, intptr_t lParam) {
    (void)hWnd;
    (void)lParam;
    s_seen.push_back(SeenMessage{iMessage, wParam});
    return 0;
}
}  // namespace

TEST(SimDialogProcTest, TheWindowsMessagesReachTheProcedureGivenAtCreation) {
    SimReset();
    s_seen.clear();
    PlatWindow hWnd = PlatCreateMainDialog(nullptr, IDD_MAIN, TIMER_WAKE_UP, RecordingProc);
    ASSERT_NE(nullptr, hWnd);
    SimClick(IDC_START_BUILD_NOW);
    const std::vector<SeenMessage> expected = {{PLAT_WM_INITDIALOG, 0},
                                               {PLAT_WM_COMMAND, (uintptr_t)IDC_START_BUILD_NOW}};
    EXPECT_EQ(expected, s_seen);
    SimReset();
}

// The window comes from the template it is asked for: the simulation holds the
// main window's alone, as the resource file holds one dialog.
TEST(SimDialogProcTest, AnotherTemplateGivesNoWindowAndNoMessage) {
    SimReset();
    s_seen.clear();
    EXPECT_EQ(nullptr, PlatCreateMainDialog(nullptr, IDD_MAIN + 1, TIMER_WAKE_UP, RecordingProc));
    EXPECT_TRUE(s_seen.empty());
    SimReset();
}

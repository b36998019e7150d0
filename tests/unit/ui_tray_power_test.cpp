// The tray icon and the guards that keep the build machine awake: hiding
// and restoring the window, the system commands that are refused, the power
// broadcasts and the keep-awake request.
#include <string>
#include <vector>

#include "ui/tray_power.h"
#include "ui/window_commands.h"
#include "ui_fixture.h"

class TrayPowerTest : public UiTest {};

TEST_F(TrayPowerTest, MinimizeHidesBehindTheIconAndADoubleClickBringsItBack) {
    // The starting values are the opposite of what is expected, so the checks fail if the callback
    // at 2000 ms never runs. The snapshot is needed because the icon is gone again by the end.
    struct Seen {
        bool bVisible;
        bool bIcon;
        SimTrayIcon icon;
    } inTray = {true, false, {}};
    SimAtTime(1000, [] { SimClick(IDC_MINIMIZE_TO_TRAY); });
    SimAtTime(2000, [&inTray] {
        inTray = Seen{SimWindowVisible(), SimTrayIconPresent(), SimTrayIconRecord()};
    });
    SimAtTime(3000, [] { SimDoubleClickTrayIcon(); });
    Run(8000);

    EXPECT_FALSE(inTray.bVisible);
    EXPECT_TRUE(inTray.bIcon);
    // Plain numbers rather than named constants, so a changed constant fails here instead of
    // changing the expectation along with it.
    EXPECT_EQ(16u, inTray.icon.iIconId);
    EXPECT_EQ(0x401u, inTray.icon.iCallbackMessage);
    EXPECT_EQ("Quillon - Unknown: idle, no build yet, schedule off", inTray.icon.tip);
    EXPECT_TRUE(SimWindowVisible());
    EXPECT_FALSE(SimTrayIconPresent());
}

TEST_F(TrayPowerTest, OnlyADoubleClickOnOurIconRestores) {
    StartUp();
    const struct {
        uintptr_t iIconId;
        intptr_t iMouse;
        bool bRestores;
    } cases[] = {
        {TRAY_ICON_ID, 0x203, true},   // left double-click
        {TRAY_ICON_ID, 0x201, false},  // left button down
        {TRAY_ICON_ID, 0x202, false},  // left button up
        {TRAY_ICON_ID, 0x204, false},  // right button down
        {TRAY_ICON_ID, 0x206, false},  // right double-click
        {TRAY_ICON_ID, 0x200, false},  // mouse move
        {TRAY_ICON_ID + 1, 0x203, false}, {0, 0x203, false},
    };
    for (const auto& c : cases) {
        MinimizeToTray();
        // The answer is 1 for the ignored rows too: the dialog treats every one of these icon
        // messages as handled, whether or not it restores the window.
        EXPECT_EQ(1, MainDlgProc(SimMainWindow(), WM_TRAYICON, c.iIconId, c.iMouse)) << std::hex << c.iMouse;
        EXPECT_EQ(c.bRestores, SimWindowVisible()) << c.iIconId << " " << std::hex << c.iMouse;
        EXPECT_EQ(!c.bRestores, SimTrayIconPresent()) << c.iIconId << " " << std::hex << c.iMouse;
        // Brings the window back after the rows that leave it hidden, so each row starts from the
        // same state. After the first row it is a second restore with nothing left to do.
        RestoreFromTray();
    }
    EXPECT_EQ("", SimStdout());
}

TEST_F(TrayPowerTest, ScreenSaverAndMonitorPowerAreRefusedAndLogged) {
    StartUp();
    SimSetLocalTime(23, 10, 4);
    // Times in the log carry no leading zeros: second 4 is written as 4, not 04.
    const std::string screenSaver = "Blocked screen-saver activation at [23:10:4]\n";
    const std::string monitor = "Blocked monitor power-down at [23:10:4]\n";
    const struct {
        // The low four bits of a system command belong to the system and must be masked off before
        // comparing: 0xF14F & 0xFFF0 is 0xF140, so it is refused like the plain command.
        uintptr_t iCommand;
        intptr_t lParam;
        intptr_t iResult;
        std::string log;
    } cases[] = {
        {0xF140, 0, 1, screenSaver}, {0xF14F, 0, 1, screenSaver},  // low four bits set
        {0xF170, 1, 1, monitor},                                   // low power
        {0xF170, 2, 1, monitor},                                   // off
        {0xF170, -1, 1, monitor},                                  // on
        {0xF172, 2, 1, monitor},     {0xF010, 0, 0, ""},           // move
        {0xF060, 0, 0, ""},                                        // close
        {0xF150, 0, 0, ""},  // the commands either side of the two refused
        {0xF130, 0, 0, ""},          {0xF160, 0, 0, ""},          {0xF180, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SimClearOutput();
        // A result of 1 swallows the command; 0 leaves it to the default handling, which the move
        // and close rows need.
        EXPECT_EQ(c.iResult, MainDlgProc(SimMainWindow(), PLAT_WM_SYSCOMMAND, c.iCommand, c.lParam))
            << std::hex << c.iCommand;
        EXPECT_EQ(c.log, SimStdout()) << std::hex << c.iCommand;
    }
}

TEST_F(TrayPowerTest, ScreenSaverArrivingThroughTheLoopIsRefused) {
    SimSetLocalTime(23, 10, 0);
    SimAtTime(4000, [] {
        // Drops what start-up wrote, so the final check can compare the whole output. The clock
        // was set to 23:10:0 and the message comes 4000 ms later, hence second 4 in the line.
        SimClearOutput();
        SimPostMessage(SimMainWindow(), PLAT_WM_SYSCOMMAND, 0xF142, 0);
    });
    Run(4500);
    EXPECT_EQ("Blocked screen-saver activation at [23:10:4]\n", SimStdout());
}

TEST_F(TrayPowerTest, EveryPowerBroadcastIsRefusedSilently) {
    StartUp();
    // Query suspend, suspend, resume from suspend, power status change,
    // resume automatic, power setting change.
    for (uintptr_t iEvent : {0x0u, 0x4u, 0x7u, 0xAu, 0x12u, 0x8013u}) {
        // Each event gets the same refusal, the resume and status events included; the handler
        // does not tell them apart.
        EXPECT_EQ(0x424D5144, MainDlgProc(SimMainWindow(), PLAT_WM_POWERBROADCAST, iEvent, 0))
            << std::hex << iEvent;
    }
    EXPECT_EQ("", SimStdout());
}

TEST_F(TrayPowerTest, KeepAwakeIsHeldFromStartUpUntilExit) {
    std::vector<uint32_t> whileRunning;
    SimAtTime(1000, [&whileRunning] {
        // Copied while the program runs, because the list grows by one at exit. Hiding and
        // restoring the window in between must add nothing, so the final list has just two
        // entries.
        whileRunning = SimExecutionStates();
        SimClick(IDC_MINIMIZE_TO_TRAY);
    });
    SimAtTime(2000, [] { SimDoubleClickTrayIcon(); });
    SimAtTime(9000, [] { SimClick(IDC_EXIT); });
    // No time limit is given, so the run returns only because the Exit click ends the loop.
    EXPECT_EQ(1, Run(UINT64_MAX));

    EXPECT_EQ(std::vector<uint32_t>{0x80000003u}, whileRunning);
    EXPECT_EQ((std::vector<uint32_t>{0x80000003u, 0x80000000u}), SimExecutionStates());
}

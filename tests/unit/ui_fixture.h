// Shared set-up of the window tests: a fresh simulated host at 10:30:00, a
// scratch folder as the working directory (a build opens its log file
// there), and the program started the way a person finds it.
#ifndef QUILLON_UI_FIXTURE_H
#define QUILLON_UI_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/build_listeners.h"
#include "app/main_loop.h"
#include "app/run_state.h"
#include "platform/sim/sim.h"
#include "state/app_data.h"
#include "ui/resource.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        char scratch[] = "/tmp/quillon_ui_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(scratch));
        m_scratch = scratch;
        ASSERT_NE(nullptr, getcwd(m_oldCwd, sizeof(m_oldCwd)));
        ASSERT_EQ(0, chdir(scratch));
        FreshHost();
    }

    void TearDown() override {
        ASSERT_EQ(0, chdir(m_oldCwd));
        std::filesystem::remove_all(m_scratch);
    }

    // Lets one test run the program more than once.
    static void FreshHost() {
        ResetRunState();
        SimReset();
        // The program's listeners, as start-up installs them.
        InstallBuildListeners();
        SimSetLocalTime(10, 30, 0);
    }

    // The whole start-up; the loop then ends at once and leaves the window up
    // for the test to drive. The start-up log is cleared.
    void StartUp() {
        SimQuitAt(0);
        QuillonMain(nullptr);
        SimQuitAt(UINT64_MAX);
        SimClearOutput();
    }

    // The whole program, with the actions the test scheduled, until the
    // quit request or iQuitAtMs.
    int Run(uint64_t iQuitAtMs) {
        SimQuitAt(iQuitAtMs);
        return QuillonMain(nullptr);
    }

    std::string Path(const std::string& name) const { return m_scratch + "/" + name; }

    void WriteText(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string ReadText(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string m_scratch;
    char m_oldCwd[4096];
};

inline int CountOf(const std::string& text, const std::string& piece) {
    int iCount = 0;
    for (size_t i = text.find(piece); i != std::string::npos; i = text.find(piece, i + 1)) ++iCount;
    return iCount;
}

inline std::string DelayLine(uint32_t iMs) {
    return "Time until next build is " + std::to_string(iMs) + " millisecs\n";
}

// The eight-message settings summary.
inline std::string Summary(int iHour, int iMinute, bool bTools, bool bData, bool bPerforce,
                           const std::string& pathForExport = "") {
    auto tf = [](bool b) { return std::string(b ? "true" : "false"); };
    return "Settings:\niBuildHour24 : " + std::to_string(iHour) +
           "\niBuildMinute : " + std::to_string(iMinute) + "\nbGetLatestToolsFirst : " + tf(bTools) +
           "\nbGetLatestDataFirst : " + tf(bData) + "\nbCheckNavmeshesIntoPerforce : " + tf(bPerforce) +
           "\npathForExport : " + pathForExport + "\n\n";
}

inline bool Enabled(int iId) { return SimControlById(iId).bEnabled; }
inline bool Checked(int iId) { return SimControlById(iId).bChecked; }
inline const std::string& Text(int iId) { return SimControlById(iId).text; }

// The eighteen controls the daily schedule greys while it is on.
inline constexpr int kScheduleGreyed[] = {
    IDC_BUILD_HOUR,         IDC_BUILD_MINUTE,       IDC_GET_LATEST_DATA,     IDC_GET_LATEST_TOOLS,
    IDC_GET_LATEST_EXE,     IDC_CHECK_IN_NAVMESHES, IDC_DO_EXPORT,           IDC_DO_COMPILE,
    IDC_DELETE_TEMP_FILES,  IDC_LEVEL_COMMON_PATH,  IDC_PROJECT_ROOT,        IDC_PATH_FOR_EXPORT,
    IDC_NAVMESHES_IMG_PATH, IDC_INI_FILE_NAME,      IDC_NAVMESHES_LIST_FILE, IDC_COMPILE_BATCH_FILE,
    IDC_GAME_EXTRA_PARAMS,  IDC_EXPORTER_EXE,
};

#endif

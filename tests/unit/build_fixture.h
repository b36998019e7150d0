// Shared set-up of the build-driver tests: a fresh simulated host, a private
// working folder, the program's record as start-up leaves it for direct
// calls, and helpers to run the whole program against timed user actions.
#ifndef QUILLON_TESTS_BUILD_FIXTURE_H
#define QUILLON_TESTS_BUILD_FIXTURE_H

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/build_listeners.h"
#include "app/main_loop.h"
#include "app/run_state.h"
#include "base/bounded_format.h"
#include "base/version_info.h"
#include "build/run/batch_launcher.h"
#include "build/run/build_driver.h"
#include "build/run/navmesh_checkin.h"
#include "build/run/stage_sequence.h"
#include "build/schedule/daily_schedule.h"
#include "log/log.h"
#include "outlets/metrics_file.h"
#include "platform/sim/sim.h"
#include "settings/settings.h"
#include "state/app_data.h"
#include "ui/control_binding.h"
#include "ui/resource.h"

constexpr uint64_t kSecondMs = 1000;
constexpr uint64_t kMinuteMs = 60 * kSecondMs;
constexpr uint64_t kHourMs = 60 * kMinuteMs;
constexpr uint64_t kDayMs = 24 * kHourMs;

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t iStart = 0;
    while (iStart < text.size()) {
        size_t iEnd = text.find('\n', iStart);
        if (iEnd == std::string::npos) iEnd = text.size();
        lines.push_back(text.substr(iStart, iEnd - iStart));
        iStart = iEnd + 1;
    }
    return lines;
}

inline int CountOf(const std::string& text, const std::string& piece) {
    int iCount = 0;
    for (size_t i = text.find(piece); i != std::string::npos; i = text.find(piece, i + piece.size()))
        ++iCount;
    return iCount;
}

// The line right after "Started build at <stamp>": the program's version
// and the simulated machine's name, with the same stamp.
inline std::string ProgramLine(const std::string& stamp) {
    return stamp + " - Quillon " + QuillonVersionWithBuild() + " on SIMHOST";
}

inline std::vector<std::string> LogLines(void) { return SplitLines(SimStdout()); }

// Launched files, without the batch folder and the quotes.
inline std::vector<std::string> LaunchedNames(void) {
    std::vector<std::string> names;
    for (const SimLaunch& launch : SimLaunches()) {
        std::string file = launch.file;
        size_t iSlash = file.find_last_of('\\');
        std::string name = iSlash == std::string::npos ? file.substr(1) : file.substr(iSlash + 1);
        if (!name.empty() && name.back() == '"') name.pop_back();
        names.push_back(name);
    }
    return names;
}

inline std::string ReadWholeFile(const std::string& name) {
    std::string text;
    FILE* pFile = fopen(name.c_str(), "rb");
    if (pFile == nullptr) return text;
    char buf[4096];
    size_t iRead;
    while ((iRead = fread(buf, 1, sizeof(buf), pFile)) > 0) text.append(buf, iRead);
    fclose(pFile);
    return text;
}

// A file of iSize bytes; sparse, so huge sizes cost nothing.
inline void WriteSizedFile(const std::string& name, int64_t iSize) {
    FILE* pFile = fopen(name.c_str(), "wb");
    ASSERT_NE(nullptr, pFile) << name;
    ASSERT_EQ(0, ftruncate(fileno(pFile), (off_t)iSize));
    fclose(pFile);
}

// Dates a file's last write at iUtcSeconds, on the scale of PlatGetUtcSeconds.
inline void SetFileWriteTime(const std::string& name, int64_t iUtcSeconds) {
    struct timespec times[2] = {{(time_t)iUtcSeconds, 0}, {(time_t)iUtcSeconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, name.c_str(), times, 0)) << name;
}

inline void SetText(char* pField, const std::string& text) {
    BoundedCopy(pField, SETTINGS_TEXT_SIZE, text.c_str());
}

inline PlatInstance TestInstance(void) {
    static int s_tag;
    return &s_tag;
}

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        char dirTemplate[] = "/tmp/quillon_build_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dirTemplate));
        m_dir = dirTemplate;
        ASSERT_NE(nullptr, getcwd(m_oldCwd, sizeof(m_oldCwd)));
        ASSERT_EQ(0, chdir(m_dir.c_str()));
        ResetHost();
    }

    // A fresh host and record, for each case of a table; the folder stays.
    void ResetHost(void) {
        ResetRunState();
        SimReset();
        memset(&AppData, 0, sizeof(AppData));
        SetDefaultSettings(&AppData.settings);
        // The program's listeners, as start-up installs them.
        InstallBuildListeners();
        StartClockAt(2, 0, 0);
    }

    void TearDown() override {
        CloseLogFile();
        EXPECT_EQ(0, chdir(m_oldCwd));
        nftw(m_dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // The local time at the present simulated moment; stamps are then known.
    void StartClockAt(int iHour, int iMinute, int iSecond) {
        SimSetLocalTime(iHour, iMinute, iSecond);
        m_iLocalSecondsAtZero = (int64_t)iHour * 3600 + iMinute * 60 + iSecond - (int64_t)(SimNowMs() / 1000);
    }

    // The stamp LogTime writes at simulated time iAtMs.
    std::string StampAt(uint64_t iAtMs) const {
        int64_t iSeconds = (m_iLocalSecondsAtZero + (int64_t)(iAtMs / 1000)) % 86400;
        char stamp[32];
        snprintf(stamp, sizeof(stamp), "[%d:%d:%d]", (int)(iSeconds / 3600), (int)(iSeconds / 60 % 60),
                 (int)(iSeconds % 60));
        return stamp;
    }
    std::string StampNow(void) const { return StampAt(SimNowMs()); }

    // The window as start-up creates it, without reading it into the settings.
    void OpenWindow(void) { ASSERT_EQ(1, CreateMainWindow()); }

    // What FreshNight sets beyond the short settings.
    enum NightFlags {
        Night_CheckInOff = 1,   // the check-in box cleared (the defaults check it)
        Night_MinuteStages = 2  // every batch file runs a minute and exits 0
    };

    // A fresh host and window with the short settings: the export folder
    // pExport (null: the short settings' own) made in the working folder, the
    // iFlags (NightFlags), the test's own set-up more, then no output yet.
    void FreshNight(const char* pExport, int iFlags, const std::function<void()>& more = nullptr) {
        ResetHost();
        OpenWindow();
        UseShortSettings();
        if (pExport != nullptr) {
            SetText(AppData.settings.pathForExport, pExport);
            ASSERT_TRUE(mkdir(pExport, 0777) == 0 || errno == EEXIST);
        }
        if ((iFlags & Night_CheckInOff) != 0) AppData.settings.bCheckNavmeshesIntoPerforce = 0;
        if (more) more();
        if ((iFlags & Night_MinuteStages) != 0) SimSetProcessRule("", kMinuteMs, 0);
        SimClearOutput();
    }

    // Short, distinct settings so that every parameter is recognisable.
    void UseShortSettings(void) {
        Settings& s = AppData.settings;
        SetText(s.pathForBatchFiles, "B:\\bat\\");
        SetText(s.projectRoot, "P:\\root");
        SetText(s.exporterExeFile, "P:\\exp.exe");
        SetText(s.pathForExport, "E:\\exp");
        SetText(s.navmeshesListFile, "L:\\nav.lst");
        SetText(s.batchFileForCompileNavmeshes, "C:\\compile.bat");
        SetText(s.gameExtraParams, "-night");
        SetText(s.DLC_areasXML, "D:\\areas.xml");
        SetText(s.DLC_extraContentParams, "dlc1");
        SetText(s.DLC_finalOutputFolder, "F:\\final");
        SetText(s.navmeshesImgPath, "N:\\img");
        SetText(s.levelCommonPath, "V:\\common");
        // The export folder exists, as on a machine set up for builds, so the
        // log file opens there (a folder of that name in the working folder).
        mkdir(s.pathForExport, 0700);
    }

    // The marker and an archive of the least passing size in pathForExport.
    void WriteCheckInFiles(void) {
        const std::string exportPath = AppData.settings.pathForExport;
        WriteSizedFile(exportPath + "\\compile_complete.txt", 0);
        // Written now on the simulated clock, whatever the machine's clock says.
        SetFileWriteTime(exportPath + "\\compile_complete.txt", PlatGetUtcSeconds());
        WriteSizedFile(exportPath + "\\navmeshes.zip",
                       (int64_t)AppData.settings.iMinNavmeshesImgSizeForSuccessfulBuildKb * 1024);
    }

    // What the main loop's wake-ups do for a running build, every iStepMs.
    void DriveBuild(uint64_t iStepMs = 5 * kSecondMs) {
        for (int i = 0; i < 1000000 && AppData.bBuildInProgress && AppData.hBatchFileProcess != nullptr;
             ++i) {
            SimAdvanceMs(iStepMs);
            PollBuildProcess();
            ASSERT_LE(SimOpenProcessHandles(), 1) << "a dropped stage handle was kept";
            ASSERT_TRUE(AppData.hBatchFileProcess == nullptr || AppData.bBuildInProgress == 1);
        }
    }

    // The whole program until iQuitAtMs; actions are set beforehand.
    int RunProgram(uint64_t iQuitAtMs) {
        SimQuitAt(iQuitAtMs);
        return QuillonMain(TestInstance());
    }

    std::string m_dir;

private:
    static int RemoveEntry(const char* pPath, const struct stat* pInfo, int iFlag, struct FTW* pFtw) {
        (void)pInfo;
        (void)iFlag;
        (void)pFtw;
        return remove(pPath);
    }

    char m_oldCwd[PATH_MAX];
    int64_t m_iLocalSecondsAtZero = 0;
};

// The stage machine driven directly: the window as start-up creates it, the
// short settings, the check-in off and every stage running a minute.
class StageMachineTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    void Fresh(void) { FreshNight(nullptr, Night_CheckInOff | Night_MinuteStages); }
};

// As a user sets up a night's build in the running window: every stage box
// checked (the two greyed ones as a loaded settings file shows them), the
// build time typed, and the export folder.
inline void CheckEveryStageBox(bool bCheckIn) {
    PlatCheckDlgButton(SimMainWindow(), IDC_GET_LATEST_TOOLS, 1);
    PlatCheckDlgButton(SimMainWindow(), IDC_GET_LATEST_EXE, 1);
    const int clicked[] = {IDC_GET_LATEST_DATA, IDC_DELETE_TEMP_FILES, IDC_DO_EXPORT, IDC_DO_COMPILE};
    for (int iId : clicked) SimClick(iId);
    if (bCheckIn) SimClick(IDC_CHECK_IN_NAVMESHES);
}

inline void TypeBuildTime(int iHour, int iMinute) {
    SimTypeText(IDC_BUILD_HOUR, std::to_string(iHour).c_str());
    SimTypeText(IDC_BUILD_MINUTE, std::to_string(iMinute).c_str());
}

#endif

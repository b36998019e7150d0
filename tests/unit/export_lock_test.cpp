// The export folder's lock: one name for every spelling of a folder, held
// from each build's start to its end however it ends, and a build refused
// while another copy builds into the same folder.
#include "build/run/export_lock.h"

#include <functional>

#include "build_fixture.h"

namespace {

// Returns the name as a std::string because the buffer dies with the call. The check is an EXPECT
// since gtest's fatal ASSERT macros only work in functions returning void.
std::string LockName(const char* pFolder) {
    char name[EXPORT_LOCK_NAME_SIZE];
    EXPECT_EQ(1, GetExportLockName(pFolder, name, sizeof(name))) << pFolder;
    return name;
}

// Stops just before the time stamp, so a test can append the whole stamp, such as "[2:0:0]\n", or
// only "[2:30:" where the second does not matter.
const char kRefusal[] = "Another copy of Quillon is building into this export folder, not started at ";

class ExportLockTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    void Fresh(void) { FreshNight(nullptr, Night_CheckInOff); }
};

TEST_F(ExportLockTest, EverySpellingOfAFolderGivesOneNameAndOtherFoldersOthers) {
    const std::string name = LockName("E:\\Nav\\Export");
    // The long and device forms of a name are the same folder as its plain
    // spelling.
    for (const char* pSpelling :
         {"e:\\nav\\export", "E:/NAV/export", "E:\\Nav\\Export\\", "E:\\Nav\\Export\\\\", "e:/nav/export/",
          "E:\\NAV/EXPORT/", "\\\\?\\E:\\Nav\\Export", "\\\\.\\E:\\Nav\\Export", "\\\\?\\e:\\nav\\export\\",
          "//?/E:/Nav/Export", "\\\\.\\e:/NAV/Export/"})
        EXPECT_EQ(name, LockName(pSpelling)) << pSpelling;
    const std::string share = LockName("\\\\server\\Nav\\Export");
    for (const char* pSpelling : {"\\\\?\\UNC\\server\\Nav\\Export", "\\\\?\\unc\\SERVER\\nav\\export\\",
                                  "//server/Nav/Export", "\\\\.\\UNC\\server\\Nav\\Export"})
        EXPECT_EQ(share, LockName(pSpelling)) << pSpelling;
    // Near misses: a longer and a shorter last part, another drive, the parent, a subfolder, a
    // trailing dot. The UNC form of "E:\\Nav\\Export" must not fold into the drive path, since
    // only "\\\\?\\" directly before the drive letter is dropped.
    const char* const others[] = {"E:\\Nav\\Export2",        "E:\\Nav\\Expor",
                                  "D:\\Nav\\Export",         "E:\\Nav",
                                  "E:\\Nav\\Export\\sub",    "E:\\Nav\\Export.",
                                  "\\\\server\\Nav\\Export", "\\\\?\\UNC\\E:\\Nav\\Export",
                                  "\\\\?\\UNC\\server\\Nav"};
    // Each new name is compared with all the earlier ones, so the ten names differ pair by pair
    // and not merely from the first.
    std::vector<std::string> seen = {name};
    for (const char* pOther : others) {
        std::string other = LockName(pOther);
        for (const std::string& earlier : seen) EXPECT_NE(earlier, other) << pOther;
        seen.push_back(other);
    }

    // A relative folder counts from the current folder.
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    EXPECT_EQ(LockName((std::string(cwd) + "/export").c_str()), LockName("export"));
    EXPECT_NE(LockName("export"), LockName("export2"));

    // Without an export folder the files go to the current folder: that is
    // the folder locked, so copies started in two folders do not share it.
    EXPECT_EQ(LockName(cwd), LockName(""));
    EXPECT_EQ(LockName((std::string(cwd) + "/").c_str()), LockName(""));
    ASSERT_EQ(0, mkdir("elsewhere", 0700));
    // The empty folder is resolved when the name is made, so the current folder has to change
    // before this call and be restored before the comparisons that follow.
    ASSERT_EQ(0, chdir("elsewhere"));
    const std::string elsewhere = LockName("");
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_NE(LockName(""), elsewhere);
    EXPECT_EQ(LockName("elsewhere"), elsewhere);

    // The name is short, holds no backslash and fits for the longest folder.
    std::string longFolder = "E:\\" + std::string(SETTINGS_TEXT_SIZE - 5, 'x');
    for (const std::string& folder : {std::string("E:\\Nav\\Export"), longFolder, std::string("")}) {
        std::string lockName = LockName(folder.c_str());
        EXPECT_EQ(0u, lockName.find("Quillon.ExportFolder.")) << lockName;
        EXPECT_EQ(std::string::npos, lockName.find('\\'));
        // The prefix is 21 characters and 32 lower-case hex digits follow, 53 in all, whatever the
        // folder's length. The search below starts at index 21 to skip the prefix.
        EXPECT_EQ(53u, lockName.size());
        EXPECT_EQ(std::string::npos, lockName.find_first_not_of("0123456789abcdef", 21)) << lockName;
    }
    // Twenty bytes cannot hold even the 21-character prefix. The call has to report 0 instead of
    // passing off a cut name as a good one.
    char small[20];
    EXPECT_EQ(0, GetExportLockName("E:\\Nav\\Export", small, sizeof(small)));
}

TEST_F(ExportLockTest, BuildHoldsItsFoldersLockFromStartToEveryEnd) {
    const struct {
        const char* pWhat;
        std::function<void()> arrange;
        // False where the build is already over when StartBuild returns: its first launch failed
        // or it had no stage to run. A failing export launch is still true, because earlier stages
        // are running at that point.
        bool bHeldAfterStart;
    } cases[] = {
        {"a clean build", [] {}, true},
        {"a stage exits with 3", [] { SimSetProcessRule("ScheduledCompile", kMinuteMs, 3); }, true},
        {"the first launch fails", [] { SimFailLaunches("GetLatestAB", 2); }, false},
        {"the export launch fails", [] { SimFailLaunches("ExportGeometry", 2); }, true},
        {"the export hangs", [] { SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0); }, true},
        {"every stage off",
         [] {
             Settings& s = AppData.settings;
             s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
             s.bDeleteTempFilesBeforeBuild = s.bDoExport = s.bDoCompile = 0;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Fresh();
        // The general rule goes in before the case's arrangement, so a case that sets its own rule
        // for one stage does so on top of it.
        SimSetProcessRule("", kMinuteMs, 0);
        c.arrange();
        StartBuild();
        EXPECT_EQ(
            c.bHeldAfterStart ? std::vector<std::string>({LockName("E:\\exp")}) : std::vector<std::string>(),
            SimLocksHeld());
        DriveBuild();
        EXPECT_FALSE(AppData.bBuildInProgress);
        EXPECT_TRUE(SimLocksHeld().empty());
        // SimLocksHeld shows only the present state. This list also keeps past takings, so a lock
        // dropped and retaken between stages would show up here as a second entry.
        EXPECT_EQ(std::vector<std::string>({LockName("E:\\exp")}), SimLockNamesTaken()) << "taken once";
        EXPECT_TRUE(SimAssertions().empty());

        // The next build takes it again.
        SimSetProcessRule("", kMinuteMs, 0);
        // An error of 0 lifts the launch failure a case may have set; for the other cases it
        // changes nothing.
        SimFailLaunches("GetLatestAB", 0);
        SimFailLaunches("ExportGeometry", 0);
        StartBuild();
        // One entry from the build that ended and one from this start. A lock left behind by any
        // of the endings would get in the way of the second.
        EXPECT_EQ(2u, SimLockNamesTaken().size());
    }
}

TEST_F(ExportLockTest, AnotherCopyBuildingIntoTheFolderRefusesTheStartAndNothingElse) {
    struct stat info;
    ASSERT_EQ(0, stat("E:\\exp", &info)) << "the short settings make the export folder";
    // The other copy holds the lock under a different spelling than the settings' "E:\\exp", so
    // the refusal also shows that both spellings meet in one name.
    SimHoldLockElsewhere(LockName("e:/EXP/").c_str(), true);
    // A stage value set by hand, so the check after the refused start can tell that StartBuild
    // left it alone.
    AppData.iBuildStage = BuildStage_Finished;
    const std::string caption = SimWindowCaption();
    StartBuild();

    // Compared whole, so the refusal is the only line: no start line and no other message may come
    // with it.
    EXPECT_EQ(std::string(kRefusal) + "[2:0:0]\n", SimStdout());
    EXPECT_TRUE(SimLaunches().empty());
    EXPECT_FALSE(AppData.bBuildInProgress);
    EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
    EXPECT_EQ(caption, SimWindowCaption());
    EXPECT_TRUE(SimLocksHeld().empty());
    ASSERT_NE(nullptr, AppData.pLogFile) << "the refusal is in the log file too";
    char logName[LOG_FILE_NAME_SIZE];
    ASSERT_EQ(1, GetLogFileName(logName, sizeof(logName)));
    // Closed before it is read, so that text still buffered reaches the file.
    CloseLogFile();
    EXPECT_EQ(std::string(kRefusal) + "[2:0:0]\n", ReadWholeFile(logName));

    // Another folder builds; once the other copy is done, this one does.
    SetText(AppData.settings.pathForExport, "E:\\exp2");
    // The other copy still holds the lock on "E:\\exp" here; only the folder in the settings has
    // changed.
    StartBuild();
    EXPECT_TRUE(AppData.bBuildInProgress);
    DriveBuild();
    SetText(AppData.settings.pathForExport, "E:\\exp");
    SimHoldLockElsewhere(LockName("E:\\exp").c_str(), false);
    // Empties the output so that position 0 below can only be the first line of this last start.
    SimClearOutput();
    StartBuild();
    EXPECT_EQ(0u, SimStdout().find("Started build at "));
    EXPECT_TRUE(AppData.bBuildInProgress);
}

TEST_F(ExportLockTest, HostThatCannotMakeTheLockStillBuildsAndSaysSo) {
    SimRefuseLocks(true);
    StartBuild();
    // A lock that cannot be made is handled differently from one held elsewhere: the warning comes
    // first, and the start line follows directly.
    EXPECT_EQ(0u, SimStdout().find("Could not lock the export folder, building without the lock at [2:0:0]\n"
                                   "Started build at [2:0:0]\n"));
    EXPECT_TRUE(AppData.bBuildInProgress);
    DriveBuild();
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
}

// Time 0 is 12:00, so the first 02:30 falls at 14.5 hours, while the lock is held. It is released
// at 24 hours, the second 02:30 comes at 38.5, and the run ends at 48.
TEST_F(ExportLockTest, RefusedScheduledNightCountsAsDoneAndTheNextNightBuilds) {
    StartClockAt(12, 0, 0);
    const std::string name = LockName("E:\\exp");
    SimHoldLockElsewhere(name.c_str(), true);
    SimAtTime(kSecondMs, [] {
        CheckEveryStageBox(false);
        TypeBuildTime(2, 30);
        SimTypeText(IDC_PATH_FOR_EXPORT, "E:\\exp");
        SimClick(IDC_SCHEDULED_BUILD);
    });
    // The other copy is done well before the next night.
    SimAtTime(kDayMs, [name] { SimHoldLockElsewhere(name.c_str(), false); });
    RunProgram(2 * kDayMs);

    EXPECT_EQ(1, CountOf(SimStdout(), std::string(kRefusal) + "[2:30:")) << "at the build time, no retry";
    // Together with the count above: one refusal at 02:30 and none at any other time, so the
    // program did not try again that night.
    EXPECT_EQ(1, CountOf(SimStdout(), kRefusal));
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at "));
    ASSERT_FALSE(SimLaunches().empty());
    EXPECT_GT(SimLaunches().front().iAtMs, kDayMs) << "the second night";
    EXPECT_LT(SimLaunches().front().iAtMs, 2 * kDayMs);
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
    EXPECT_TRUE(SimLocksHeld().empty());
}

// A night the clock jumped past is late; refused by the other copy, it has not
// started, so it is not called late either.
TEST_F(ExportLockTest, LateNightRefusedByTheLockIsNotCalledLate) {
    StartClockAt(2, 0, 0);
    const std::string name = LockName("E:\\exp");
    SimHoldLockElsewhere(name.c_str(), true);
    SimAtTime(kSecondMs, [] {
        CheckEveryStageBox(false);
        TypeBuildTime(2, 30);
        SimTypeText(IDC_PATH_FOR_EXPORT, "E:\\exp");
        SimClick(IDC_SCHEDULED_BUILD);
    });
    // Only the wall clock jumps. The night is then ten minutes late, and the next 02:30 is 23
    // hours 50 minutes away, at simulated time kDayMs, which the run passes by an hour.
    SimAtTime(10 * kMinuteMs, [] { SimChangeClockMs(30 * kMinuteMs); });  // 02:10 becomes 02:40
    SimAtTime(kHourMs, [name] { SimHoldLockElsewhere(name.c_str(), false); });
    RunProgram(kDayMs + kHourMs);

    EXPECT_EQ(1, CountOf(SimStdout(), std::string(kRefusal) + "[2:40:"));
    EXPECT_EQ(0, CountOf(SimStdout(), "Scheduled build is late"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at [2:30:0]\n")) << "the next night, on time";
}

}  // namespace

// Each launch's output kept in a file beside the log: the launch through
// that file and its job, the log's "Output goes to" and tail lines, output
// that cannot be kept, the removal of old build folders and the page's links.
#include "build/run/stage_output.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>

#include <algorithm>

#include "build/record/build_history.h"
#include "build/run/stage_job.h"
#include "build/run/stop_build.h"
#include "build_fixture.h"
#include "outlets/stage_view_page.h"

namespace {

// The build folder as the file calls of these tests name it, relative and with forward slashes.
// BuildFolder() gives the same folder with the program's backslash. Its last part is the start
// time of a build begun right after Fresh(), 2026-12-22 02:00:00.
const char kBuildFolder[] = "exp/Quillon_none.output/2026-12-22_020000";

class StageOutputTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    // The short settings with the export folder "exp", the check-in off, the
    // output kept and every stage running a minute.
    void Fresh(void) {
        FreshNight("exp", Night_CheckInOff | Night_MinuteStages);
        AppData.settings.bKeepStageOutput = 1;
    }

    // A whole build with stage GetLatestData printing text and exiting iExitCode.
    void RunBuildWithDataOutput(const std::string& text, uint32_t iExitCode) {
        // Output and exit rule are set before the build starts, because the simulated launch takes
        // them as they are at that moment. A failed ASSERT at the end leaves only this helper, not
        // the calling test.
        SimSetProcessOutput("GetLatestParskP4", text);
        SimSetProcessRule("GetLatestParskP4", kMinuteMs, iExitCode);
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }

    // The log's tail lines (without their stamps) after the line holding pAfter.
    static std::vector<std::string> TailAfter(const std::string& after) {
        std::vector<std::string> lines = LogLines();
        std::vector<std::string> tail;
        // The search starts at the data stage's launch line, because texts such as "exited with
        // code 0" also stand in the lines of the stages before it. If the text is not found, the
        // index is past the end and the tail comes back empty.
        size_t i = FindLine(lines, after, FindLine(lines, "GetLatestParskP4.bat\"\""));
        for (++i; i < lines.size(); ++i) {
            // A tail line reads "[stamp] - | text". The marker "] - | " is 6 characters long, so
            // the text begins at iBar + 6. The first occurrence is taken, so the same characters
            // inside the printed text stay in it. The first line of another form ends the tail.
            size_t iBar = lines[i].find("] - | ");
            if (lines[i][0] != '[' || iBar == std::string::npos) break;
            tail.push_back(lines[i].substr(iBar + 6));
        }
        return tail;
    }

    // The log gives names from the root: the working directory, one forward slash, then the
    // program's own name with its backslashes unchanged.
    static std::string FullName(const std::string& name) {
        char cwd[PATH_MAX];
        return std::string(getcwd(cwd, sizeof(cwd))) + "/" + name;
    }

    // The output folder's name as the build makes it, and the build's own.
    static std::string OutputFolder(void) {
        // The name is asked from the program, so it follows the settings of the moment and must be
        // fetched after the ini name or export folder is set. The check is an EXPECT because a
        // fatal ASSERT cannot be used in a function that returns a value.
        char name[4096];
        EXPECT_EQ(1, GetLogSiblingFileName(".output", name, sizeof(name)));
        return name;
    }
    static std::string BuildFolder(void) { return OutputFolder() + "\\2026-12-22_020000"; }

    // The index of the first log line holding piece, or the line count.
    static size_t FindLine(const std::vector<std::string>& lines, const std::string& piece,
                           size_t iFrom = 0) {
        // An index equal to lines.size() means not found, so callers check it with ASSERT_LT
        // before they use it or the lines that follow it.
        size_t i = iFrom;
        while (i < lines.size() && lines[i].find(piece) == std::string::npos) ++i;
        return i;
    }

    // Runs the build until stage iStage runs.
    static void DriveUntilStage(int iStage) {
        // The bound keeps a build that never reaches the stage from looping forever: 10000 steps
        // of 5 seconds are nearly 14 simulated hours. The assertion after the loop tells the two
        // ends apart.
        for (int i = 0; i < 10000 && AppData.iBuildStage != iStage; ++i) {
            SimAdvanceMs(5 * kSecondMs);
            PollBuildProcess();
        }
        ASSERT_EQ(iStage, AppData.iBuildStage);
    }
};

// Both ends are included, so (81, 100) gives twenty lines. Each line, the last one too, is closed
// with pEnd.
std::string NumberedLines(int iFirst, int iLast, const char* pEnd = "\r\n") {
    std::string text;
    for (int i = iFirst; i <= iLast; ++i) text += "numbered line " + std::to_string(i) + pEnd;
    return text;
}

TEST_F(StageOutputTest, AFailingStageKeepsAllItPrintedAndTheLogGetsItsLastTwentyLines) {
    RunBuildWithDataOutput(NumberedLines(1, 100), 3);

    const std::string file = std::string(kBuildFolder) + "/3-GetLatestData.txt";
    // The file must hold the output byte for byte, carriage returns included, while the log gets
    // the lines without their ends.
    EXPECT_EQ(NumberedLines(1, 100), ReadWholeFile(file));
    std::vector<std::string> expected;
    for (int i = 81; i <= 100; ++i) expected.push_back("numbered line " + std::to_string(i));
    EXPECT_EQ(expected, TailAfter("Batch file exited with code 3"));

    // Launch line, where the output goes, the exit line, the tail, the next event.
    std::vector<std::string> lines = LogLines();
    // The offsets from the launch line at i are: i + 1 where the output goes, i + 2 the exit line,
    // i + 3 to i + 22 the twenty tail lines, and i + 23 the first line after them.
    size_t i = FindLine(lines, " - Running Batch File \"\"B:\\bat\\GetLatestParskP4.bat\"\"");
    ASSERT_LT(i + 23, lines.size());
    // Everything after the stamp's closing bracket is compared, so the whole rest of the line must
    // match, not just a part of it.
    EXPECT_EQ(" - Output goes to " + FullName(BuildFolder() + "\\3-GetLatestData.txt"),
              lines[i + 1].substr(lines[i + 1].find(']') + 1));
    EXPECT_NE(std::string::npos, lines[i + 2].find(" - Batch file exited with code 3 after 0:01:00"));
    EXPECT_EQ(0u, lines[i + 23].find("Incremented build stage at ")) << lines[i + 23];
    EXPECT_EQ(20, CountOf(SimStdout(), "] - | ")) << "no other stage's output";

    // Every launch went through its own file, the old way never.
    const char* const files[] = {"1-GetLatestTools.txt",  "2-GetLatestExe.txt", "3-GetLatestData.txt",
                                 "4-DeleteTempFiles.txt", "5-Export.txt",       "6-Compile.txt"};
    ASSERT_EQ(6u, SimLaunches().size());
    // The file names stand in launch order, so the launch's index picks its file. With the output
    // kept, a launch uses the "cmd" verb and a hidden window; with the key at zero it is "open"
    // and a shown one.
    for (size_t iLaunch = 0; iLaunch < 6; ++iLaunch) {
        const SimLaunch& launch = SimLaunches()[iLaunch];
        EXPECT_EQ("cmd", launch.verb) << iLaunch;
        EXPECT_EQ(BuildFolder() + "\\" + files[iLaunch], launch.outputName);
        EXPECT_EQ(PLAT_SW_HIDE, launch.iShow);
    }
    EXPECT_EQ(6, CountOf(SimStdout(), " - Output goes to "));
}

TEST_F(StageOutputTest, OnlyAFailedStoppedOrHungStageShowsItsOutput) {
    struct Case {
        const char* pName;
        bool bFails;  // the stage ends some other way than exit status 0
        std::function<void()> run;
        const char* pAfter;  // the line the tail follows
    };
    // Three lines are fewer than the twenty a tail can hold, so a failing case must show all of
    // them. The lambdas hold this text by reference and run while it is still in scope.
    const std::string text = NumberedLines(1, 3);
    const Case cases[] = {
        {"exit status 0", false, [&] { RunBuildWithDataOutput(text, 0); }, "exited with code 0"},
        {"exit status 1", true, [&] { RunBuildWithDataOutput(text, 1); }, "exited with code 1 after"},
        {"exit status 0xC0000005", true, [&] { RunBuildWithDataOutput(text, 0xC0000005u); }, "(0xC0000005)"},
        {"exit status unknown", true,
         [&] {
             // The process itself would end with status 0, so the tail in this case comes from the
             // status that cannot be read, not from a failing code.
             SimFailExitCodeQueries(true);
             RunBuildWithDataOutput(text, 0);
         },
         "Batch file ended, exit code unknown"},
        {"stopped", true,
         [&] {
             // This stage never ends by itself. StopBuild() ends the build, and the tail must
             // follow the line that it writes.
             SimSetProcessOutput("GetLatestParskP4", text);
             SimSetProcessRule("GetLatestParskP4", SIM_RUNS_FOREVER, 0);
             StartBuild();
             DriveBuild();
             StopBuild();
         },
         "Build stopped by user at "},
        {"hung", true,
         [&] {
             // This case needs the export's time limit, so the text is printed by the export and
             // not by the data stage. TailAfter() still works, because the data stage's launch
             // line comes earlier in the log than the abort line.
             SimSetProcessOutput("ExportGeometry", text);
             SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0);
             StartBuild();
             DriveBuild(kHourMs);
         },
         "Export stage has hung.  Build aborted at "},
    };
    for (const Case& c : cases) {
        Fresh();
        c.run();
        ASSERT_EQ(0, AppData.bBuildInProgress) << c.pName;
        std::vector<std::string> expected;
        if (c.bFails) expected = {"numbered line 1", "numbered line 2", "numbered line 3"};
        EXPECT_EQ(expected, TailAfter(c.pAfter)) << c.pName << "\n" << SimStdout();
        // This count covers the whole log, where TailAfter() sees one place: a tail written twice,
        // or after another stage, would raise it above 3.
        EXPECT_EQ(c.bFails ? 3 : 0, CountOf(SimStdout(), "] - | ")) << c.pName;
    }
}

TEST_F(StageOutputTest, TheTailIsTheLastTwentyLinesEachOneLineOfTheLog) {
    const std::string longLine(700, 'x');
    const std::string exact(500, 'y');
    // At 5003 characters the line is also far over the 500 that a log line keeps, so its closing
    // "end" must never show up in the tail.
    const std::string spanning = std::string(5000, 'z') + "end";  // across the reader's chunks
    struct Case {
        const char* pName;
        std::string output;
        std::vector<std::string> tail;
    };
    // The last two rows leave their tail empty here and get it in the loop, which finds them by
    // pName, so a renamed row must be renamed there too. The string with control characters is
    // split after \x01 and \x7f because a hex escape takes in all hex digits that follow: "\x01c"
    // would be a single character.
    const Case cases[] = {
        {"nothing printed", "", {}},
        {"one line without its line end", "only", {"only"}},
        {"one empty line", "\r\n", {""}},
        {"line feeds alone", "a\nb\n", {"a", "b"}},
        {"an empty line among them", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a line over 500 characters is cut", longLine + "\r\n", {std::string(500, 'x') + "..."}},
        {"500 characters are whole", exact + "\r\n", {exact}},
        {"control characters but tab",
         "a\tb\x01"
         "c\x1b[0m\x7f"
         "d\r\n",
         {"a\tb?c?[0m?d"}},
        {"a carriage return inside a line", "10%\r20%\r\n", {"10%?20%"}},
        {"no forged log line",
         "ok\r\n[1:2:3] - Batch file exited with code 0\r\n",
         {"ok", "[1:2:3] - Batch file exited with code 0"}},
        {"long lines before the last twenty", spanning + "\n" + NumberedLines(1, 20, "\n"), {}},
        {"a long line among the last twenty", NumberedLines(1, 19, "\n") + spanning + "\n", {}},
    };
    for (const Case& c : cases) {
        Fresh();
        // Status 1 makes the stage a failed one in every row, since a stage that exits with 0
        // would show no tail at all.
        RunBuildWithDataOutput(c.output, 1);
        std::vector<std::string> expected = c.tail;
        // The long line plus twenty numbered ones make 21 lines, so the long one drops out. In the
        // other row it is the twentieth line and stays, cut to its first 500 characters and "...".
        if (std::string(c.pName) == "long lines before the last twenty") {
            for (int i = 1; i <= 20; ++i) expected.push_back("numbered line " + std::to_string(i));
        } else if (std::string(c.pName) == "a long line among the last twenty") {
            for (int i = 1; i <= 19; ++i) expected.push_back("numbered line " + std::to_string(i));
            expected.push_back(std::string(500, 'z') + "...");
        }
        EXPECT_EQ(expected, TailAfter("exited with code 1 after")) << c.pName;
    }
}

TEST_F(StageOutputTest, WithTheKeyAtZeroEveryLaunchIsTheShellsOpenAsBefore) {
    AppData.settings.bKeepStageOutput = 0;
    // The stage prints and also fails, which would give a tail with the key on. That no tail
    // appears is therefore the key's doing.
    RunBuildWithDataOutput(NumberedLines(1, 5), 3);
    ASSERT_EQ(6u, SimLaunches().size());
    for (const SimLaunch& launch : SimLaunches()) {
        EXPECT_EQ("open", launch.verb);
        EXPECT_EQ("", launch.outputName);
        EXPECT_EQ(PLAT_SW_SHOW, launch.iShow);
    }
    struct stat info;
    EXPECT_NE(0, stat("exp/Quillon_none.output", &info)) << "no folder is made";
    EXPECT_EQ(0, CountOf(SimStdout(), "Output goes to"));
    EXPECT_EQ(0, CountOf(SimStdout(), "] - | "));
    EXPECT_EQ(0, CountOf(SimStdout(), "stage output"));
}

TEST_F(StageOutputTest, OutputThatCannotBeKeptWarnsAndThatLaunchIsMadeTheOldWay) {
    struct Case {
        const char* pName;
        std::function<void()> arrange;
        std::string warnedName;
    };
    // The expected names are computed while this table is built, before the loop's first Fresh().
    // That works because SetUp() has already made the same settings.
    const Case cases[] = {
        {"the file cannot be opened", [] { SimFailOutputFiles(true); },
         BuildFolder() + "\\1-GetLatestTools.txt"},
        {"a file where the output folder would be", [] { WriteSizedFile("exp/Quillon_none.output", 3); },
         OutputFolder()},
        {"a file where the build folder would be",
         [] {
             ASSERT_EQ(0, mkdir("exp/Quillon_none.output", 0777));
             WriteSizedFile(kBuildFolder, 3);
         },
         BuildFolder()},
    };
    for (const Case& c : cases) {
        Fresh();
        // What an earlier case left is cleared, the inner name first, since remove() takes only a
        // file or an empty directory. The results are ignored because either name may be absent.
        // Without this, the file of the second case would make the third case's mkdir fail.
        remove(kBuildFolder);
        remove("exp/Quillon_none.output");
        c.arrange();
        RunBuildWithDataOutput(NumberedLines(1, 5), 3);
        std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 2u);
        // This is the first stage's launch. Its exit line follows the warning directly and shows
        // code 0, because only the data stage is set to exit with 3.
        size_t i = FindLine(lines, "Running Batch File \"\"B:\\bat\\GetLatestAB.bat");
        ASSERT_LT(i + 2, lines.size()) << c.pName;
        std::string warnedName = c.warnedName;
        EXPECT_EQ("Warning: cannot keep stage output in " + FullName(warnedName) + ", running without it",
                  lines[i + 1])
            << c.pName;
        EXPECT_NE(std::string::npos, lines[i + 2].find(" - Batch file exited with code 0")) << c.pName;
        // One warning per launch: a failure at the first stage does not stop the later ones from
        // trying again. Only the common start of the line is counted, as the name after it can
        // differ from stage to stage.
        EXPECT_EQ(6, CountOf(SimStdout(), "Warning: cannot keep stage output in ")) << c.pName;
        EXPECT_EQ(0, CountOf(SimStdout(), "Output goes to")) << c.pName;
        EXPECT_EQ(0, CountOf(SimStdout(), "] - | ")) << c.pName << ": no file, no tail";
        ASSERT_EQ(6u, SimLaunches().size()) << c.pName << ": the night went on";
        for (const SimLaunch& launch : SimLaunches()) EXPECT_EQ("open", launch.verb) << c.pName;
    }
}

// A title too long for the names beside the log keeps no output; the
// warning names the folder it would have been, shortened with "..." in its
// middle when the name is longer than its buffer (as every name beside the
// log is in a warning), and never an empty name.
TEST_F(StageOutputTest, ATitleTooLongForItsNamesWarnsWithTheFolderItWouldHaveBeen) {
    const std::string title(LOG_TITLE_SIZE, 't');
    const std::string longTitle(700, 'l');
    const std::string longExport = "exp\\" + std::string(SETTINGS_TEXT_SIZE - 100, 'e');
    const std::string whole = FullName("exp\\Quillon_" + title + ".output");
    const std::string longWhole = FullName(longExport + "\\Quillon_" + longTitle + ".output");
    ASSERT_GT(longWhole.size(), (size_t)STAGE_OUTPUT_NAME_SIZE);
    const size_t iKeep = STAGE_OUTPUT_NAME_SIZE - 4;  // the buffer's characters less the "..."
    struct Case {
        const char* pName;
        std::string exportFolder;
        std::string title;
        std::string shown;  // the warning's name
    };
    const Case cases[] = {
        {"the name fits its buffer", "exp", title, whole},
        {"the name is longer than its buffer", longExport, longTitle,
         longWhole.substr(0, iKeep / 2) + "..." + longWhole.substr(longWhole.size() - (iKeep - iKeep / 2))},
    };
    for (const Case& c : cases) {
        Fresh();
        SetText(AppData.settings.pathForExport, c.exportFolder.c_str());
        SetText(AppData.settings.iniFileName, (c.title + ".ini").c_str());
        RunBuildWithDataOutput(NumberedLines(1, 5), 3);
        const std::string warning =
            "Warning: cannot keep stage output in " + c.shown + ", running without it\n";
        EXPECT_EQ(6, CountOf(SimStdout(), warning)) << c.pName << "\n" << SimStdout().substr(0, 3000);
        EXPECT_EQ(0, CountOf(SimStdout(), "stage output in , ")) << c.pName;
        ASSERT_EQ(6u, SimLaunches().size()) << c.pName;
        for (const SimLaunch& launch : SimLaunches()) EXPECT_EQ("open", launch.verb) << c.pName;
    }
    struct stat info;
    EXPECT_NE(0, stat(("exp/Quillon_" + title + ".output").c_str(), &info)) << "no folder of a cut name";
}

TEST_F(StageOutputTest, TheLaunchsOwnJobIsTheStagesAndACheckInsIsReleased) {
    AppData.settings.bCheckNavmeshesIntoPerforce = 1;
    WriteCheckInFiles();
    SimSetChildProcesses("ExportGeometry", 2, SIM_RUNS_FOREVER);
    // The export never ends by itself, so it is still running when its job is examined and when
    // StopBuild() is called.
    SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0);
    StartBuild();
    DriveUntilStage(BuildStage_Export);
    // One job per launch, made with it: none is made a second time for the stage.
    ASSERT_EQ(5u, SimJobs().size());
    // Five jobs have been made, four for the finished stages and one for the export, which has
    // index 4. Only the export's is still open, so each earlier one was released when its stage
    // ended.
    EXPECT_EQ(1, SimOpenJobs());
    EXPECT_EQ(3, SimJobProcessesRunning(4)) << "the export and the two it started";
    StopBuild();
    // Stopping ends the whole tree, the export and the two processes it started, and then releases
    // the job.
    EXPECT_TRUE(SimJobs()[4].bTerminated);
    EXPECT_EQ(0, SimJobProcessesRunning(4));
    EXPECT_EQ(0, SimOpenJobs());

    Fresh();
    // Fresh() turns the check-in off, so it has to be set again for the second build.
    AppData.settings.bCheckNavmeshesIntoPerforce = 1;
    WriteCheckInFiles();
    StartBuild();
    DriveBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);
    EXPECT_EQ(8u, SimJobs().size()) << "six stages and the two check-ins";
    EXPECT_EQ(0, SimOpenJobs()) << "nothing keeps a check-in's job";
    ASSERT_EQ(8u, SimLaunches().size());
    // The number in a file name is not the launch's position: the seventh launch, index 6, writes
    // file 8 and the eighth writes file 9, so 7 is skipped.
    EXPECT_EQ(BuildFolder() + "\\8-CheckInNavmeshes.txt", SimLaunches()[6].outputName);
    EXPECT_EQ(BuildFolder() + "\\9-CheckInMapping.txt", SimLaunches()[7].outputName);
}

TEST_F(StageOutputTest, ARefusedLineIsRefusedAsBeforeAndKeepsNoFile) {
    // The "&" in the project root reaches the export's command line unquoted, and that line is
    // refused. The four stages before the export are launched as usual.
    SetText(AppData.settings.projectRoot, "P:\\a&b");
    StartBuild();
    DriveBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);
    ASSERT_EQ(4u, SimLaunches().size()) << "the stages before the export";
    std::vector<std::string> lines = LogLines();
    size_t i = FindLine(lines, "Batch file command line holds an unquoted \"&\", not launched");
    ASSERT_LT(i + 1, lines.size());
    // The line just before the refusal is the step to the next stage, which shows that nothing was
    // logged about a launch in between.
    EXPECT_EQ(0u, lines[i - 1].find("Incremented build stage at ")) << "no launch line, no output line";
    EXPECT_EQ(4, CountOf(SimStdout(), " - Output goes to "));
    struct stat info;
    EXPECT_NE(0, stat((std::string(kBuildFolder) + "/5-Export.txt").c_str(), &info));
    // The file of the stage before does exist under the same folder, which shows that the missing
    // export file is not just a wrong path in this test.
    EXPECT_EQ(0, stat((std::string(kBuildFolder) + "/4-DeleteTempFiles.txt").c_str(), &info));
}

// --- Old build folders ---------------------------------------------------------

// Every name a launch's file has: the stages' and the check-ins'.
const char* const kStageFiles[] = {"1-GetLatestTools.txt",  "2-GetLatestExe.txt",     "3-GetLatestData.txt",
                                   "4-DeleteTempFiles.txt", "5-Export.txt",           "6-Compile.txt",
                                   "7-JoinDLC.txt",         "8-CheckInNavmeshes.txt", "9-CheckInMapping.txt"};

class StageOutputRetentionTest : public StageOutputTest {
protected:
    static void MakeFolder(const std::string& name) { ASSERT_EQ(0, mkdir(name.c_str(), 0777)) << name; }
    static bool Exists(const std::string& name) {
        struct stat info;
        return lstat(name.c_str(), &info) == 0;
    }
    static void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(0, symlink(FullName(target).c_str(), name.c_str())) << name;
    }
    // Every entry under folder, each as "<relative name>" plus "/" for a
    // folder, "@" for a link (never followed), sorted.
    static std::vector<std::string> Tree(const std::string& folder, const std::string& prefix = "") {
        std::vector<std::string> entries;
        DIR* pDir = opendir(folder.c_str());
        if (pDir == nullptr) return entries;
        while (struct dirent* pEntry = readdir(pDir)) {
            std::string name = pEntry->d_name;
            if (name == "." || name == "..") continue;
            struct stat info;
            std::string full = folder + "/" + name;
            lstat(full.c_str(), &info);
            if (S_ISLNK(info.st_mode)) {
                entries.push_back(prefix + name + "@");
            } else if (S_ISDIR(info.st_mode)) {
                entries.push_back(prefix + name + "/");
                for (const std::string& inner : Tree(full, prefix + name + "/")) entries.push_back(inner);
            } else {
                entries.push_back(prefix + name);
            }
        }
        closedir(pDir);
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // A user's folder outside the output folder, with a file and a folder in it.
    static void MakeOutside(void) {
        MakeFolder("outside");
        WriteSizedFile("outside/precious.txt", 7);
        MakeFolder("outside/dir");
        WriteSizedFile("outside/dir/5-Export.txt", 5);
    }
    static std::vector<std::string> OutsideIntact(void) {
        return {"dir/", "dir/5-Export.txt", "precious.txt"};
    }
    // Removes name and all under it, never following a link.
    static void RemoveAll(const std::string& name) {
        nftw(
            name.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    void RunQuickBuild(void) {
        SimSetProcessRule("", kSecondMs, 0);
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }
};

TEST_F(StageOutputRetentionTest, OnlyPlainBuildFoldersOlderThanTheDaysAreRemoved) {
    // The build starts 2026-12-22 02:00:00; 30 days before is 2026-11-22 02:00:00.
    struct Entry {
        const char* pName;
        const char* pKind;  // "folder", "file", "link" (to a folder outside)
        bool bRemoved;
    };
    const Entry entries[] = {
        {"2026-11-22_015959", "folder", true},   // 30 days and a second
        {"2026-11-22_020000", "folder", false},  // 30 days exactly
        {"2026-12-21_020000", "folder", false},
        {"2025-01-01_000000", "folder", false},  // old, but holds a link
        {"2025-01-02_000000", "folder", true},
        {"1999-12-31_235959", "folder", true},
        {"2026-11-22_01595", "folder", false},    // a digit short
        {"2026-11-22_0159590", "folder", false},  // a digit more
        {"2026-11-22-015959", "folder", false},   // another separator
        {"2026-1a-22_015959", "folder", false},
        {"2026-02-30_000000", "folder", false},  // a day the month has not
        {"2026-13-01_000000", "folder", false},
        {"2026-01-01_240000", "folder", false},
        {"old-2026-01-01_000000", "folder", false},
        {"2026-01-01_000000.bak", "folder", false},
        {"2026-01-02_000000", "file", false},    // a file where a folder would be
        {"2026-01-03_000000", "link", false},    // a link, whatever it points to
        {"2027-01-01_000000", "folder", false},  // after now (a clock that was wrong)
    };
    ASSERT_EQ(0, mkdir("outside", 0777));
    WriteSizedFile("outside/precious.txt", 7);
    ASSERT_EQ(0, mkdir("exp/Quillon_none.output", 0777));
    for (const Entry& entry : entries) {
        std::string name = std::string("exp/Quillon_none.output/") + entry.pName;
        if (std::string(entry.pKind) == "folder") {
            MakeFolder(name);
            for (const char* pFile : kStageFiles) WriteSizedFile(name + "/" + pFile, 10);
        } else if (std::string(entry.pKind) == "file") {
            WriteSizedFile(name, 10);
        } else {
            ASSERT_EQ(0, symlink((m_dir + "/outside").c_str(), name.c_str()));
        }
    }
    // An old folder holding a link stays, and so does what the link points to.
    ASSERT_EQ(0, symlink((m_dir + "/outside").c_str(), "exp/Quillon_none.output/2025-01-01_000000/link"));
    SimSetProcessRule("", kSecondMs, 0);
    StartBuild();
    DriveBuild();

    int iRemoved = 0;
    for (const Entry& entry : entries) {
        std::string name = std::string("exp/Quillon_none.output/") + entry.pName;
        EXPECT_EQ(!entry.bRemoved, Exists(name)) << entry.pName;
        iRemoved += entry.bRemoved ? 1 : 0;
    }
    EXPECT_EQ(3, iRemoved);
    EXPECT_TRUE(Exists("exp/Quillon_none.output/2025-01-01_000000/link"));
    EXPECT_FALSE(Exists("exp/Quillon_none.output/2025-01-01_000000/5-Export.txt")) << "what could go went";
    EXPECT_TRUE(Exists("outside/precious.txt"));
    EXPECT_TRUE(Exists(kBuildFolder)) << "the running build's own";
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    size_t iRemovedLine = FindLine(lines, "Removed ");
    ASSERT_LT(iRemovedLine + 1, lines.size());
    EXPECT_EQ("Removed 3 old stage output folders at " + StampAt(0), lines[iRemovedLine]);
    EXPECT_LT(FindLine(lines, "Started build at "), iRemovedLine);
    EXPECT_LT(FindLine(lines, "Warning: batch file not found: B:\\bat\\ScheduledCompile.bat"), iRemovedLine);
    EXPECT_EQ(0u, lines[iRemovedLine + 1].find("Incremented build stage at "));
}

TEST_F(StageOutputRetentionTest, NothingIsRemovedWithZeroDaysOrTheKeyOffAndNothingIsSaidWhenNothingWas) {
    struct Case {
        const char* pName;
        int32_t bKeep;
        int32_t iDays;
        bool bRemoved;
    };
    // The folder under test is from 2026-01-01, far older than either limit, so only the key and a
    // day count of zero or less can save it.
    const Case cases[] = {
        {"30 days", 1, 30, true},
        {"0 keeps everything", 1, 0, false},
        {"below 0 keeps everything", 1, -5, false},
        {"the key off", 0, 30, false},
        {"a day", 1, 1, true},
    };
    for (const Case& c : cases) {
        Fresh();
        AppData.settings.bKeepStageOutput = c.bKeep;
        AppData.settings.iKeepStageOutputDays = c.iDays;
        // The results are not checked, because a case that keeps the folder leaves it in place and
        // mkdir then fails for the next one.
        mkdir("exp/Quillon_none.output", 0777);
        mkdir("exp/Quillon_none.output/2026-01-01_000000", 0777);
        SimSetProcessRule("", kSecondMs, 0);
        StartBuild();
        DriveBuild();
        EXPECT_EQ(!c.bRemoved, Exists("exp/Quillon_none.output/2026-01-01_000000")) << c.pName;
        EXPECT_EQ(c.bRemoved ? 1 : 0, CountOf(SimStdout(), "Removed 1 old stage output folders at "))
            << c.pName;
        EXPECT_EQ(0, CountOf(SimStdout(), "Removed 0")) << c.pName;
    }
}

// What an old build folder holds decides what goes: only the stage files
// right in it, each a plain file reached at its own name; the folder goes
// only when they were all it held. Links go nowhere and nothing they point
// to is touched, whether the host shows them as links (as Windows does) or
// as what they point to (as Wine shows a link to a file).
TEST_F(StageOutputRetentionTest, OnlyTheStageFilesGoAndAFolderHoldingAnythingElseStays) {
    const char kOld[] = "exp/Quillon_none.output/2020-01-01_000000";
    struct Case {
        const char* pName;
        std::function<void()> arrange;  // in the old folder, which holds two stage files
        std::vector<std::string> left;  // what the old folder holds afterwards
    };
    const Case cases[] = {
        {"stage files alone", [] {}, {}},
        {"a file of the user's beside them",
         [&] { WriteSizedFile(std::string(kOld) + "/notes.txt", 3); },
         {"notes.txt"}},
        {"a folder with a stage file's name inside",
         [&] {
             MakeFolder(std::string(kOld) + "/sub");
             WriteSizedFile(std::string(kOld) + "/sub/6-Compile.txt", 3);
         },
         {"sub/", "sub/6-Compile.txt"}},
        {"names that only look like a stage file's",
         [&] {
             for (const char* pName : {"5-Export.txt.bak", "5-export.txt", "7-Export.txt", "0-Export.txt",
                                       "5-Exports.txt", "10-CheckInMapping.txt", "5-Export.TXT"})
                 WriteSizedFile(std::string(kOld) + "/" + pName, 3);
         },
         {"0-Export.txt", "10-CheckInMapping.txt", "5-Export.TXT", "5-Export.txt.bak", "5-Exports.txt",
          "5-export.txt", "7-Export.txt"}},
        {"a folder named as a stage file",
         [&] { MakeFolder(std::string(kOld) + "/6-Compile.txt"); },
         {"6-Compile.txt/"}},
        {"a link to a file outside, named as a stage file",
         [&] { Link("outside/precious.txt", std::string(kOld) + "/6-Compile.txt"); },
         {"6-Compile.txt@"}},
        {"a link to a file outside, one folder down",
         [&] {
             MakeFolder(std::string(kOld) + "/sub");
             Link("outside/precious.txt", std::string(kOld) + "/sub/link.txt");
         },
         {"sub/", "sub/link.txt@"}},
        {"a link to a folder outside",
         [&] { Link("outside/dir", std::string(kOld) + "/linked"); },
         {"linked@"}},
        {"a link to a folder outside, named as a stage file",
         [&] { Link("outside/dir", std::string(kOld) + "/6-Compile.txt"); },
         {"6-Compile.txt@"}},
        {"a link to the build folder's own stage file",
         [&] { Link(std::string(kOld) + "/5-Export.txt", std::string(kOld) + "/6-Compile.txt"); },
         {"6-Compile.txt@"}},
    };
    for (bool bHidden : {false, true}) {
        for (const Case& c : cases) {
            Fresh();
            SimHideLinks(bHidden);
            RemoveAll("exp");
            RemoveAll("outside");
            MakeFolder("exp");
            MakeFolder("exp/Quillon_none.output");
            MakeOutside();
            MakeFolder(kOld);
            WriteSizedFile(std::string(kOld) + "/5-Export.txt", 10);
            WriteSizedFile(std::string(kOld) + "/8-CheckInNavmeshes.txt", 10);
            c.arrange();
            RunQuickBuild();
            const std::string name = std::string(c.pName) + (bHidden ? ", links hidden" : ", links shown");
            EXPECT_EQ(c.left.empty(), !Exists(kOld)) << name;
            EXPECT_EQ(c.left, Tree(kOld)) << name;
            EXPECT_EQ(OutsideIntact(), Tree("outside")) << name;
            EXPECT_EQ(7, (int)ReadWholeFile("outside/precious.txt").size()) << name;
            EXPECT_EQ(c.left.empty() ? 1 : 0, CountOf(SimStdout(), "Removed 1 old stage output folders at "))
                << name;
        }
    }
}

// A build folder that is itself a link (a link named as a build folder) is
// left, and so is all it points to, however the host shows the link.
TEST_F(StageOutputRetentionTest, ABuildFolderThatIsALinkIsLeftWithAllItPointsTo) {
    for (bool bHidden : {false, true}) {
        Fresh();
        SimHideLinks(bHidden);
        RemoveAll("exp");
        RemoveAll("outside");
        MakeFolder("exp");
        MakeFolder("exp/Quillon_none.output");
        MakeOutside();
        Link("outside/dir", "exp/Quillon_none.output/2020-01-01_000000");
        RunQuickBuild();
        EXPECT_TRUE(Exists("exp/Quillon_none.output/2020-01-01_000000")) << bHidden;
        EXPECT_EQ(OutsideIntact(), Tree("outside")) << bHidden;
        EXPECT_EQ(0, CountOf(SimStdout(), "Removed ")) << bHidden;
    }
}

// An output folder that is a link is not cleared at all: one warning a
// build where the removal's line would be, and what it points to stays
// whole. An export folder reached through a link of its own is no such
// thing: its old output goes.
TEST_F(StageOutputRetentionTest, AnOutputFolderThatIsALinkIsLeftWithOneWarningABuild) {
    const std::vector<std::string> elsewhere = {"2020-01-01_000000/", "2020-01-01_000000/5-Export.txt"};
    for (bool bHidden : {false, true}) {
        Fresh();
        SimHideLinks(bHidden);
        RemoveAll("exp");
        RemoveAll("elsewhere");
        MakeFolder("exp");
        MakeFolder("elsewhere");
        MakeFolder("elsewhere/2020-01-01_000000");
        WriteSizedFile("elsewhere/2020-01-01_000000/5-Export.txt", 10);
        Link("elsewhere", "exp/Quillon_none.output");
        const std::string warning = "Warning: stage output folder " + FullName(OutputFolder()) +
                                    " is a link, old output is not removed at ";
        for (int iBuild = 1; iBuild <= 2; ++iBuild) {
            size_t iFrom = LogLines().size();
            uint64_t iStart = SimNowMs();
            RunQuickBuild();
            EXPECT_EQ(elsewhere, Tree("elsewhere")) << bHidden;
            EXPECT_EQ(iBuild, CountOf(SimStdout(), warning)) << bHidden << "\n" << SimStdout();
            std::vector<std::string> lines = LogLines();
            size_t iWarning = FindLine(lines, warning, iFrom);
            ASSERT_LT(iWarning + 1, lines.size()) << bHidden;
            EXPECT_EQ(warning + StampAt(iStart), lines[iWarning]);
            EXPECT_LT(FindLine(lines, "Started build at ", iFrom), iWarning);
            EXPECT_EQ(0u, lines[iWarning + 1].find("Incremented build stage at ")) << lines[iWarning + 1];
        }
        EXPECT_EQ(0, CountOf(SimStdout(), "Removed ")) << bHidden;
    }

    // The export folder a link, the output folder a plain one in it.
    Fresh();
    RemoveAll("exp");
    RemoveAll("elsewhere");
    MakeFolder("elsewhere");
    MakeFolder("elsewhere/Quillon_none.output");
    MakeFolder("elsewhere/Quillon_none.output/2020-01-01_000000");
    WriteSizedFile("elsewhere/Quillon_none.output/2020-01-01_000000/5-Export.txt", 10);
    Link("elsewhere", "exp");
    RunQuickBuild();
    EXPECT_FALSE(Exists("elsewhere/Quillon_none.output/2020-01-01_000000"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Removed 1 old stage output folders at "));
    EXPECT_EQ(0, CountOf(SimStdout(), "is a link"));
}

// --- The page's links ---------------------------------------------------------

TEST_F(StageOutputTest, ThePageLinksEachStageCellToItsFileWhenItExists) {
    // The space and the "#" cannot stand as they are in a link: they must come out as %20 and %23,
    // since a bare "#" would begin the fragment. The name is set before the build because the
    // output folder is named after it, without ".ini".
    SetText(AppData.settings.iniFileName, "my night#1.ini");
    RunBuildWithDataOutput(NumberedLines(1, 5), 3);
    // A file gone since is not linked.
    ASSERT_EQ(0, remove("exp/Quillon_my night#1.output/2026-12-22_020000/4-DeleteTempFiles.txt"));
    ASSERT_EQ(1, WriteStageViewPage());
    char pageName[4096];
    ASSERT_EQ(1, GetStageViewFileName(pageName, sizeof(pageName)));
    const std::string page = ReadWholeFile(pageName);
    const char* const linked[] = {"1-GetLatestTools", "2-GetLatestExe", "3-GetLatestData", "5-Export",
                                  "6-Compile"};
    for (const char* pFile : linked) {
        EXPECT_EQ(1, CountOf(page, std::string("<a href=\"Quillon_my%20night%231.output/2026-12-22_020000/") +
                                       pFile + ".txt\">"))
            << pFile;
    }
    // The total shows that the page has no links besides the five just checked, one for each file
    // still there.
    EXPECT_EQ(5, CountOf(page, "<a href=")) << page;
    EXPECT_EQ(0, CountOf(page, "4-DeleteTempFiles"));

    // This is the start that the folder name 2026-12-22_020000 carries. One second later the name
    // would end in 020001, and as no such folder exists yet, the result is 0 and the buffer is
    // left holding an empty string.
    PlatLocalTime start = {2, 0, 0, 2026, 12, 22, 0};
    char link[256];
    EXPECT_EQ(1, GetStageOutputLink(&start, BuildStage_Export, link, sizeof(link)));
    EXPECT_STREQ("Quillon_my%20night%231.output/2026-12-22_020000/5-Export.txt", link);
    start.iSecond = 1;
    EXPECT_EQ(0, GetStageOutputLink(&start, BuildStage_Export, link, sizeof(link))) << "another build's";
    EXPECT_STREQ("", link);

    // A name in the 8-bit code page keeps its bytes; the browser encodes them.
    SetText(AppData.settings.iniFileName, "nuit\xe9.ini");
    // The start is still the one moved on by a second, so the folder made here ends in 020001. The
    // Compile file in it is enough for a link, without any build having run.
    ASSERT_EQ(0, mkdir("exp/Quillon_nuit\xe9.output", 0777));
    ASSERT_EQ(0, mkdir("exp/Quillon_nuit\xe9.output/2026-12-22_020001", 0777));
    WriteSizedFile("exp/Quillon_nuit\xe9.output/2026-12-22_020001/6-Compile.txt", 1);
    EXPECT_EQ(1, GetStageOutputLink(&start, BuildStage_Compile, link, sizeof(link)));
    EXPECT_STREQ("Quillon_nuit\xe9.output/2026-12-22_020001/6-Compile.txt", link);
}

// A retried stage's tries share its file: the second try's output goes after
// the first's, each try says where its output goes, and the tail after the
// failed first try is that try's.
TEST_F(StageOutputTest, ARetriedStagesTriesShareItsFileOneAfterTheOther) {
    AppData.settings.iRetriesGetLatestData = 1;
    SimSetProcessOutput("GetLatestParskP4", "first try\r\n");
    SimSetProcessRule("GetLatestParskP4", kMinuteMs, 3);
    // Right after the first launch: the next try prints other text and exits 0.
    SimAtTime(2 * kMinuteMs + 1, [] {
        SimSetProcessOutput("GetLatestParskP4", "second try\r\n");
        SimSetProcessRule("GetLatestParskP4", kMinuteMs, 0);
    });
    StartBuild();
    for (int i = 0; i < 10000 && AppData.bBuildInProgress; ++i) {
        SimAdvanceMs(5 * kSecondMs);
        PollBuildProcess();
    }
    ASSERT_EQ(0, AppData.bBuildInProgress);

    // The second launch must append: if it opened the file anew, the first try's text would be
    // lost.
    EXPECT_EQ("first try\r\nsecond try\r\n",
              ReadWholeFile(std::string(kBuildFolder) + "/3-GetLatestData.txt"));
    const std::string output = " - Output goes to " + FullName(BuildFolder() + "\\3-GetLatestData.txt");
    // The line end is part of the searched text, so the name has to close the line. Two matches
    // mean one line for each try.
    EXPECT_EQ(2, CountOf(SimStdout(), output + "\n"));
    EXPECT_EQ(std::vector<std::string>{"first try"}, TailAfter("Batch file exited with code 3"));
    int iDataLaunches = 0;
    for (const SimLaunch& launch : SimLaunches()) {
        if (launch.file.find("GetLatestParskP4") == std::string::npos) continue;
        ++iDataLaunches;
        EXPECT_EQ("cmd", launch.verb) << "every try through its file";
    }
    EXPECT_EQ(2, iDataLaunches);
    // The failed first try does not count against the night once the second one exits with 0.
    EXPECT_NE(std::string::npos, SimStdout().find("Build result: ok"));
}

}  // namespace

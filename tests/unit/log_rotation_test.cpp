// The log's rotation at a build's start: the sizes that rotate, the shift of
// the old logs and the oldest dropped, the files of other names left alone,
// a held file that keeps the log from rotating, and where the new log's
// first line goes.
#include <dirent.h>

#include <map>

#include "build/run/export_lock.h"
#include "build_fixture.h"

namespace {

const int64_t kMB = 1048576;
// One build's lines, as the log gets them.
std::string BuildText(void) {
    return "Started build at [2:0:0]\n" + ProgramLine("[2:0:0]") +
           "\nIncremented build stage at [2:0:0]\n"
           "Build result: ok, 0 stages run, took 0:00:00\nFinished build at [2:0:0]\n";
}
const char kContinued[] = "Log continued from Quillon_night.1.log at [2:0:0]\n";
const char kOldLog[] = "old log\n";
const char kRefusal[] =
    "Another copy of Quillon is building into this export folder, not started at [2:0:0]\n";

// A file's first line and its size, "one@3": enough to tell the old logs
// apart without reading a big one whole.
std::string Describe(const std::string& name) {
    struct stat info;
    if (stat(name.c_str(), &info) != 0) return "<none>";
    if (S_ISDIR(info.st_mode)) return "<folder>";
    char head[64] = "";
    FILE* pFile = fopen(name.c_str(), "rb");
    if (pFile != nullptr) {
        size_t iRead = fread(head, 1, sizeof(head) - 1, pFile);
        head[iRead] = '\0';
        fclose(pFile);
    }
    std::string first(head, strcspn(head, "\n"));
    return first + "@" + std::to_string((long long)info.st_size);
}

// The last iCount bytes of a file.
std::string Tail(const std::string& name, size_t iCount) {
    FILE* pFile = fopen(name.c_str(), "rb");
    if (pFile == nullptr) return "<none>";
    std::string text(iCount, '\0');
    fseeko(pFile, 0, SEEK_END);
    off_t iSize = ftello(pFile);
    off_t iFrom = iSize > (off_t)iCount ? iSize - (off_t)iCount : 0;
    fseeko(pFile, iFrom, SEEK_SET);
    text.resize(fread(&text[0], 1, iCount, pFile));
    fclose(pFile);
    return text;
}

// A file's whole text, or "<big>" for one of more than 64 KB (an old log
// that was not moved), which is never read whole.
std::string SmallFileText(const std::string& name) {
    struct stat info;
    if (stat(name.c_str(), &info) == 0 && info.st_size > 65536) return "<big>";
    return ReadWholeFile(name);
}

class LogRotationTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh(1, 5);
    }

    // A fresh host with the log in the working folder, every stage off (a
    // build is its event lines), the limit and the number kept.
    void Fresh(int iLimitMB, int iKeep) {
        ResetHost();
        OpenWindow();
        Settings& s = AppData.settings;
        SetText(s.pathForExport, m_dir + "/");
        SetText(s.iniFileName, "D:\\cfg\\night.ini");
        s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
        s.bDeleteTempFilesBeforeBuild = s.bDoExport = s.bDoCompile = s.bCheckNavmeshesIntoPerforce = 0;
        s.iLogRotateMB = iLimitMB;
        s.iLogKeepFiles = iKeep;
        SimClearOutput();
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    std::string Log(void) const { return Path("Quillon_night.log"); }

    // A file that begins with pText and is iSize bytes long (the rest
    // zeros, sparse), or just pText for a size below it.
    void WriteFile(const std::string& name, const char* pText, int64_t iSize = 0) {
        FILE* pFile = fopen(name.c_str(), "wb");
        ASSERT_NE(nullptr, pFile) << name;
        fputs(pText, pFile);
        fflush(pFile);
        if (iSize > (int64_t)strlen(pText)) {
            ASSERT_EQ(0, ftruncate(fileno(pFile), (off_t)iSize));
        }
        fclose(pFile);
    }

    // Every entry of the working folder with ".log" in its name but the log
    // itself, described.
    std::map<std::string, std::string> OtherLogs(void) const {
        std::map<std::string, std::string> entries;
        DIR* pDir = opendir(m_dir.c_str());
        if (pDir == nullptr) return entries;
        while (dirent* pEntry = readdir(pDir)) {
            std::string name = pEntry->d_name;
            if (name.find(".log") == std::string::npos || name == "Quillon_night.log") continue;
            entries[name] = Describe(Path(name));
        }
        closedir(pDir);
        return entries;
    }

    std::string WarningLine(void) const {
        return "Warning: cannot rotate the log " + Log() + ", writing on at [2:0:0]\n";
    }
};

// The sizes that rotate (above the limit only, also past 32 bits), the
// shift of the old logs, the oldest dropped when every number is taken,
// only the logs below a free number moved, and every file of another name
// left as it was; a held file or a folder of an old log's name stops the
// rotation with the warning in the old log.
TEST_F(LogRotationTest, ABuildsStartRotatesTheLogAsItsSizeAndTheOldLogsSay) {
    const std::string k1 = "Quillon_night.1.log", k2 = "Quillon_night.2.log", k3 = "Quillon_night.3.log",
                      k5 = "Quillon_night.5.log";
    struct Case {
        const char* pWhat;
        int iLimitMB;
        int iKeep;
        int64_t iLogSize;
        std::map<std::string, std::string> before;  // name: its text
        const char* pHeld;                          // held by another program, or null
        const char* pFolder;                        // a folder of that name, or null
        bool bRotated;
        std::map<std::string, std::string> after;  // name: Describe()
    };
    const std::string rotated = "old log@" + std::to_string((long long)(kMB + 1));
    const Case cases[] = {
        {"below the limit", 1, 5, kMB - 1, {}, nullptr, nullptr, false, {}},
        {"at the limit", 1, 5, kMB, {}, nullptr, nullptr, false, {}},
        {"above the limit", 1, 5, kMB + 1, {}, nullptr, nullptr, true, {{k1, rotated}}},
        {"0 never rotates", 0, 5, 3000 * kMB, {}, nullptr, nullptr, false, {}},
        {"at a limit past 32 bits", 3000, 5, 3000 * kMB, {}, nullptr, nullptr, false, {}},
        {"above a limit past 32 bits",
         3000,
         5,
         3000 * kMB + 1,
         {},
         nullptr,
         nullptr,
         true,
         {{k1, "old log@" + std::to_string((long long)(3000 * kMB + 1))}}},
        {"the old logs move up",
         1,
         5,
         kMB + 1,
         {{k1, "one"}, {k2, "two"}},
         nullptr,
         nullptr,
         true,
         {{k1, rotated}, {k2, "one@3"}, {k3, "two@3"}}},
        {"the oldest is dropped",
         1,
         3,
         kMB + 1,
         {{k1, "one"}, {k2, "two"}, {k3, "three"}},
         nullptr,
         nullptr,
         true,
         {{k1, rotated}, {k2, "one@3"}, {k3, "two@3"}}},
        {"one kept", 1, 1, kMB + 1, {{k1, "one"}}, nullptr, nullptr, true, {{k1, rotated}}},
        {"only the logs below a free number move, none dropped",
         1,
         5,
         kMB + 1,
         {{k1, "one"}, {k3, "three"}, {k5, "five"}},
         nullptr,
         nullptr,
         true,
         {{k1, rotated}, {k2, "one@3"}, {k3, "three@5"}, {k5, "five@4"}}},
        {"files of other names stay",
         1,
         2,
         kMB + 1,
         {{k1, "one"},
          {k2, "two"},
          {k3, "three"},
          {"Quillon_night.1.log.bak", "bak"},
          {"Quillon_night.x.log", "x"},
          {"Quillon_night.01.log", "zero one"},
          {"Quillon_night.log.1", "log one"},
          {"Quillon_other.1.log", "other"}},
         nullptr,
         nullptr,
         true,
         {{k1, rotated},
          {k2, "one@3"},
          {k3, "three@5"},
          {"Quillon_night.1.log.bak", "bak@3"},
          {"Quillon_night.x.log", "x@1"},
          {"Quillon_night.01.log", "zero one@8"},
          {"Quillon_night.log.1", "log one@7"},
          {"Quillon_other.1.log", "other@5"}}},
        {"a held oldest log stops it before anything moves",
         1,
         3,
         kMB + 1,
         {{k1, "one"}, {k2, "two"}, {k3, "three"}},
         "Quillon_night.3.log",
         nullptr,
         false,
         {{k1, "one@3"}, {k2, "two@3"}, {k3, "three@5"}}},
        {"a held old log stops it where it is",
         1,
         3,
         kMB + 1,
         {{k1, "one"}, {k2, "two"}},
         "Quillon_night.1.log",
         nullptr,
         false,
         {{k1, "one@3"}, {k3, "two@3"}}},
        {"a folder of an old log's name is never replaced",
         1,
         5,
         kMB + 1,
         {{k1, "one"}},
         nullptr,
         "Quillon_night.2.log",
         false,
         {{k1, "one@3"}, {k2, "<folder>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Fresh(c.iLimitMB, c.iKeep);
        for (const auto& entry : OtherLogs()) {
            std::string name = Path(entry.first);
            if (entry.second == "<folder>")
                rmdir(name.c_str());
            else
                remove(name.c_str());
        }
        WriteFile(Log(), kOldLog, c.iLogSize);
        for (const auto& entry : c.before) WriteFile(Path(entry.first), entry.second.c_str());
        if (c.pFolder != nullptr) {
            ASSERT_EQ(0, mkdir(Path(c.pFolder).c_str(), 0777));
        }
        if (c.pHeld != nullptr) SimHoldFile(Path(c.pHeld).c_str(), true);

        StartBuild();
        CloseLogFile();

        EXPECT_EQ(c.after, OtherLogs());
        if (c.bRotated) {
            EXPECT_EQ(std::string(kContinued) + BuildText(), SmallFileText(Log()));
            EXPECT_EQ(std::string(kContinued) + BuildText(), SimStdout());
            continue;
        }
        // Not rotated: the build writes on in the old log, after the warning
        // when a rotation was due.
        const std::string written =
            (c.pHeld != nullptr || c.pFolder != nullptr) ? WarningLine() + BuildText() : BuildText();
        EXPECT_EQ(written, SimStdout());
        std::string tail = Tail(Log(), written.size() + 8);
        EXPECT_EQ(std::string(8, '\0') + written, tail) << "the build's lines follow the old text";
        EXPECT_EQ("old log@" + std::to_string((long long)(c.iLogSize + (int64_t)written.size())),
                  Describe(Log()));
    }
}

// A log held by a viewer is not rotated: the warning and the build go into
// it, the old logs moved so far stay where they went, and the next build,
// once the viewer has let go, rotates into the number set free, dropping
// nothing more.
TEST_F(LogRotationTest, AHeldLogWritesOnAndTheNextBuildRotatesIt) {
    Fresh(1, 3);
    WriteFile(Log(), kOldLog, kMB + 1);
    WriteFile(Path("Quillon_night.1.log"), "one");
    WriteFile(Path("Quillon_night.2.log"), "two");
    WriteFile(Path("Quillon_night.3.log"), "three");
    SimHoldFile(Log().c_str(), true);
    StartBuild();
    EXPECT_EQ(WarningLine() + BuildText(), SimStdout());
    const std::map<std::string, std::string> moved = {{"Quillon_night.2.log", "one@3"},
                                                      {"Quillon_night.3.log", "two@3"}};
    EXPECT_EQ(moved, OtherLogs());
    EXPECT_EQ(WarningLine() + BuildText(), Tail(Log(), WarningLine().size() + BuildText().size()));

    SimHoldFile(Log().c_str(), false);
    SimClearOutput();
    StartBuild();
    CloseLogFile();
    std::map<std::string, std::string> after = moved;
    after["Quillon_night.1.log"] =
        "old log@" + std::to_string((long long)(kMB + 1 + WarningLine().size() + BuildText().size()));
    EXPECT_EQ(after, OtherLogs());
    EXPECT_EQ(std::string(kContinued) + BuildText(), ReadWholeFile(Log()));
}

// The log stays open between builds; a build whose open log has grown past
// the limit closes it before moving it (Windows moves no file held open) and
// goes on in a new one, while a build below the limit appends as always.
TEST_F(LogRotationTest, ALogOpenSinceTheLastBuildIsRotatedOnceItHasGrown) {
    WriteFile(Log(), kOldLog, kMB + 1);
    StartBuild();
    EXPECT_EQ(std::string(kContinued) + BuildText(), ReadWholeFile(Log()));
    ASSERT_NE(nullptr, AppData.pLogFile) << "the new log stays open";

    StartBuild();
    EXPECT_EQ(std::string(kContinued) + BuildText() + BuildText(), ReadWholeFile(Log())) << "below the limit";

    ASSERT_EQ(0, truncate(Log().c_str(), (off_t)(2 * kMB)));
    StartBuild();
    CloseLogFile();
    EXPECT_EQ(std::string(kContinued) + BuildText(), ReadWholeFile(Log()));
    const std::map<std::string, std::string> after = {
        {"Quillon_night.1.log",
         "Log continued from Quillon_night.1.log at [2:0:0]@" + std::to_string(2 * kMB)},
        {"Quillon_night.2.log", "old log@" + std::to_string((long long)(kMB + 1))}};
    EXPECT_EQ(after, OtherLogs());
}

// The continued line is the new log's first, before the late start's line;
// a night that another copy keeps from starting rotates nothing.
TEST_F(LogRotationTest, TheContinuedLineComesFirstAndANightNotStartedRotatesNothing) {
    WriteFile(Log(), kOldLog, kMB + 1);
    AppData.iBuildTrigger = BuildTrigger_Scheduled;
    AppData.bScheduledStartLate = 1;
    StartBuild();
    CloseLogFile();
    EXPECT_EQ(std::string(kContinued) + "Scheduled build is late, starting at [2:0:0]\n" + BuildText(),
              ReadWholeFile(Log()));

    Fresh(1, 5);
    remove(Path("Quillon_night.1.log").c_str());
    WriteFile(Log(), kOldLog, kMB + 1);
    char lockName[512];
    ASSERT_EQ(1, GetExportLockName(AppData.settings.pathForExport, lockName, sizeof(lockName)));
    SimHoldLockElsewhere(lockName, true);
    StartBuild();
    CloseLogFile();
    EXPECT_FALSE(AppData.bBuildInProgress);
    EXPECT_TRUE(OtherLogs().empty());
    EXPECT_EQ("old log@" + std::to_string((long long)(kMB + 1 + strlen(kRefusal))), Describe(Log()));
}

}  // namespace

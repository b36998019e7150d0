// Writing the stage-view page: the whole step after a build (reading the
// newest builds of a ten-year history file and writing the page through its
// temporary file), and the page alone from thirty builds in memory.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "outlets/stage_view_page.h"
#include "platform/sim/sim.h"
#include "settings/settings.h"
#include "state/app_data.h"

namespace {

// Times the stage-view page at three depths: the whole step from history file to page, the reading
// of the history alone, and the writing of the page from builds made in memory. The first two
// share PrepareTenYearHistory, which fills the global AppData and writes the rows that AppendNight
// makes; the file names are then asked for without passing a folder, so that call has to come
// first. The third passes its file name, facts and builds directly. Each benchmark deletes its
// files and folder after its loop.
const int kTenYears = 3650;

// Day 45 at second 9000 becomes 2017-02-16 02:30:00: 45 / 30 is one month on, and 45 % 30 is 15
// days on. The hour wraps at 24 without moving the date, so callers keep iSecondOfDay below 86400.
PlatLocalTime DayTime(int iDay, long iSecondOfDay) {
    // Day iDay after 2017-01-01, counted in 30-day months: dates only need to
    // be valid and increasing for the page.
    PlatLocalTime time = {};
    time.iYear = 2017 + iDay / 360;
    time.iMonth = 1 + iDay / 30 % 12;
    time.iDay = 1 + iDay % 30;
    time.iHour = (int)(iSecondOfDay / 3600 % 24);
    time.iMinute = (int)(iSecondOfDay / 60 % 60);
    time.iSecond = (int)(iSecondOfDay % 60);
    return time;
}

// Indexed by stage number, 1 to 7; the empty entry at 0 only keeps the numbers aligned.
const char* const kBatch[] = {"",
                              "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\GetLatestAB.bat",
                              "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\GetLatestParskExe.bat",
                              "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\GetLatestParskP4.bat",
                              "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\DeleteTempFiles.bat",
                              "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\ExportGeometry.bat",
                              "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\ScheduledCompile.bat",
                              "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\JoinDLC.bat"};

// A night of every stage, as the build writes its rows; every tenth export
// exits 1.
void AppendNight(std::string* pText, int iDay) {
    char line[HISTORY_ROW_SIZE];
    // One record serves all eight rows, so whatever a row does not set again carries over from the
    // row before it.
    HistoryRowFields fields = {};
    fields.buildStart = DayTime(iDay, 2 * 3600 + 30 * 60);
    fields.iTrigger = BuildTrigger_Scheduled;
    long iClock = 2 * 3600 + 30 * 60;
    int bOk = 1;
    for (int iStage = 1; iStage <= 7; ++iStage) {
        // The length varies with the day, so the rows are not all alike. On day 12 the first stage
        // takes 72 s and all seven take 1680 + 7 * 12 = 1764 s, ending at 02:59:24. The longest
        // night takes 2023 s, so the clock stays far from midnight.
        int iSeconds = 60 * iStage + iDay % 50;
        fields.pStage = GetStageName(iStage);
        fields.pBatchFile = kBatch[iStage];
        fields.started = DayTime(iDay, iClock);
        iClock += iSeconds;
        fields.ended = DayTime(iDay, iClock);
        fields.iSeconds = iSeconds;
        fields.bHaveExitCode = 1;
        // Days 0, 10, 20 and so on fail in stage 5, which makes 365 failed builds among the 3650.
        // The later stages still get their rows.
        fields.iExitCode = (iStage == 5 && iDay % 10 == 0) ? 1 : 0;
        if (fields.iExitCode != 0) bOk = 0;
        fields.pOutcome = "exited";
        if (FormatHistoryRow(&fields, line, sizeof(line))) pText->append(line);
    }
    fields.pStage = "build";
    fields.pBatchFile = "";
    fields.started = fields.buildStart;
    fields.ended = DayTime(iDay, iClock);
    // The clock has advanced by every stage's length, so subtracting the 02:30 start leaves their
    // sum.
    fields.iSeconds = (int32_t)(iClock - (2 * 3600 + 30 * 60));
    // Still 1 from the last stage; the build's row carries no exit code.
    fields.bHaveExitCode = 0;
    fields.pOutcome = bOk ? "ok" : "failed";
    if (FormatHistoryRow(&fields, line, sizeof(line))) pText->append(line);
}

std::string MakeFolder(void) {
    // A local array because mkdtemp writes the final name into it; the returned std::string is a
    // copy.
    char folder[] = "/tmp/quillon-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) abort();
    return folder;
}

// The names are relative to the folder. They must cover every file left in it, because rmdir fails
// on a folder that is not empty.
void RemoveFolder(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) remove((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}

// The settings of the benchmark and their ten-year history file.
std::string PrepareTenYearHistory(size_t* pHistoryBytes) {
    SimReset();
    // Clears what an earlier benchmark in the same process left in the global state, before the
    // defaults and the values below go in.
    memset(&AppData, 0, sizeof(AppData));
    SetDefaultSettings(&AppData.settings);
    std::string folder = MakeFolder();
    // The export path is the temporary folder, which is where the history and the page end up and
    // where RemoveFolder looks for them.
    BoundedCopy(AppData.settings.pathForExport, SETTINGS_TEXT_SIZE, folder.c_str());
    BoundedCopy(AppData.settings.iniFileName, SETTINGS_TEXT_SIZE, "C:\\cfg\\nightly.ini");
    AppData.bScheduledBuildEnabled = 1;
    AppData.settings.iBuildHour24 = 2;
    AppData.settings.iBuildMinute = 30;

    std::string text = "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome\n";
    for (int iDay = 0; iDay < kTenYears; ++iDay) AppendNight(&text, iDay);
    char historyName[STAGE_VIEW_NAME_SIZE];
    char pageName[STAGE_VIEW_NAME_SIZE];
    // Called after the settings are filled in: it is given only a buffer, and the name it returns
    // depends on them. For nightly.ini the file is Quillon_nightly.history.csv.
    GetHistoryFileName(historyName, sizeof(historyName));
    GetStageViewFileName(pageName, sizeof(pageName));
    FILE* pFile = fopen(historyName, "wb");
    // A short write aborts too, since a truncated history would make the timings describe a
    // smaller file.
    if (pFile == nullptr || fwrite(text.data(), 1, text.size(), pFile) != text.size()) abort();
    fclose(pFile);
    *pHistoryBytes = text.size();
    return folder;
}

void BM_WriteStageViewPageFromTenYearHistory(benchmark::State& state) {
    size_t iHistoryBytes = 0;
    std::string folder = PrepareTenYearHistory(&iHistoryBytes);
    char pageName[STAGE_VIEW_NAME_SIZE];
    GetStageViewFileName(pageName, sizeof(pageName));
    for (auto _ : state) {
        // Takes no arguments: the settings prepared above are its input. Each iteration writes the
        // same page again.
        if (!WriteStageViewPage()) state.SkipWithError("page not written");
    }
    FILE* pPage = fopen(pageName, "rb");
    long iPageBytes = 0;
    if (pPage != nullptr) {
        // The page is measured once, after the loop, so its size is reported without being timed.
        // It stays 0 when the page cannot be opened.
        fseek(pPage, 0, SEEK_END);
        iPageBytes = ftell(pPage);
        fclose(pPage);
    }
    state.counters["history_bytes"] = (double)iHistoryBytes;
    state.counters["page_bytes"] = (double)iPageBytes;
    state.SetLabel("3650 builds, 29200 rows");
    RemoveFolder(folder, {"Quillon_nightly.history.csv", "Quillon_nightly.html"});
}

// The part of the above that reads the newest thirty builds back.
void BM_ReadThirtyBuildsOfTenYearHistory(benchmark::State& state) {
    size_t iHistoryBytes = 0;
    std::string folder = PrepareTenYearHistory(&iHistoryBytes);
    char historyName[STAGE_VIEW_NAME_SIZE];
    GetHistoryFileName(historyName, sizeof(historyName));
    // Allocated once outside the loop, so the timing covers the read and not this memory.
    std::vector<HistoryBuild> builds((size_t)STAGE_VIEW_BUILDS);
    for (auto _ : state) {
        if (ReadBuildHistory(historyName, builds.data(), STAGE_VIEW_BUILDS) != STAGE_VIEW_BUILDS)
            state.SkipWithError("history not read");
    }
    state.SetLabel("3650 builds, 29200 rows");
    // No page is written here, so the history is the only file to delete.
    RemoveFolder(folder, {"Quillon_nightly.history.csv"});
}

// Leaves the history file out altogether, so its time can be set against the whole step's to see
// what the page itself costs.
void BM_WriteStageViewFileOfThirtyBuilds(benchmark::State& state) {
    SimReset();
    std::string folder = MakeFolder();
    std::string name = folder + "/page.html";
    std::vector<HistoryBuild> builds((size_t)STAGE_VIEW_BUILDS);
    for (int i = 0; i < STAGE_VIEW_BUILDS; ++i) {
        HistoryBuild& build = builds[(size_t)i];
        // Zeroing also sets iStageCount to 0, which the loop below uses as its next free index.
        memset(&build, 0, sizeof(build));
        build.start = DayTime(i, 9000);
        build.bEnded = 1;
        build.bOk = 1;
        // A fixed figure; the stage lengths below add up to 1680 s and are not meant to match it.
        build.iSeconds = 4000;
        for (int iStage = 1; iStage <= 7; ++iStage) {
            // The post-increment puts stage 1 at index 0 and stage 7 at index 6, and leaves the
            // count at 7.
            HistoryStageRow& row = build.stages[build.iStageCount++];
            row.iStage = iStage;
            BoundedCopy(row.batchFile, sizeof(row.batchFile), kBatch[iStage]);
            row.started = build.start;
            row.ended = build.start;
            row.iSeconds = 60 * iStage;
            row.bHaveExitCode = 1;
            row.iOutcome = StageOutcome_Exited;
        }
    }
    StageViewFacts facts;
    memset(&facts, 0, sizeof(facts));
    BoundedCopy(facts.settingsName, sizeof(facts.settingsName), "C:\\cfg\\nightly.ini");
    for (auto _ : state) {
        if (!WriteStageViewFile(name.c_str(), &facts, builds.data(), (int)builds.size()))
            state.SkipWithError("page not written");
    }
    RemoveFolder(folder, {"page.html"});
}

}  // namespace

BENCHMARK(BM_WriteStageViewPageFromTenYearHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadThirtyBuildsOfTenYearHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStageViewFileOfThirtyBuilds)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

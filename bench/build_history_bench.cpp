// The build history file: appending one row with its flush to disk, and
// reading back a ten-year history (3,650 nightly builds of seven stages).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "platform/sim/sim.h"
#include "state/app_data.h"

namespace {

// Times the build history functions on real files: appending one row, reading the newest builds
// back, and two searches that must find nothing. Each benchmark makes its own temporary folder,
// works on one CSV file there and removes both after its loop, so set-up and clean-up stay out of
// the timing. FormatRow makes the rows for the append and for WriteTenYears, whose file the three
// reading benchmarks use. A failed set-up aborts the program, while a wrong result inside a loop
// marks that benchmark as an error.
enum { TEN_YEARS_OF_NIGHTS = 3650, PAGE_BUILDS = 30 };

// A folder on a real disk unless QUILLON_BENCH_DIR names another, so the
// flush measures what a build machine pays.
std::string TempFolder(void) {
    const char* pBase = getenv("QUILLON_BENCH_DIR");
    // An empty variable counts as unset; taken as it is, it would put the folder at the root of
    // the file system.
    if (pBase == nullptr || pBase[0] == '\0') pBase = "/var/tmp";
    std::string pattern = std::string(pBase) + "/quillon-history-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable copy that ends in a null
    // character.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) abort();
    return folder.data();
}

// Turns a night's index into a 02:30 start, with 336 nights to a year. The last night written,
// 3649, gives 2027-11-10: 3649 / 336 is 10, 3649 / 28 % 12 is 10 and 3649 % 28 is 9. A larger
// index gives a later date, which the two searches depend on.
PlatLocalTime NightStart(int iNight) {
    // Consecutive days from 2017-01-01; the day of month is enough to tell them
    // apart for the reader, so months of 28 days keep the dates valid.
    PlatLocalTime t = {};
    t.iYear = 2017 + iNight / (12 * 28);
    t.iMonth = 1 + iNight / 28 % 12;
    t.iDay = 1 + iNight % 28;
    t.iHour = 2;
    t.iMinute = 30;
    return t;
}

// Stage 0 means the row of the whole build: no batch file and no exit code. Other stages index
// kFiles, so 7 is the highest that may be passed. The start and end times are equal, and iSeconds
// is written as given, not derived from them.
std::string FormatRow(const PlatLocalTime& start, int iStage, const char* pOutcome, int iSeconds) {
    static const char* const kFiles[] = {"",
                                         "GetLatestAB.bat",
                                         "GetLatestParskExe.bat",
                                         "GetLatestParskP4.bat",
                                         "DeleteTempFiles.bat",
                                         "ExportGeometry.bat",
                                         "ScheduledCompile.bat",
                                         "JoinDLC.bat"};
    std::string batchFile =
        iStage == 0 ? ""
                    : std::string("X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\") + kFiles[iStage];
    HistoryRowFields fields = {};
    fields.buildStart = start;
    fields.iTrigger = BuildTrigger_Scheduled;
    fields.pStage = iStage == 0 ? "build" : GetStageName(iStage);
    // Points into batchFile, which has to live until the row is formatted.
    fields.pBatchFile = batchFile.c_str();
    fields.started = start;
    fields.ended = start;
    fields.iSeconds = iSeconds;
    fields.bHaveExitCode = iStage != 0;
    fields.iExitCode = 0;
    fields.pOutcome = pOutcome;
    static char line[HISTORY_ROW_SIZE];
    if (!FormatHistoryRow(&fields, line, sizeof(line))) abort();
    return line;
}

// Formatting is inside the loop and is timed with the append. The file is kept between iterations,
// so it grows by a row each time.
void BM_AppendHistoryRow(benchmark::State& state) {
    SimReset();
    std::string folder = TempFolder();
    std::string name = folder + "/Quillon_night.history.csv";
    PlatLocalTime start = NightStart(0);
    for (auto _ : state) {
        std::string line = FormatRow(start, BuildStage_Export, "exited", 8453);
        if (!AppendHistoryLine(name.c_str(), line.c_str())) state.SkipWithError("append failed");
    }
    remove(name.c_str());
    // rmdir removes only an empty folder, so the file has to go first.
    rmdir(folder.c_str());
    state.SetLabel("format, open, append, flush to disk, close; in " + folder.substr(0, folder.rfind('/')));
}

// Ten years of nights: every build runs seven stages and ends with its row.
std::string WriteTenYears(const std::string& folder) {
    std::string name = folder + "/Quillon_night.history.csv";
    FILE* pFile = fopen(name.c_str(), "wb");
    if (pFile == nullptr) abort();
    fputs("build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome\n", pFile);
    for (int iNight = 0; iNight < TEN_YEARS_OF_NIGHTS; ++iNight) {
        PlatLocalTime start = NightStart(iNight);
        for (int iStage = BuildStage_GetLatestTools; iStage <= BuildStage_JoinDLC; ++iStage)
            fputs(FormatRow(start, iStage, "exited", 600 + iStage).c_str(), pFile);
        // The build's row follows its seven stage rows: 8 rows a night, 29,200 in all below the
        // header.
        fputs(FormatRow(start, 0, "ok", 4242).c_str(), pFile);
    }
    fclose(pFile);
    return name;
}

void BM_ReadTenYearHistory(benchmark::State& state) {
    SimReset();
    std::string folder = TempFolder();
    std::string name = WriteTenYears(folder);
    int iMax = (int)state.range(0);
    // Allocated before the timing starts. The file holds 3650 builds, so both sizes used, 30 and
    // 3650, must be filled completely.
    std::vector<HistoryBuild> builds((size_t)iMax);
    for (auto _ : state) {
        int iCount = ReadBuildHistory(name.c_str(), builds.data(), iMax);
        if (iCount != iMax) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(builds[0].iStageCount);
    }
    FILE* pFile = fopen(name.c_str(), "rb");
    long iBytes = 0;
    if (pFile != nullptr && fseek(pFile, 0, SEEK_END) == 0) iBytes = ftell(pFile);
    if (pFile != nullptr) fclose(pFile);
    remove(name.c_str());
    rmdir(folder.c_str());
    state.SetLabel(std::to_string(TEN_YEARS_OF_NIGHTS) + " builds, " + std::to_string(iBytes / 1024) +
                   " KiB; the last " + std::to_string(iMax) + " kept");
}

void BM_HistoryHasEndedBuildSince(benchmark::State& state) {
    SimReset();
    std::string folder = TempFolder();
    std::string name = WriteTenYears(folder);
    // Later than every build, so the whole file is read.
    PlatLocalTime since = NightStart(TEN_YEARS_OF_NIGHTS);
    for (auto _ : state) {
        // The date asked for is 2027-11-11 02:30, a day after the last row, so only 0 is right.
        if (HistoryHasEndedBuildSince(name.c_str(), &since) != 0) state.SkipWithError("wrong answer");
    }
    remove(name.c_str());
    rmdir(folder.c_str());
    state.SetLabel("ten years, no match: the whole file");
}

// The catch-up's question: two nights after every build, none dated later
// than an hour after them, so the whole file is read.
void BM_FindHistoryNights(benchmark::State& state) {
    SimReset();
    std::string folder = TempFolder();
    std::string name = WriteTenYears(folder);
    PlatLocalTime lastNight = NightStart(TEN_YEARS_OF_NIGHTS);
    PlatLocalTime nextNight = NightStart(TEN_YEARS_OF_NIGHTS + 1);
    PlatLocalTime notAfter = nextNight;
    // The minutes stay at 30, so the limit is 2027-11-12 01:30, between the two nights asked for.
    // The last row is from 2027-11-10, so no row lies beyond the limit and bFutureRows must stay
    // clear.
    notAfter.iHour = 1;
    for (auto _ : state) {
        HistoryNights found;
        if (FindHistoryNights(name.c_str(), &lastNight, &nextNight, &notAfter, &found) != 0 ||
            found.bLastNight || found.bNextNight || found.bFutureRows)
            state.SkipWithError("wrong answer");
    }
    remove(name.c_str());
    rmdir(folder.c_str());
    state.SetLabel("ten years, no match: the whole file");
}

}  // namespace

BENCHMARK(BM_AppendHistoryRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTenYearHistory)->Arg(PAGE_BUILDS)->Arg(TEN_YEARS_OF_NIGHTS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryHasEndedBuildSince)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindHistoryNights)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

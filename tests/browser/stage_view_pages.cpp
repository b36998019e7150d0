// Writes stage-view pages of fixed histories into a folder, one file per
// history, for the browser checks: stage_view_pages <folder>. Each page's
// facts are the same: settings "C:\Quillon\nightly.ini", the schedule on with
// the next build at 2026-12-23 02:30, written 2026-12-22 07:05:09.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "outlets/stage_view_page.h"
#include "platform/sim/sim.h"
#include "state/app_data.h"

namespace {

// The record starts zeroed, so members beyond these six stay 0. The values go in unchecked.
PlatLocalTime At(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond) {
    PlatLocalTime time = {};
    time.iYear = iYear;
    time.iMonth = iMonth;
    time.iDay = iDay;
    time.iHour = iHour;
    time.iMinute = iMinute;
    time.iSecond = iSecond;
    return time;
}

// Seconds after midnight of December iDay, 2026, as a local time (which may
// run into the next days).
PlatLocalTime DecemberSecond(int iDay, long iSecondOfDay) {
    // Whole days move into the day number and the rest becomes the time of day. Day 20 with 95413
    // seconds gives one extra day and 9013 seconds left, so December 21, 02:30:13. The month stays
    // 12, so iDay plus the extra days must not pass 31.
    int iExtraDays = (int)(iSecondOfDay / 86400);
    long iRest = iSecondOfDay % 86400;
    return At(2026, 12, iDay + iExtraDays, (int)(iRest / 3600), (int)(iRest / 60 % 60), (int)(iRest % 60));
}

// A build under construction: StartNight sets its start, Run adds stage rows and moves the clock,
// and EndNight closes it and returns a copy. iClock keeps counting past 86400 rather than
// wrapping, so a stage that runs over midnight needs no special handling.
struct Night {
    HistoryBuild build;
    long iClock;  // seconds after midnight of the build's day, the next stage's start
    int iDay;
};

// The record is zeroed first, so the build begins with no stage rows and with bEnded 0. Taking
// night.build at that point, without EndNight, gives a build that never finished. A start of 02:30
// sets the clock to 9000.
Night StartNight(int iDay, int iHour, int iMinute, int iTrigger) {
    Night night;
    memset(&night, 0, sizeof(night));
    night.iDay = iDay;
    night.iClock = (long)iHour * 3600 + iMinute * 60;
    night.build.start = DecemberSecond(iDay, night.iClock);
    night.build.iTrigger = iTrigger;
    return night;
}

// The stage ran iSeconds from the night's clock and ended as given.
void Run(Night* pNight, int iStage, const char* pBatch, int iSeconds, int bHaveExitCode, uint32_t iExitCode,
         int iOutcome) {
    HistoryBuild* pBuild = &pNight->build;
    // A full build drops the row and leaves the clock where it was.
    if (pBuild->iStageCount >= HISTORY_MAX_ROWS_PER_BUILD) return;
    HistoryStageRow& row = pBuild->stages[pBuild->iStageCount++];
    row.iStage = iStage;
    BoundedCopy(row.batchFile, sizeof(row.batchFile), pBatch);
    // The start is taken before the clock moves and the end after it, so consecutive rows meet
    // without a gap. A stage of 0 seconds starts and ends at the same time.
    row.started = DecemberSecond(pNight->iDay, pNight->iClock);
    pNight->iClock += iSeconds;
    row.ended = DecemberSecond(pNight->iDay, pNight->iClock);
    row.iSeconds = iSeconds;
    row.bHaveExitCode = bHaveExitCode;
    row.iExitCode = iExitCode;
    row.iOutcome = iOutcome;
}

// Adds a stage that ran to its end and returned an exit code. iStage indexes the table directly,
// so it must be 1 to 7; entry 0 only fills the unused place. Stages that ended in another way, or
// that use another path, go through Run.
void Exited(Night* pNight, int iStage, int iSeconds, uint32_t iExitCode) {
    static const char* const kBatch[] = {"",
                                         "X:\\tools\\ScheduledBuild\\GetLatestAB.bat",
                                         "X:\\tools\\ScheduledBuild\\GetLatestParskExe.bat",
                                         "X:\\tools\\ScheduledBuild\\GetLatestParskP4.bat",
                                         "X:\\tools\\ScheduledBuild\\DeleteTempFiles.bat",
                                         "X:\\tools\\ScheduledBuild\\ExportGeometry.bat",
                                         "X:\\tools\\ScheduledBuild\\ScheduledCompile.bat",
                                         "X:\\tools\\ScheduledBuild\\JoinDLC.bat"};
    Run(pNight, iStage, kBatch[iStage], iSeconds, 1, iExitCode, StageOutcome_Exited);
}

// The build row: ended at the clock, ok when asked.
HistoryBuild EndNight(Night* pNight, int bOk) {
    // The caller decides bOk; it is not worked out from the rows, so a case with a failing stage
    // has to pass 0 itself.
    pNight->build.bEnded = 1;
    pNight->build.bOk = bOk;
    pNight->build.ended = DecemberSecond(pNight->iDay, pNight->iClock);
    // The start's seconds can be left out because StartNight only takes hours and minutes. The
    // length comes from the running clock, not from the end's time of day, so it stays right
    // across midnight: a clock of 95413 less a start of 9000 gives 86413 seconds.
    long iStart = (long)pNight->build.start.iHour * 3600 + pNight->build.start.iMinute * 60;
    pNight->build.iSeconds = (int32_t)(pNight->iClock - iStart);
    return pNight->build;
}

// A usual night: every stage but JoinDLC, all exiting 0.
HistoryBuild GoodNight(int iDay, int iVariation) {
    // iVariation stretches most stages a little, so that nights differ without being random. With
    // 0 the stages add up to 16035 seconds, and the build runs from 02:30:00 to 06:57:15.
    Night night = StartNight(iDay, 2, 30, BuildTrigger_Scheduled);
    Exited(&night, 1, 95 + iVariation * 7, 0);
    Exited(&night, 2, 212 + iVariation * 3, 0);
    Exited(&night, 3, 1310 + iVariation * 41, 0);
    Exited(&night, 4, 18, 0);
    Exited(&night, 5, 9000 + iVariation * 133, 0);
    Exited(&night, 6, 5400 + iVariation * 97, 0);
    // The two check-in batches have no exit code and take 0 seconds, so their rows sit at the
    // build's final clock value and do not lengthen it.
    Run(&night, HISTORY_STAGE_CHECKIN_NAVMESHES, "X:\\tools\\ScheduledBuild\\CheckInNavmeshes.bat", 0, 0, 0,
        StageOutcome_Launched);
    Run(&night, HISTORY_STAGE_CHECKIN_MAPPING, "X:\\tools\\ScheduledBuild\\CheckInMapping.bat", 0, 0, 0,
        StageOutcome_Launched);
    return EndNight(&night, 1);
}

// Night iNight of the trend's history (0 = 2026-11-20), iSecond after its
// 02:00 start.
PlatLocalTime TrendSecond(int iNight, long iSecond) {
    long iTotal = 2 * 3600L + iSecond;
    int iDay = 20 + iNight + (int)(iTotal / 86400);
    int iMonth = 11;
    if (iDay > 30) {
        iMonth = 12;
        iDay -= 30;
    }
    long iRest = iTotal % 86400;
    return At(2026, iMonth, iDay, (int)(iRest / 3600), (int)(iRest / 60 % 60), (int)(iRest % 60));
}

// The trend's nights, which test_stage_view.py's trend_nights() mirrors: the
// export grows by three minutes a night; night 9 does not start (refused
// before its first stage), night 16's first launch fails at once, night 23's
// export exits with 1 after 40 minutes, night 27 is cut short after the
// fetches, night 31 fetches its data twice (600 s, then 1500 s).
HistoryBuild TrendNight(int iNight) {
    struct StageTime {
        int iStage;
        int iSeconds;
        uint32_t iExitCode;
        int iOutcome;
    };
    std::vector<StageTime> stages;
    if (iNight == 16) {
        stages.push_back({1, 0, 0, StageOutcome_LaunchFailed});
    } else if (iNight != 9) {
        stages.push_back({1, 90 + iNight % 4 * 10, 0, StageOutcome_Exited});
        stages.push_back({2, 200 + iNight % 3 * 15, 0, StageOutcome_Exited});
        if (iNight == 31) stages.push_back({3, 600, 1, StageOutcome_Retried});
        stages.push_back({3, iNight == 31 ? 1500 : 1300 + iNight % 5 * 40, 0, StageOutcome_Exited});
        if (iNight != 27) {
            stages.push_back({4, 18, 0, StageOutcome_Exited});
            if (iNight == 23) {
                stages.push_back({5, 2400, 1, StageOutcome_Exited});
            } else {
                stages.push_back({5, 7200 + 180 * iNight, 0, StageOutcome_Exited});
                stages.push_back({6, 3600 + iNight % 5 * 240, 0, StageOutcome_Exited});
            }
        }
    }
    HistoryBuild build;
    memset(&build, 0, sizeof(build));
    build.start = TrendSecond(iNight, 0);
    build.iTrigger = BuildTrigger_Scheduled;
    long iClock = 0;
    for (const StageTime& stage : stages) {
        HistoryStageRow& row = build.stages[build.iStageCount++];
        static const char* const kBatch[] = {"",
                                             "X:\\tools\\ScheduledBuild\\GetLatestAB.bat",
                                             "X:\\tools\\ScheduledBuild\\GetLatestParskExe.bat",
                                             "X:\\tools\\ScheduledBuild\\GetLatestParskP4.bat",
                                             "X:\\tools\\ScheduledBuild\\DeleteTempFiles.bat",
                                             "X:\\tools\\ScheduledBuild\\ExportGeometry.bat",
                                             "X:\\tools\\ScheduledBuild\\ScheduledCompile.bat"};
        row.iStage = stage.iStage;
        BoundedCopy(row.batchFile, sizeof(row.batchFile), kBatch[stage.iStage]);
        row.started = TrendSecond(iNight, iClock);
        iClock += stage.iSeconds;
        row.ended = TrendSecond(iNight, iClock);
        row.iSeconds = stage.iSeconds;
        row.bHaveExitCode = stage.iOutcome == StageOutcome_LaunchFailed ? 0 : 1;
        row.iExitCode = stage.iExitCode;
        row.iOutcome = stage.iOutcome;
    }
    if (iNight != 27) {
        build.bEnded = 1;
        build.bOk = iNight == 9 || iNight == 16 || iNight == 23 ? 0 : 1;
        build.ended = TrendSecond(iNight, iClock);
        build.iSeconds = (int32_t)iClock;
    }
    return build;
}

// One page to write: pName becomes the file name without ".html", and builds are listed oldest
// first. The two pointers are not copied, so they must outlive the case; MakeCases gives them
// string literals.
struct PageCase {
    const char* pName;
    std::vector<HistoryBuild> builds;
    const char* pSettingsName;
};

std::vector<PageCase> MakeCases(void) {
    std::vector<PageCase> cases;
    const char* pSettings = "C:\\Quillon\\nightly.ini";

    {  // Every stage on and exiting 0.
        Night night = StartNight(21, 2, 30, BuildTrigger_Scheduled);
        for (int iStage = 1; iStage <= 7; ++iStage) Exited(&night, iStage, 60 * iStage + 5, 0);
        cases.push_back({"all-ok", {EndNight(&night, 1)}, pSettings});
    }
    {  // The export exits with 1; the build stops there.
        Night night = StartNight(21, 2, 30, BuildTrigger_Scheduled);
        for (int iStage = 1; iStage <= 4; ++iStage) Exited(&night, iStage, 30, 0);
        Exited(&night, 5, 754, 1);
        cases.push_back({"export-exit-1", {EndNight(&night, 0)}, pSettings});
    }
    {  // The compiler crashes.
        Night night = StartNight(21, 2, 30, BuildTrigger_Manual);
        Exited(&night, 6, 1, 0xC0000005u);
        cases.push_back({"access-violation", {EndNight(&night, 0)}, pSettings});
    }
    {  // A launch fails, the next line is refused as too long.
        Night night = StartNight(21, 2, 30, BuildTrigger_CommandLine);
        Run(&night, 1, "X:\\missing\\GetLatestAB.bat", 0, 0, 0, StageOutcome_LaunchFailed);
        Run(&night, 2, "X:\\tools\\ScheduledBuild\\GetLatestParskExe.bat", 0, 0, 0, StageOutcome_Refused);
        cases.push_back({"launch-failed-refused", {EndNight(&night, 0)}, pSettings});
    }
    {  // The export hangs for a day; a later night's JoinDLC is stopped.
        Night hung = StartNight(20, 2, 30, BuildTrigger_Scheduled);
        Exited(&hung, 4, 12, 0);
        Run(&hung, 5, "X:\\tools\\ScheduledBuild\\ExportGeometry.bat", 86401, 0, 0, StageOutcome_Hung);
        Night stopped = StartNight(21, 9, 15, BuildTrigger_CatchUp);
        Run(&stopped, 7, "X:\\tools\\ScheduledBuild\\JoinDLC.bat", 340, 0, 0, StageOutcome_Stopped);
        cases.push_back({"hung-stopped", {EndNight(&hung, 0), EndNight(&stopped, 0)}, pSettings});
    }
    {  // Cut short by a power cut while the third stage ran: no build row.
        Night night = StartNight(21, 2, 30, BuildTrigger_Scheduled);
        Exited(&night, 1, 100, 0);
        Exited(&night, 2, 200, 0);
        cases.push_back({"interrupted", {night.build}, pSettings});
    }
    {  // A build with no stage on.
        Night night = StartNight(21, 2, 30, BuildTrigger_Manual);
        cases.push_back({"no-stage", {EndNight(&night, 1)}, pSettings});
    }
    {  // Texts that would be markup if they were not escaped.
        Night night = StartNight(21, 2, 30, BuildTrigger_Manual);
        Run(&night, 5, "C:\\a&b\\\"><script>document.title='owned'</script><img src=x>.bat", 3, 1, 2,
            StageOutcome_Exited);
        Run(&night, 6, "C:\\Caf\xe9\\' onmouseover='x'.bat", 4, 1, 0, StageOutcome_Exited);
        cases.push_back({"hostile", {EndNight(&night, 0)}, "C:\\<b>bold</b>&amp;\\n\xe9ight.ini"});
    }
    {  // Forty nights: the page shows the newest thirty.
        std::vector<HistoryBuild> builds;
        for (int i = 0; i < 40; ++i) {
            HistoryBuild build = GoodNight(1, 0);
            build.start = At(2026, 11 + (i >= 30 ? 1 : 0), 1 + i % 30, 2, 30, 0);
            build.iSeconds = i;
            builds.push_back(build);
        }
        cases.push_back({"forty-nights", builds, pSettings});
    }
    cases.push_back({"empty", {}, ""});
    {  // Thirty-three nights for the chart: it shows the newest thirty.
        std::vector<HistoryBuild> builds;
        for (int iNight = 0; iNight < 33; ++iNight) builds.push_back(TrendNight(iNight));
        cases.push_back({"trend", builds, pSettings});
    }

    {  // The screenshot's two weeks.
        std::vector<HistoryBuild> builds;
        for (int iDay = 8; iDay <= 21; ++iDay) {
            if (iDay == 11) {
                Night night = StartNight(iDay, 2, 30, BuildTrigger_Scheduled);
                Exited(&night, 1, 101, 0);
                Exited(&night, 2, 215, 0);
                Exited(&night, 3, 1402, 0);
                Exited(&night, 4, 18, 0);
                Exited(&night, 5, 2380, 3);
                Exited(&night, 6, 61, 0);
                builds.push_back(EndNight(&night, 0));
            } else if (iDay == 14) {
                Night night = StartNight(iDay, 2, 30, BuildTrigger_Scheduled);
                Exited(&night, 1, 99, 0);
                Exited(&night, 2, 208, 0);
                Exited(&night, 3, 1351, 0);
                Exited(&night, 4, 17, 0);
                Run(&night, 5, "X:\\tools\\ScheduledBuild\\ExportGeometry.bat", 86401, 0, 0,
                    StageOutcome_Hung);
                builds.push_back(EndNight(&night, 0));
                Night manual = StartNight(iDay + 1, 10, 12, BuildTrigger_Manual);
                Exited(&manual, 5, 9310, 0);
                Exited(&manual, 6, 5512, 0);
                builds.push_back(EndNight(&manual, 1));
            } else if (iDay == 15) {
                continue;  // the hung export held the machine into this night
            } else if (iDay == 17) {
                Night night = StartNight(iDay, 2, 30, BuildTrigger_Scheduled);
                Exited(&night, 1, 97, 0);
                Exited(&night, 2, 220, 0);
                Exited(&night, 3, 1290, 0);
                builds.push_back(night.build);  // the power went
                Night catchUp = StartNight(iDay, 8, 3, BuildTrigger_CatchUp);
                Run(&catchUp, 1, "X:\\tools\\ScheduledBuild\\GetLatestAB.bat", 0, 0, 0,
                    StageOutcome_LaunchFailed);
                builds.push_back(EndNight(&catchUp, 0));
            } else {
                builds.push_back(GoodNight(iDay, iDay % 5));
            }
        }
        cases.push_back({"screenshot", builds, pSettings});
    }
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: stage_view_pages <folder>\n");
        return 2;
    }
    SimReset();
    int iFailed = 0;
    for (const PageCase& pageCase : MakeCases()) {
        StageViewFacts facts;
        memset(&facts, 0, sizeof(facts));
        BoundedCopy(facts.settingsName, sizeof(facts.settingsName), pageCase.pSettingsName);
        facts.bScheduleOn = 1;
        facts.nextBuild = At(2026, 12, 23, 2, 30, 0);
        facts.written = At(2026, 12, 22, 7, 5, 9);
        BoundedCopy(facts.version, sizeof(facts.version), "0.9.0 (g3d07d43)");
        std::string name = std::string(argv[1]) + "/" + pageCase.pName + ".html";
        if (!WriteStageViewFile(name.c_str(), &facts, pageCase.builds.data(), (int)pageCase.builds.size())) {
            fprintf(stderr, "stage_view_pages: cannot write %s\n", name.c_str());
            iFailed = 1;
        }
    }
    return iFailed;
}

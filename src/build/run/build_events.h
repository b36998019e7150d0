// What the rest of the program hears of a build: its start, each change of
// the running stage, its end (whatever ended it) with the night's report, and
// a start that was refused, told to a table of listeners that the top level
// fills at start-up.
#ifndef QUILLON_BUILD_EVENTS_H
#define QUILLON_BUILD_EVENTS_H

#include "build/record/build_history.h"
#include "build/run/stage_output.h"
#include "platform/platform.h"
#include "state/app_data.h"

// A failed stage's last output lines, read once at the build's end, as
// ReadStageOutputTail gives them.
struct BuildReportTail {
    int32_t iStage;      // BuildStage 1..7 or a check-in's history number
    int32_t iLineCount;  // 0..STAGE_OUTPUT_TAIL_LINES
    char lines[STAGE_OUTPUT_TAIL_LINES][STAGE_OUTPUT_TAIL_LINE_CHARS + 4];
};

enum { BUILD_REPORT_TAILS_MAX = HISTORY_STAGE_CHECKIN_MAPPING };

// Everything the outlets are told of a build that just ended, filled once
// by the build's end.
struct BuildReport {
    const LastBuildSummary* pSummary;  // the last build's summary (AppData.lastBuild)
    const HistoryBuild* pRows;         // the build's rows as the build kept them
    const char* pResultLine;           // "Build result: ..." without its line feed; "" when none
    // Every row of the build reached the history file, so a read of it would
    // give these rows back.
    int32_t bRowsInHistory;
    // The build before this one failed: the last ended build of the history
    // before it, as the history held it when this one started; this run's
    // last build when the history could not be read.
    int32_t bPreviousFailed;
    // This run's build before this one failed (0 when this is its first).
    int32_t bRunPreviousFailed;
    PlatLocalTime start;  // the build's start, as its rows have it
    int32_t iTrigger;     // BuildTrigger
    // The last lines of each stage whose last row failed and whose output
    // file was there, in the order of those rows.
    int32_t iTailCount;
    BuildReportTail tails[BUILD_REPORT_TAILS_MAX];
};

// The report's last lines of stage iStage; null when it has none.
const BuildReportTail* FindBuildReportTail(const BuildReport* pReport, int iStage);

// One listener: any of its members may be null. Each event goes to the
// listeners in the order they were added.
struct BuildListener {
    // Right after "Started build at " and the build's warnings, before its
    // first stage: when it started (as its rows have it) and why.
    void (*pBuildStarted)(const PlatLocalTime* pStart, int iTrigger);
    // After a build's first stage was launched, a stage was launched or the
    // build moved on.
    void (*pStageChanged)(void);
    // After the closing event line of a build ("Finished build at " and the
    // lines that abort or stop one), with the night's report.
    void (*pBuildEnded)(const BuildReport* pReport);
    // A start was refused: another copy builds into the export folder.
    void (*pStartRefused)(void);
};

enum { BUILD_LISTENERS_MAX = 12 };

// Empties the table.
void ClearBuildListeners(void);
// Appends *pListener (copied); 0 when the table is full.
int AddBuildListener(const BuildListener* pListener);

// --- What the build announces, each after its own work for the event ---
void OnBuildStarted(const PlatLocalTime* pStart, int iTrigger);
void OnBuildStageChanged(void);
void OnBuildEnded(const BuildReport* pReport);
void OnBuildStartRefused(void);

#endif

// The build history file: one CSV row per stage launch attempt and one per
// build, appended beside the log and read back by whoever looks at the past.
#ifndef QUILLON_BUILD_HISTORY_H
#define QUILLON_BUILD_HISTORY_H

#include <stddef.h>
#include <stdint.h>

#include "log/log.h"
#include "platform/platform.h"
#include "settings/settings.h"

// The history file's name: the log file's name rule with ".history.csv" for ".log".
// HISTORY_NAME_SIZE holds every name the settings can give.
enum { HISTORY_NAME_SIZE = SETTINGS_TEXT_SIZE + LOG_TITLE_SIZE + 64 };
int GetHistoryFileName(char* pName, size_t iSize);  // 1 when it fitted, else ""
extern const char kHistorySuffix[];                 // ".history.csv"

enum {
    HISTORY_STAGE_CHECKIN_NAVMESHES = 9,  // stage numbers of the check-in rows
    HISTORY_STAGE_CHECKIN_MAPPING = 10,
    // The row of a build that did not start after all: its start's check
    // refused it, and no stage ran (its outcome says why).
    HISTORY_STAGE_START = 11,
    // Seven stages, five retries for each of the three fetch stages, the two check-ins.
    HISTORY_MAX_ROWS_PER_BUILD = 24
};

struct HistoryStageRow {
    int32_t iStage;  // BuildStage 1..7, or one of the two check-in numbers above
    char batchFile[SETTINGS_TEXT_SIZE];
    PlatLocalTime started;
    PlatLocalTime ended;
    int32_t iSeconds;
    uint32_t iElapsedMs;  // to the millisecond when this run kept the row; iSeconds * 1000 when read
    int32_t bHaveExitCode;
    uint32_t iExitCode;
    int32_t iOutcome;  // StageOutcome
};

struct HistoryBuild {
    PlatLocalTime start;  // build_start
    int32_t iTrigger;     // BuildTrigger
    int32_t bEnded;       // it has its "build" row; 0 = interrupted
    int32_t bOk;          // the build row said ok
    PlatLocalTime ended;  // the build row's ended (when bEnded)
    int32_t iSeconds;     // the build row's seconds (when bEnded)
    uint32_t iElapsedMs;  // as in HistoryStageRow
    int32_t iStageCount;
    HistoryStageRow stages[HISTORY_MAX_ROWS_PER_BUILD];
};

// The last iMax builds of the file, oldest first, into pBuilds (caller's memory); returns how many
// (0..iMax), or -1 when the file cannot be opened. Never fails on content: junk is skipped.
int ReadBuildHistory(const char* pName, HistoryBuild* pBuilds, int iMax);

// 1 when the file holds a build that started at or after *pSince (local date-time, to the second)
// and has its "build" row; 0 when not; -1 when the file is missing or cannot be read.
int HistoryHasEndedBuildSince(const char* pName, const PlatLocalTime* pSince);

// What the file says about two nights in a row, in one pass over it. Builds
// count by their build_start (local date-time, to the second).
struct HistoryNights {
    int32_t bLastNight;  // a build started at or after *pLastNight, before *pNextNight, has its "build" row
    int32_t bNextNight;  // a build started at or after *pNextNight, not after *pNotAfter, has its "build" row
    int32_t bFutureRows;  // a row's build started after *pNotAfter; such rows count for neither night
};
// Fills *pFound; 0 when the file was read, -1 when it is missing or cannot be
// read (a night found before a read failed still counts).
int FindHistoryNights(const char* pName, const PlatLocalTime* pLastNight, const PlatLocalTime* pNextNight,
                      const PlatLocalTime* pNotAfter, HistoryNights* pFound);

// The ended builds the file holds (its "build" rows), by result, and the
// latest end of an ok one.
struct HistoryTotals {
    int32_t iOk;
    int32_t iFailed;
    int32_t bHaveLastOk;
    PlatLocalTime lastOkEnded;
};
// Fills *pTotals; 0 when the file was read, -1 when it is missing or cannot
// be read (the rows read before a read failed still count).
int CountHistoryBuilds(const char* pName, HistoryTotals* pTotals);

// A local time as the history file and /status write it:
// "2026-12-22T02:30:00".
void FormatIsoTime(char* pText, size_t iSize, const PlatLocalTime* pTime);
// --- Writing (the build's own rows) ---
enum { HISTORY_ROW_SIZE = 4 * SETTINGS_TEXT_SIZE + 512 };
// One row's fields as written; pBatchFile "" for the build row.
struct HistoryRowFields {
    PlatLocalTime buildStart;
    int32_t iTrigger;
    const char* pStage;  // a stage name or "build"
    const char* pBatchFile;
    PlatLocalTime started;
    PlatLocalTime ended;
    int32_t iSeconds;
    int32_t bHaveExitCode;
    uint32_t iExitCode;
    const char* pOutcome;
};
// The row as one CSV line with its line feed; 1 when it fitted.
int FormatHistoryRow(const HistoryRowFields* pFields, char* pLine, size_t iSize);
// Appends one line to the file (its header first when the file is new or
// empty), flushed to disk; 1 when it reached the disk.
int AppendHistoryLine(const char* pName, const char* pLine);
// The names the history file uses for triggers (BuildTrigger) and outcomes (StageOutcome): any other
// number gives "manual" as a trigger and "" as an outcome.
const char* GetTriggerName(int iTrigger);
const char* GetOutcomeName(int iOutcome);
// The stage-view page's texts for the same, from the same table; "unknown" for any other number.
const char* GetTriggerText(int iTrigger);
const char* GetOutcomeText(int iOutcome);
// The trigger or outcome whose history name is pName, into *pTrigger or *pOutcome; 1 when there is
// one (else the target is left as it was).
int FindTriggerByName(const char* pName, int32_t* pTrigger);
int FindOutcomeByName(const char* pName, int32_t* pOutcome);

#endif

// The metrics file in the text-file collector's format: its name, its text
// and its writing through a temporary file.
#include "build/metrics_file.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/civil_date.h"
#include "build/build_history.h"
#include "build/build_result.h"
#include "build/build_settings.h"
#include "build/daily_schedule.h"
#include "build/stage_table.h"
#include "build/wall_clock_schedule.h"
#include "log/log.h"
#include "settings/file_replace.h"
#include "state/app_data.h"

// Turns the program's state, the running build and the history file into one text of metrics and
// replaces the metrics file with it. The listener calls WriteMetricsFile once as a build starts
// and again as it ends; that finds the name, has FormatMetricsText fill the text and writes it
// through a temporary file. A text that does not fit is never written, so a collector does not get
// half a file. s_metrics limits start writes and warnings, and the static buffers mean that two
// calls must not overlap.
enum { METRICS_RENAME_WAIT_MS = 2000, METRICS_RENAME_RETRY_MS = 50, METRICS_LAST_STAGE = 7 };

struct MetricsState {
    int32_t bWarned;        // the warning was written since the last build's start
    int32_t bStartWritten;  // the running build's start was written
};

static MetricsState s_metrics;
static HistoryBuild s_recent[2];

void ResetMetricsFile(void) { memset(&s_metrics, 0, sizeof(s_metrics)); }

// The settings file's title as the metrics name it: lower case, and every
// character outside [a-z0-9_] as "_".
static void GetMetricsInstance(char* pName, size_t iSize) {
    GetSettingsFileTitle(pName, iSize);
    for (char* p = pName; *p != '\0'; ++p) {
        char c = *p;
        // "Night-2" becomes "night_2". Titles that differ only in case or in replaced characters
        // therefore share one metrics file name.
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        int bKept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        *p = bKept ? c : '_';
    }
}

int GetMetricsFileName(char* pName, size_t iSize) {
    // During a build this is the folder taken at its start, so an edit in the window does not move
    // the file halfway through.
    const char* pFolder = BuildSettings().metricsFolder;
    char instance[LOG_TITLE_SIZE];
    GetMetricsInstance(instance, sizeof(instance));
    size_t iFolderLength = strlen(pFolder);
    if (iFolderLength > 0) {
        char cLast = pFolder[iFolderLength - 1];
        // The separator is added only when the folder lacks one; either slash counts.
        const char* pJoint = (cLast == '\\' || cLast == '/') ? "" : "\\";
        if (BoundedFormat(pName, iSize, "%s%squillon_%s.prom", pFolder, pJoint, instance)) return 1;
    }
    // Reached both for an unset folder and for a name that was too long; clearing it keeps a cut
    // name from being used.
    if (iSize > 0) pName[0] = '\0';
    return 0;
}

// Seconds since 1970 of a local date-time, counted as if it were UTC.
static int64_t LocalSeconds(const PlatLocalTime* pTime) { return LocalTimeToMs(pTime) / 1000; }

// Unix time of a local date-time, with iOffset the zone's offset (seconds)
// at the time of writing.
static int64_t UnixSecondsOf(const PlatLocalTime* pTime, int64_t iOffset) {
    return LocalSeconds(pTime) - iOffset;
}

// The text being built in the caller's buffer. iLength is where the next piece goes, on top of the
// old terminator; bFitted starts at 1 and, once cleared, stays 0.
struct MetricsText {
    char* pData;
    size_t iSize;
    size_t iLength;
    int32_t bFitted;
    const char* pInstance;
};

// The attribute lets the compiler check the values, from argument 3 on, against the format in
// argument 2.
static void Append(MetricsText* pText, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
static void Append(MetricsText* pText, const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    if (!BoundedFormatV(pText->pData + pText->iLength, pText->iSize - pText->iLength, pFormat, args))
        pText->bFitted = 0;
    va_end(args);
    // Measured from the buffer rather than from what was asked for, so after a cut piece the
    // position still rests on the terminator and later calls stay inside the buffer.
    pText->iLength += strlen(pText->pData + pText->iLength);
}

// Goes out once per metric, ahead of its samples, also when several samples share the name.
static void Head(MetricsText* pText, const char* pMetric, const char* pType, const char* pHelp) {
    Append(pText, "# HELP %s %s\n# TYPE %s %s\n", pMetric, pHelp, pMetric, pType);
}

static void Gauge(MetricsText* pText, const char* pMetric, const char* pHelp, long long iValue) {
    Head(pText, pMetric, "gauge", pHelp);
    Append(pText, "%s{instance=\"%s\"} %lld\n", pMetric, pText->pInstance, iValue);
}

// The build's last row of iStage, or null when the stage did not run.
static const HistoryStageRow* FindLastRow(const HistoryBuild* pBuild, int iStage) {
    // The count can be higher than the number of rows kept, so it is held to the array's size.
    int iCount =
        pBuild->iStageCount < HISTORY_MAX_ROWS_PER_BUILD ? pBuild->iStageCount : HISTORY_MAX_ROWS_PER_BUILD;
    const HistoryStageRow* pFound = nullptr;
    for (int i = 0; i < iCount; ++i) {
        // The search goes on after a match, so a stage that was tried again is reported by its
        // last try.
        if (pBuild->stages[i].iStage == iStage) pFound = &pBuild->stages[i];
    }
    return pFound;
}

int FormatMetricsText(int bUp, char* pData, size_t iSize) {
    char instance[LOG_TITLE_SIZE];
    GetMetricsInstance(instance, sizeof(instance));
    MetricsText text = {pData, iSize, 0, 1, instance};
    if (iSize == 0) return 0;
    pData[0] = '\0';

    PlatLocalTime now;
    PlatGetLocalTime(&now);
    // Local time counted as if it were UTC, less the real UTC, leaves the zone's offset: two hours
    // east gives 7200.
    int64_t iOffset = LocalSeconds(&now) - PlatGetUtcSeconds();
    // The two clocks are read one after the other and may differ by a second, so the offset is
    // rounded to the nearest minute: 7199 + 30 over 60 floors to 120, giving 7200. FloorDiv keeps
    // this right west of UTC: -3601 + 30 over 60 floors to -60, giving -3600, where plain division
    // would give -59.
    iOffset = FloorDiv(iOffset + 30, 60) * 60;  // zones are whole minutes

    static char s_history[HISTORY_NAME_SIZE];
    int bHistory = GetHistoryFileName(s_history, sizeof(s_history));
    HistoryTotals totals;
    // Without a history name the totals stay zero, and the counters below are still written.
    memset(&totals, 0, sizeof(totals));
    int iRecent = 0;
    if (bHistory) {
        CountHistoryBuilds(s_history, &totals);
        iRecent = ReadBuildHistory(s_history, s_recent, 2);
    }
    const HistoryBuild* pLast = nullptr;
    // An entry that has not ended is passed over, so it does not hide an ended one before it. A
    // negative iRecent, for a history that cannot be read, skips the loop and leaves pLast null,
    // which leaves out the last-build gauges.
    for (int i = 0; i < iRecent; ++i) {
        if (s_recent[i].bEnded) pLast = &s_recent[i];
    }
    PlatLocalTime running;
    int bRunning = GetRunningBuildStart(&running);

    Gauge(&text, "quillon_up", "1 while the program runs, 0 once it has exited.", bUp ? 1 : 0);
    Gauge(&text, "quillon_building", "1 while a build runs.", AppData.bBuildInProgress ? 1 : 0);
    // A running build's start goes before that of the last ended one, so during a build this start
    // can be later than the end reported below.
    if (bRunning || pLast != nullptr)
        Gauge(&text, "quillon_build_last_start_timestamp_seconds", "Unix time of the last build's start.",
              UnixSecondsOf(bRunning ? &running : &pLast->start, iOffset));
    if (pLast != nullptr) {
        Gauge(&text, "quillon_build_last_end_timestamp_seconds", "Unix time of the last ended build's end.",
              UnixSecondsOf(&pLast->ended, iOffset));
        Gauge(&text, "quillon_build_last_success", "1 when the last ended build was ok, else 0.",
              pLast->bOk ? 1 : 0);
    }
    if (totals.bHaveLastOk)
        Gauge(&text, "quillon_build_last_success_timestamp_seconds", "Unix time of the last ok build's end.",
              UnixSecondsOf(&totals.lastOkEnded, iOffset));
    if (pLast != nullptr)
        Gauge(&text, "quillon_build_last_duration_seconds", "Length of the last ended build in seconds.",
              pLast->iSeconds);
    if (AppData.bScheduledBuildEnabled) {
        int iHour = 0, iMinute = 0;
        GetBuildTimeOfDay(&iHour, &iMinute);
        PlatLocalTime next;
        GetNextDailyBuild(&now, iHour, iMinute, &next);
        // A build time has only an hour and a minute, so the start is given on the full minute.
        next.iSecond = 0;
        Gauge(&text, "quillon_build_next_scheduled_timestamp_seconds",
              "Unix time of the next scheduled build.", UnixSecondsOf(&next, iOffset));
    }
    // These come from the history's totals and not from a count in memory, so a restart of the
    // program does not by itself set them back to 0.
    Head(&text, "quillon_builds_total", "counter", "Builds ended, by result, as the history holds them.");
    Append(&text, "quillon_builds_total{instance=\"%s\",result=\"ok\"} %d\n", instance, (int)totals.iOk);
    Append(&text, "quillon_builds_total{instance=\"%s\",result=\"failed\"} %d\n", instance,
           (int)totals.iFailed);
    if (pLast != nullptr && pLast->iStageCount > 0) {
        // One pass per metric, because the format wants all samples of a metric together under its
        // heading; a single pass would mix durations with exit codes.
        for (int iPass = 0; iPass < 2; ++iPass) {
            const char* pMetric =
                iPass == 0 ? "quillon_stage_last_duration_seconds" : "quillon_stage_last_exit_code";
            Head(&text, pMetric, "gauge",
                 iPass == 0 ? "Length in seconds of each stage of the last ended build."
                            : "Exit status of each stage of the last ended build, -1 when none was read.");
            for (int iStage = 1; iStage <= METRICS_LAST_STAGE; ++iStage) {
                const HistoryStageRow* pRow = FindLastRow(pLast, iStage);
                // A stage that did not run gets no sample at all, which keeps it apart from one
                // that took 0 seconds.
                if (pRow == nullptr) continue;
                long long iValue = iPass == 0 ? (long long)pRow->iSeconds
                                              : (pRow->bHaveExitCode ? (long long)pRow->iExitCode : -1LL);
                Append(&text, "%s{instance=\"%s\",stage=\"%s\"} %lld\n", pMetric, instance,
                       GetStageName(iStage), iValue);
            }
        }
    }
    return text.bFitted;
}

static void WarnMetricsFile(const char* pName) {
    // Later failures stay silent until the next build's start clears the flag.
    if (s_metrics.bWarned) return;
    s_metrics.bWarned = 1;
    static char s_full[METRICS_NAME_SIZE * 2];
    if (!PlatGetFullPathName(pName, s_full, sizeof(s_full))) BoundedCopy(s_full, sizeof(s_full), pName);
    LogPrintf("Warning: cannot write metrics file %s\n", s_full);
}

static int WriteMetricsText(FILE* pFile, void* pContext) {
    const char* pText = (const char*)pContext;
    return PlatWriteFile(pFile, pText, strlen(pText));
}

void WriteMetricsFile(int bUp) {
    // An empty folder turns the metrics off, so this leaves before anything can warn.
    if (BuildSettings().metricsFolder[0] == '\0') return;
    static char s_name[METRICS_NAME_SIZE];
    static char s_text[METRICS_TEXT_SIZE];
    if (!GetMetricsFileName(s_name, sizeof(s_name))) {
        static char s_intended[METRICS_NAME_SIZE];
        // GetMetricsFileName left its buffer empty, so the warning names the folder instead.
        BoundedCopy(s_intended, sizeof(s_intended), BuildSettings().metricsFolder);
        WarnMetricsFile(s_intended);
        return;
    }
    // A rename refused while a collector reads the old file is tried again.
    if (!FormatMetricsText(bUp, s_text, sizeof(s_text)) ||
        !WriteThroughTemporaryFile(s_name, WriteMetricsText, s_text, METRICS_RENAME_WAIT_MS,
                                   METRICS_RENAME_RETRY_MS))
        WarnMetricsFile(s_name);
}

// A build's first stage change comes right after its start.
static void WriteMetricsAtStageChange(void) {
    PlatLocalTime start;
    // Stage changes come many times in a build; only the first that finds a running build gets
    // past this.
    if (s_metrics.bStartWritten || !GetRunningBuildStart(&start)) return;
    s_metrics.bStartWritten = 1;
    // Cleared ahead of the write, so that a failure of this very write is logged.
    s_metrics.bWarned = 0;
    WriteMetricsFile(1);
}

static void WriteMetricsAtBuildEnd(const LastBuildSummary* /*pResult*/) {
    // Lets the next build write its start. bWarned is left alone, so a folder that already failed
    // at the start is not warned of again at the end.
    s_metrics.bStartWritten = 0;
    WriteMetricsFile(1);
}

// The null entries are events this listener does not hear; the event loops skip them.
const BuildListener kMetricsFileListener = {WriteMetricsAtStageChange, nullptr, WriteMetricsAtBuildEnd,
                                            nullptr};

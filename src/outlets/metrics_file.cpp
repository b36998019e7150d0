// The metrics file in the text-file collector's format: its name, its text
// and its writing through a temporary file.
#include "outlets/metrics_file.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/growing_text.h"
#include "base/version_info.h"
#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "build/schedule/daily_schedule.h"
#include "files/file_replace.h"
#include "log/log.h"
#include "state/app_data.h"
#include "state/window_timers.h"

enum {
    METRICS_RENAME_WAIT_MS = 2000,
    METRICS_RENAME_RETRY_MS = 50,
    METRICS_LAST_STAGE = 7,
    METRICS_FULL_NAME_SIZE = 2 * METRICS_NAME_SIZE,
    METRICS_OWNER_SIZE = 3 * METRICS_FULL_NAME_SIZE,  // a full name in UTF-8
};

static const char kOwnerPrefix[] = "# quillon settings ";

struct MetricsState {
    int32_t bWarned;             // the warning was written since the last build's start
    int32_t bOwnerWarned;        // the other settings file's warning was, since then
    int32_t bRunning;            // a build started and has not ended
    PlatLocalTime running;       // its start, as "build started" gave it
    int32_t bStartWritten;       // the running build's start was written
    int32_t bRenamePending;      // a written temporary file waits for the held file
    uint32_t iRenameGiveUpTick;  // tick count after which it is given up
};

static MetricsState s_metrics;
static HistoryBuild s_recent[2];
// At a build's end: that build as its report has it, when the history holds
// it whole; null at any other write.
static const HistoryBuild* s_pEndedBuild;
static char s_pendingName[METRICS_NAME_SIZE];
static char s_pendingTemp[METRICS_NAME_SIZE + 64];

void ResetMetricsFile(void) {
    memset(&s_metrics, 0, sizeof(s_metrics));
    memset(s_recent, 0, sizeof(s_recent));
    s_pendingName[0] = '\0';
    s_pendingTemp[0] = '\0';
    s_pEndedBuild = nullptr;
}

// The settings file's title as the metrics name it: lower case, and every
// character outside [a-z0-9_] as "_". 1 when the whole title fitted.
static int GetMetricsSettingsName(char* pName, size_t iSize) {
    static char s_title[SETTINGS_TEXT_SIZE];
    GetSettingsFileTitle(s_title, sizeof(s_title));
    BoundedCopy(pName, iSize, s_title);
    for (char* p = pName; *p != '\0'; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        int bKept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        *p = bKept ? c : '_';
    }
    return strlen(s_title) < LOG_TITLE_SIZE && strlen(pName) == strlen(s_title);
}

// The metrics file's name, whatever its length; 0 when no folder is set.
static int FormatMetricsFileName(char* pName, size_t iSize, const char* pSettingsName) {
    const char* pFolder = BuildSettings().metricsFolder;
    size_t iFolderLength = strlen(pFolder);
    if (iFolderLength == 0) return 0;
    char cLast = pFolder[iFolderLength - 1];
    const char* pJoint = (cLast == '\\' || cLast == '/') ? "" : "\\";
    return BoundedFormat(pName, iSize, "%s%squillon_%s.prom", pFolder, pJoint, pSettingsName);
}

int GetMetricsFileName(char* pName, size_t iSize) {
    static char s_settingsName[SETTINGS_TEXT_SIZE];
    // A title cut to the name's room would be another settings file's name.
    if (GetMetricsSettingsName(s_settingsName, sizeof(s_settingsName)) &&
        FormatMetricsFileName(pName, iSize, s_settingsName))
        return 1;
    if (iSize > 0) pName[0] = '\0';
    return 0;
}

// Unix time of a local date-time, by the zone's offset on that date.
static int64_t UnixSecondsOf(const PlatLocalTime* pTime) { return PlatLocalTimeToUtcSeconds(pTime); }

// The line that names the settings file writing the metrics file: its full
// name in UTF-8, without the line end.
static void FormatOwnerLine(char* pLine, size_t iSize) {
    static char s_full[METRICS_FULL_NAME_SIZE];
    const char* pSettings = BuildSettings().iniFileName;
    if (!PlatGetFullPathName(pSettings, s_full, sizeof(s_full)))
        BoundedCopy(s_full, sizeof(s_full), pSettings);
    size_t iPrefix = strlen(kOwnerPrefix);
    BoundedCopy(pLine, iSize, kOwnerPrefix);
    if (iSize > iPrefix) PlatToUtf8(s_full, strlen(s_full), 0, pLine + iPrefix, iSize - iPrefix);
}

struct MetricsText {
    GrowingText text;
    const char* pSettingsName;
};

static void Append(MetricsText* pText, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
static void Append(MetricsText* pText, const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    AppendGrowingFormatV(&pText->text, pFormat, args);
    va_end(args);
}

static void Head(MetricsText* pText, const char* pMetric, const char* pType, const char* pHelp) {
    Append(pText, "# HELP %s %s\n# TYPE %s %s\n", pMetric, pHelp, pMetric, pType);
}

static void Gauge(MetricsText* pText, const char* pMetric, const char* pHelp, long long iValue) {
    Head(pText, pMetric, "gauge", pHelp);
    Append(pText, "%s{settings=\"%s\"} %lld\n", pMetric, pText->pSettingsName, iValue);
}

// The build's last row of iStage, or null when the stage did not run.
static const HistoryStageRow* FindLastRow(const HistoryBuild* pBuild, int iStage) {
    int iCount =
        pBuild->iStageCount < HISTORY_MAX_ROWS_PER_BUILD ? pBuild->iStageCount : HISTORY_MAX_ROWS_PER_BUILD;
    const HistoryStageRow* pFound = nullptr;
    for (int i = 0; i < iCount; ++i) {
        if (pBuild->stages[i].iStage == iStage) pFound = &pBuild->stages[i];
    }
    return pFound;
}

int FormatMetricsText(int bUp, char* pData, size_t iSize) {
    static char s_name[SETTINGS_TEXT_SIZE];
    GetMetricsSettingsName(s_name, sizeof(s_name));
    if (iSize == 0) return 0;
    MetricsText text;
    StartGrowingText(&text.text, pData, iSize);
    text.pSettingsName = s_name;
    static char s_owner[METRICS_OWNER_SIZE];
    FormatOwnerLine(s_owner, sizeof(s_owner));
    Append(&text, "%s\n", s_owner);

    PlatLocalTime now;
    PlatGetLocalTime(&now);

    // The totals count every build the history file holds, whichever run
    // (or copy of the program) wrote it, and only the rows that reached it,
    // as their help texts say: no run keeps them all, so they are read
    // from the file at each write.
    static char s_history[HISTORY_NAME_SIZE];
    int bHistory = GetHistoryFileName(s_history, sizeof(s_history));
    HistoryTotals totals;
    memset(&totals, 0, sizeof(totals));
    int iRecent = 0;
    if (bHistory) CountHistoryBuilds(s_history, &totals);
    // The last ended build: at a build's end the one just ended, as the
    // night's report has it; else the history's.
    const HistoryBuild* pLast = s_pEndedBuild;
    if (bHistory && pLast == nullptr) iRecent = ReadBuildHistory(s_history, s_recent, 2);
    for (int i = 0; i < iRecent; ++i) {
        if (s_recent[i].bEnded) pLast = &s_recent[i];
    }
    const PlatLocalTime& running = s_metrics.running;
    int bRunning = s_metrics.bRunning;

    Gauge(&text, "quillon_up", "1 while the program runs, 0 once it has exited.", bUp ? 1 : 0);
    // The release and the build id are digits, dots, letters and "-" (as the
    // version header admits them): no label escaping is needed.
    Head(&text, "quillon_build_info", "gauge", "Always 1; its labels name the program's release and build.");
    Append(&text, "quillon_build_info{settings=\"%s\",version=\"%s\",build=\"%s\"} 1\n", s_name,
           QuillonVersion(), QuillonBuildId());
    Gauge(&text, "quillon_building", "1 while a build runs.", AppData.bBuildInProgress ? 1 : 0);
    if (bRunning || pLast != nullptr)
        Gauge(&text, "quillon_build_last_start_timestamp_seconds", "Unix time of the last build's start.",
              UnixSecondsOf(bRunning ? &running : &pLast->start));
    if (pLast != nullptr) {
        Gauge(&text, "quillon_build_last_end_timestamp_seconds", "Unix time of the last ended build's end.",
              UnixSecondsOf(&pLast->ended));
        Gauge(&text, "quillon_build_last_success", "1 when the last ended build was ok, else 0.",
              pLast->bOk ? 1 : 0);
    }
    if (totals.bHaveLastOk)
        Gauge(&text, "quillon_build_last_success_timestamp_seconds", "Unix time of the last ok build's end.",
              UnixSecondsOf(&totals.lastOkEnded));
    if (pLast != nullptr)
        Gauge(&text, "quillon_build_last_duration_seconds", "Length of the last ended build in seconds.",
              pLast->iSeconds);
    if (AppData.bScheduledBuildEnabled) {
        PlatLocalTime next;
        GetNextDailyBuild(&now, &next);
        next.iSecond = 0;
        Gauge(&text, "quillon_build_next_scheduled_timestamp_seconds",
              "Unix time of the next scheduled build.", UnixSecondsOf(&next));
    }
    Head(&text, "quillon_builds_total", "counter", "Builds ended, by result, as the history holds them.");
    Append(&text, "quillon_builds_total{settings=\"%s\",result=\"ok\"} %d\n", s_name, (int)totals.iOk);
    Append(&text, "quillon_builds_total{settings=\"%s\",result=\"failed\"} %d\n", s_name,
           (int)totals.iFailed);
    if (pLast != nullptr && pLast->iStageCount > 0) {
        for (int iPass = 0; iPass < 2; ++iPass) {
            const char* pMetric =
                iPass == 0 ? "quillon_stage_last_duration_seconds" : "quillon_stage_last_exit_code";
            Head(&text, pMetric, "gauge",
                 iPass == 0 ? "Length in seconds of each stage of the last ended build."
                            : "Exit status of each stage of the last ended build, -1 when none was read.");
            for (int iStage = 1; iStage <= METRICS_LAST_STAGE; ++iStage) {
                const HistoryStageRow* pRow = FindLastRow(pLast, iStage);
                if (pRow == nullptr) continue;
                long long iValue = iPass == 0 ? (long long)pRow->iSeconds
                                              : (pRow->bHaveExitCode ? (long long)pRow->iExitCode : -1LL);
                Append(&text, "%s{settings=\"%s\",stage=\"%s\"} %lld\n", pMetric, s_name,
                       GetStageName(iStage), iValue);
            }
        }
    }
    return text.text.bFitted;
}

static void GetFullName(const char* pName, char* pFull, size_t iSize) {
    if (!PlatGetFullPathName(pName, pFull, iSize)) BoundedCopy(pFull, iSize, pName);
}

static void WarnMetricsFile(const char* pName) {
    if (s_metrics.bWarned) return;
    s_metrics.bWarned = 1;
    static char s_full[METRICS_FULL_NAME_SIZE];
    GetFullName(pName, s_full, sizeof(s_full));
    LogPrintf("Warning: cannot write metrics file %s\n", s_full);
}

// The settings file that the metrics file pName names in its first line
// into pOwner, when that is not this one's; 0 when it is this one's, names
// none or cannot be read (a file of this program's older versions, or none).
static int FindOtherOwner(const char* pName, const char* pOwnLine, char* pOwner, size_t iSize) {
    static char s_head[METRICS_OWNER_SIZE];
    FILE* pFile = PlatOpenFile(pName, "rb");
    if (pFile == nullptr) return 0;
    size_t iRead = PlatReadFile(pFile, s_head, sizeof(s_head) - 1);
    PlatCloseFile(pFile);
    s_head[iRead] = '\0';
    size_t iPrefix = strlen(kOwnerPrefix);
    if (strncmp(s_head, kOwnerPrefix, iPrefix) != 0) return 0;
    char* pEnd = strchr(s_head, '\n');
    if (pEnd == nullptr) return 0;  // a line longer than any name
    *pEnd = '\0';
    if (pEnd > s_head && pEnd[-1] == '\r') pEnd[-1] = '\0';
    // Names compared as the host compares file names.
    static char s_theirs[METRICS_OWNER_SIZE];
    static char s_ours[METRICS_OWNER_SIZE];
    BoundedCopy(s_theirs, sizeof(s_theirs), s_head);
    BoundedCopy(s_ours, sizeof(s_ours), pOwnLine);
    PlatFoldFileNameCase(s_theirs);
    PlatFoldFileNameCase(s_ours);
    if (strcmp(s_theirs, s_ours) == 0) return 0;
    BoundedCopy(pOwner, iSize, s_head + iPrefix);
    return 1;
}

static void WarnOtherOwner(const char* pName, const char* pOwner) {
    if (s_metrics.bOwnerWarned) return;
    s_metrics.bOwnerWarned = 1;
    static char s_full[METRICS_FULL_NAME_SIZE];
    GetFullName(pName, s_full, sizeof(s_full));
    // In two pieces: each name alone fits a log line.
    LogPrintf("Warning: metrics file %s", s_full);
    LogPrintf(" belongs to %s, not replaced at ", pOwner);
    LogTime();
    LogPrintf("\n");
}

static int WriteMetricsText(FILE* pFile, void* pContext) {
    const char* pText = (const char*)pContext;
    return PlatWriteFile(pFile, pText, strlen(pText));
}

static void DropPendingRename(void) {
    if (!s_metrics.bRenamePending) return;
    PlatKillTimer(AppData.hWnd, TIMER_METRICS_RENAME);
    PlatRemoveFile(s_pendingTemp);
    s_metrics.bRenamePending = 0;
}

void OnMetricsRenameTimer(void) {
    if (!s_metrics.bRenamePending) {
        PlatKillTimer(AppData.hWnd, TIMER_METRICS_RENAME);
        return;
    }
    if (PlatReplaceFile(s_pendingTemp, s_pendingName)) {
        PlatKillTimer(AppData.hWnd, TIMER_METRICS_RENAME);
        s_metrics.bRenamePending = 0;
        return;
    }
    if ((int32_t)(PlatTickCountMs() - s_metrics.iRenameGiveUpTick) < 0) return;
    DropPendingRename();
    WarnMetricsFile(s_pendingName);
}

int IsMetricsRenamePending(void) { return s_metrics.bRenamePending; }

// The name the file would have, for the warning when it has none: the
// whole title, never cut.
static void WarnUnnamedFile(void) {
    static char s_settingsName[SETTINGS_TEXT_SIZE];
    static char s_intended[METRICS_NAME_SIZE];
    GetMetricsSettingsName(s_settingsName, sizeof(s_settingsName));
    if (!FormatMetricsFileName(s_intended, sizeof(s_intended), s_settingsName))
        BoundedCopy(s_intended, sizeof(s_intended), BuildSettings().metricsFolder);
    WarnMetricsFile(s_intended);
}

void WriteMetricsFile(int bUp) {
    if (BuildSettings().metricsFolder[0] == '\0') return;
    static char s_name[METRICS_NAME_SIZE];
    static char s_text[METRICS_TEXT_SIZE];
    static char s_owner[METRICS_OWNER_SIZE];
    static char s_other[METRICS_OWNER_SIZE];
    // The newer text replaces one still waiting for the held file.
    DropPendingRename();
    if (!GetMetricsFileName(s_name, sizeof(s_name))) {
        WarnUnnamedFile();
        return;
    }
    FormatOwnerLine(s_owner, sizeof(s_owner));
    if (FindOtherOwner(s_name, s_owner, s_other, sizeof(s_other))) {
        WarnOtherOwner(s_name, s_other);
        return;
    }
    if (!FormatMetricsText(bUp, s_text, sizeof(s_text))) {
        WarnMetricsFile(s_name);
        return;
    }
    // The last write, at exit, has no loop left to try again from: it waits
    // for the reader as long as a retry would.
    if (!bUp || AppData.hWnd == nullptr) {
        if (!WriteThroughTemporaryFile(s_name, WriteMetricsText, s_text, METRICS_RENAME_WAIT_MS,
                                       METRICS_RENAME_RETRY_MS))
            WarnMetricsFile(s_name);
        return;
    }
    if (!WriteTemporaryFileOf(s_name, WriteMetricsText, s_text, s_pendingTemp, sizeof(s_pendingTemp))) {
        WarnMetricsFile(s_name);
        return;
    }
    if (PlatReplaceFile(s_pendingTemp, s_name)) return;
    // A reader holds the old file: the main loop's timer tries again.
    BoundedCopy(s_pendingName, sizeof(s_pendingName), s_name);
    s_metrics.bRenamePending = 1;
    s_metrics.iRenameGiveUpTick = PlatTickCountMs() + METRICS_RENAME_WAIT_MS;
    PlatSetTimer(AppData.hWnd, TIMER_METRICS_RENAME, METRICS_RENAME_RETRY_MS);
}

static void KeepMetricsBuildStart(const PlatLocalTime* pStart, int /*iTrigger*/) {
    s_metrics.bRunning = 1;
    s_metrics.running = *pStart;
    s_metrics.bStartWritten = 0;
}

// The start is written at the build's first stage change, after its first
// launch, where its warnings have always come in the log.
static void WriteMetricsAtStageChange(void) {
    if (s_metrics.bStartWritten || !s_metrics.bRunning) return;
    s_metrics.bStartWritten = 1;
    s_metrics.bWarned = 0;
    s_metrics.bOwnerWarned = 0;
    WriteMetricsFile(1);
}

static void WriteMetricsAtBuildEnd(const BuildReport* pReport) {
    s_metrics.bRunning = 0;
    s_metrics.bStartWritten = 0;
    // A build that is not whole in the history is read back as the file has it.
    s_pEndedBuild = pReport->bRowsInHistory && pReport->pRows->bEnded ? pReport->pRows : nullptr;
    WriteMetricsFile(1);
    s_pEndedBuild = nullptr;
}

const BuildListener kMetricsFileListener = {KeepMetricsBuildStart, WriteMetricsAtStageChange,
                                            WriteMetricsAtBuildEnd, nullptr};

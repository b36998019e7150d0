// The one place that starts an outside process: a batch file of the batch
// folder, opened through the shell with a joined parameter line.
#include "build/run/batch_launcher.h"

#include "base/bounded_format.h"
#include "build/record/stage_table.h"
#include "build/run/command_line_check.h"
#include "build/run/stage_output.h"
#include "log/log.h"
#include "state/app_data.h"

// The launch message is its own text around the full name and the parameter
// line, which with their blank make at most CMD_LINE_LIMIT characters.
static_assert(sizeof(" - Running Batch File \"\" with params \"\"\n") + CMD_LINE_LIMIT - 1 <=
                  LOG_LAUNCH_MESSAGE_SIZE,
              "the longest launch line fits its log message");

PlatProcess RefuseBatchFile(void) {
    AppData.iLastLaunchOutcome = LaunchOutcome_Refused;
    LogTime();
    LogPrintf(" - Batch file command line too long, not launched\n");
    return nullptr;
}

// Logs which character would have made cmd run something else and launches
// nothing; returns null.
static PlatProcess RefuseUnsafeLine(int iFault, char cFound) {
    AppData.iLastLaunchOutcome = LaunchOutcome_Refused;
    LogTime();
    if (iFault == CommandLineFault_LineBreak)
        LogPrintf(" - Batch file command line holds a line break, not launched\n");
    else
        LogPrintf(" - Batch file command line holds an unquoted \"%c\", not launched\n", cFound);
    return nullptr;
}

// Joins the leading run of present parameters with single blanks; 1 when the
// line fitted.
static int JoinParameters(char* pLine, size_t iSize, const char* const* pParams, int iCount) {
    pLine[0] = '\0';
    size_t iUsed = 0;
    for (int i = 0; i < iCount && pParams[i] != nullptr; ++i) {
        if (!BoundedFormat(pLine + iUsed, iSize - iUsed, i == 0 ? "%s" : " %s", pParams[i])) return 0;
        while (pLine[iUsed] != '\0') ++iUsed;
    }
    return 1;
}

// The launch line of pBatchFile in pFolder with pParams (seven, the first
// null ending them) as cmd will get it: the quoted full name into pFull, the
// parameters into pLine (BATCH_LINE_SIZE bytes each), and what the launch's
// checks make of it (LaunchLineVerdict; *pFound the unquoted character).
static int ReadLaunchLine(const char* pFolder, const char* pBatchFile, const char* const* pParams,
                          char* pFull, char* pLine, char* pFound) {
    // A cut name or line would launch something other than what the settings
    // say, and cmd drops a line longer than it takes without running any of
    // it, so an over-long one is refused whole.
    if (!BoundedFormat(pFull, BATCH_LINE_SIZE, "\"%s%s\"", pFolder, pBatchFile) ||
        !JoinParameters(pLine, BATCH_LINE_SIZE, pParams, 7) ||
        GetLaunchLineLength(pFull, pLine) > CMD_LINE_LIMIT)
        return LaunchLine_TooLong;
    int iFault = CheckLaunchLine(pFull, pLine, pFound);
    if (iFault == CommandLineFault_LineBreak) return LaunchLine_LineBreak;
    return iFault == CommandLineFault_Unquoted ? LaunchLine_Unquoted : LaunchLine_Fits;
}

PlatProcess RunBatchFile(const char* pBatchFile, const char* p1, const char* p2, const char* p3,
                         const char* p4, const char* p5, const char* p6, const char* p7) {
    static char fullFilename[BATCH_LINE_SIZE];
    static char params[BATCH_LINE_SIZE];
    const char* const pParams[] = {p1, p2, p3, p4, p5, p6, p7};

    char cFound = '\0';
    int iVerdict =
        ReadLaunchLine(BuildSettings().pathForBatchFiles, pBatchFile, pParams, fullFilename, params, &cFound);
    if (iVerdict == LaunchLine_TooLong) return RefuseBatchFile();
    // A refused line writes its refusal alone, as an over-long one does: no
    // launch line for what was never launched.
    if (iVerdict == LaunchLine_LineBreak) return RefuseUnsafeLine(CommandLineFault_LineBreak, cFound);
    if (iVerdict == LaunchLine_Unquoted) return RefuseUnsafeLine(CommandLineFault_Unquoted, cFound);

    LogTime();
    if (params[0] != '\0')
        LogLaunchPrintf(" - Running Batch File \"%s\" with params \"%s\"\n", fullFilename, params);
    else
        LogLaunchPrintf(" - Running Batch File \"%s\"\n", fullFilename);

    uint32_t iError = 0;
    PlatProcess hProcess = nullptr;
    if (!StartWithStageOutput(fullFilename, params, &hProcess, &iError))
        hProcess = PlatShellOpen(fullFilename, params, AppData.hWnd, PLAT_SW_SHOW, &iError);
    AppData.iLastLaunchOutcome = hProcess != nullptr ? LaunchOutcome_Started : LaunchOutcome_Failed;
    if (hProcess == nullptr) {
        LogTime();
        LogPrintf(" - Launch failed (error %u)\n", iError);
    }
    return hProcess;
}

PlatProcess RunStageBatchFile(const StageLaunch* pLaunch, const Settings& s) {
    static StageParamTexts s_texts;
    const char* pParams[STAGE_PARAM_MAX];
    if (!FormatStageParams(pLaunch, s, &s_texts, pParams)) return RefuseBatchFile();
    static_assert(STAGE_PARAM_MAX == 7, "RunBatchFile takes seven parameters");
    return RunBatchFile(s.*(pLaunch->pBatchFile), pParams[0], pParams[1], pParams[2], pParams[3], pParams[4],
                        pParams[5], pParams[6]);
}

int CheckStageLaunchLine(const StageLaunch* pLaunch, const Settings& s, char* pFound) {
    static StageParamTexts s_texts;
    static char s_full[BATCH_LINE_SIZE];
    static char s_line[BATCH_LINE_SIZE];
    const char* pParams[STAGE_PARAM_MAX];
    if (!FormatStageParams(pLaunch, s, &s_texts, pParams)) return LaunchLine_TooLong;
    return ReadLaunchLine(s.pathForBatchFiles, s.*(pLaunch->pBatchFile), pParams, s_full, s_line, pFound);
}

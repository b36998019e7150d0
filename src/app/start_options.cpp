// Applying the command line's options at start-up.
#include "app/start_options.h"

#include <string.h>

#include "app/running_copy.h"
#include "base/bounded_format.h"
#include "base/version_info.h"
#include "build/run/build_driver.h"
#include "build/run/build_request.h"
#include "build/run/export_lock.h"
#include "build/run/settings_check.h"
#include "log/log.h"
#include "log/printable_text.h"
#include "outlets/notice_outlet.h"
#include "outlets/stage_view_page.h"
#include "settings/protected_value.h"
#include "state/app_data.h"
#include "ui/control_binding.h"
#include "ui/resource.h"
#include "ui/window_commands.h"

enum { QUOTED_TEXT_SIZE = 4096 };

static void LogQuotedEvent(const char* pBefore, const char* pQuoted, const char* pAfter) {
    static char s_quoted[QUOTED_TEXT_SIZE];
    CopyPrintable(s_quoted, sizeof(s_quoted), pQuoted);
    char line[LOG_MESSAGE_SIZE];
    BoundedFormat(line, sizeof(line), "%s\"%s\"%s", pBefore, s_quoted, pAfter);
    LogEvent(line);
}

// A /test-notice run: the settings file loaded as a load reads it (the same
// warnings), then the test notice of its channels; no window, no log file,
// nothing written. The exit status.
static int SendTestNoticeOfFile(const char* pName) {
    Settings& s = AppData.settings;
    SetDefaultSettings(&s);
    char full[SETTINGS_TEXT_SIZE];
    if (!PlatGetFullPathName(pName, full, sizeof(full)) ||
        !BoundedCopy(s.iniFileName, sizeof(s.iniFileName), full)) {
        LogQuotedEvent("Could not load settings file ", pName, ", quitting at ");
        return EXIT_STATUS_START_UP_ERROR;
    }
    if (!LoadIniFileUnderItsName()) {
        LogQuotedEvent("Could not load settings file ", full, ", quitting at ");
        return EXIT_STATUS_START_UP_ERROR;
    }
    switch (SendTestNotices()) {
    case TestNotice_AllSent: return EXIT_STATUS_OK;
    case TestNotice_NotAllSent: return EXIT_STATUS_DEFAULT;
    default: return EXIT_STATUS_START_UP_ERROR;
    }
}

// "/check": the settings file's problems on standard output, one line each,
// then the counts; nothing else is written, no window made.
static int RunSettingsCheck(const char* pName) {
    static SettingsProblems s_problems;
    static char s_shown[SETTINGS_TEXT_SIZE];
    static char s_line[SETTINGS_PROBLEM_TEXT_SIZE + SETTINGS_TEXT_SIZE + 64];
    CopyPrintable(s_shown, sizeof(s_shown), pName);
    int iVerdict = CheckSettingsFile(pName, &s_problems);
    if (iVerdict == SettingsCheck_Unread) {
        // The start-up's own line for a file that cannot be loaded.
        char full[SETTINGS_TEXT_SIZE];
        LogQuotedEvent("Could not load settings file ",
                       PlatGetFullPathName(pName, full, sizeof(full)) ? full : pName, ", quitting at ");
        return EXIT_STATUS_START_UP_ERROR;
    }
    for (int i = 0; i < s_problems.iCount; ++i) {
        if (FormatCheckLine(s_shown, &s_problems.problems[i], s_line, sizeof(s_line)))
            PlatWriteStdout(s_line);
    }
    int iLeftOut = s_problems.iErrors + s_problems.iWarnings - s_problems.iCount;
    if (iLeftOut > 0 &&
        BoundedFormat(s_line, sizeof(s_line), "%s: %d more problems not shown\n", s_shown, iLeftOut))
        PlatWriteStdout(s_line);
    if (FormatCheckSummary(s_shown, &s_problems, s_line, sizeof(s_line))) PlatWriteStdout(s_line);
    return iVerdict == SettingsCheck_Clean ? EXIT_STATUS_OK : EXIT_STATUS_DEFAULT;
}

int ReadStartOptions(CommandLineOptions* pOptions) {
    int iCount = 0;
    const char* const* pArgs = PlatGetArguments(&iCount);
    ParseCommandLine(iCount, pArgs, pOptions);
    switch (pOptions->iVerdict) {
    case CommandLine_Usage:
        PlatWriteStdout(GetCommandLineUsage());
        AppData.iExitStatus = EXIT_STATUS_OK;
        return 0;
    case CommandLine_Version:
        // In pieces: no buffer of ours to cut it.
        PlatWriteStdout("Quillon ");
        PlatWriteStdout(QuillonVersionWithBuild());
        PlatWriteStdout("\n");
        AppData.iExitStatus = EXIT_STATUS_OK;
        return 0;
    case CommandLine_Protect: {
        // Only the protected form is printed, never the value itself.
        static char s_protected[SETTINGS_TEXT_SIZE];
        if (ProtectValue(pOptions->pProtectValue, s_protected, sizeof(s_protected) - 1)) {
            size_t iLength = strlen(s_protected);
            s_protected[iLength] = '\n';
            s_protected[iLength + 1] = '\0';
            PlatWriteStdout(s_protected);
            AppData.iExitStatus = EXIT_STATUS_OK;
        } else {
            PlatWriteStdout("Could not protect the value\n");
            AppData.iExitStatus = EXIT_STATUS_START_UP_ERROR;
        }
        memset(s_protected, 0, sizeof(s_protected));
        return 0;
    }
    case CommandLine_TestNotice:
        AppData.iExitStatus = SendTestNoticeOfFile(pOptions->pSettingsFile);
        return 0;
    case CommandLine_Check: AppData.iExitStatus = RunSettingsCheck(pOptions->pSettingsFile); return 0;
    case CommandLine_Request: {
        // No window, no lock, no file: the request goes to the copy running the file.
        static char s_full[SETTINGS_TEXT_SIZE];
        if (!GetFileKeyFullName(pOptions->pSettingsFile, s_full, sizeof(s_full))) {
            LogQuotedEvent("Could not load settings file ", pOptions->pSettingsFile, ", quitting at ");
            AppData.iExitStatus = EXIT_STATUS_START_UP_ERROR;
            return 0;
        }
        AppData.iExitStatus = AskRunningCopy(s_full, pOptions->iRequest);
        return 0;
    }
    case CommandLine_Bad:
        LogQuotedEvent("Bad command-line argument ", pOptions->pBadArgument, ", quitting at ");
        AppData.iExitStatus = EXIT_STATUS_START_UP_ERROR;
        return 0;
    default: AppData.bOnceRun = pOptions->bOnce; return 1;
    }
}

// The settings file of the command line, loaded as the "Load .ini File"
// command loads the file named in its box.
static int LoadStartSettingsFile(const char* pName) {
    char full[SETTINGS_TEXT_SIZE];
    if (!PlatGetFullPathName(pName, full, sizeof(full))) {
        LogQuotedEvent("Could not load settings file ", pName, ", quitting at ");
        return 0;
    }
    // The box reports the change, which copies the name into the record.
    PlatSetDlgItemText(AppData.hWnd, IDC_INI_FILE_NAME, full);
    ControlsToSettings();
    Settings& s = AppData.settings;
    if (!LoadIniFileUnderItsName()) {
        LogQuotedEvent("Could not load settings file ", full, ", quitting at ");
        return 0;
    }
    SettingsToControls();
    EnableSettingsControls(AppData.bScheduledBuildEnabled == 0 ? 1 : 0);
    SelectExportMode(s.bWholeMapBuild, s.bContinueFrom, s.bRegion, s.bDLC);
    return 1;
}

// A click as the user makes it: an auto check box changes its mark first.
static void Click(int iId) {
    if (iId == IDC_SCHEDULED_BUILD) {
        PlatCheckDlgButton(AppData.hWnd, iId, PlatIsDlgButtonChecked(AppData.hWnd, iId) == 1 ? 0 : 1);
    }
    OnCommand(PLAT_BN_CLICKED, (unsigned)iId, 0);
}

int ApplyStartOptions(const CommandLineOptions* pOptions) {
    if (pOptions->pSettingsFile != nullptr && !LoadStartSettingsFile(pOptions->pSettingsFile)) {
        AppData.iExitStatus = EXIT_STATUS_START_UP_ERROR;
        return 0;
    }
    if (pOptions->bSchedule && !AppData.bScheduledBuildEnabled) Click(IDC_SCHEDULED_BUILD);
    if (pOptions->bBuild || pOptions->bOnce) RequestBuild(BuildTrigger_CommandLine);
    if (pOptions->bCatchUp) CatchUpMissedBuild();
    if (pOptions->bTray) Click(IDC_MINIMIZE_TO_TRAY);
    // Once, with every option applied: the history of the settings in use,
    // and the schedule as it now stands.
    WriteStageViewPageIfHistoryExists();
    // A requested build starts now, not with the loop's first message.
    if (AppData.bStartBuildNow) RunBuildDriverStep();
    return 1;
}

void EndOnceRun(int bFailed) {
    if (!AppData.bOnceRun) return;
    AppData.bOnceRun = 0;
    AppData.iExitStatus = bFailed ? EXIT_STATUS_DEFAULT : EXIT_STATUS_OK;
    PlatPostQuit(0);
}

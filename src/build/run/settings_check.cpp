// The settings file's check: the facts of its lines gathered once, then one
// row per check over them and the loaded record, each adding its problems.
#include "build/run/settings_check.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "base/bounded_format.h"
#include "base/net_address.h"
#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "build/run/batch_launcher.h"
#include "build/run/build_warnings.h"
#include "build/run/stage_rules.h"
#include "log/printable_text.h"
#include "platform/platform.h"
#include "settings/protected_value.h"
#include "state/app_data.h"

enum { KEY_SIZE = 256, SECONDS_IN_A_DAY = 86400 };

// One line of the file as the check reads it.
struct LineFact {
    int32_t iLine;
    int32_t bKeyValue;  // "key = value" after any blanks and tabs
    int32_t bComment;   // empty, blanks only, or beginning with ';' or '#'
    char key[KEY_SIZE];
    const char* pValue;  // into the text; its length is iValueLength
    size_t iValueLength;
};

struct CheckContext {
    const char* pText;
    const Settings* pSettings;
    const SettingsLoadNotes* pNotes;  // null: the load's own warnings are not repeated
    LineFact* pLines;
    int iLineCount;
    SettingsProblems* pProblems;
    int bVersionRead;  // the file has the version line a load takes
};

static void AddProblem(CheckContext* pContext, int iLine, int iLevel, const char* pFormat, ...)
    __attribute__((format(printf, 4, 5)));

static void AddProblem(CheckContext* pContext, int iLine, int iLevel, const char* pFormat, ...) {
    SettingsProblems* pProblems = pContext->pProblems;
    if (iLevel == SettingsProblem_Error)
        ++pProblems->iErrors;
    else
        ++pProblems->iWarnings;
    if (pProblems->iCount >= SETTINGS_PROBLEM_MAX) return;
    SettingsProblem* pProblem = &pProblems->problems[pProblems->iCount];
    va_list args;
    va_start(args, pFormat);
    int bFitted = BoundedFormatV(pProblem->text, sizeof(pProblem->text), pFormat, args);
    va_end(args);
    // A text that does not fit is said without its value, never cut.
    if (!bFitted)
        BoundedCopy(pProblem->text, sizeof(pProblem->text), "a problem whose text is too long to show");
    pProblem->iLine = iLine;
    pProblem->iLevel = iLevel;
    ++pProblems->iCount;
}

// A value as a problem line may show it: control characters made visible.
static const char* Shown(const char* pValue) {
    static char s_shown[4][SETTINGS_TEXT_SIZE];
    static int s_iNext = 0;
    char* pShown = s_shown[s_iNext];
    s_iNext = (s_iNext + 1) % 4;
    CopyPrintable(pShown, SETTINGS_TEXT_SIZE, pValue);
    return pShown;
}

// The line of the first "key = " line for pKey; 0 when the file lacks it.
static int KeyLine(const CheckContext* pContext, const char* pKey) {
    for (int i = 0; i < pContext->iLineCount; ++i) {
        const LineFact& line = pContext->pLines[i];
        if (line.bKeyValue && strcmp(line.key, pKey) == 0) return line.iLine;
    }
    return 0;
}

// The key of the row whose text field is pField; null for none.
static const char* KeyOfText(SettingsText pField) {
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow* pRow = GetSettingsKeyRow(i);
        if (pRow->pText == pField) return pRow->pKey;
    }
    return nullptr;
}

static int TextLine(const CheckContext* pContext, SettingsText pField) {
    const char* pKey = KeyOfText(pField);
    return pKey != nullptr ? KeyLine(pContext, pKey) : 0;
}

// The row of a key the file may hold, or null; "version" is the file's own.
static const SettingsKeyRow* FindFileKeyRow(const char* pKey) {
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow* pRow = GetSettingsKeyRow(i);
        if ((pRow->iUse & SettingsKey_NoLine) == 0 && strcmp(pRow->pKey, pKey) == 0) return pRow;
    }
    return nullptr;
}

static int IsFileKey(const char* pKey) {
    return strcmp(pKey, "version") == 0 || FindFileKeyRow(pKey) != nullptr;
}

// The edit distance of two keys (insertions, deletions, substitutions),
// or 3 once it is sure to be more than two.
static int EditDistance(const char* pA, const char* pB) {
    size_t iA = strlen(pA), iB = strlen(pB);
    if (iA > iB + 2 || iB > iA + 2 || iA >= KEY_SIZE || iB >= KEY_SIZE) return 3;
    int previous[KEY_SIZE + 1], current[KEY_SIZE + 1];
    for (size_t j = 0; j <= iB; ++j) previous[j] = (int)j;
    for (size_t i = 1; i <= iA; ++i) {
        current[0] = (int)i;
        for (size_t j = 1; j <= iB; ++j) {
            int iBest = previous[j - 1] + (pA[i - 1] == pB[j - 1] ? 0 : 1);
            if (previous[j] + 1 < iBest) iBest = previous[j] + 1;
            if (current[j - 1] + 1 < iBest) iBest = current[j - 1] + 1;
            current[j] = iBest;
        }
        memcpy(previous, current, sizeof(int) * (iB + 1));
    }
    return previous[iB] > 3 ? 3 : previous[iB];
}

// The known key one or two edits from pKey, the closest and first; null.
static const char* ClosestKey(const char* pKey) {
    const char* pBest = nullptr;
    int iBest = 3;
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow* pRow = GetSettingsKeyRow(i);
        if ((pRow->iUse & SettingsKey_NoLine) != 0) continue;
        int iDistance = EditDistance(pKey, pRow->pKey);
        if (iDistance < iBest) {
            iBest = iDistance;
            pBest = pRow->pKey;
        }
    }
    return pBest;
}

// --- The rows ------------------------------------------------------------------

static void CheckVersionLine(CheckContext* pContext) {
    if (!pContext->bVersionRead)
        AddProblem(pContext, 1, SettingsProblem_Error,
                   "the first line is not \"version = 4\", so the file does not load");
}

static void CheckLineShapes(CheckContext* pContext) {
    for (int i = 0; i < pContext->iLineCount; ++i) {
        const LineFact& line = pContext->pLines[i];
        if (line.bComment || line.bKeyValue) continue;
        AddProblem(pContext, line.iLine, SettingsProblem_Error,
                   "the line is not \"key = value\" (nor a comment beginning with ;), so it is not read");
    }
}

static void CheckUnknownKeys(CheckContext* pContext) {
    for (int i = 0; i < pContext->iLineCount; ++i) {
        const LineFact& line = pContext->pLines[i];
        if (!line.bKeyValue || IsFileKey(line.key)) continue;
        const char* pClosest = ClosestKey(line.key);
        if (pClosest != nullptr)
            AddProblem(pContext, line.iLine, SettingsProblem_Error,
                       "%s is not a settings key, did you mean %s?", Shown(line.key), pClosest);
        else
            AddProblem(pContext, line.iLine, SettingsProblem_Error, "%s is not a settings key",
                       Shown(line.key));
    }
}

// A key given again with another value: the first line counts. The
// program's own save writes one key twice with one value.
static void CheckRepeatedKeys(CheckContext* pContext) {
    for (int i = 0; i < pContext->iLineCount; ++i) {
        const LineFact& line = pContext->pLines[i];
        if (!line.bKeyValue) continue;
        for (int j = 0; j < i; ++j) {
            const LineFact& first = pContext->pLines[j];
            if (!first.bKeyValue || strcmp(first.key, line.key) != 0) continue;
            bool bSame = first.iValueLength == line.iValueLength &&
                         memcmp(first.pValue, line.pValue, line.iValueLength) == 0;
            if (!bSame)
                AddProblem(pContext, line.iLine, SettingsProblem_Warning,
                           "%s is given again with another value; line %d counts", Shown(line.key),
                           (int)first.iLine);
            break;
        }
    }
}

// What the load warns about itself: an added key's value not taken as it stands.
static void CheckValueNotes(CheckContext* pContext) {
    if (pContext->pNotes == nullptr) return;
    for (int i = 0; i < pContext->pNotes->iCount; ++i) {
        const SettingsValueNote& note = pContext->pNotes->notes[i];
        AddProblem(pContext, note.iLine, SettingsProblem_Error, "%s = %s is not valid, using %s", note.pKey,
                   Shown(note.value), note.used);
    }
}

static void CheckBatchFolder(CheckContext* pContext) {
    const char* pFolder = pContext->pSettings->pathForBatchFiles;
    int iLine = KeyLine(pContext, "pathForBatchFiles");
    size_t iLength = strlen(pFolder);
    if (iLength == 0 || pFolder[iLength - 1] != '\\')
        AddProblem(pContext, iLine, SettingsProblem_Error,
                   "pathForBatchFiles does not end in \\, so the batch files' names run into it: %s",
                   Shown(pFolder));
    if (PlatGetFolderKind(pFolder) == PlatFolder_None)
        AddProblem(pContext, iLine, SettingsProblem_Error, "batch folder not found: %s", Shown(pFolder));
}

// Each batch file the enabled stages and the export mode launch, as the
// night's own warning names it.
static void CheckBatchFiles(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    static char s_full[BATCH_LINE_SIZE];
    int iLaunchCount = 0;
    const StageLaunch* pLaunches = GetStageLaunches(&iLaunchCount);
    for (int i = 0; i < iLaunchCount; ++i) {
        if (!IsLaunchedUnder(&pLaunches[i], s)) continue;
        GetBatchFileFullNameUnder(s, s.*(pLaunches[i].pBatchFile), s_full, sizeof(s_full));
        if (!PlatIsRegularFile(s_full))
            AddProblem(pContext, TextLine(pContext, pLaunches[i].pBatchFile), SettingsProblem_Error,
                       "batch file not found: %s", Shown(s_full));
    }
}

// A file or folder a setting names, needed when bNeeded.
static void CheckNamed(CheckContext* pContext, int bNeeded, SettingsText pField, int bFolder) {
    if (!bNeeded) return;
    const char* pName = pContext->pSettings->*pField;
    int bThere = bFolder ? PlatGetFolderKind(pName) != PlatFolder_None : PlatIsRegularFile(pName);
    if (!bThere)
        AddProblem(pContext, TextLine(pContext, pField), SettingsProblem_Error, "%s not found for %s: %s",
                   bFolder ? "folder" : "file", KeyOfText(pField), Shown(pName));
}

static int IsStageLaunched(const Settings& s, int iStage) {
    const StageLaunch* pLaunch = FindStageLaunch(iStage, s);
    return pLaunch != nullptr && IsLaunchedUnder(pLaunch, s);
}

static void CheckModeFiles(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    int bCompile = IsStageLaunched(s, BuildStage_Compile);
    CheckNamed(pContext, bCompile, &Settings::batchFileForCompileNavmeshes, 0);
    CheckNamed(pContext, bCompile, &Settings::navmeshesListFile, 0);
    const StageLaunch* pExport = FindStageLaunch(BuildStage_Export, s);
    int bDLCExport = IsStageLaunched(s, BuildStage_Export) && pExport->pModeFlag == &Settings::bDLC;
    CheckNamed(pContext, bDLCExport, &Settings::DLC_areasXML, 0);
}

// 1 when a file of the check's own unique name can be made in pFolder and
// removed again; nothing else is touched.
static int IsWritableFolder(const char* pFolder) {
    size_t iLength = strlen(pFolder);
    const char* pJoint =
        iLength > 0 && (pFolder[iLength - 1] == '\\' || pFolder[iLength - 1] == '/') ? "" : "\\";
    static char s_probe[SETTINGS_TEXT_SIZE + 64];
    for (int iTry = 0; iTry < 4; ++iTry) {
        if (!BoundedFormat(s_probe, sizeof(s_probe), "%s%sQuillon-check-%u-%u-%d.tmp", pFolder, pJoint,
                           (unsigned)PlatGetProcessId(), (unsigned)PlatTickCountMs(), iTry))
            return 0;
        int bTaken = 0;
        FILE* pFile = PlatCreateNewFile(s_probe, &bTaken);
        if (pFile == nullptr) {
            if (bTaken) continue;
            return 0;
        }
        PlatCloseFile(pFile);
        PlatRemoveFile(s_probe);
        return 1;
    }
    return 0;
}

// A folder the night writes into: there. Whether it can be written to is
// the probes' row.
static void CheckWrittenFolder(CheckContext* pContext, SettingsText pField) {
    const char* pFolder = pContext->pSettings->*pField;
    if (PlatGetFolderKind(pFolder) == PlatFolder_None)
        AddProblem(pContext, TextLine(pContext, pField), SettingsProblem_Error, "folder not found for %s: %s",
                   KeyOfText(pField), Shown(pFolder));
}

static void CheckExportFolders(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    CheckWrittenFolder(pContext, &Settings::pathForExport);
    int bCheckIn = IsStageLaunched(s, HISTORY_STAGE_CHECKIN_NAVMESHES);
    CheckNamed(pContext, bCheckIn, &Settings::navmeshesImgPath, 1);
    CheckNamed(pContext, bCheckIn, &Settings::levelCommonPath, 1);
    CheckNamed(pContext, IsStageLaunched(s, BuildStage_JoinDLC), &Settings::DLC_finalOutputFolder, 1);
}

static void CheckMetricsFolder(CheckContext* pContext) {
    if (pContext->pSettings->metricsFolder[0] != '\0') CheckWrittenFolder(pContext, &Settings::metricsFolder);
}

// A folder the night writes into that is there, probed for writing.
static void ProbeWrittenFolder(CheckContext* pContext, SettingsText pField) {
    const char* pFolder = pContext->pSettings->*pField;
    if (PlatGetFolderKind(pFolder) != PlatFolder_None && !IsWritableFolder(pFolder))
        AddProblem(pContext, TextLine(pContext, pField), SettingsProblem_Error,
                   "folder not writable for %s: %s", KeyOfText(pField), Shown(pFolder));
}

static void ProbeWrittenFolders(CheckContext* pContext) {
    ProbeWrittenFolder(pContext, &Settings::pathForExport);
    if (pContext->pSettings->metricsFolder[0] != '\0') ProbeWrittenFolder(pContext, &Settings::metricsFolder);
}

static int IsProtected(const char* pValue) {
    return strncmp(pValue, kProtectedValuePrefix, sizeof(kProtectedValuePrefix) - 1) == 0;
}

static void CheckNoticeAddresses(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    static char s_opened[SETTINGS_TEXT_SIZE];
    char host[SETTINGS_TEXT_SIZE];
    if (IsProtected(s.notifyWebhookUrl)) {
        int iLine = KeyLine(pContext, "notifyWebhookUrl");
        if (!ReadProtectedValue(s.notifyWebhookUrl, s_opened, sizeof(s_opened)))
            AddProblem(pContext, iLine, SettingsProblem_Error,
                       "notifyWebhookUrl: the dpapi: value cannot be opened by this user");
        else if (!GetUrlHost(s_opened, host, sizeof(host)))
            AddProblem(pContext, iLine, SettingsProblem_Error,
                       "notifyWebhookUrl: the protected value is not an http:// or https:// URL");
    }
    if (IsProtected(s.notifyMailPassword) &&
        !ReadProtectedValue(s.notifyMailPassword, s_opened, sizeof(s_opened)))
        AddProblem(pContext, KeyLine(pContext, "notifyMailPassword"), SettingsProblem_Error,
                   "notifyMailPassword: the dpapi: value cannot be opened by this user");
    memset(s_opened, 0, sizeof(s_opened));
    int bUser = s.notifyMailUser[0] != '\0', bPassword = s.notifyMailPassword[0] != '\0';
    if (bUser && !bPassword)
        AddProblem(pContext, KeyLine(pContext, "notifyMailUser"), SettingsProblem_Error,
                   "notifyMailUser is set but notifyMailPassword is empty");
    if (bPassword && !bUser)
        AddProblem(pContext, KeyLine(pContext, "notifyMailPassword"), SettingsProblem_Error,
                   "notifyMailPassword is set but notifyMailUser is empty");
    if (strcmp(s.notifyOn, "never") != 0 && s.notifyWebhookUrl[0] == '\0' && s.notifyMailServer[0] == '\0')
        AddProblem(pContext, KeyLine(pContext, "notifyOn"), SettingsProblem_Warning,
                   "notifyOn = %s but no channel is set (notifyWebhookUrl, notifyMailServer)",
                   Shown(s.notifyOn));
}

// A channel set while notifyOn says never: it gets no notice.
static void CheckChannelsWithoutNotices(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    if (strcmp(s.notifyOn, "never") != 0) return;
    int bWebhook = s.notifyWebhookUrl[0] != '\0', bMail = s.notifyMailServer[0] != '\0';
    if (!bWebhook && !bMail) return;
    AddProblem(pContext, KeyLine(pContext, "notifyOn"), SettingsProblem_Warning,
               "notifyOn = never, so no notice goes to %s%s%s", bWebhook ? "notifyWebhookUrl" : "",
               bWebhook && bMail ? " and " : "", bMail ? "notifyMailServer" : "");
}

// Every line the night would launch, through the launch's own checks.
static void CheckLaunchLines(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    int iLaunchCount = 0;
    const StageLaunch* pLaunches = GetStageLaunches(&iLaunchCount);
    for (int i = 0; i < iLaunchCount; ++i) {
        if (!IsLaunchedUnder(&pLaunches[i], s)) continue;
        char cFound = '\0';
        int iVerdict = CheckStageLaunchLine(&pLaunches[i], s, &cFound);
        int iLine = TextLine(pContext, pLaunches[i].pBatchFile);
        const char* pName = pLaunches[i].pName;
        if (iVerdict == LaunchLine_TooLong)
            AddProblem(pContext, iLine, SettingsProblem_Error,
                       "the %s command line is too long for cmd, so it would not be launched", pName);
        else if (iVerdict == LaunchLine_LineBreak)
            AddProblem(pContext, iLine, SettingsProblem_Error,
                       "the %s command line holds a line break, so it would not be launched", pName);
        else if (iVerdict == LaunchLine_Unquoted)
            AddProblem(pContext, iLine, SettingsProblem_Error,
                       "the %s command line holds an unquoted \"%c\", so it would not be launched", pName,
                       cFound);
    }
}

static void CheckBlankParams(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    const char* pKeys[STAGE_LAUNCH_ROWS * STAGE_PARAM_MAX];
    int iCount = GetBlankParamKeys(s, pKeys, STAGE_LAUNCH_ROWS * STAGE_PARAM_MAX);
    for (int i = 0; i < iCount; ++i)
        AddProblem(pContext, KeyLine(pContext, pKeys[i]), SettingsProblem_Warning,
                   "%s contains a space, so the batch file gets it as several arguments: %s", pKeys[i],
                   Shown(GetBlankParamValue(s, pKeys[i])));
}

// The longest a stage's retry waits take in all, as the stage rules bound them.
static int64_t RetryWaitsSeconds(const Settings& s, int iRetries) {
    int64_t iAll = 0, iWait = s.iRetryDelaySeconds < 0 ? 0 : s.iRetryDelaySeconds;
    for (int i = 0; i < iRetries; ++i) {
        iAll += iWait < RETRY_WAIT_CAP_SECONDS ? iWait : (int64_t)RETRY_WAIT_CAP_SECONDS;
        iWait *= 2;
    }
    return iAll < RETRY_WAITS_IN_ALL_SECONDS ? iAll : (int64_t)RETRY_WAITS_IN_ALL_SECONDS;
}

// The enabled stages' time limits, each try's, and their retry waits: a
// night that may need more than a day runs into the next one.
static void CheckStageRulesFitADay(CheckContext* pContext) {
    const Settings& s = *pContext->pSettings;
    int64_t iSeconds = 0;
    int iLine = 0;
    for (int iStage = BuildStage_GetLatestTools; iStage <= BuildStage_JoinDLC; ++iStage) {
        if (!IsStageLaunched(s, iStage)) continue;
        int iLimit = GetStageTimeLimitMinutes(iStage, s);
        int iRetries = GetStageRetries(iStage, s);
        iSeconds += (int64_t)iLimit * 60 * (iRetries + 1) + RetryWaitsSeconds(s, iRetries);
    }
    if (iSeconds <= SECONDS_IN_A_DAY) return;
    for (int i = 0; i < GetSettingsKeyRowCount() && iLine == 0; ++i) {
        const char* pKey = GetSettingsKeyRow(i)->pKey;
        if (strncmp(pKey, "iTimeLimitMinutes", 17) == 0) iLine = KeyLine(pContext, pKey);
    }
    AddProblem(
        pContext, iLine, SettingsProblem_Warning,
        "the stages' time limits and retry waits add up to %d h %d min, more than a day between two nights",
        (int)(iSeconds / 3600), (int)(iSeconds % 3600 / 60));
}

// The rows, in the order they run. A row that needs the loaded record runs
// only when the file loads. The window's load runs every row marked for it,
// so it says what "/check" says, but for three: the values that do not read
// (the load warns about each itself), the write probes (a load creates no
// file) and the metrics folder (the metrics file's own write warns when it
// cannot be made there, at start-up and at each build). The version row
// speaks at load only for a file changed between the load's read and the
// check's: a load refuses a file of another version with its own line.
struct CheckRow {
    void (*pCheck)(CheckContext* pContext);
    int bNeedsRecord;
    int bAtLoad;
};

static const CheckRow kCheckRows[] = {
    {CheckVersionLine, 0, 1},
    {CheckLineShapes, 0, 1},
    {CheckUnknownKeys, 0, 1},
    {CheckRepeatedKeys, 0, 1},
    {CheckValueNotes, 1, 0},
    {CheckBatchFolder, 1, 1},
    {CheckBatchFiles, 1, 1},
    {CheckModeFiles, 1, 1},
    {CheckExportFolders, 1, 1},
    {ProbeWrittenFolders, 1, 0},
    {CheckMetricsFolder, 1, 0},
    {CheckNoticeAddresses, 1, 1},
    {CheckChannelsWithoutNotices, 1, 1},
    {CheckLaunchLines, 1, 1},
    {CheckBlankParams, 1, 1},
    {CheckStageRulesFitADay, 1, 1},
};

// --- Gathering -------------------------------------------------------------------

static size_t LineLength(const char* p) { return strcspn(p, "\r\n"); }

static int CountLines(const char* pText) {
    int iCount = 0;
    for (const char* p = pText;; ++iCount) {
        p += LineLength(p);
        if (*p == '\0') return iCount + 1;
        p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
    }
}

// The facts of every line of pText; line 1 is the version line.
static LineFact* ReadLineFacts(const char* pText, int* pCount) {
    int iCount = CountLines(pText);
    LineFact* pLines = (LineFact*)calloc((size_t)iCount, sizeof(LineFact));
    if (pLines == nullptr) {
        *pCount = 0;
        return nullptr;
    }
    const char* p = pText;
    for (int i = 0; i < iCount; ++i) {
        LineFact& line = pLines[i];
        line.iLine = i + 1;
        size_t iLength = LineLength(p);
        const char* pStart = p;
        while (*pStart == ' ' || *pStart == '\t') ++pStart;
        size_t iRest = iLength - (size_t)(pStart - p);
        line.bComment = iRest == 0 || pStart[0] == ';' || pStart[0] == '#';
        // "key = value" as a load finds it: the key, " = ", the value.
        for (size_t iKey = 1; !line.bComment && iKey + 3 <= iRest; ++iKey) {
            if (memcmp(pStart + iKey, " = ", 3) != 0) continue;
            if (iKey >= KEY_SIZE) break;
            line.bKeyValue = 1;
            memcpy(line.key, pStart, iKey);
            line.key[iKey] = '\0';
            line.pValue = pStart + iKey + 3;
            line.iValueLength = iRest - iKey - 3;
            break;
        }
        p += iLength;
        if (*p != '\0') p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
    }
    *pCount = iCount;
    return pLines;
}

static void RunRows(CheckContext* pContext, int bHaveRecord, int bAtLoad) {
    for (const CheckRow& row : kCheckRows) {
        if (row.bNeedsRecord && !bHaveRecord) continue;
        if (bAtLoad && !row.bAtLoad) continue;
        row.pCheck(pContext);
    }
}

// Keeps the order of equal problems; the errors first when bErrorsFirst.
static void SortProblems(SettingsProblems* pProblems, int bErrorsFirst) {
    static SettingsProblem s_moved;
    for (int i = 1; i < pProblems->iCount; ++i) {
        int j = i;
        auto Before = [&](const SettingsProblem& a, const SettingsProblem& b) {
            if (bErrorsFirst && a.iLevel != b.iLevel) return a.iLevel < b.iLevel;
            return a.iLine < b.iLine;
        };
        if (!Before(pProblems->problems[i], pProblems->problems[i - 1])) continue;
        s_moved = pProblems->problems[i];
        while (j > 0 && Before(s_moved, pProblems->problems[j - 1])) {
            pProblems->problems[j] = pProblems->problems[j - 1];
            --j;
        }
        pProblems->problems[j] = s_moved;
    }
}

static void ClearProblems(SettingsProblems* pProblems) {
    pProblems->iCount = 0;
    pProblems->iErrors = 0;
    pProblems->iWarnings = 0;
}

int CheckSettingsFile(const char* pName, SettingsProblems* pProblems) {
    ClearProblems(pProblems);
    static Settings s_loaded;
    static SettingsLoadNotes s_notes;
    SetDefaultSettings(&s_loaded);
    if (!BoundedCopy(s_loaded.iniFileName, sizeof(s_loaded.iniFileName), pName)) return SettingsCheck_Unread;
    char* pText = ReadSettingsFileText(pName);
    if (pText == nullptr) return SettingsCheck_Unread;
    CheckContext context = {pText, &s_loaded, &s_notes, nullptr, 0, pProblems, 0};
    context.bVersionRead = HasSettingsFileVersion(pText) ? 1 : 0;
    int bLoaded = context.bVersionRead && LoadIniFile(&s_loaded, &s_notes);
    context.pLines = ReadLineFacts(pText, &context.iLineCount);
    RunRows(&context, bLoaded, 0);
    free(context.pLines);
    free(pText);
    SortProblems(pProblems, 0);
    return pProblems->iErrors + pProblems->iWarnings > 0 ? SettingsCheck_Problems : SettingsCheck_Clean;
}

void CheckLoadedSettings(const char* pText, const Settings& s, SettingsProblems* pProblems) {
    ClearProblems(pProblems);
    CheckContext context = {pText, &s, nullptr, nullptr, 0, pProblems, 0};
    context.bVersionRead = HasSettingsFileVersion(pText) ? 1 : 0;
    context.pLines = ReadLineFacts(pText, &context.iLineCount);
    RunRows(&context, 1, 1);
    free(context.pLines);
    SortProblems(pProblems, 1);
}

// --- Formatting ------------------------------------------------------------------

int FormatCheckLine(const char* pFileShown, const SettingsProblem* pProblem, char* pLine, size_t iSize) {
    return BoundedFormat(pLine, iSize, "%s:%d: %s: %s\n", pFileShown, (int)pProblem->iLine,
                         pProblem->iLevel == SettingsProblem_Error ? "error" : "warning", pProblem->text);
}

int FormatCheckSummary(const char* pFileShown, const SettingsProblems* pProblems, char* pLine, size_t iSize) {
    return BoundedFormat(pLine, iSize, "%s: %d error%s, %d warning%s\n", pFileShown, (int)pProblems->iErrors,
                         pProblems->iErrors == 1 ? "" : "s", (int)pProblems->iWarnings,
                         pProblems->iWarnings == 1 ? "" : "s");
}

int FormatLoadCheckLine(const char* pFileShown, const SettingsProblem* pProblem, char* pLine, size_t iSize) {
    return BoundedFormat(pLine, iSize, "Warning: %s line %d: %s\n", pFileShown, (int)pProblem->iLine,
                         pProblem->text);
}

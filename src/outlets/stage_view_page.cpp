// The stage-view page's publishing: the facts of the running program, and
// the page written beside the log through a temporary file.
#include "outlets/stage_view_page.h"

#include <stdlib.h>

#include "base/bounded_format.h"
#include "base/version_info.h"
#include "build/run/stage_output.h"
#include "build/schedule/daily_schedule.h"
#include "files/file_replace.h"
#include "log/log.h"
#include "state/app_data.h"

const char kStageViewSuffix[] = ".html";

struct PageToWrite {
    const StageViewFacts* pFacts;
    const HistoryBuild* pBuilds;
    int iCount;
};

static int WritePage(FILE* pFile, void* pContext) {
    const PageToWrite* pPage = (const PageToWrite*)pContext;
    return WriteStageViewHtml(pFile, pPage->pFacts, pPage->pBuilds, pPage->iCount);
}

int WriteStageViewFile(const char* pName, const StageViewFacts* pFacts, const HistoryBuild* pBuilds,
                       int iCount) {
    PageToWrite page = {pFacts, pBuilds, iCount};
    return WriteThroughTemporaryFile(pName, WritePage, &page, 0, 0);
}

int GetStageViewFileName(char* pName, size_t iSize) {
    if (GetLogSiblingFileName(kStageViewSuffix, pName, iSize)) return 1;
    if (iSize > 0) pName[0] = '\0';
    return 0;
}

void GetStageViewFacts(StageViewFacts* pFacts) {
    const Settings& settings = BuildSettings();
    BoundedCopy(pFacts->settingsName, sizeof(pFacts->settingsName), settings.iniFileName);
    pFacts->bScheduleOn = AppData.bScheduledBuildEnabled != 0 ? 1 : 0;
    PlatGetLocalTime(&pFacts->written);
    // The schedule's own next build, as its timer is armed for it.
    GetNextDailyBuild(&pFacts->written, &pFacts->nextBuild);
    pFacts->pStageLink = GetStageOutputLink;
    BoundedCopy(pFacts->version, sizeof(pFacts->version), QuillonVersionWithBuild());
}

static StageViewFacts s_facts;

// The page's warning, by its absolute name (shortened with "..." when the
// name did not fit its buffer).
static void WarnStageViewNotWritten(void) {
    static char s_fullName[STAGE_VIEW_NAME_SIZE * 2];
    GetLogSiblingWarningName(kStageViewSuffix, STAGE_VIEW_NAME_SIZE, s_fullName, sizeof(s_fullName));
    LogPrintf("Warning: cannot write stage view page %s\n", s_fullName);
}

int WriteStageViewPage(void) {
    char historyName[STAGE_VIEW_NAME_SIZE];
    char pageName[STAGE_VIEW_NAME_SIZE];
    if (!GetHistoryFileName(historyName, sizeof(historyName))) return 0;
    if (!GetStageViewFileName(pageName, sizeof(pageName))) {
        WarnStageViewNotWritten();
        return 0;
    }
    HistoryBuild* pBuilds = (HistoryBuild*)calloc(STAGE_VIEW_BUILDS, sizeof(HistoryBuild));
    if (pBuilds == nullptr) return 0;
    int iCount = ReadBuildHistory(historyName, pBuilds, STAGE_VIEW_BUILDS);
    int bWritten = 0;
    // Without a readable history the old page is kept: it is still the best
    // account there is, and the history's own warning says why.
    if (iCount >= 0) {
        GetStageViewFacts(&s_facts);
        bWritten = WriteStageViewFile(pageName, &s_facts, pBuilds, iCount);
        if (!bWritten) WarnStageViewNotWritten();
    }
    free(pBuilds);
    return bWritten;
}

void WriteStageViewPageIfHistoryExists(void) {
    char historyName[STAGE_VIEW_NAME_SIZE];
    if (!GetHistoryFileName(historyName, sizeof(historyName))) return;
    if (PlatIsRegularFile(historyName)) WriteStageViewPage();
}

static void WriteStageViewPageAtBuildEnd(const BuildReport* /*pReport*/) { WriteStageViewPage(); }

const BuildListener kStageViewPageListener = {nullptr, nullptr, WriteStageViewPageAtBuildEnd, nullptr};

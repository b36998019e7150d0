// The trend chart's geometry: the facts of each bar gathered from the
// builds, then placed on one axis for all of them.
#include "outlets/stage_view_chart.h"

#include <string.h>

#include "base/bounded_format.h"

// A bar counts at most this much (100,000 hours): the axis's arithmetic then
// stays inside 32 bits whatever a history holds.
enum { TREND_MAX_SECONDS = 360000000 };

// The axis's steps below a day; past them, whole days.
static const int32_t kTickSeconds[] = {180,  360,   720,   900,   1800,  3600,
                                       7200, 10800, 14400, 21600, 28800, 43200};

// One colour per stage column, none of them the results' green, red, amber
// or grey, so a segment is never read as an outline.
static const char* const kStageColours[TREND_STAGES + 1] = {"",        "#a0cbe8", "#76b7b2", "#4e79a7",
                                                            "#d4a6c8", "#8e6bb0", "#9c755f", "#2f4b7c"};

const char* GetTrendStageColour(int iStage) {
    return iStage >= 1 && iStage <= TREND_STAGES ? kStageColours[iStage] : "";
}

static int32_t AddSeconds(int32_t iSum, int32_t iSeconds) {
    if (iSeconds <= 0) return iSum;
    return iSeconds >= TREND_MAX_SECONDS - iSum ? TREND_MAX_SECONDS : iSum + iSeconds;
}

// The bar's segments and kind, without its place on the axis.
static void GatherBar(const HistoryBuild* pBuild, TrendBar* pBar) {
    memset(pBar, 0, sizeof(*pBar));
    pBar->pBuild = pBuild;
    int32_t stageSeconds[TREND_STAGES + 1] = {};
    int bRan = 0;
    int iRows = pBuild->iStageCount;
    if (iRows > HISTORY_MAX_ROWS_PER_BUILD) iRows = HISTORY_MAX_ROWS_PER_BUILD;
    for (int i = 0; i < iRows; ++i) {
        const HistoryStageRow* pRow = &pBuild->stages[i];
        if (pRow->iStage < 1 || pRow->iStage > TREND_STAGES) continue;  // the check-ins have no time
        bRan = 1;
        stageSeconds[pRow->iStage] = AddSeconds(stageSeconds[pRow->iStage], pRow->iSeconds);
    }
    for (int iStage = 1; iStage <= TREND_STAGES; ++iStage) {
        if (stageSeconds[iStage] == 0) continue;
        TrendSegment* pSegment = &pBar->segments[pBar->iSegmentCount++];
        pSegment->iStage = iStage;
        pSegment->iSeconds = stageSeconds[iStage];
        pBar->iSeconds = AddSeconds(pBar->iSeconds, stageSeconds[iStage]);
    }
    if (!bRan)
        pBar->iKind = TrendBar_NotStarted;
    else
        pBar->iKind = pBar->iSeconds == 0 ? TrendBar_NoTime : TrendBar_Stages;
}

// The smallest step of the table (or of whole days) that reaches iLongest
// in TREND_MAX_TICKS steps; a chart of no time at all gets the 1 h axis.
static void ChooseScale(int32_t iLongest, TrendChart* pChart) {
    if (iLongest <= 0) iLongest = 3600;
    int32_t iStep = 0;
    for (int32_t iCandidate : kTickSeconds) {
        if ((int64_t)iCandidate * TREND_MAX_TICKS >= iLongest) {
            iStep = iCandidate;
            break;
        }
    }
    if (iStep == 0) {
        const int32_t iDay = 86400;
        int32_t iDays = (iLongest + iDay * TREND_MAX_TICKS - 1) / (iDay * TREND_MAX_TICKS);
        iStep = iDays * iDay;
    }
    pChart->iTickSeconds = iStep;
    pChart->iTickCount = (iLongest + iStep - 1) / iStep;
    pChart->iScaleSeconds = pChart->iTickSeconds * pChart->iTickCount;
}

int32_t GetTrendY(const TrendChart* pChart, int64_t iSeconds) {
    const int64_t iBase = (int64_t)(TREND_PLOT_TOP + TREND_PLOT_HEIGHT) * 10;
    if (iSeconds <= 0 || pChart->iScaleSeconds <= 0) return (int32_t)iBase;
    if (iSeconds > pChart->iScaleSeconds) iSeconds = pChart->iScaleSeconds;
    const int64_t iSpan = (int64_t)TREND_PLOT_HEIGHT * 10;
    int64_t iUp = (iSeconds * iSpan * 2 + pChart->iScaleSeconds) / (2 * (int64_t)pChart->iScaleSeconds);
    return (int32_t)(iBase - iUp);
}

// The bar on the chosen axis: each segment from the sum of those below it,
// so the segments meet without gaps and the top is the whole time.
static void PlaceBar(const TrendChart* pChart, int iIndex, TrendBar* pBar) {
    const int32_t iBase = (TREND_PLOT_TOP + TREND_PLOT_HEIGHT) * 10;
    pBar->iX = TREND_PLOT_LEFT + TREND_BAR_GAP + iIndex * TREND_BAR_STEP;
    pBar->bDated = iIndex % TREND_DATE_EVERY == 0 ? 1 : 0;
    int64_t iBelow = 0;
    for (int i = 0; i < pBar->iSegmentCount; ++i) {
        TrendSegment* pSegment = &pBar->segments[i];
        int32_t iBottom = GetTrendY(pChart, iBelow);
        iBelow += pSegment->iSeconds;
        pSegment->iTop = GetTrendY(pChart, iBelow);
        pSegment->iHeight = iBottom - pSegment->iTop;
    }
    if (pBar->iKind == TrendBar_NotStarted) {
        pBar->iTop = iBase - TREND_MARK_HEIGHT_TENTHS;
        pBar->iHeight = TREND_MARK_HEIGHT_TENTHS;
        return;
    }
    pBar->iTop = GetTrendY(pChart, pBar->iSeconds);
    pBar->iHeight = iBase - pBar->iTop;
    if (pBar->iHeight < TREND_OUTLINE_MIN_TENTHS) {
        pBar->iTop = iBase - TREND_OUTLINE_MIN_TENTHS;
        pBar->iHeight = TREND_OUTLINE_MIN_TENTHS;
    }
}

void LayOutTrendChart(const HistoryBuild* pBuilds, int iCount, TrendChart* pChart) {
    memset(pChart, 0, sizeof(*pChart));
    if (iCount < 0 || pBuilds == nullptr) iCount = 0;
    int iFirst = iCount > TREND_BARS ? iCount - TREND_BARS : 0;
    int32_t iLongest = 0;
    for (int i = iFirst; i < iCount; ++i) {
        TrendBar* pBar = &pChart->bars[pChart->iBarCount++];
        GatherBar(&pBuilds[i], pBar);
        if (pBar->iSeconds > iLongest) iLongest = pBar->iSeconds;
    }
    ChooseScale(iLongest, pChart);
    for (int i = 0; i < pChart->iBarCount; ++i) PlaceBar(pChart, i, &pChart->bars[i]);
}

int FormatTrendHours(char* pText, size_t iSize, int32_t iSeconds) {
    // Every step is a whole number of hundredths of an hour (36 s).
    int32_t iHundredths = iSeconds / 36;
    int32_t iWhole = iHundredths / 100, iPart = iHundredths % 100;
    if (iPart == 0) return BoundedFormat(pText, iSize, "%d h", (int)iWhole);
    if (iPart % 10 == 0) return BoundedFormat(pText, iSize, "%d.%d h", (int)iWhole, (int)(iPart / 10));
    return BoundedFormat(pText, iSize, "%d.%02d h", (int)iWhole, (int)iPart);
}

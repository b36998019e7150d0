// The stage-view page's rendering, streamed in bounded pieces through one
// fixed buffer.
#include "outlets/stage_view_render.h"

#include <stdarg.h>
#include <string.h>

#include "base/bounded_format.h"
#include "base/growing_text.h"
#include "base/markup_escape.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "outlets/stage_view_chart.h"

enum { PAGE_BUFFER_SIZE = 32768, PAGE_PIECE_SIZE = 256, STAGE_COLUMN_FIRST = 1, STAGE_COLUMN_LAST = 7 };

// The page goes to its file a full buffer at a time.
struct PageWriter {
    FILE* pFile;
    int bOk;
    GrowingText buffer;
    char data[PAGE_BUFFER_SIZE + 1];  // and the terminator
};

static PageWriter s_page;

enum { STAGE_VIEW_LINK_SIZE = 3 * (SETTINGS_TEXT_SIZE + 384) };  // every byte of a name may be escaped
// The facts' link lookup for the page being written.
static int (*s_pStageLink)(const PlatLocalTime* pBuildStart, int iStage, char* pLink, size_t iSize);

static void FlushPage(PageWriter* pPage) {
    GrowingText* pBuffer = &pPage->buffer;
    if (pBuffer->iLength > 0 && pPage->bOk && !PlatWriteFile(pPage->pFile, pBuffer->pData, pBuffer->iLength))
        pPage->bOk = 0;
    StartGrowingText(pBuffer, pPage->data, sizeof(pPage->data));
}

// As much as fits goes into the buffer, which is then written and emptied
// for the rest: a text longer than the buffer goes in several writes.
static void PutBytes(PageWriter* pPage, const char* pBytes, size_t iSize) {
    GrowingText* pBuffer = &pPage->buffer;
    while (iSize > 0) {
        if (pBuffer->iLength == PAGE_BUFFER_SIZE) FlushPage(pPage);
        size_t iRoom = PAGE_BUFFER_SIZE - pBuffer->iLength;
        size_t iTake = iSize < iRoom ? iSize : iRoom;
        AppendGrowingBytes(pBuffer, pBytes, iTake);
        pBytes += iTake;
        iSize -= iTake;
    }
}

static void PutText(PageWriter* pPage, const char* pText) { PutBytes(pPage, pText, strlen(pText)); }

static void PutFormat(PageWriter* pPage, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
static void PutFormat(PageWriter* pPage, const char* pFormat, ...) {
    char piece[PAGE_PIECE_SIZE];
    va_list args;
    va_start(args, pFormat);
    // Only numbers are formatted here; a cut piece would be a fault, and the
    // page then counts as not written.
    if (!BoundedFormatV(piece, sizeof(piece), pFormat, args)) pPage->bOk = 0;
    va_end(args);
    PutText(pPage, piece);
}

// Text from the settings or the history, safe in element content and in a
// double-quoted attribute alike. Line breaks and tabs stay as character
// references (a tooltip shows them); other control bytes cannot appear in a
// page and become the replacement character.
static void PutEscaped(PageWriter* pPage, const char* pText) {
    const char* pRun = pText;
    for (const char* p = pText;; ++p) {
        unsigned char c = (unsigned char)*p;
        const char* pReference = GetMarkupReference(c, MarkupEscape_Apostrophe | MarkupEscape_Controls);
        if (c == '\0' || pReference != nullptr) {
            PutBytes(pPage, pRun, (size_t)(p - pRun));
            if (c == '\0') return;
            PutText(pPage, pReference);
            pRun = p + 1;
        }
    }
}

static void PutDateTime(PageWriter* pPage, const PlatLocalTime* pTime) {
    PutFormat(pPage, "%04d-%02d-%02d %02d:%02d:%02d", pTime->iYear, pTime->iMonth, pTime->iDay, pTime->iHour,
              pTime->iMinute, pTime->iSecond);
}

static void PutDuration(PageWriter* pPage, int32_t iSeconds) {
    char text[DURATION_TEXT_SIZE];
    FormatDuration(text, sizeof(text), iSeconds < 0 ? 0u : (uint32_t)iSeconds);
    PutFormat(pPage, "%s", text);
}

static void PutExitCode(PageWriter* pPage, uint32_t iExitCode) {
    char text[EXIT_CODE_TEXT_SIZE];
    FormatExitCode(text, sizeof(text), iExitCode);
    PutFormat(pPage, "%s", text);
}

// The cell's class, which gives its colour. Only an exit that did not fail
// (a proven exit code of 0) is green; a hang or a stop is halted, and
// whatever else ran counts as failed, a last try shown as retried (its
// build interrupted before the next try's row) included.
static const char* StageCellClass(const HistoryStageRow* pRow) {
    if (pRow == nullptr) return "notrun";
    if (pRow->iOutcome == StageOutcome_Hung || pRow->iOutcome == StageOutcome_Stopped) return "halted";
    int bPassed = pRow->iOutcome == StageOutcome_Exited &&
                  !IsStageRowFailed(pRow->iOutcome, pRow->bHaveExitCode, pRow->iExitCode);
    return bPassed ? "ok" : "failed";
}

// The build's last row of iStage, or null when the stage did not run.
static const HistoryStageRow* FindStageRow(const HistoryBuild* pBuild, int iStage) {
    int iCount = pBuild->iStageCount;
    if (iCount > HISTORY_MAX_ROWS_PER_BUILD) iCount = HISTORY_MAX_ROWS_PER_BUILD;
    const HistoryStageRow* pFound = nullptr;
    for (int i = 0; i < iCount; ++i) {
        if (pBuild->stages[i].iStage == iStage) pFound = &pBuild->stages[i];
    }
    return pFound;
}

// How many tries of iStage the build made: one row each.
static int CountStageTries(const HistoryBuild* pBuild, int iStage) {
    int iCount = pBuild->iStageCount;
    if (iCount > HISTORY_MAX_ROWS_PER_BUILD) iCount = HISTORY_MAX_ROWS_PER_BUILD;
    int iTries = 0;
    for (int i = 0; i < iCount; ++i) iTries += pBuild->stages[i].iStage == iStage ? 1 : 0;
    return iTries;
}

// A stage that ran more than once shows its last try, and how many it had.
static void PutStageCell(PageWriter* pPage, const HistoryBuild* pBuild, int iStage) {
    const HistoryStageRow* pRow = FindStageRow(pBuild, iStage);
    int iTries = CountStageTries(pBuild, iStage);
    PutFormat(pPage, "<td class=\"stage %s\" title=\"", StageCellClass(pRow));
    PutEscaped(pPage, GetStageName(iStage));
    if (pRow == nullptr) {
        PutText(pPage, "&#10;not run\">-</td>");
        return;
    }
    PutText(pPage, "&#10;Start: ");
    PutDateTime(pPage, &pRow->started);
    PutText(pPage, "&#10;End: ");
    PutDateTime(pPage, &pRow->ended);
    PutText(pPage, "&#10;Batch file: ");
    PutEscaped(pPage, pRow->batchFile);
    PutText(pPage, "&#10;Exit code: ");
    if (pRow->bHaveExitCode)
        PutExitCode(pPage, pRow->iExitCode);
    else
        PutText(pPage, "none");
    PutText(pPage, "&#10;Outcome: ");
    PutText(pPage, GetOutcomeText(pRow->iOutcome));
    if (iTries > 1) PutFormat(pPage, "&#10;%d tries", iTries);
    PutText(pPage, "\">");
    static char s_link[STAGE_VIEW_LINK_SIZE];
    int bLinked = s_pStageLink != nullptr && s_pStageLink(&pBuild->start, iStage, s_link, sizeof(s_link));
    if (bLinked) {
        PutText(pPage, "<a href=\"");
        PutEscaped(pPage, s_link);
        PutText(pPage, "\">");
    }
    PutDuration(pPage, pRow->iSeconds);
    if (iTries > 1) PutFormat(pPage, ", %d tries", iTries);
    PutText(pPage, bLinked ? "</a></td>" : "</td>");
}

// The result with its tooltip: when the build ended, and the rows that have
// no column of their own: the check-in's launches, and a start that did not
// start the build.
static void PutResultCell(PageWriter* pPage, const HistoryBuild* pBuild, const char* pClass,
                          const char* pText) {
    PutFormat(pPage, "<td class=\"result %s\" title=\"", pClass);
    if (pBuild->bEnded) {
        PutText(pPage, "Ended: ");
        PutDateTime(pPage, &pBuild->ended);
    } else {
        PutText(pPage, "Interrupted: the history has no end of this build");
    }
    int iCount = pBuild->iStageCount;
    if (iCount > HISTORY_MAX_ROWS_PER_BUILD) iCount = HISTORY_MAX_ROWS_PER_BUILD;
    for (int i = 0; i < iCount; ++i) {
        const HistoryStageRow* pRow = &pBuild->stages[i];
        if (pRow->iStage >= STAGE_COLUMN_FIRST && pRow->iStage <= STAGE_COLUMN_LAST) continue;
        PutText(pPage, "&#10;");
        PutEscaped(pPage, GetStageName(pRow->iStage));
        PutFormat(pPage, ": %s ", GetOutcomeText(pRow->iOutcome));
        PutDateTime(pPage, &pRow->started);
        if (pRow->batchFile[0] == '\0') continue;
        PutText(pPage, ", ");
        PutEscaped(pPage, pRow->batchFile);
    }
    PutFormat(pPage, "\">%s</td>", pText);
}

// The build's result: its class (which gives its colour) and its word.
static const char* ResultClass(const HistoryBuild* pBuild) {
    return !pBuild->bEnded ? "interrupted" : (pBuild->bOk ? "ok" : "failed");
}

static const char* ResultText(const HistoryBuild* pBuild) {
    return !pBuild->bEnded ? "interrupted" : (pBuild->bOk ? "ok" : "FAILED");
}

static void PutBuildRow(PageWriter* pPage, const HistoryBuild* pBuild) {
    const char* pResultClass = ResultClass(pBuild);
    const char* pResultText = ResultText(pBuild);
    PutFormat(pPage, "<tr class=\"build row-%s\"><td class=\"start\">", pResultClass);
    PutDateTime(pPage, &pBuild->start);
    PutFormat(pPage, "</td><td class=\"trigger\">%s</td><td class=\"total\">",
              GetTriggerText(pBuild->iTrigger));
    if (pBuild->bEnded)
        PutDuration(pPage, pBuild->iSeconds);
    else
        PutText(pPage, "-");
    PutText(pPage, "</td>");
    PutResultCell(pPage, pBuild, pResultClass, pResultText);
    for (int iStage = STAGE_COLUMN_FIRST; iStage <= STAGE_COLUMN_LAST; ++iStage)
        PutStageCell(pPage, pBuild, iStage);
    PutText(pPage, "</tr>\n");
}

// A y or a height in tenths of a pixel, as the SVG's number.
static void PutTenths(PageWriter* pPage, int32_t iTenths) {
    if (iTenths < 0) {
        PutText(pPage, "-");
        iTenths = -iTenths;
    }
    if (iTenths % 10 == 0)
        PutFormat(pPage, "%d", (int)(iTenths / 10));
    else
        PutFormat(pPage, "%d.%d", (int)(iTenths / 10), (int)(iTenths % 10));
}

// The rest of a rectangle after its class: its box and its end.
static void PutRectBox(PageWriter* pPage, int32_t iX, int32_t iTop, int32_t iWidth, int32_t iHeight) {
    PutFormat(pPage, "\" x=\"%d\" y=\"", (int)iX);
    PutTenths(pPage, iTop);
    PutFormat(pPage, "\" width=\"%d\" height=\"", (int)iWidth);
    PutTenths(pPage, iHeight);
    PutText(pPage, "\"/>");
}

// One bar: its tooltip (start, result, the stages' time), its segments,
// then its outline in the result's colour, or the grey mark.
static void PutTrendBar(PageWriter* pPage, const TrendBar* pBar) {
    PutText(pPage, "<g class=\"bar\"><title>");
    PutDateTime(pPage, &pBar->pBuild->start);
    PutFormat(pPage, ", %s, ", ResultText(pBar->pBuild));
    if (pBar->iKind == TrendBar_NotStarted)
        PutText(pPage, "not started");
    else
        PutDuration(pPage, pBar->iSeconds);
    PutText(pPage, "</title>");
    for (int i = 0; i < pBar->iSegmentCount; ++i) {
        const TrendSegment* pSegment = &pBar->segments[i];
        PutFormat(pPage, "<rect class=\"seg s%d", (int)pSegment->iStage);
        PutRectBox(pPage, pBar->iX, pSegment->iTop, TREND_BAR_WIDTH, pSegment->iHeight);
    }
    if (pBar->iKind == TrendBar_NotStarted)
        PutText(pPage, "<rect class=\"mark");
    else
        PutFormat(pPage, "<rect class=\"outline %s", ResultClass(pBar->pBuild));
    PutRectBox(pPage, pBar->iX, pBar->iTop, TREND_BAR_WIDTH, pBar->iHeight);
    PutText(pPage, "</g>\n");
}

// The legend under the dates: the stages' colours, then the outlines.
static void PutTrendLegend(PageWriter* pPage) {
    int iX = TREND_PLOT_LEFT;
    const int iStageRow = TREND_PLOT_TOP + TREND_PLOT_HEIGHT + 36;
    PutText(pPage, "<g class=\"legend\">");
    for (int iStage = 1; iStage <= TREND_STAGES; ++iStage) {
        const char* pName = GetStageName(iStage);
        PutFormat(pPage, "<rect class=\"s%d\" x=\"%d\" y=\"%d\" width=\"12\" height=\"12\"/>", iStage, iX,
                  iStageRow - 10);
        PutFormat(pPage, "<text x=\"%d\" y=\"%d\">", iX + 16, iStageRow);
        PutEscaped(pPage, pName);
        PutText(pPage, "</text>");
        iX += 16 + 7 * (int)strlen(pName) + 12;
    }
    struct OutlineKey {
        const char* pClass;
        const char* pText;
    };
    static const OutlineKey kKeys[] = {{"outline ok", "outline: ok"},
                                       {"outline failed", "FAILED"},
                                       {"outline interrupted", "interrupted"},
                                       {"mark", "not started"}};
    iX = TREND_PLOT_LEFT;
    const int iOutlineRow = iStageRow + 22;
    for (const OutlineKey& key : kKeys) {
        PutFormat(pPage, "<rect class=\"%s\" x=\"%d\" y=\"%d\" width=\"12\" height=\"12\"/>", key.pClass,
                  iX + 1, iOutlineRow - 10);
        PutFormat(pPage, "<text x=\"%d\" y=\"%d\">%s</text>", iX + 18, iOutlineRow, key.pText);
        iX += 18 + 7 * (int)strlen(key.pText) + 14;
    }
    PutText(pPage, "</g>\n");
}

static TrendChart s_chart;

// The last builds as one stacked bar each, oldest left, above the table.
static void PutTrendChart(PageWriter* pPage, const HistoryBuild* pBuilds, int iCount) {
    TrendChart* pChart = &s_chart;
    LayOutTrendChart(pBuilds, iCount, pChart);
    if (pChart->iBarCount == 0) return;
    const int iRight = TREND_WIDTH - 8;
    const int iBase = TREND_PLOT_TOP + TREND_PLOT_HEIGHT;
    PutFormat(pPage,
              "<svg class=\"trend\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" "
              "aria-label=\"Time of the last %d builds by stage, in hours\" data-scale=\"%d\">\n",
              TREND_WIDTH, TREND_HEIGHT, TREND_WIDTH, TREND_HEIGHT, (int)pChart->iBarCount,
              (int)pChart->iScaleSeconds);
    PutText(pPage, "<g class=\"ticks\">");
    for (int iTick = 0; iTick <= pChart->iTickCount; ++iTick) {
        int32_t iSeconds = iTick * pChart->iTickSeconds;
        int32_t iY = GetTrendY(pChart, iSeconds);
        char label[32];
        FormatTrendHours(label, sizeof(label), iSeconds);
        PutFormat(pPage, "<line x1=\"%d\" x2=\"%d\" y1=\"", TREND_PLOT_LEFT, iRight);
        PutTenths(pPage, iY);
        PutText(pPage, "\" y2=\"");
        PutTenths(pPage, iY);
        PutFormat(pPage, "\"/><text x=\"%d\" y=\"", TREND_PLOT_LEFT - 6);
        PutTenths(pPage, iY + 40);
        PutFormat(pPage, "\">%s</text>", label);
    }
    PutFormat(pPage, "<line class=\"axis\" x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\"/></g>\n", TREND_PLOT_LEFT,
              TREND_PLOT_LEFT, TREND_PLOT_TOP, iBase);
    for (int i = 0; i < pChart->iBarCount; ++i) PutTrendBar(pPage, &pChart->bars[i]);
    PutText(pPage, "<g class=\"dates\">");
    for (int i = 0; i < pChart->iBarCount; ++i) {
        const TrendBar* pBar = &pChart->bars[i];
        if (!pBar->bDated) continue;
        const PlatLocalTime* pStart = &pBar->pBuild->start;
        PutFormat(pPage, "<text x=\"%d\" y=\"%d\">%04d-%02d-%02d</text>",
                  (int)(pBar->iX + TREND_BAR_WIDTH / 2), iBase + 16, pStart->iYear, pStart->iMonth,
                  pStart->iDay);
    }
    PutText(pPage, "</g>\n");
    PutTrendLegend(pPage);
    PutText(pPage, "</svg>\n");
}

// The chart's colours: one rule per stage from the stage table's order.
static void PutTrendStyle(PageWriter* pPage) {
    for (int iStage = 1; iStage <= TREND_STAGES; ++iStage)
        PutFormat(pPage, ".s%d{fill:%s}", iStage, GetTrendStageColour(iStage));
    PutText(pPage, "\n");
}

static const char kPageStyle[] =
    "<style>\n"
    "body{font-family:Segoe UI,Tahoma,Arial,sans-serif;font-size:14px;margin:16px;color:#202020;"
    "background:#ffffff}\n"
    "h1{font-size:20px;margin:0 0 8px 0}\n"
    "table{border-collapse:collapse}\n"
    "table.facts th{text-align:left;padding:2px 12px 2px 0;font-weight:normal;color:#555555}\n"
    "table.facts td{padding:2px 0;font-weight:bold}\n"
    "table.builds{margin-top:14px}\n"
    "table.builds th{background:#e8e8e8;border:1px solid #b0b0b0;padding:4px 8px;font-weight:bold;"
    "text-align:left}\n"
    "table.builds td{border:1px solid #b0b0b0;padding:4px 8px;white-space:nowrap}\n"
    "td.stage{text-align:center;font-family:Consolas,monospace;min-width:72px}\n"
    "td.total{font-family:Consolas,monospace}\n"
    ".ok{background:#3c9d4e;stroke:#3c9d4e;color:#ffffff}\n"
    ".failed{background:#d0352c;stroke:#d0352c;color:#ffffff}\n"
    ".halted{background:#f0a830;color:#202020}\n"
    ".notrun{background:#d4d4d4;color:#606060}\n"
    ".interrupted{background:#f0a830;stroke:#f0a830;color:#202020}\n"
    "td.empty{color:#606060;font-style:italic}\n"
    "p.legend span{display:inline-block;padding:2px 8px;margin-right:6px}\n"
    "svg.trend{display:block;margin-top:14px}\n"
    "svg.trend text{font-size:11px;fill:#404040}\n"
    "svg.trend .ticks line{stroke:#e4e4e4}\n"
    "svg.trend .ticks line.axis{stroke:#808080}\n"
    "svg.trend .ticks text{text-anchor:end}\n"
    "svg.trend .dates text{text-anchor:middle}\n"
    "svg.trend .legend text{font-size:12px}\n"
    "rect.outline{fill:none;stroke-width:2}\n"
    "rect.mark{fill:#909090}\n"
    "p.footer{color:#606060;font-size:12px}\n";

static void PutPage(PageWriter* pPage, const StageViewFacts* pFacts, const HistoryBuild* pBuilds,
                    int iCount) {
    const char* pSettingsName = pFacts->settingsName[0] != '\0' ? pFacts->settingsName : "none";
    PutText(pPage, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"windows-1252\">\n<title>");
    PutText(pPage, "Quillon stage view - ");
    PutEscaped(pPage, pSettingsName);
    PutText(pPage, "</title>\n");
    PutText(pPage, kPageStyle);
    PutTrendStyle(pPage);
    PutText(pPage, "</style>\n");
    PutText(pPage, "</head>\n<body>\n<h1>Quillon stage view</h1>\n<table class=\"facts\">\n");
    PutText(pPage, "<tr><th>Settings file</th><td id=\"settings-file\">");
    PutEscaped(pPage, pSettingsName);
    PutText(pPage, "</td></tr>\n<tr><th>Next build</th><td id=\"next-build\">");
    if (pFacts->bScheduleOn) {
        const PlatLocalTime* pNext = &pFacts->nextBuild;
        PutFormat(pPage, "%04d-%02d-%02d %02d:%02d", pNext->iYear, pNext->iMonth, pNext->iDay, pNext->iHour,
                  pNext->iMinute);
    } else {
        PutText(pPage, "schedule off");
    }
    PutText(pPage, "</td></tr>\n<tr><th>Page written</th><td id=\"written\">");
    PutDateTime(pPage, &pFacts->written);
    PutText(pPage, "</td></tr>\n</table>\n");
    PutTrendChart(pPage, pBuilds, iCount);

    PutText(pPage,
            "<table class=\"builds\">\n<thead><tr><th>Start</th><th>Trigger</th><th>Total</th>"
            "<th>Result</th>");
    for (int iStage = STAGE_COLUMN_FIRST; iStage <= STAGE_COLUMN_LAST; ++iStage) {
        PutText(pPage, "<th>");
        PutEscaped(pPage, GetStageName(iStage));
        PutText(pPage, "</th>");
    }
    PutText(pPage, "</tr></thead>\n<tbody>\n");
    if (iCount < 0) iCount = 0;
    int iFirst = iCount > STAGE_VIEW_BUILDS ? iCount - STAGE_VIEW_BUILDS : 0;
    for (int i = iCount - 1; i >= iFirst; --i) PutBuildRow(pPage, &pBuilds[i]);
    if (iCount == 0)
        PutText(pPage, "<tr><td class=\"empty\" colspan=\"11\">No builds recorded yet.</td></tr>\n");
    PutText(pPage, "</tbody>\n</table>\n");
    PutText(pPage,
            "<p class=\"legend\"><span class=\"ok\">exited 0</span>"
            "<span class=\"failed\">exit code not 0, launch failed or refused</span>"
            "<span class=\"halted\">hung or stopped</span><span class=\"notrun\">not run</span></p>\n");
    PutText(pPage, "<p class=\"footer\">Written by <span id=\"version\">Quillon ");
    PutEscaped(pPage, pFacts->version);
    PutText(pPage, "</span></p>\n");
    PutText(pPage, "</body>\n</html>\n");
}

int WriteStageViewHtml(FILE* pFile, const StageViewFacts* pFacts, const HistoryBuild* pBuilds, int iCount) {
    PageWriter* pPage = &s_page;
    pPage->pFile = pFile;
    pPage->bOk = pFile != nullptr ? 1 : 0;
    StartGrowingText(&pPage->buffer, pPage->data, sizeof(pPage->data));
    s_pStageLink = pFacts->pStageLink;
    PutPage(pPage, pFacts, pBuilds, iCount);
    FlushPage(pPage);
    pPage->pFile = nullptr;
    return pPage->bOk;
}

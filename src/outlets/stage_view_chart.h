// The stage view's trend chart: where each bar of the last builds goes, in
// the page's pixels, before any of it is written. One stacked bar per
// build, oldest left; each stage's time a segment of its own, GetLatestTools
// at the bottom; the vertical axis in hours.
#ifndef QUILLON_STAGE_VIEW_CHART_H
#define QUILLON_STAGE_VIEW_CHART_H

#include <stddef.h>
#include <stdint.h>

#include "build/record/build_history.h"
#include "outlets/stage_view_render.h"

enum {
    TREND_BARS = STAGE_VIEW_BUILDS,
    TREND_STAGES = 7,         // the stage columns, BuildStage 1..7
    TREND_PLOT_LEFT = 56,     // the vertical axis's x
    TREND_PLOT_TOP = 12,      // the y of the axis's top
    TREND_PLOT_HEIGHT = 160,  // the axis's length: its top is TrendChart.iScaleSeconds
    TREND_BAR_STEP = 24,      // from one bar's left edge to the next
    TREND_BAR_WIDTH = 16,
    TREND_BAR_GAP = 4,              // from the axis to the first bar
    TREND_DATE_EVERY = 7,           // the oldest bar and every seventh after it show their date
    TREND_MAX_TICKS = 5,            // the axis's steps above 0, at most
    TREND_MARK_HEIGHT_TENTHS = 40,  // a build that did not start: a grey mark this tall
    TREND_OUTLINE_MIN_TENTHS = 20,  // a bar's outline is at least this tall (a build of no time)
    TREND_WIDTH = TREND_PLOT_LEFT + TREND_BAR_GAP + TREND_BARS * TREND_BAR_STEP + 8,
    TREND_HEIGHT = 244
};

// How a build shows: its stages' segments, a flat outline when they all took
// no time, or the grey mark when no stage ran.
enum TrendBarKind { TrendBar_Stages = 0, TrendBar_NoTime, TrendBar_NotStarted };

// Heights and y positions are in tenths of a pixel; y grows downwards, the
// axis's 0 at TREND_PLOT_TOP + TREND_PLOT_HEIGHT.
struct TrendSegment {
    int32_t iStage;    // BuildStage 1..7
    int32_t iSeconds;  // every try of the stage in the build, added up
    int32_t iTop;      // tenths of a pixel
    int32_t iHeight;   // tenths of a pixel
};

struct TrendBar {
    const HistoryBuild* pBuild;
    int32_t iKind;     // TrendBarKind
    int32_t iX;        // the left edge, in pixels
    int32_t iSeconds;  // the segments' seconds added up
    int32_t iSegmentCount;
    TrendSegment segments[TREND_STAGES];  // bottom first, in stage order; stages of 0 s have none
    int32_t iTop;                         // the outline (or the mark), tenths of a pixel
    int32_t iHeight;
    int32_t bDated;  // its date goes under it
};

struct TrendChart {
    int32_t iBarCount;  // 0..TREND_BARS
    TrendBar bars[TREND_BARS];
    int32_t iTickSeconds;   // the axis's step: 0.05 h, 0.1 h, 0.2 h, 0.25 h, 0.5 h, 1, 2, 3, 4, 6, 8, 12 h,
                            // whole days
    int32_t iTickCount;     // 1..TREND_MAX_TICKS steps above 0
    int32_t iScaleSeconds;  // iTickSeconds * iTickCount, the axis's top; at least the longest bar
};

// The chart of the newest TREND_BARS of pBuilds[0..iCount-1] (oldest first,
// as the history reader gives them), the oldest of them left.
void LayOutTrendChart(const HistoryBuild* pBuilds, int iCount, TrendChart* pChart);

// The y of iSeconds up the axis of pChart, in tenths of a pixel.
int32_t GetTrendY(const TrendChart* pChart, int64_t iSeconds);

// A tick's label: the hours with at most two decimals, "0 h", "0.25 h", "6 h";
// 1 when it fitted.
int FormatTrendHours(char* pText, size_t iSize, int32_t iSeconds);

// Each stage's colour in the chart ("#rrggbb"), for BuildStage 1..7; "" for
// anything else.
const char* GetTrendStageColour(int iStage);

#endif

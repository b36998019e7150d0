// The stage-view page's rendering: the facts and the builds in, the page's
// bytes out.
#ifndef QUILLON_STAGE_VIEW_RENDER_H
#define QUILLON_STAGE_VIEW_RENDER_H

#include <stdint.h>
#include <stdio.h>

#include "build/record/build_history.h"
#include "platform/platform.h"
#include "settings/settings.h"

enum { STAGE_VIEW_BUILDS = 30 };

// What the page says above its table, and in its footer.
struct StageViewFacts {
    char settingsName[SETTINGS_TEXT_SIZE];  // the settings file's name; "" for none
    int32_t bScheduleOn;                    // the daily schedule is switched on
    PlatLocalTime nextBuild;                // the next scheduled start (when bScheduleOn)
    PlatLocalTime written;                  // when the page is written
    char version[64];                       // the writing program's "0.9.0 (g3d07d43)", for the footer
    // The relative link of a build's stage to its output file, 1 when there
    // is one; null for a page without links.
    int (*pStageLink)(const PlatLocalTime* pBuildStart, int iStage, char* pLink, size_t iSize);
};

// Streams the page of pBuilds[0..iCount-1] (oldest first, as the history
// reader gives them) into pFile: the newest STAGE_VIEW_BUILDS, newest first,
// under the trend chart of the same builds (stage_view_chart.h).
// 1 when every byte was written.
int WriteStageViewHtml(FILE* pFile, const StageViewFacts* pFacts, const HistoryBuild* pBuilds, int iCount);

#endif

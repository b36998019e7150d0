// The stage-view page: a self-contained HTML file beside the log that shows
// the last builds of the history, one row each, with a coloured cell per
// stage.
#ifndef QUILLON_STAGE_VIEW_PAGE_H
#define QUILLON_STAGE_VIEW_PAGE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "build/build_history.h"
#include "platform/platform.h"
#include "settings/settings.h"

// STAGE_VIEW_NAME_SIZE holds any log name the settings can give (a whole
// export folder, the title, the suffix) and the temporary suffix.
enum { STAGE_VIEW_BUILDS = 30, STAGE_VIEW_NAME_SIZE = SETTINGS_TEXT_SIZE + 384 };

// What the page says above its table.
struct StageViewFacts {
    char settingsName[SETTINGS_TEXT_SIZE];  // the settings file's name; "" for none
    int32_t bScheduleOn;                    // the daily schedule is switched on
    PlatLocalTime nextBuild;                // the next scheduled start (when bScheduleOn)
    PlatLocalTime written;                  // when the page is written
};

// The page's name: the log file's name with ".html" for ".log", beside the
// history file; 1 when it fitted.
int GetStageViewFileName(char* pName, size_t iSize);
// The facts of the running program: its settings file, its schedule, now.
void GetStageViewFacts(StageViewFacts* pFacts);
// Streams the page of pBuilds[0..iCount-1] (oldest first, as the history
// reader gives them) into pFile: the newest STAGE_VIEW_BUILDS, newest first.
// 1 when every byte was written.
int WriteStageViewHtml(FILE* pFile, const StageViewFacts* pFacts, const HistoryBuild* pBuilds, int iCount);
// Writes that page as pName through pName plus ".tmp", which replaces the old
// page in one step; on any failure the old page stays and the temporary file
// is removed. 1 when the new page is in place.
int WriteStageViewFile(const char* pName, const StageViewFacts* pFacts, const HistoryBuild* pBuilds,
                       int iCount);
// Reads the last builds of the current settings' history file and writes the
// page beside the log. 1 on success. A failure leaves the old page; when the
// history could be read, it also logs "Warning: cannot write stage view page <name>".
int WriteStageViewPage(void);
// The start-up call: writes the page only when the history file exists.
void WriteStageViewPageIfHistoryExists(void);

#endif

// The stage-view page: a self-contained HTML file beside the log that shows
// the last builds of the history, one row each, with a coloured cell per
// stage, under a chart of their stage times. Here its name, its facts and its publishing; stage_view_render.h
// makes its bytes.
#ifndef QUILLON_STAGE_VIEW_PAGE_H
#define QUILLON_STAGE_VIEW_PAGE_H

#include <stddef.h>

#include "build/record/build_history.h"
#include "build/run/build_events.h"
#include "outlets/stage_view_render.h"
#include "settings/settings.h"

// STAGE_VIEW_NAME_SIZE holds any log name the settings can give (a whole
// export folder, the title, the suffix) and the temporary suffix.
enum { STAGE_VIEW_NAME_SIZE = SETTINGS_TEXT_SIZE + 384 };

// The page's name: the log file's name with ".html" for ".log", beside the
// history file; 1 when it fitted, else "".
int GetStageViewFileName(char* pName, size_t iSize);
extern const char kStageViewSuffix[];  // ".html"
// The facts of the running program: its settings file, its schedule, now.
void GetStageViewFacts(StageViewFacts* pFacts);
// Writes the page WriteStageViewHtml makes as pName through a temporary file
// of its own beside it (pName plus ".tmp", or ".1.tmp" ... while that is
// taken: a file that has such a name already is never touched), which
// replaces the old page in one step; on any failure the old page stays and
// the temporary file is removed. 1 when the new page is in place.
int WriteStageViewFile(const char* pName, const StageViewFacts* pFacts, const HistoryBuild* pBuilds,
                       int iCount);
// Reads the last builds of the current settings' history file and writes the
// page beside the log. 1 on success. A failure leaves the old page; when the
// history could be read, it also logs "Warning: cannot write stage view page
// <absolute name>" (a page name that does not fit is not used, and is
// shortened there with "...").
int WriteStageViewPage(void);
// The start-up call: writes the page only when the history file exists.
void WriteStageViewPageIfHistoryExists(void);
// The listener that writes the page at each build's end. The page is the
// last builds of the history file, so it reads them back from there: the
// night's report holds only this build, and a row the file could not take
// is not on the page, as the page has always shown the file.
extern const BuildListener kStageViewPageListener;

#endif

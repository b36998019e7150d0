// What the tray icon tells at a glance: its tip and picture follow the
// build's state, and a notice pops up when a build breaks or is fixed.
#include "ui/tray_state.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/civil_date.h"
#include "build/record/stage_table.h"
#include "build/run/stage_sequence.h"
#include "build/schedule/daily_schedule.h"
#include "build/schedule/wall_clock_schedule.h"
#include "state/app_data.h"
#include "ui/control_binding.h"
#include "ui/resource.h"
#include "ui/tray_power.h"

// Turns the build state in AppData into the tray icon's tip, picture and notices. The stage
// listener stores the stage's position and start time, and FormatTrayTip later reads them back
// while a build runs; otherwise the tip comes from the last build's summary and the schedule. Tips
// pass through JoinTip, which shares the limited length between name and detail. The end listener
// compares the new result with the remembered one, so lastBuild must be filled in before it is
// called.
enum { TRAY_PIECE_SIZE = TRAY_TIP_SIZE };

static const char kEllipsis[] = "...";

// Copies at most iMax characters of pText; a cut text ends in "...".
static void CopyCut(char* pPiece, size_t iSize, const char* pText, size_t iMax) {
    // The callers pass an iSize of at least 4; below that, the subtraction that caps iKeep would
    // wrap around.
    size_t iLength = strlen(pText);
    if (iLength <= iMax) {
        BoundedCopy(pPiece, iSize, pText);
        return;
    }
    // The dots count towards iMax: with iMax 10, a 15-character text keeps 7 characters plus
    // "...". Below 3 there is no room for the dots and the piece ends up empty.
    size_t iKeep = iMax > sizeof(kEllipsis) - 1 ? iMax - (sizeof(kEllipsis) - 1) : 0;
    if (iKeep > iSize - sizeof(kEllipsis)) iKeep = iSize - sizeof(kEllipsis);
    memcpy(pPiece, pText, iKeep);
    BoundedCopy(pPiece + iKeep, iSize - iKeep, iMax >= sizeof(kEllipsis) - 1 ? kEllipsis : "");
}

static void FormatNextBuild(char* pNext, size_t iSize) {
    if (!AppData.bScheduledBuildEnabled) {
        BoundedCopy(pNext, iSize, "schedule off");
        return;
    }
    // Within a day the time says which; past that (a day the build days
    // leave out comes first) the day's name goes with it.
    PlatLocalTime now, next;
    PlatGetLocalTime(&now);
    GetNextDailyBuild(&now, &next);
    int64_t iNext = LocalTimeToMs(&next);
    if (iNext - LocalTimeToMs(&now) <= MS_PER_DAY)
        BoundedFormat(pNext, iSize, "next %d:%02d", next.iHour, next.iMinute);
    else
        BoundedFormat(pNext, iSize, "next %s %d:%02d", kWeekdayNames[WeekdayOfLocalDay(LocalDayOfMs(iNext))],
                      next.iHour, next.iMinute);
}

// Joins "Quillon - <name>: " pHead pDetail pTail, where pHead and pTail are
// short and fixed; when the whole is too long, the name and the detail are
// cut (the detail first) so the tip still ends with pTail.
static void JoinTip(char* pTip, size_t iSize, const char* pHead, const char* pDetail, const char* pTail) {
    const char* pName = GetWindowTitleName();
    size_t iFixed = strlen("Quillon - : ") + strlen(pHead) + strlen(pTail);
    size_t iRoom = TRAY_TIP_SIZE - 1 > iFixed ? TRAY_TIP_SIZE - 1 - iFixed : 0;
    size_t iNameLength = strlen(pName);
    size_t iDetailLength = strlen(pDetail);
    size_t iName = iNameLength;
    size_t iDetail = iDetailLength;
    // With 89 characters of room, a name and a detail of 60 each become 44 and 45. A name of 100
    // beside a detail of 20 gets 69, and the detail stays whole.
    if (iName + iDetail > iRoom) {
        // The name takes what the detail leaves, yet at least half the room.
        size_t iLeft = iRoom > iDetailLength ? iRoom - iDetailLength : 0;
        size_t iWanted = iLeft > iRoom / 2 ? iLeft : iRoom / 2;
        iName = iNameLength < iWanted ? iNameLength : iWanted;
        iDetail = iRoom - iName;
    }
    char name[TRAY_PIECE_SIZE];
    char detail[TRAY_PIECE_SIZE];
    CopyCut(name, sizeof(name), pName, iName);
    CopyCut(detail, sizeof(detail), pDetail, iDetail);
    // The smaller limit applies, so a caller's larger buffer still gets no more than 127
    // characters.
    BoundedFormat(pTip, iSize < (size_t)TRAY_TIP_SIZE ? iSize : (size_t)TRAY_TIP_SIZE, "Quillon - %s: %s%s%s",
                  name, pHead, detail, pTail);
}

// The head opens the parenthesis and the tail closes it, so a cut stage name or failure list still
// leaves a balanced tip.
void FormatTrayTip(char* pTip, size_t iSize) {
    char head[TRAY_PIECE_SIZE];
    char tail[TRAY_PIECE_SIZE];
    if (AppData.bBuildInProgress) {
        const PlatLocalTime& since = AppData.trayStageStarted;
        BoundedFormat(head, sizeof(head), "stage %d of %d (", AppData.iTrayStageNumber,
                      AppData.iTrayStageCount);
        BoundedFormat(tail, sizeof(tail), ") since %d:%02d", since.iHour, since.iMinute);
        // A stage on its second try or later says how many it has had.
        char stage[TRAY_PIECE_SIZE];
        if (AppData.iStageTry > 1)
            BoundedFormat(stage, sizeof(stage), "%s, %d tries", GetStageName(AppData.iBuildStage),
                          (int)AppData.iStageTry);
        else
            BoundedCopy(stage, sizeof(stage), GetStageName(AppData.iBuildStage));
        JoinTip(pTip, iSize, head, stage, tail);
        return;
    }
    char next[TRAY_PIECE_SIZE];
    FormatNextBuild(next, sizeof(next));
    const LastBuildSummary& last = AppData.lastBuild;
    if (!last.bHave) {
        // With an empty detail, the name may use all the room left by the fixed text.
        BoundedFormat(tail, sizeof(tail), ", %s", next);
        JoinTip(pTip, iSize, "idle, no build yet", "", tail);
        return;
    }
    if (!last.bFailed) {
        BoundedFormat(head, sizeof(head), "idle, last build ok at %d:%02d", last.ended.iHour,
                      last.ended.iMinute);
        BoundedFormat(tail, sizeof(tail), ", %s", next);
        JoinTip(pTip, iSize, head, "", tail);
        return;
    }
    BoundedFormat(head, sizeof(head), "idle, last build FAILED at %d:%02d (", last.ended.iHour,
                  last.ended.iMinute);
    BoundedFormat(tail, sizeof(tail), "), %s", next);
    JoinTip(pTip, iSize, head, last.failures, tail);
}

int GetTrayPicture(void) {
    // Tested first, so a running build hides the failure of the one before it.
    if (AppData.bBuildInProgress) return IDI_QUILLON_BUILDING;
    if (AppData.lastBuild.bHave && AppData.lastBuild.bFailed) return IDI_QUILLON_FAILED;
    return IDI_QUILLON;
}

void RefreshTrayIcon(void) {
    if (!AppData.bTrayIconWanted) return;
    char tip[TRAY_TIP_SIZE];
    FormatTrayTip(tip, sizeof(tip));
    PlatTrayModify(AppData.hWnd, AppData.hInstance, TRAY_ICON_ID, GetTrayPicture(), tip);
}

void OnTrayBuildStageChanged(void) {
    if (AppData.bBuildInProgress && AppData.iBuildStage >= BuildStage_GetLatestTools &&
        AppData.iBuildStage <= BuildStage_JoinDLC) {
        // Counts only stages that are switched on: if the first, third and fourth are on and the
        // fourth runs, this gives 3 of 3.
        int iNumber = 0;
        int iCount = 0;
        for (int iStage = BuildStage_GetLatestTools; iStage <= BuildStage_JoinDLC; ++iStage) {
            if (!IsStageOn(iStage)) continue;
            ++iCount;
            if (iStage <= AppData.iBuildStage) ++iNumber;
        }
        AppData.iTrayStageNumber = iNumber;
        AppData.iTrayStageCount = iCount;
        // Restarts "since" on each call within the stage range; outside it, number, count and time
        // keep their last values.
        PlatGetLocalTime(&AppData.trayStageStarted);
    }
    RefreshTrayIcon();
}

void OnTrayBuildEnded(const BuildReport* pReport) {
    const LastBuildSummary& last = *pReport->pSummary;
    int bWasFailed = pReport->bRunPreviousFailed;
    RefreshTrayIcon();
    if (!AppData.bTrayIconWanted || !last.bHave) return;
    char text[TRAY_NOTICE_TEXT_SIZE];
    if (last.bFailed) {
        if (last.failures[0] != '\0')
            CopyCut(text, sizeof(text), last.failures, sizeof(text) - 1);
        else
            BoundedFormat(text, sizeof(text), "The build FAILED at %d:%02d", last.ended.iHour,
                          last.ended.iMinute);
        PlatTrayNotice(AppData.hWnd, TRAY_ICON_ID, "Build failed", text, 1);
    } else if (bWasFailed) {
        BoundedFormat(text, sizeof(text), "The build ended ok at %d:%02d", last.ended.iHour,
                      last.ended.iMinute);
        PlatTrayNotice(AppData.hWnd, TRAY_ICON_ID, "Build fixed", text, 0);
    }
}

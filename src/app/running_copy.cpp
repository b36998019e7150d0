// The running copy's answers to other programs, and the asking program.
#include "app/running_copy.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/growing_text.h"
#include "base/version_info.h"
#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build/run/build_driver.h"
#include "build/run/build_events.h"
#include "build/run/build_request.h"
#include "build/run/export_lock.h"
#include "build/run/stop_build.h"
#include "build/schedule/daily_schedule.h"
#include "log/log.h"
#include "log/printable_text.h"
#include "state/app_data.h"
#include "state/window_timers.h"
#include "ui/resource.h"
#include "ui/window_commands.h"

enum {
    EXIT_OK = 0,
    EXIT_FAILED = 1,
    EXIT_NO_COPY = 3,
    EXIT_REFUSED = 4,
    FRAME_PAYLOAD_MAX = COPY_FRAME_MAX_SIZE - COPY_FRAME_HEAD_SIZE,
    // Room a log line leaves free in a client's queue: the lost lines' note
    // and the end frame always fit after it.
    LINE_KEEP_FREE = 256,
    SILENCE_LOOK_MS = 500,
    STATUS_TEXT_SIZE = 4 * SETTINGS_TEXT_SIZE + 1024,
    LINE_SIZE = LOG_LAUNCH_MESSAGE_SIZE + 64
};

// --- Frames ------------------------------------------------------------------

int ParseCopyFrame(const uint8_t* pData, size_t iSize, CopyFrame* pFrame) {
    static const uint8_t kStart[3] = {'Q', 'L', COPY_FRAME_VERSION};
    for (size_t i = 0; i < iSize && i < sizeof(kStart); ++i) {
        if (pData[i] != kStart[i]) return CopyFrame_Bad;
    }
    if (iSize < COPY_FRAME_HEAD_SIZE) return CopyFrame_Incomplete;
    size_t iLength = (size_t)pData[4] | ((size_t)pData[5] << 8);
    if (iLength > FRAME_PAYLOAD_MAX) return CopyFrame_Bad;
    if (iSize < COPY_FRAME_HEAD_SIZE + iLength) return CopyFrame_Incomplete;
    pFrame->iKind = pData[3];
    pFrame->pPayload = pData + COPY_FRAME_HEAD_SIZE;
    pFrame->iLength = iLength;
    pFrame->iFrameSize = COPY_FRAME_HEAD_SIZE + iLength;
    return CopyFrame_Whole;
}

size_t MakeCopyFrame(int iKind, const void* pPayload, size_t iLength, uint8_t* pOut, size_t iSize) {
    if (iLength > FRAME_PAYLOAD_MAX || iSize < COPY_FRAME_HEAD_SIZE + iLength) return 0;
    pOut[0] = 'Q';
    pOut[1] = 'L';
    pOut[2] = COPY_FRAME_VERSION;
    pOut[3] = (uint8_t)iKind;
    pOut[4] = (uint8_t)(iLength & 0xFF);
    pOut[5] = (uint8_t)(iLength >> 8);
    if (iLength > 0) memcpy(pOut + COPY_FRAME_HEAD_SIZE, pPayload, iLength);
    return COPY_FRAME_HEAD_SIZE + iLength;
}

int GetCopyPipeName(const char* pFileName, char* pName, size_t iSize) {
    uint64_t iForward = 0;
    uint64_t iBackward = 0;
    HashFileName(pFileName, &iForward, &iBackward);
    return BoundedFormat(pName, iSize, "Quillon-%016llx", (unsigned long long)iForward);
}

// --- The running copy's clients ---------------------------------------------------

enum ClientState {
    Client_Free = 0,
    Client_Unheard,   // connected, its request not yet whole
    Client_Waiting,   // /start /wait: the build's lines go to it until it ends
    Client_Quitting,  // /quit: answered at the program's end
    Client_Answered   // answered and closed; ignored until its number comes again
};

struct CopyClient {
    int32_t iState;  // ClientState
    uint32_t iConnectedTick;
    uint32_t iPid;
    char program[PLAT_PIPE_PROGRAM_SIZE];
    uint8_t received[COPY_FRAME_MAX_SIZE];
    size_t iReceived;
    int32_t iLinesLost;  // lines a waiting client's full queue could not take
};

// What the last ended build of this run was, kept at its end.
struct LastCopyBuild {
    int32_t bHave;
    PlatLocalTime start;
    PlatLocalTime ended;
    char result[16];
    int32_t iFailedStage;  // BuildStage of its first failed row, 0 none
};
static LastCopyBuild s_lastBuild;

static CopyClient s_clients[PLAT_PIPE_CLIENTS];
static char s_servedPipe[COPY_PIPE_NAME_SIZE];        // "" when none is served
static char s_servedControlId[PLAT_ACCOUNT_ID_SIZE];  // of the pipe served
static int32_t s_iLoadsSeen = 0;
static int32_t s_bSilenceTimerArmed = 0;
static int32_t s_bTapInstalled = 0;
static char s_pendingLine[LINE_SIZE];  // the log's line being written, for the waiting clients
static size_t s_iPendingLength = 0;

// Sends pText (iLength bytes) as text frames, all of it or nothing.
static int SendText(int iClient, const char* pText, size_t iLength, size_t iKeepFree) {
    static uint8_t s_frames[2 * LINE_SIZE];
    size_t iUsed = 0;
    size_t iDone = 0;
    while (iDone < iLength) {
        size_t iPiece = iLength - iDone;
        if (iPiece > (size_t)FRAME_PAYLOAD_MAX) iPiece = FRAME_PAYLOAD_MAX;
        size_t iMade =
            MakeCopyFrame(COPY_FRAME_TEXT, pText + iDone, iPiece, s_frames + iUsed, sizeof(s_frames) - iUsed);
        if (iMade == 0) return 0;
        iUsed += iMade;
        iDone += iPiece;
    }
    return PlatSendToPipeClient(iClient, s_frames, iUsed, iKeepFree);
}

// The lost lines' note, when there is one to give; 1 when none is owed now.
static int SendLostLinesNote(int iClient) {
    CopyClient* pClient = &s_clients[iClient];
    if (pClient->iLinesLost == 0) return 1;
    char note[64];
    BoundedFormat(note, sizeof(note), "| ... %d lines not sent\n", (int)pClient->iLinesLost);
    if (!SendText(iClient, note, strlen(note), 0)) return 0;
    pClient->iLinesLost = 0;
    return 1;
}

// The answer's last frame, then the connection ends once it has gone.
static void EndClient(int iClient, int iStatus) {
    uint8_t frame[COPY_FRAME_HEAD_SIZE + 1];
    uint8_t status = (uint8_t)iStatus;
    size_t iMade = MakeCopyFrame(COPY_FRAME_END, &status, 1, frame, sizeof(frame));
    PlatSendToPipeClient(iClient, frame, iMade, 0);
    PlatClosePipeClient(iClient, 0);
    s_clients[iClient].iState = Client_Answered;
}

// The answer's one line (a fresh client's queue takes it whole), then its end.
static void AnswerClient(int iClient, const char* pLine, int iStatus) {
    if (SendText(iClient, pLine, strlen(pLine), 0)) SendText(iClient, "\n", 1, 0);
    EndClient(iClient, iStatus);
}

static void DropClient(int iClient) {
    PlatClosePipeClient(iClient, 1);
    s_clients[iClient].iState = Client_Free;
}

// The log's messages, gathered into lines for the waiting clients: a client
// whose queue is full loses the line, and hears how many right before the
// next line it takes (the note and that line go together or not at all).
static void SendLineToWaiting(const char* pLine, size_t iLength) {
    static char s_noted[LINE_SIZE + 64];
    for (int i = 0; i < PLAT_PIPE_CLIENTS; ++i) {
        CopyClient* pClient = &s_clients[i];
        if (pClient->iState != Client_Waiting) continue;
        size_t iNote = 0;
        if (pClient->iLinesLost > 0) {
            BoundedFormat(s_noted, sizeof(s_noted), "| ... %d lines not sent\n", (int)pClient->iLinesLost);
            iNote = strlen(s_noted);
        }
        if (iNote + iLength > sizeof(s_noted)) iLength = sizeof(s_noted) - iNote;
        memcpy(s_noted + iNote, pLine, iLength);
        if (SendText(i, s_noted, iNote + iLength, LINE_KEEP_FREE))
            pClient->iLinesLost = 0;
        else
            ++pClient->iLinesLost;
    }
}

static int AnyWaiting(void) {
    for (const CopyClient& client : s_clients) {
        if (client.iState == Client_Waiting) return 1;
    }
    return 0;
}

static void TapLog(const char* pText) {
    if (!AnyWaiting()) {
        s_iPendingLength = 0;
        return;
    }
    for (const char* p = pText; *p != '\0'; ++p) {
        if (s_iPendingLength < sizeof(s_pendingLine)) s_pendingLine[s_iPendingLength++] = *p;
        if (*p == '\n') {
            SendLineToWaiting(s_pendingLine, s_iPendingLength);
            s_iPendingLength = 0;
        }
    }
}

// Every waiting client gets its lost lines' note and iStatus.
static void EndWaitingClients(int iStatus) {
    for (int i = 0; i < PLAT_PIPE_CLIENTS; ++i) {
        if (s_clients[i].iState != Client_Waiting) continue;
        if (s_iPendingLength > 0 && !SendText(i, s_pendingLine, s_iPendingLength, LINE_KEEP_FREE))
            ++s_clients[i].iLinesLost;
        SendLostLinesNote(i);
        EndClient(i, iStatus);
    }
    s_iPendingLength = 0;
}

static void KeepLastBuild(const BuildReport* pReport);

void OnRunningCopyBuildEnded(const BuildReport* pReport) {
    KeepLastBuild(pReport);
    // Only a night whose every stage exited 0 is a good one: a stopped one is not.
    EndWaitingClients(strcmp(s_lastBuild.result, "ok") == 0 ? EXIT_OK : EXIT_FAILED);
}

void OnRunningCopyStartRefused(void) { EndWaitingClients(EXIT_REFUSED); }

// --- The requests, through the window's own roads ------------------------------

// "<what> requested by <program name> (pid N) at ".
static void LogRequest(const char* pWhat, const CopyClient* pClient) {
    char shown[PLAT_PIPE_PROGRAM_SIZE];
    CopyPrintable(shown, sizeof(shown),
                  pClient->program[0] != '\0' ? pClient->program : "an unknown program");
    char line[LOG_MESSAGE_SIZE];
    BoundedFormat(line, sizeof(line), "%s requested by %s (pid %u) at ", pWhat, shown,
                  (unsigned)pClient->iPid);
    LogEvent(line);
}

static void ActOnStart(int iClient, int bWait) {
    if (CanStopBuild()) {
        AnswerClient(iClient, "A build is running, not started", EXIT_REFUSED);
        return;
    }
    // A waiting client hears the lines from its request's own on.
    if (bWait) s_clients[iClient].iState = Client_Waiting;
    LogRequest("Build", &s_clients[iClient]);
    RequestBuild(BuildTrigger_Requested);
    // The build starts now, as a start-up request does, so the answer can say so.
    RunBuildDriverStep();
    // A waiting client already answered was told by the build's end or its refusal.
    if (bWait && s_clients[iClient].iState != Client_Waiting) return;
    if (!AppData.bBuildInProgress)
        AnswerClient(iClient, "The build did not start", EXIT_REFUSED);
    else if (!bWait)
        AnswerClient(iClient, "Build started", EXIT_OK);
}

static void ActOnStop(int iClient) {
    if (!CanStopBuild()) {
        AnswerClient(iClient, "No build is running", EXIT_REFUSED);
        return;
    }
    LogRequest("Stop", &s_clients[iClient]);
    WindowSysCommand(SYSCOMMAND_STOP_BUILD);
    AnswerClient(iClient, "Build stopped", EXIT_OK);
}

static void ActOnStatus(int iClient) {
    static char s_status[STATUS_TEXT_SIZE];
    if (!FormatCopyStatus(s_status, sizeof(s_status))) BoundedCopy(s_status, sizeof(s_status), "{}");
    AnswerClient(iClient, s_status, EXIT_OK);
}

static void ActOnQuit(int iClient) {
    LogRequest("Exit", &s_clients[iClient]);
    s_clients[iClient].iState = Client_Quitting;
    OnCommand(PLAT_BN_CLICKED, IDC_EXIT, 0);
}

// The client's whole request: one frame without payload, nothing after it.
static void ActOnRequest(int iClient, const CopyFrame* pFrame) {
    if (pFrame->iLength != 0 || pFrame->iFrameSize != s_clients[iClient].iReceived) {
        DropClient(iClient);
        return;
    }
    switch (pFrame->iKind) {
    case CopyRequest_Start: ActOnStart(iClient, 0); break;
    case CopyRequest_StartWait: ActOnStart(iClient, 1); break;
    case CopyRequest_Stop: ActOnStop(iClient); break;
    case CopyRequest_Status: ActOnStatus(iClient); break;
    case CopyRequest_Quit: ActOnQuit(iClient); break;
    default: DropClient(iClient); break;
    }
}

static void OnClientData(int iClient, const uint8_t* pData, size_t iSize) {
    CopyClient* pClient = &s_clients[iClient];
    // Bytes after the request are not read: the request was acted on.
    if (pClient->iState != Client_Unheard) return;
    if (iSize > sizeof(pClient->received) - pClient->iReceived) {
        DropClient(iClient);
        return;
    }
    memcpy(pClient->received + pClient->iReceived, pData, iSize);
    pClient->iReceived += iSize;
    CopyFrame frame;
    int iParse = ParseCopyFrame(pClient->received, pClient->iReceived, &frame);
    if (iParse == CopyFrame_Bad)
        DropClient(iClient);
    else if (iParse == CopyFrame_Whole)
        ActOnRequest(iClient, &frame);
}

static void OnPipeEvent(const PlatPipeEvent* pEvent) {
    if (pEvent->iClient < 0 || pEvent->iClient >= PLAT_PIPE_CLIENTS) return;
    CopyClient* pClient = &s_clients[pEvent->iClient];
    switch (pEvent->iKind) {
    case PlatPipe_Connected:
        memset(pClient, 0, sizeof(*pClient));
        pClient->iState = Client_Unheard;
        pClient->iConnectedTick = PlatTickCountMs();
        pClient->iPid = pEvent->iPid;
        BoundedCopy(pClient->program, sizeof(pClient->program), pEvent->program);
        break;
    case PlatPipe_Data: OnClientData(pEvent->iClient, pEvent->pData, pEvent->iSize); break;
    case PlatPipe_Gone: pClient->iState = Client_Free; break;
    default: break;
    }
}

// --- Serving the pipe of the loaded settings file -----------------------------------

static void DropAllClients(void) {
    for (CopyClient& client : s_clients) client.iState = Client_Free;
}

static void StopServing(void) {
    PlatStopServingPipe();
    DropAllClients();
    s_servedPipe[0] = '\0';
    s_servedControlId[0] = '\0';
}

// The control account's identifier ("" none or unknown), warned about at each load when unknown.
static void LookUpControlAccount(char* pId, size_t iSize, int bWarn) {
    pId[0] = '\0';
    const char* pAccount = AppData.settings.sControlAccount;
    if (pAccount[0] == '\0' || PlatLookUpAccount(pAccount, pId, iSize)) return;
    pId[0] = '\0';
    if (!bWarn) return;
    static char s_file[SETTINGS_TEXT_SIZE];
    static char s_account[SETTINGS_TEXT_SIZE];
    CopyPrintable(s_file, sizeof(s_file), AppData.loadedSettingsFile);
    CopyPrintable(s_account, sizeof(s_account), pAccount);
    LogPrintf("Warning: %s sControlAccount = %s is not a known account, only this user may send requests\n",
              s_file, s_account);
}

static void FollowLoadedSettings(void) {
    if (AppData.iSettingsLoads == s_iLoadsSeen) return;
    s_iLoadsSeen = AppData.iSettingsLoads;
    char name[COPY_PIPE_NAME_SIZE];
    char controlId[PLAT_ACCOUNT_ID_SIZE];
    LookUpControlAccount(controlId, sizeof(controlId), 1);
    if (!GetCopyPipeName(AppData.loadedSettingsFile, name, sizeof(name))) return;
    if (strcmp(name, s_servedPipe) == 0 && strcmp(controlId, s_servedControlId) == 0) return;
    StopServing();
    int bNameTaken = 0;
    if (PlatServePipe(name, controlId, &bNameTaken)) {
        BoundedCopy(s_servedPipe, sizeof(s_servedPipe), name);
        BoundedCopy(s_servedControlId, sizeof(s_servedControlId), controlId);
        return;
    }
    char line[LOG_MESSAGE_SIZE];
    if (bNameTaken)
        BoundedFormat(line, sizeof(line),
                      "Warning: cannot answer requests, another program holds \\\\.\\pipe\\%s at ", name);
    else
        BoundedFormat(line, sizeof(line), "Warning: cannot answer requests on \\\\.\\pipe\\%s at ", name);
    LogEvent(line);
}

// Drops the clients silent too long; the timer looks again while any is unheard.
static void LookAtSilentClients(void) {
    int bAnyUnheard = 0;
    uint32_t iNow = PlatTickCountMs();
    for (int i = 0; i < PLAT_PIPE_CLIENTS; ++i) {
        if (s_clients[i].iState != Client_Unheard) continue;
        if (iNow - s_clients[i].iConnectedTick >= COPY_CLIENT_SILENCE_MS)
            DropClient(i);
        else
            bAnyUnheard = 1;
    }
    if (bAnyUnheard && !s_bSilenceTimerArmed)
        PlatSetTimer(AppData.hWnd, TIMER_REQUEST_SILENCE, SILENCE_LOOK_MS);
    if (!bAnyUnheard && s_bSilenceTimerArmed) PlatKillTimer(AppData.hWnd, TIMER_REQUEST_SILENCE);
    s_bSilenceTimerArmed = bAnyUnheard;
}

void ServeRunningCopy(void) {
    if (!s_bTapInstalled) {
        SetLogTap(TapLog);
        s_bTapInstalled = 1;
    }
    FollowLoadedSettings();
    if (s_servedPipe[0] == '\0') return;
    PlatPipeEvent event;
    while (PlatTakePipeEvent(&event)) OnPipeEvent(&event);
    LookAtSilentClients();
}

void EndRunningCopy(void) {
    // A build that did not end before the program does is not a good one.
    EndWaitingClients(EXIT_FAILED);
    for (int i = 0; i < PLAT_PIPE_CLIENTS; ++i) {
        if (s_clients[i].iState == Client_Quitting) EndClient(i, EXIT_OK);
    }
    ResetRunningCopy();
}

void ResetRunningCopy(void) {
    if (s_servedPipe[0] != '\0') StopServing();
    DropAllClients();
    SetLogTap(nullptr);
    s_bTapInstalled = 0;
    s_iLoadsSeen = 0;
    s_bSilenceTimerArmed = 0;
    s_iPendingLength = 0;
    memset(&s_lastBuild, 0, sizeof(s_lastBuild));
}

// --- The /status object -------------------------------------------------------------

// A JSON string of pText (the 8-bit code page), as UTF-8.
static void PutString(GrowingText* pJson, const char* pText) {
    static char s_utf8[SETTINGS_TEXT_SIZE * 3];
    if (!PlatToUtf8(pText, strlen(pText), 0, s_utf8, sizeof(s_utf8))) {
        pJson->bFitted = 0;
        return;
    }
    AppendJsonString(pJson, s_utf8);
}

// A member after the object's first: its comma, name and string.
static void PutMember(GrowingText* pJson, const char* pName, const char* pText) {
    AppendGrowingFormat(pJson, ",\"%s\":", pName);
    PutString(pJson, pText);
}

static void PutTimeMember(GrowingText* pJson, const char* pName, const PlatLocalTime* pTime) {
    char text[32];
    FormatIsoTime(text, sizeof(text), pTime);
    PutMember(pJson, pName, text);
}

// What a build's rows say of it, into *pLast.
static void DescribeBuild(const PlatLocalTime* pStart, const PlatLocalTime* pEnded, const HistoryBuild* pRows,
                          int bFailed, LastCopyBuild* pLast) {
    pLast->bHave = 1;
    pLast->start = *pStart;
    pLast->ended = *pEnded;
    pLast->iFailedStage = 0;
    int bStopped = 0;
    for (int i = 0; pRows != nullptr && i < pRows->iStageCount; ++i) {
        const HistoryStageRow& row = pRows->stages[i];
        if (row.iOutcome == StageOutcome_Stopped) bStopped = 1;
        if (pLast->iFailedStage == 0 && IsStageRowFailed(row.iOutcome, row.bHaveExitCode, row.iExitCode))
            pLast->iFailedStage = row.iStage;
    }
    BoundedCopy(pLast->result, sizeof(pLast->result), bStopped ? "stopped" : bFailed ? "FAILED" : "ok");
}

static void KeepLastBuild(const BuildReport* pReport) {
    DescribeBuild(&pReport->start, &pReport->pSummary->ended, pReport->pRows, pReport->pSummary->bFailed,
                  &s_lastBuild);
}

// Before this copy has ended a build: the last ended one of the history
// file (of its last two, the one after an interrupted one counting).
static int ReadLastBuildFromHistory(LastCopyBuild* pLast) {
    static HistoryBuild s_builds[2];
    char name[SETTINGS_TEXT_SIZE];
    if (!GetHistoryFileName(name, sizeof(name))) return 0;
    int iCount = ReadBuildHistory(name, s_builds, 2);
    for (int i = iCount - 1; i >= 0; --i) {
        const HistoryBuild* pBuild = &s_builds[i];
        if (!pBuild->bEnded) continue;
        DescribeBuild(&pBuild->start, &pBuild->ended, pBuild, !pBuild->bOk, pLast);
        return 1;
    }
    return 0;
}

int FormatCopyStatus(char* pText, size_t iSize) {
    GrowingText json;
    StartGrowingText(&json, pText, iSize);
    AppendGrowingText(&json, "{\"settings\":");
    PutString(&json, AppData.loadedSettingsFile);
    char title[SETTINGS_TEXT_SIZE];
    GetSettingsFileTitle(title, sizeof(title));
    PutMember(&json, "name", title);
    AppendGrowingFormat(&json, ",\"pid\":%u", (unsigned)PlatGetProcessId());
    PutMember(&json, "version", QuillonVersion());
    PutMember(&json, "build", QuillonBuildId());
    int bBuilding = AppData.bBuildInProgress != 0;
    PutMember(&json, "state", bBuilding ? "building" : "idle");
    const char* pStage = bBuilding ? GetStageName(AppData.iBuildStage) : nullptr;
    if (pStage != nullptr && pStage[0] != '\0' && AppData.iBuildStage >= BuildStage_GetLatestTools &&
        AppData.iBuildStage <= BuildStage_JoinDLC) {
        PutMember(&json, "stage", pStage);
        PutTimeMember(&json, "stageStarted", &AppData.trayStageStarted);
    }
    AppendGrowingText(&json, AppData.bScheduledBuildEnabled ? ",\"schedule\":true" : ",\"schedule\":false");
    if (AppData.bScheduledBuildEnabled) {
        PlatLocalTime now;
        PlatLocalTime next;
        PlatGetLocalTime(&now);
        GetNextDailyBuild(&now, &next);
        PutTimeMember(&json, "nextBuild", &next);
    }
    static LastCopyBuild s_shown;
    s_shown = s_lastBuild;
    if (s_shown.bHave || ReadLastBuildFromHistory(&s_shown)) {
        // The first member without its comma.
        char start[32];
        FormatIsoTime(start, sizeof(start), &s_shown.start);
        AppendGrowingText(&json, ",\"lastBuild\":{\"start\":");
        PutString(&json, start);
        PutTimeMember(&json, "end", &s_shown.ended);
        PutMember(&json, "result", s_shown.result);
        const char* pFailed = s_shown.iFailedStage != 0 ? GetStageName(s_shown.iFailedStage) : nullptr;
        if (pFailed != nullptr && pFailed[0] != '\0') PutMember(&json, "failedStage", pFailed);
        AppendGrowingText(&json, "}");
    }
    AppendGrowingText(&json, "}");
    if (!json.bFitted) pText[0] = '\0';
    return json.bFitted;
}

// --- The asking program ---------------------------------------------------------------

int AskRunningCopy(const char* pFullName, int iRequest) {
    static char s_shown[SETTINGS_TEXT_SIZE];
    static char s_line[SETTINGS_TEXT_SIZE + 64];
    CopyPrintable(s_shown, sizeof(s_shown), pFullName);
    char name[COPY_PIPE_NAME_SIZE];
    PlatPipeConnection hPipe =
        GetCopyPipeName(pFullName, name, sizeof(name)) ? PlatConnectPipe(name, 2000) : nullptr;
    if (hPipe == nullptr) {
        BoundedFormat(s_line, sizeof(s_line), "No running copy of \"%s\"\n", s_shown);
        PlatWriteStdout(s_line);
        return EXIT_NO_COPY;
    }
    uint8_t request[COPY_FRAME_HEAD_SIZE];
    size_t iMade = MakeCopyFrame(iRequest, nullptr, 0, request, sizeof(request));
    int iStatus = EXIT_FAILED;
    if (PlatWritePipe(hPipe, request, iMade)) {
        static uint8_t s_received[2 * COPY_FRAME_MAX_SIZE];
        static char s_text[COPY_FRAME_MAX_SIZE + 1];
        size_t iHeld = 0;
        int bEnded = 0;
        while (!bEnded) {
            size_t iRead = PlatReadPipe(hPipe, s_received + iHeld, sizeof(s_received) - iHeld);
            if (iRead == 0) break;
            iHeld += iRead;
            CopyFrame frame;
            size_t iTaken = 0;
            int iParse = CopyFrame_Incomplete;
            while (!bEnded && (iParse = ParseCopyFrame(s_received + iTaken, iHeld - iTaken, &frame)) ==
                                  CopyFrame_Whole) {
                if (frame.iKind == COPY_FRAME_TEXT) {
                    memcpy(s_text, frame.pPayload, frame.iLength);
                    s_text[frame.iLength] = '\0';
                    PlatWriteStdout(s_text);
                } else if (frame.iKind == COPY_FRAME_END && frame.iLength == 1) {
                    iStatus = frame.pPayload[0];
                    bEnded = 1;
                }
                iTaken += frame.iFrameSize;
            }
            if (iParse == CopyFrame_Bad) break;
            memmove(s_received, s_received + iTaken, iHeld - iTaken);
            iHeld -= iTaken;
        }
        if (!bEnded) {
            BoundedFormat(s_line, sizeof(s_line), "The running copy of \"%s\" ended its answer early\n",
                          s_shown);
            PlatWriteStdout(s_line);
        }
    }
    PlatClosePipeConnection(hPipe);
    return iStatus;
}

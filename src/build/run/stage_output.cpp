// Each launch's output kept in a file beside the log: the folders and names,
// the launch through that file, its failing lines in the log and the page's
// links to it.
#include "build/run/stage_output.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "log/log.h"
#include "state/app_data.h"

enum { STAGE_FILE_NAME_SIZE = STAGE_OUTPUT_NAME_SIZE + BUILD_FOLDER_NAME_LENGTH + 64 };

// The running build's names and its latest launch.
struct StageOutputState {
    char outputFolder[STAGE_OUTPUT_NAME_SIZE];  // Quillon_<name>.output
    int32_t bOutputFolderFitted;
    char buildFolderName[BUILD_FOLDER_NAME_LENGTH + 1];
    int32_t iLaunchStage;  // set right before a launch, 0 after it
    int32_t bLastKept;     // the latest launch's output went to lastFile
    int32_t bTailLogged;   // the latest launch's last lines are in the log
    char lastFile[STAGE_FILE_NAME_SIZE];
    PlatJob hJob;  // made with the latest launch, until taken over
    PlatProcess hJobProcess;
};

static StageOutputState s_output;

// The output folder's name: the log's, with ".output" for ".log".
static int GetOutputFolderName(char* pName, size_t iSize) {
    return GetLogSiblingFileName(".output", pName, iSize);
}

void BeginStageOutput(const PlatLocalTime* pBuildStart) {
    ReleaseStageOutputJob();
    s_output.iLaunchStage = 0;
    s_output.bLastKept = 0;
    s_output.bTailLogged = 0;
    s_output.lastFile[0] = '\0';
    s_output.bOutputFolderFitted = GetOutputFolderName(s_output.outputFolder, sizeof(s_output.outputFolder));
    FormatBuildFolderName(pBuildStart, s_output.buildFolderName, sizeof(s_output.buildFolderName));
    const Settings& s = BuildSettings();
    if (!s.bKeepStageOutput || !s_output.bOutputFolderFitted) return;
    int iRemoved = RemoveOldBuildFolders(s_output.outputFolder, pBuildStart, s.iKeepStageOutputDays,
                                         s_output.buildFolderName);
    if (iRemoved == OUTPUT_FOLDER_IS_LINK) {
        static char s_full[STAGE_OUTPUT_NAME_SIZE * 2];
        static char s_event[STAGE_OUTPUT_NAME_SIZE * 2 + 96];
        if (!PlatGetFullPathName(s_output.outputFolder, s_full, sizeof(s_full)))
            BoundedCopy(s_full, sizeof(s_full), s_output.outputFolder);
        BoundedFormat(s_event, sizeof(s_event),
                      "Warning: stage output folder %s is a link, old output is not removed at ", s_full);
        LogEvent(s_event);
        return;
    }
    if (iRemoved == 0) return;
    LogPrintf("Removed %d old stage output folders at ", iRemoved);
    LogTime();
    LogPrintf("\n");
}

void SetStageOutputLaunch(int iStage) {
    s_output.iLaunchStage = iStage;
    s_output.bLastKept = 0;
    s_output.bTailLogged = 0;
}

// The absolute name of pName for the log, as given when it has none.
static void LogWithFullName(const char* pFormat, const char* pName) {
    static char s_fullName[STAGE_FILE_NAME_SIZE * 2];
    if (!PlatGetFullPathName(pName, s_fullName, sizeof(s_fullName)))
        BoundedCopy(s_fullName, sizeof(s_fullName), pName);
    LogPrintf(pFormat, s_fullName);
}

// The warning of a launch whose output folder has no name (a title too long
// for its names): the intended name, shortened with "..." when it is longer
// than its buffer, as every name beside the log is in a warning.
static void WarnOutputFolderNotNamed(void) {
    static char s_intended[STAGE_OUTPUT_NAME_SIZE * 2];
    GetLogSiblingWarningName(".output", sizeof(s_output.outputFolder), s_intended, sizeof(s_intended));
    LogPrintf("Warning: cannot keep stage output in %s, running without it\n", s_intended);
}

int StartWithStageOutput(const char* pFile, const char* pParams, PlatProcess* phProcess, uint32_t* pError) {
    int iStage = s_output.iLaunchStage;
    s_output.iLaunchStage = 0;
    if (!BuildSettings().bKeepStageOutput || iStage == 0) return 0;
    ReleaseStageOutputJob();

    static char s_buildFolder[STAGE_FILE_NAME_SIZE];
    static char s_file[STAGE_FILE_NAME_SIZE];
    int bNamed = s_output.bOutputFolderFitted &&
                 BoundedFormat(s_buildFolder, sizeof(s_buildFolder), "%s\\%s", s_output.outputFolder,
                               s_output.buildFolderName) &&
                 FormatStageFileName(s_file, sizeof(s_file), s_buildFolder, "\\", iStage);
    // Both folders are made at each launch, so one removed during the night
    // is there again for the next stage.
    int bOutputFolder = bNamed && PlatCreateFolder(s_output.outputFolder);
    if (!bOutputFolder || !PlatCreateFolder(s_buildFolder)) {
        if (!s_output.bOutputFolderFitted) {
            WarnOutputFolderNotNamed();
            return 0;
        }
        LogWithFullName("Warning: cannot keep stage output in %s, running without it\n",
                        bOutputFolder ? s_buildFolder : s_output.outputFolder);
        return 0;
    }
    int bOutputFailed = 0;
    PlatJob hJob = nullptr;
    // A retried stage's tries share its file, one after the other.
    int bAppend = iStage == AppData.iBuildStage && AppData.iStageTry > 1;
    PlatProcess hProcess =
        PlatStartWithOutputFile(pFile, pParams, s_file, bAppend, &hJob, &bOutputFailed, pError);
    if (hProcess == nullptr && bOutputFailed) {
        LogWithFullName("Warning: cannot keep stage output in %s, running without it\n", s_file);
        return 0;
    }
    *phProcess = hProcess;
    if (hProcess == nullptr) return 1;
    s_output.hJob = hJob;
    s_output.hJobProcess = hProcess;
    s_output.bLastKept = 1;
    BoundedCopy(s_output.lastFile, sizeof(s_output.lastFile), s_file);
    LogTime();
    LogWithFullName(" - Output goes to %s\n", s_file);
    return 1;
}

PlatJob TakeStageOutputJob(PlatProcess hProcess) {
    if (hProcess == nullptr || hProcess != s_output.hJobProcess) return nullptr;
    PlatJob hJob = s_output.hJob;
    s_output.hJob = nullptr;
    s_output.hJobProcess = nullptr;
    return hJob;
}

void ReleaseStageOutputJob(void) {
    PlatCloseJob(s_output.hJob);
    s_output.hJob = nullptr;
    s_output.hJobProcess = nullptr;
}

enum { TAIL_CHUNK_SIZE = 4096, TAIL_SCAN_LIMIT = 16 * 1024 * 1024 };

// Where the last STAGE_OUTPUT_TAIL_LINES lines before iEnd begin: after the
// line feed that ends the line before them, or at the file's start (or as
// far back as the scan goes, for lines of many megabytes).
static int64_t FindTailStart(FILE* pFile, int64_t iEnd) {
    static char s_chunk[TAIL_CHUNK_SIZE];
    int iBreaks = 0;
    int64_t iPos = iEnd;
    while (iPos > 0 && iEnd - iPos < TAIL_SCAN_LIMIT) {
        int64_t iSize = iPos < TAIL_CHUNK_SIZE ? iPos : (int64_t)TAIL_CHUNK_SIZE;
        iPos -= iSize;
        if (!PlatSeekFile(pFile, iPos) || PlatReadFile(pFile, s_chunk, (size_t)iSize) != (size_t)iSize)
            return iEnd;
        for (int64_t i = iSize - 1; i >= 0; --i) {
            if (s_chunk[i] == '\n' && ++iBreaks == STAGE_OUTPUT_TAIL_LINES) return iPos + i + 1;
        }
    }
    return iPos;
}

struct TailLine {
    char text[STAGE_OUTPUT_TAIL_LINE_CHARS + 4];
    size_t iLength;  // characters of the line so far, kept or not
    int32_t bCarriageReturn;
    StageOutputLineSink pSink;
    void* pContext;
};

static void PutTailChar(TailLine* pLine, char c) {
    if (pLine->iLength < STAGE_OUTPUT_TAIL_LINE_CHARS) {
        unsigned char u = (unsigned char)c;
        // One line of output stays one line of the log.
        pLine->text[pLine->iLength] = (u < 0x20 && u != '\t') || u == 0x7F ? '?' : c;
    }
    ++pLine->iLength;
}

// A carriage return still pending here ended the line with its line feed
// (or the file), so it is not shown.
static void EndTailLine(TailLine* pLine) {
    size_t iKept =
        pLine->iLength < STAGE_OUTPUT_TAIL_LINE_CHARS ? pLine->iLength : (size_t)STAGE_OUTPUT_TAIL_LINE_CHARS;
    pLine->text[iKept] = '\0';
    if (pLine->iLength > STAGE_OUTPUT_TAIL_LINE_CHARS) BoundedCopy(pLine->text + iKept, 4, "...");
    pLine->pSink(pLine->pContext, pLine->text);
    pLine->iLength = 0;
    pLine->bCarriageReturn = 0;
}

// A line ends at a line feed, and a carriage return right before it is
// part of that end; any other shows as "?".
static void PutTailByte(TailLine* pLine, char c) {
    if (c == '\n') {
        pLine->bCarriageReturn = 0;
        EndTailLine(pLine);
        return;
    }
    if (pLine->bCarriageReturn) PutTailChar(pLine, '\r');
    pLine->bCarriageReturn = c == '\r';
    if (!pLine->bCarriageReturn) PutTailChar(pLine, c);
}

int ReadStageOutputTail(const char* pName, StageOutputLineSink pSink, void* pContext) {
    FILE* pFile = PlatOpenSharedFile(pName);
    if (pFile == nullptr) return 0;
    int64_t iSize = PlatGetFileSize(pFile);
    // A line feed that ends the file ends its last line; it opens none.
    int64_t iEnd = iSize;
    char cLast = '\0';
    if (iSize > 0 && PlatSeekFile(pFile, iSize - 1) && PlatReadFile(pFile, &cLast, 1) == 1 && cLast == '\n')
        --iEnd;
    int64_t iPos = iSize > 0 ? FindTailStart(pFile, iEnd) : 0;
    static TailLine s_line;
    static char s_chunk[TAIL_CHUNK_SIZE];
    s_line.iLength = 0;
    s_line.bCarriageReturn = 0;
    s_line.pSink = pSink;
    s_line.pContext = pContext;
    // A file of one line feed still holds one (empty) line.
    int bAny = iSize > 0;
    if (iPos < iEnd && PlatSeekFile(pFile, iPos)) {
        while (iPos < iEnd) {
            size_t iWant = iEnd - iPos < TAIL_CHUNK_SIZE ? (size_t)(iEnd - iPos) : (size_t)TAIL_CHUNK_SIZE;
            size_t iRead = PlatReadFile(pFile, s_chunk, iWant);
            if (iRead == 0) break;
            for (size_t i = 0; i < iRead; ++i) PutTailByte(&s_line, s_chunk[i]);
            iPos += (int64_t)iRead;
        }
    }
    if (bAny) EndTailLine(&s_line);
    PlatCloseFile(pFile);
    return 1;
}

static void LogTailLine(void* /*pContext*/, const char* pLine) {
    LogTime();
    LogPrintf(" - | %s\n", pLine);
}

void LogStageOutputTail(void) {
    // A try's lines come once: a stop while its retry waits comes after its exit line gave them.
    if (!s_output.bLastKept || s_output.bTailLogged) return;
    s_output.bTailLogged = 1;
    ReadStageOutputTail(s_output.lastFile, LogTailLine, nullptr);
}

// The name of stage iStage's output file in the running or last build's folder; 0 when it has none.
static int NameStageOutputFile(int iStage, char* pName, size_t iSize) {
    static char s_buildFolder[STAGE_FILE_NAME_SIZE];
    return s_output.bOutputFolderFitted &&
           BoundedFormat(s_buildFolder, sizeof(s_buildFolder), "%s\\%s", s_output.outputFolder,
                         s_output.buildFolderName) &&
           FormatStageFileName(pName, iSize, s_buildFolder, "\\", iStage);
}

int ReadStageOutputTailOf(int iStage, StageOutputLineSink pSink, void* pContext) {
    // The room the outlets gave the name when each named the file itself.
    static char s_name[STAGE_OUTPUT_NAME_SIZE + 64];
    return NameStageOutputFile(iStage, s_name, sizeof(s_name)) &&
           ReadStageOutputTail(s_name, pSink, pContext);
}

int GetStageOutputFileName(int iStage, char* pName, size_t iSize) {
    int bNamed = NameStageOutputFile(iStage, pName, iSize);
    FILE* pFile = bNamed ? PlatOpenSharedFile(pName) : nullptr;
    if (pFile != nullptr) {
        PlatCloseFile(pFile);
        return 1;
    }
    if (iSize > 0) pName[0] = '\0';
    return 0;
}

// pText for a link: every byte below 0x80 but letters, digits and "-._~" as
// %XX. Bytes from 0x80 up stay: the browser reads them in the page's code
// page and makes the link's own encoding of them.
static int PutLinkPart(char* pLink, size_t iSize, size_t* piUsed, const char* pText) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* p = pText; *p != '\0'; ++p) {
        unsigned char c = (unsigned char)*p;
        int bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c >= 0x80;
        size_t iNeed = bPlain ? 1 : 3;
        if (*piUsed + iNeed >= iSize) return 0;
        if (bPlain) {
            pLink[(*piUsed)++] = (char)c;
        } else {
            pLink[(*piUsed)++] = '%';
            pLink[(*piUsed)++] = kHex[c >> 4];
            pLink[(*piUsed)++] = kHex[c & 15];
        }
    }
    pLink[*piUsed] = '\0';
    return 1;
}

static int PutLinkSeparator(char* pLink, size_t iSize, size_t* piUsed) {
    if (*piUsed + 1 >= iSize) return 0;
    pLink[(*piUsed)++] = '/';
    pLink[*piUsed] = '\0';
    return 1;
}

// The stage files found in one build folder: one listing serves a page's
// cells of that build, which it asks for in rising stage order.
struct FoundStageFiles {
    char buildFolder[STAGE_FILE_NAME_SIZE];
    int32_t iLastStage;
    uint32_t iPresent;  // bit iStage for each stage file there
};

static FoundStageFiles s_found;

void ResetStageOutput(void) {
    memset(&s_output, 0, sizeof(s_output));
    memset(&s_found, 0, sizeof(s_found));
}

static void NoteStageFile(void* pContext, const char* pName, int iKind) {
    FoundStageFiles* pFound = (FoundStageFiles*)pContext;
    int iStage = iKind == PlatEntry_File ? GetStageOfOutputFileName(pName) : 0;
    if (iStage != 0) pFound->iPresent |= 1u << iStage;
}

int GetStageOutputLink(const PlatLocalTime* pBuildStart, int iStage, char* pLink, size_t iSize) {
    if (iSize == 0) return 0;
    pLink[0] = '\0';
    static char s_folder[STAGE_OUTPUT_NAME_SIZE];
    static char s_buildFolder[STAGE_FILE_NAME_SIZE];
    char stageFile[64];
    char buildFolder[BUILD_FOLDER_NAME_LENGTH + 1];
    FormatBuildFolderName(pBuildStart, buildFolder, sizeof(buildFolder));
    if (iStage < BuildStage_GetLatestTools || iStage > HISTORY_STAGE_CHECKIN_MAPPING ||
        !GetOutputFolderName(s_folder, sizeof(s_folder)) ||
        !FormatStageFileName(stageFile, sizeof(stageFile), "", "", iStage) ||
        !BoundedFormat(s_buildFolder, sizeof(s_buildFolder), "%s\\%s", s_folder, buildFolder))
        return 0;
    if (iStage <= s_found.iLastStage || strcmp(s_found.buildFolder, s_buildFolder) != 0) {
        BoundedCopy(s_found.buildFolder, sizeof(s_found.buildFolder), s_buildFolder);
        s_found.iPresent = 0;
        PlatListFolder(s_buildFolder, NoteStageFile, &s_found);
    }
    s_found.iLastStage = iStage;
    if ((s_found.iPresent & (1u << iStage)) == 0) return 0;
    // The page lies beside the output folder: the link starts at its name.
    const char* pBase = s_folder;
    for (const char* p = s_folder; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') pBase = p + 1;
    }
    size_t iUsed = 0;
    int bFitted = PutLinkPart(pLink, iSize, &iUsed, pBase) && PutLinkSeparator(pLink, iSize, &iUsed) &&
                  PutLinkPart(pLink, iSize, &iUsed, buildFolder) && PutLinkSeparator(pLink, iSize, &iUsed) &&
                  PutLinkPart(pLink, iSize, &iUsed, stageFile);
    if (!bFitted) pLink[0] = '\0';
    return bFitted;
}

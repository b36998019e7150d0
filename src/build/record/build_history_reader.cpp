// Reading the build history file back: CSV rows parsed one record at a time
// from a fixed window of the file, anything that is not a whole valid row
// skipped line by line, and the rows grouped into builds.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "state/app_data.h"

enum {
    HISTORY_FIELD_COUNT = 9,
    HISTORY_MAX_RECORD = HISTORY_ROW_SIZE,
    HISTORY_READ_WINDOW = 8 * HISTORY_MAX_RECORD,
    HISTORY_ISO_LENGTH = 19,
    HISTORY_STAGE_BUILD = 0  // the stage number of a "build" row while parsing
};

// One valid row as parsed; pBatchFile points into the reader's scratch.
struct ParsedHistoryRow {
    PlatLocalTime buildStart;
    int32_t iTrigger;
    int32_t iStage;  // HISTORY_STAGE_BUILD for the build row
    const char* pBatchFile;
    size_t iBatchFileLength;
    PlatLocalTime started;
    PlatLocalTime ended;
    int32_t iSeconds;
    int32_t bHaveExitCode;
    uint32_t iExitCode;
    int32_t iOutcome;  // StageOutcome, or for the build row 1 ok / 0 failed
};

// Returns 1 to read on, 0 to stop.
typedef int (*HistoryRowVisitor)(const ParsedHistoryRow* pRow, void* pContext);

struct HistoryReader {
    FILE* pFile;
    size_t iPos;
    size_t iEnd;
    int32_t bEndOfFile;
    int32_t bReadError;
    int32_t bSkippingLine;  // the rest of an over-long line is still to skip
};

static char s_window[HISTORY_READ_WINDOW];
static char s_fields[HISTORY_MAX_RECORD];
static size_t s_fieldLengths[HISTORY_FIELD_COUNT];

// Keeps at least one whole record's room ahead of iPos when the file has it.
static void FillWindow(HistoryReader* pReader) {
    if (pReader->bEndOfFile || pReader->iEnd - pReader->iPos >= HISTORY_MAX_RECORD) return;
    size_t iLeft = pReader->iEnd - pReader->iPos;
    memmove(s_window, s_window + pReader->iPos, iLeft);
    pReader->iPos = 0;
    pReader->iEnd = iLeft;
    while (pReader->iEnd < sizeof(s_window)) {
        size_t iRead =
            PlatReadFile(pReader->pFile, s_window + pReader->iEnd, sizeof(s_window) - pReader->iEnd);
        if (iRead == 0) {
            pReader->bEndOfFile = 1;
            pReader->bReadError = ferror(pReader->pFile) != 0;
            break;
        }
        pReader->iEnd += iRead;
    }
}

// Moves past the line at iPos (the whole of it, however long).
static void SkipLine(HistoryReader* pReader) {
    const char* pStart = s_window + pReader->iPos;
    const char* pFeed = (const char*)memchr(pStart, '\n', pReader->iEnd - pReader->iPos);
    if (pFeed != nullptr) {
        pReader->iPos = (size_t)(pFeed - s_window) + 1;
        pReader->bSkippingLine = 0;
    } else {
        pReader->iPos = pReader->iEnd;
        pReader->bSkippingLine = 1;
    }
}

// A record on one line with no quote, split at its commas: most rows.
// Returns as SplitRecord does; SIZE_MAX when the line needs the full parse.
static size_t SplitPlainLine(const char* pData, size_t iAvailable, int bEndIsFinal, const char** pFields) {
    const char* pFeed = (const char*)memchr(pData, '\n', iAvailable);
    if (pFeed == nullptr && !bEndIsFinal) return SIZE_MAX;
    size_t iLine = pFeed != nullptr ? (size_t)(pFeed - pData) : iAvailable;
    if (memchr(pData, '"', iLine) != nullptr) return SIZE_MAX;
    size_t iContent = iLine > 0 && pData[iLine - 1] == '\r' ? iLine - 1 : iLine;
    if (iContent + 1 > sizeof(s_fields) || memchr(pData, '\r', iContent) != nullptr) return 0;
    memcpy(s_fields, pData, iContent);
    s_fields[iContent] = '\0';
    int iField = 0;
    char* pStart = s_fields;
    for (;;) {
        if (iField == HISTORY_FIELD_COUNT) return 0;
        char* pComma = (char*)memchr(pStart, ',', (size_t)(s_fields + iContent - pStart));
        pFields[iField] = pStart;
        s_fieldLengths[iField++] =
            pComma != nullptr ? (size_t)(pComma - pStart) : (size_t)(s_fields + iContent - pStart);
        if (pComma == nullptr) break;
        *pComma = '\0';
        pStart = pComma + 1;
    }
    if (iField != HISTORY_FIELD_COUNT) return 0;
    return pFeed != nullptr ? iLine + 1 : iLine;
}

// Splits the record at iPos into fields (unquoted into s_fields, each
// terminated); returns the bytes the record takes with its line end, or 0
// when it is not a well-formed record of exactly nine fields.
static size_t SplitRecord(const HistoryReader* pReader, const char** pFields) {
    const char* pData = s_window + pReader->iPos;
    size_t iAvailable = pReader->iEnd - pReader->iPos;
    if (iAvailable > HISTORY_MAX_RECORD) iAvailable = HISTORY_MAX_RECORD;
    // A record may only end at the window's end when the file ends there.
    int bEndIsFinal = pReader->bEndOfFile && pReader->iPos + iAvailable == pReader->iEnd;
    size_t iPlain = SplitPlainLine(pData, iAvailable, bEndIsFinal, pFields);
    if (iPlain != SIZE_MAX) return iPlain;
    size_t i = 0;
    size_t iOut = 0;
    int iField = 0;
    for (;;) {
        if (iField == HISTORY_FIELD_COUNT) return 0;
        pFields[iField++] = s_fields + iOut;
        if (i < iAvailable && pData[i] == '"') {
            ++i;
            for (;;) {
                if (i >= iAvailable || iOut + 1 >= sizeof(s_fields)) return 0;
                char c = pData[i++];
                if (c == '"') {
                    if (i < iAvailable && pData[i] == '"') {
                        s_fields[iOut++] = '"';
                        ++i;
                        continue;
                    }
                    break;
                }
                s_fields[iOut++] = c;
            }
        } else {
            size_t iStart = i;
            while (i < iAvailable && pData[i] != ',' && pData[i] != '\n' && pData[i] != '\r' &&
                   pData[i] != '"')
                ++i;
            if (i < iAvailable && pData[i] == '"') return 0;
            size_t iLength = i - iStart;
            if (iOut + iLength + 1 >= sizeof(s_fields)) return 0;
            memcpy(s_fields + iOut, pData + iStart, iLength);
            iOut += iLength;
        }
        if (iOut + 1 >= sizeof(s_fields)) return 0;
        s_fieldLengths[iField - 1] = (size_t)(s_fields + iOut - pFields[iField - 1]);
        s_fields[iOut++] = '\0';
        if (i >= iAvailable) {
            if (!bEndIsFinal) return 0;
            break;
        }
        char c = pData[i++];
        if (c == ',') continue;
        if (c == '\r') {
            if (i < iAvailable && pData[i] == '\n') {
                ++i;
                break;
            }
            if (i >= iAvailable && bEndIsFinal) break;
            return 0;
        }
        if (c == '\n') break;
        return 0;
    }
    return iField == HISTORY_FIELD_COUNT ? i : 0;
}

static int ParseDigits(const char* pText, int iCount, int* pValue) {
    int iValue = 0;
    for (int i = 0; i < iCount; ++i) {
        if (pText[i] < '0' || pText[i] > '9') return 0;
        iValue = iValue * 10 + (pText[i] - '0');
    }
    *pValue = iValue;
    return 1;
}

// "YYYY-MM-DDTHH:MM:SS" and nothing else.
static int ParseIsoTime(const char* pText, PlatLocalTime* pTime) {
    if (strlen(pText) != HISTORY_ISO_LENGTH) return 0;
    if (pText[4] != '-' || pText[7] != '-' || pText[10] != 'T' || pText[13] != ':' || pText[16] != ':')
        return 0;
    PlatLocalTime t;
    t.iMillisecond = 0;
    if (!ParseDigits(pText, 4, &t.iYear) || !ParseDigits(pText + 5, 2, &t.iMonth) ||
        !ParseDigits(pText + 8, 2, &t.iDay) || !ParseDigits(pText + 11, 2, &t.iHour) ||
        !ParseDigits(pText + 14, 2, &t.iMinute) || !ParseDigits(pText + 17, 2, &t.iSecond))
        return 0;
    if (t.iMonth < 1 || t.iMonth > 12 || t.iDay < 1 || t.iDay > 31 || t.iHour > 23 || t.iMinute > 59 ||
        t.iSecond > 60)
        return 0;
    *pTime = t;
    return 1;
}

// A decimal number of one to ten digits no greater than iMax.
static int ParseNumber(const char* pText, uint32_t iMax, uint32_t* pValue) {
    size_t iLength = strlen(pText);
    if (iLength == 0 || iLength > 10) return 0;
    uint64_t iValue = 0;
    for (size_t i = 0; i < iLength; ++i) {
        if (pText[i] < '0' || pText[i] > '9') return 0;
        iValue = iValue * 10 + (uint64_t)(pText[i] - '0');
    }
    if (iValue > iMax) return 0;
    *pValue = (uint32_t)iValue;
    return 1;
}

static int ParseStage(const char* pText, int32_t* pStage) {
    if (strcmp(pText, "build") == 0) {
        *pStage = HISTORY_STAGE_BUILD;
        return 1;
    }
    for (int iStage = BuildStage_GetLatestTools; iStage <= HISTORY_STAGE_START; ++iStage) {
        const char* pName = GetStageName(iStage);
        if (pName[0] != '\0' && strcmp(pText, pName) == 0) {
            *pStage = iStage;
            return 1;
        }
    }
    return 0;
}

static int ParseOutcome(const char* pText, int32_t iStage, int32_t* pOutcome) {
    if (iStage == HISTORY_STAGE_BUILD) {
        if (strcmp(pText, "ok") == 0 || strcmp(pText, "failed") == 0) {
            *pOutcome = pText[0] == 'o';
            return 1;
        }
        return 0;
    }
    return FindOutcomeByName(pText, pOutcome);
}

static int ParseRow(const char* const* pFields, ParsedHistoryRow* pRow) {
    uint32_t iSeconds = 0;
    if (!ParseIsoTime(pFields[0], &pRow->buildStart) || !FindTriggerByName(pFields[1], &pRow->iTrigger) ||
        !ParseStage(pFields[2], &pRow->iStage) || !ParseIsoTime(pFields[4], &pRow->started) ||
        !ParseIsoTime(pFields[5], &pRow->ended) || !ParseNumber(pFields[6], INT32_MAX, &iSeconds) ||
        !ParseOutcome(pFields[8], pRow->iStage, &pRow->iOutcome))
        return 0;
    pRow->pBatchFile = pFields[3];
    pRow->iBatchFileLength = s_fieldLengths[3];
    pRow->iSeconds = (int32_t)iSeconds;
    pRow->bHaveExitCode = pFields[7][0] != '\0';
    pRow->iExitCode = 0;
    if (pRow->bHaveExitCode && !ParseNumber(pFields[7], UINT32_MAX, &pRow->iExitCode)) return 0;
    return 1;
}

// Visits every valid row of the file in order; -1 when it cannot be opened,
// -2 when reading it failed part way, else 0.
static int ScanHistoryFile(const char* pName, HistoryRowVisitor visit, void* pContext) {
    HistoryReader reader = {PlatOpenFile(pName, "rb"), 0, 0, 0, 0, 0};
    if (reader.pFile == nullptr) return -1;
    const char* pFields[HISTORY_FIELD_COUNT];
    ParsedHistoryRow row;
    for (;;) {
        FillWindow(&reader);
        if (reader.iPos >= reader.iEnd) break;
        if (reader.bSkippingLine) {
            SkipLine(&reader);
            continue;
        }
        size_t iLength = SplitRecord(&reader, pFields);
        if (iLength == 0 || !ParseRow(pFields, &row)) {
            SkipLine(&reader);
            continue;
        }
        reader.iPos += iLength;
        if (!visit(&row, pContext)) break;
    }
    int iResult = reader.bReadError ? -2 : 0;
    PlatCloseFile(reader.pFile);
    return iResult;
}

static int SameTime(const PlatLocalTime* pA, const PlatLocalTime* pB) {
    return pA->iYear == pB->iYear && pA->iMonth == pB->iMonth && pA->iDay == pB->iDay &&
           pA->iHour == pB->iHour && pA->iMinute == pB->iMinute && pA->iSecond == pB->iSecond;
}

// Negative, zero or positive as *pA is before, at or after *pB (to the second).
static int CompareTime(const PlatLocalTime* pA, const PlatLocalTime* pB) {
    const int iA[] = {pA->iYear, pA->iMonth, pA->iDay, pA->iHour, pA->iMinute, pA->iSecond};
    const int iB[] = {pB->iYear, pB->iMonth, pB->iDay, pB->iHour, pB->iMinute, pB->iSecond};
    for (int i = 0; i < 6; ++i) {
        if (iA[i] != iB[i]) return iA[i] < iB[i] ? -1 : 1;
    }
    return 0;
}

// The builds read so far, kept in a ring of the caller's iMax slots.
struct BuildCollector {
    HistoryBuild* pBuilds;
    int iMax;
    int64_t iBegun;      // builds begun so far; build k is in slot k % iMax
    int32_t bOpenBuild;  // the newest build has no build row yet
};

static HistoryBuild* BeginCollectedBuild(BuildCollector* pCollector, const ParsedHistoryRow* pRow) {
    HistoryBuild* pBuild = &pCollector->pBuilds[pCollector->iBegun % pCollector->iMax];
    ++pCollector->iBegun;
    // Only the fields a reader may look at are set; the rows beyond the
    // count are never read.
    pBuild->start = pRow->buildStart;
    pBuild->iTrigger = pRow->iTrigger;
    pBuild->bEnded = 0;
    pBuild->bOk = 0;
    memset(&pBuild->ended, 0, sizeof(pBuild->ended));
    pBuild->iSeconds = 0;
    pBuild->iStageCount = 0;
    pCollector->bOpenBuild = 1;
    return pBuild;
}

static int CollectRow(const ParsedHistoryRow* pRow, void* pContext) {
    BuildCollector* pCollector = (BuildCollector*)pContext;
    HistoryBuild* pBuild = nullptr;
    if (pCollector->bOpenBuild) {
        pBuild = &pCollector->pBuilds[(pCollector->iBegun - 1) % pCollector->iMax];
        if (!SameTime(&pBuild->start, &pRow->buildStart) || pBuild->iTrigger != pRow->iTrigger)
            pBuild = nullptr;
    }
    if (pBuild == nullptr) pBuild = BeginCollectedBuild(pCollector, pRow);
    if (pRow->iStage == HISTORY_STAGE_BUILD) {
        pBuild->bEnded = 1;
        pBuild->bOk = pRow->iOutcome;
        pBuild->ended = pRow->ended;
        pBuild->iSeconds = pRow->iSeconds;
        pBuild->iElapsedMs = (uint32_t)pRow->iSeconds * 1000u;
        pCollector->bOpenBuild = 0;
        return 1;
    }
    if (pBuild->iStageCount >= HISTORY_MAX_ROWS_PER_BUILD) return 1;
    HistoryStageRow* pStage = &pBuild->stages[pBuild->iStageCount++];
    pStage->iStage = pRow->iStage;
    // Cut to the row's buffer when longer; the length is known already.
    size_t iLength = pRow->iBatchFileLength < sizeof(pStage->batchFile) - 1 ? pRow->iBatchFileLength
                                                                            : sizeof(pStage->batchFile) - 1;
    memcpy(pStage->batchFile, pRow->pBatchFile, iLength);
    pStage->batchFile[iLength] = '\0';
    pStage->started = pRow->started;
    pStage->ended = pRow->ended;
    pStage->iSeconds = pRow->iSeconds;
    pStage->iElapsedMs = (uint32_t)pRow->iSeconds * 1000u;
    pStage->bHaveExitCode = pRow->bHaveExitCode;
    pStage->iExitCode = pRow->iExitCode;
    pStage->iOutcome = pRow->iOutcome;
    return 1;
}

static void SwapBuilds(HistoryBuild* pA, HistoryBuild* pB) {
    static HistoryBuild s_spare;
    memcpy(&s_spare, pA, sizeof(s_spare));
    memcpy(pA, pB, sizeof(s_spare));
    memcpy(pB, &s_spare, sizeof(s_spare));
}

static void ReverseBuilds(HistoryBuild* pBuilds, int iCount) {
    for (int i = 0, j = iCount - 1; i < j; ++i, --j) SwapBuilds(&pBuilds[i], &pBuilds[j]);
}

int ReadBuildHistory(const char* pName, HistoryBuild* pBuilds, int iMax) {
    if (iMax <= 0 || pBuilds == nullptr) {
        FILE* pFile = PlatOpenFile(pName, "rb");
        if (pFile == nullptr) return -1;
        PlatCloseFile(pFile);
        return 0;
    }
    BuildCollector collector = {pBuilds, iMax, 0, 0};
    if (ScanHistoryFile(pName, CollectRow, &collector) == -1) return -1;
    if (collector.iBegun <= iMax) return (int)collector.iBegun;
    // The ring's oldest slot first: a rotation by three reversals.
    int iOldest = (int)(collector.iBegun % iMax);
    ReverseBuilds(pBuilds, iOldest);
    ReverseBuilds(pBuilds + iOldest, iMax - iOldest);
    ReverseBuilds(pBuilds, iMax);
    return iMax;
}

struct EndedSinceSearch {
    const PlatLocalTime* pSince;
    int32_t bFound;
};

static int FindEndedBuild(const ParsedHistoryRow* pRow, void* pContext) {
    EndedSinceSearch* pSearch = (EndedSinceSearch*)pContext;
    if (pRow->iStage == HISTORY_STAGE_BUILD && CompareTime(&pRow->buildStart, pSearch->pSince) >= 0)
        pSearch->bFound = 1;
    return !pSearch->bFound;
}

int HistoryHasEndedBuildSince(const char* pName, const PlatLocalTime* pSince) {
    EndedSinceSearch search = {pSince, 0};
    int iResult = ScanHistoryFile(pName, FindEndedBuild, &search);
    if (search.bFound) return 1;
    return iResult < 0 ? -1 : 0;
}

struct NightsSearch {
    const PlatLocalTime* pLastNight;
    const PlatLocalTime* pNextNight;
    const PlatLocalTime* pNotAfter;
    HistoryNights* pFound;
};

static int FindNights(const ParsedHistoryRow* pRow, void* pContext) {
    NightsSearch* pSearch = (NightsSearch*)pContext;
    HistoryNights* pFound = pSearch->pFound;
    if (CompareTime(&pRow->buildStart, pSearch->pNotAfter) > 0) {
        pFound->bFutureRows = 1;
    } else if (pRow->iStage == HISTORY_STAGE_BUILD) {
        if (CompareTime(&pRow->buildStart, pSearch->pNextNight) >= 0)
            pFound->bNextNight = 1;
        else if (CompareTime(&pRow->buildStart, pSearch->pLastNight) >= 0)
            pFound->bLastNight = 1;
    }
    return !(pFound->bLastNight && pFound->bNextNight && pFound->bFutureRows);
}

int FindHistoryNights(const char* pName, const PlatLocalTime* pLastNight, const PlatLocalTime* pNextNight,
                      const PlatLocalTime* pNotAfter, HistoryNights* pFound) {
    memset(pFound, 0, sizeof(*pFound));
    NightsSearch search = {pLastNight, pNextNight, pNotAfter, pFound};
    return ScanHistoryFile(pName, FindNights, &search) < 0 ? -1 : 0;
}

static int CountBuild(const ParsedHistoryRow* pRow, void* pContext) {
    HistoryTotals* pTotals = (HistoryTotals*)pContext;
    if (pRow->iStage != HISTORY_STAGE_BUILD) return 1;
    if (pRow->iOutcome == 1) {
        ++pTotals->iOk;
        if (!pTotals->bHaveLastOk || CompareTime(&pRow->ended, &pTotals->lastOkEnded) >= 0) {
            pTotals->bHaveLastOk = 1;
            pTotals->lastOkEnded = pRow->ended;
        }
    } else {
        ++pTotals->iFailed;
    }
    return 1;
}

int CountHistoryBuilds(const char* pName, HistoryTotals* pTotals) {
    memset(pTotals, 0, sizeof(*pTotals));
    return ScanHistoryFile(pName, CountBuild, pTotals) < 0 ? -1 : 0;
}

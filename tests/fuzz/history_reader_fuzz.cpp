// Fuzzes the build history reader: any bytes as a history file must read
// without harm into well-formed builds; the last builds read with a small
// array are the last ones read with a large one; and a row appended after
// any content, however cut or broken, reads back as the newest build's row.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/bounded_format.h"
#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "state/app_data.h"

// Passes each input through the history functions by way of one real file in a temporary folder.
// LLVMFuzzerInitialize sets up the folder and the file name once; LLVMFuzzerTestOneInput then
// rewrites the file, has FuzzRead check the readers' answers against each other, and has
// FuzzAppendAfter add a row and read again. The static arrays are reused from input to input, so
// only entries below the latest returned count mean anything. A broken expectation ends in Fail,
// whose abort() libFuzzer reports as a crash.
enum { MANY_BUILDS = 64, FEW_BUILDS = 3 };

static char s_folder[SETTINGS_TEXT_SIZE];
static char s_inputName[SETTINGS_TEXT_SIZE];
static HistoryBuild s_many[MANY_BUILDS];
static HistoryBuild s_few[FEW_BUILDS];
static char s_row[HISTORY_ROW_SIZE];

static void Fail(const char* pWhat) {
    fprintf(stderr, "history_reader_fuzz: %s\n", pWhat);
    abort();
}

// The file goes first because rmdir removes only an empty folder. abort() runs no atexit handlers,
// so after a Fail the folder and its last input stay on disk.
static void RemoveFiles(void) {
    remove(s_inputName);
    rmdir(s_folder);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A memory-backed folder keeps the append's flush to disk cheap.
    const char* pBase = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    if (pBase == nullptr || pBase[0] == '\0') pBase = "/tmp";
    BoundedFormat(s_folder, sizeof(s_folder), "%s/history_fuzz_XXXXXX", pBase);
    if (mkdtemp(s_folder) == nullptr) Fail("cannot create a temporary folder");
    // Built only after mkdtemp, which replaces the XXXXXX in s_folder in place.
    BoundedFormat(s_inputName, sizeof(s_inputName), "%s/input.history.csv", s_folder);
    atexit(RemoveFiles);
    return 0;
}

static void WriteInput(const uint8_t* pData, size_t iSize) {
    // Mode "wb" empties the file, which also drops the row FuzzAppendAfter added for the previous
    // input.
    FILE* pFile = fopen(s_inputName, "wb");
    if (pFile == nullptr) Fail("cannot write the input file");
    if (iSize > 0 && fwrite(pData, 1, iSize, pFile) != iSize) Fail("cannot write the input file");
    if (fclose(pFile) != 0) Fail("cannot write the input file");
}

static void CheckWellFormed(const HistoryBuild* pBuilds, int iCount) {
    for (int b = 0; b < iCount; ++b) {
        const HistoryBuild& build = pBuilds[b];
        // Checked before the loop below, which uses the count as its bound into stages.
        if (build.iStageCount < 0 || build.iStageCount > HISTORY_MAX_ROWS_PER_BUILD) Fail("bad stage count");
        // A trigger of the one table ("unknown" is the text of any other number).
        if (strcmp(GetTriggerText(build.iTrigger), "unknown") == 0) Fail("bad trigger");
        if (build.bEnded != 0 && build.bEnded != 1) Fail("bad ended flag");
        if (build.iSeconds < 0) Fail("negative build seconds");
        for (int s = 0; s < build.iStageCount; ++s) {
            const HistoryStageRow& row = build.stages[s];
            if (GetStageName(row.iStage)[0] == '\0') Fail("bad stage number");
            if (GetOutcomeName(row.iOutcome)[0] == '\0') Fail("bad outcome");
            // Searches only within the array, since a terminator is not yet certain; the strcmp
            // calls in SameBuild and FuzzAppendAfter need one.
            if (memchr(row.batchFile, '\0', sizeof(row.batchFile)) == nullptr)
                Fail("unterminated batch file");
            if (row.iSeconds < 0) Fail("negative stage seconds");
        }
    }
}

// Expects builds that passed CheckWellFormed. Exit codes must match even where bHaveExitCode is 0,
// so the reader has to leave the same value there on both reads.
static bool SameBuild(const HistoryBuild& a, const HistoryBuild& b) {
    if (memcmp(&a.start, &b.start, sizeof(a.start)) != 0 || a.iTrigger != b.iTrigger ||
        a.bEnded != b.bEnded || a.bOk != b.bOk || a.iStageCount != b.iStageCount)
        return false;
    for (int s = 0; s < a.iStageCount; ++s) {
        const HistoryStageRow& x = a.stages[s];
        const HistoryStageRow& y = b.stages[s];
        if (x.iStage != y.iStage || strcmp(x.batchFile, y.batchFile) != 0 || x.iSeconds != y.iSeconds ||
            x.bHaveExitCode != y.bHaveExitCode || x.iExitCode != y.iExitCode || x.iOutcome != y.iOutcome)
            return false;
    }
    return true;
}

static void FuzzRead(void) {
    int iMany = ReadBuildHistory(s_inputName, s_many, MANY_BUILDS);
    int iFew = ReadBuildHistory(s_inputName, s_few, FEW_BUILDS);
    if (iMany < 0 || iMany > MANY_BUILDS || iFew < 0 || iFew > FEW_BUILDS) Fail("count out of range");
    CheckWellFormed(s_many, iMany);
    CheckWellFormed(s_few, iFew);
    // Below MANY_BUILDS the large array holds every build of the file, so the whole-file answers
    // can be checked against it; a full array may lack older builds.
    if (iMany < MANY_BUILDS) {
        if (iFew != (iMany < FEW_BUILDS ? iMany : FEW_BUILDS)) Fail("small array read a different count");
        for (int i = 0; i < iFew; ++i) {
            // Both arrays end at the newest build. With iMany 10 and iFew 3, s_few[0] to s_few[2]
            // are compared with s_many[7] to s_many[9].
            if (!SameBuild(s_few[i], s_many[iMany - iFew + i])) Fail("small array read different builds");
        }
        PlatLocalTime since = {};
        int bAnyEnded = 0;
        // CheckWellFormed has limited bEnded to 0 or 1, so the result can be compared directly
        // with the functions' answers.
        for (int i = 0; i < iMany; ++i) bAnyEnded |= s_many[i].bEnded;
        if (HistoryHasEndedBuildSince(s_inputName, &since) != bAnyEnded) Fail("ended-since disagrees");
        // Every row falls in the last night's span, none after the limit.
        PlatLocalTime never = {0, 0, 0, 10000, 1, 1, 0};
        HistoryNights found;
        if (FindHistoryNights(s_inputName, &since, &never, &never, &found) != 0 ||
            found.bLastNight != bAnyEnded || found.bNextNight || found.bFutureRows)
            Fail("nights disagree");
    }
}

// After whatever the input holds, one row of a build no input names.
static void FuzzAppendAfter(void) {
    HistoryRowFields fields = {};
    fields.buildStart = PlatLocalTime{3, 4, 5, 2099, 1, 2, 0};
    fields.iTrigger = BuildTrigger_CatchUp;
    fields.pStage = "JoinDLC";
    fields.pBatchFile = "C:\\bat\\JoinDLC.bat";
    fields.started = fields.buildStart;
    fields.ended = fields.buildStart;
    fields.iSeconds = 42;
    fields.bHaveExitCode = 1;
    fields.iExitCode = 7;
    fields.pOutcome = "exited";
    if (!FormatHistoryRow(&fields, s_row, sizeof(s_row))) Fail("the row did not fit");
    if (!AppendHistoryLine(s_inputName, s_row)) Fail("cannot append");
    int iCount = ReadBuildHistory(s_inputName, s_many, MANY_BUILDS);
    if (iCount < 1) Fail("the appended row is not read");
    const HistoryBuild& last = s_many[iCount - 1];
    if (last.start.iYear != 2099 || last.iStageCount < 1) Fail("the appended row is not the newest build");
    const HistoryStageRow& row = last.stages[last.iStageCount - 1];
    // A build already at the row limit may have no room for the appended row, so its fields are
    // compared only below that limit.
    if (last.iStageCount < HISTORY_MAX_ROWS_PER_BUILD &&
        (row.iStage != BuildStage_JoinDLC || row.iExitCode != 7 || row.iSeconds != 42 ||
         strcmp(row.batchFile, fields.pBatchFile) != 0))
        Fail("the appended row reads back differently");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    WriteInput(pData, iSize);
    FuzzRead();
    // Comes last because it changes the file that FuzzRead has to see as the input left it.
    FuzzAppendAfter();
    return 0;
}

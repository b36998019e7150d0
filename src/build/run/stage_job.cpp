// A stage's process tree: the batch file's process and every process it
// starts, held in a job so that it can be counted and ended as one.
#include "build/run/stage_job.h"

#include "build/run/stage_output.h"
#include "log/log.h"
#include "state/app_data.h"

void AttachStageJob(PlatProcess hProcess) {
    // A launch with its output kept made the job before the process ran.
    PlatJob hJob = TakeStageOutputJob(hProcess);
    ReleaseStageJob();
    AppData.hStageJob = hJob != nullptr ? hJob : PlatCreateProcessJob(hProcess);
}

void ReleaseStageJob(void) {
    PlatCloseJob(AppData.hStageJob);
    AppData.hStageJob = nullptr;
    ReleaseStageOutputJob();
}

int EndStageProcessTree(void) {
    if (AppData.hStageJob != nullptr && PlatTerminateJob(AppData.hStageJob, STOPPED_PROCESS_EXIT_CODE))
        return 1;
    if (AppData.hBatchFileProcess != nullptr)
        return PlatTerminateProcess(AppData.hBatchFileProcess, STOPPED_PROCESS_EXIT_CODE);
    return 0;
}

int CountLeftBehindProcesses(void) {
    if (AppData.hStageJob == nullptr) return 0;
    int iCount = PlatCountJobProcesses(AppData.hStageJob);
    if (iCount <= 0) return 0;
    // A stage taken as ended because its status could not be read may still
    // run; it is not one of the processes it left.
    if (AppData.hBatchFileProcess != nullptr && !PlatProcessHasEnded(AppData.hBatchFileProcess)) --iCount;
    return iCount > 0 ? iCount : 0;
}

void WarnOfLeftBehindProcesses(void) {
    int iLeft = CountLeftBehindProcesses();
    if (iLeft == 0) return;
    LogPrintf("Warning: the batch file left %d processes running\n", iLeft);
}

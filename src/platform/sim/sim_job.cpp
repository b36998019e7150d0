// Simulated job objects: a launched process and the processes it starts, as
// the test set them, counted and ended together.
#include <string.h>

#include <memory>
#include <unordered_set>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
// Models process groups by arithmetic on the simulated clock: a job holds its launched process and
// a list of end times for the children. Tests first set rules for which launches have children;
// PlatCreateProcessJob applies them, and counting compares each end time with SimNowMs. Jobs stay
// in s_jobs until the reset, while s_openJobs says which handles still work, so tests can inspect
// a job after the program has closed it.
struct SimChildRule {
    std::string fileContains;
    int iCount;
    uint64_t iRunMs;
};
struct SimJob {
    SimJobRecord record;
    PlatProcess hProcess;             // the first member; its record outlives its handle
    std::vector<uint64_t> childEnds;  // SimNowMs values at which the children end
};
}  // namespace

// Owned through pointers because a job's address is its handle and must not move when the vector
// grows.
static std::vector<std::unique_ptr<SimJob>> s_jobs;
static std::unordered_set<PlatJob> s_openJobs;
static std::vector<SimChildRule> s_childRules;
static std::vector<std::string> s_terminatedProcessFiles;
static bool s_bFailJobCreation;
static bool s_bFailTermination;

void SimResetJobs(void) {
    s_jobs.clear();
    s_openJobs.clear();
    s_childRules.clear();
    s_terminatedProcessFiles.clear();
    s_bFailJobCreation = false;
    s_bFailTermination = false;
}

void SimSetChildProcesses(const char* pFileContains, int iCount, uint64_t iRunMs) {
    s_childRules.push_back(SimChildRule{pFileContains, iCount, iRunMs});
}

void SimFailJobCreation(bool bFail) { s_bFailJobCreation = bFail; }

void SimFailTermination(bool bFail) { s_bFailTermination = bFail; }

// The handle is looked up before it is cast, so a closed or unknown one yields null and is not
// dereferenced.
static SimJob* FindJob(PlatJob hJob) { return s_openJobs.count(hJob) != 0 ? (SimJob*)hJob : nullptr; }

PlatJob PlatCreateProcessJob(PlatProcess hProcess) {
    const char* pFile = SimProcessFile(hProcess);
    if (pFile == nullptr || s_bFailJobCreation) return nullptr;
    auto job = std::make_unique<SimJob>();
    job->record = SimJobRecord{pFile, true, false, 0};
    job->hProcess = hProcess;
    int iChildren = 0;
    uint64_t iRunMs = 0;
    // There is no early exit, so the last matching rule wins: with "build" set to 2 children and
    // later "build.bat" to 3, launching "build.bat" gets 3.
    for (const SimChildRule& rule : s_childRules) {
        if (strstr(pFile, rule.fileContains.c_str()) != nullptr) {
            iChildren = rule.iCount;
            iRunMs = rule.iRunMs;
        }
    }
    // The children start as the process runs, so they are in its job.
    uint64_t iEndMs = iRunMs == SIM_RUNS_FOREVER ? UINT64_MAX : SimNowMs() + iRunMs;
    job->childEnds.assign((size_t)iChildren, iEndMs);
    s_jobs.push_back(std::move(job));
    PlatJob hJob = s_jobs.back().get();
    s_openJobs.insert(hJob);
    return hJob;
}

// A child counts while now is before its end: started at 1000 ms for 500 ms, it runs at 1499 and
// is gone at 1500.
static int RunningMembers(const SimJob& job) {
    int iCount = SimProcessRunning(job.hProcess);
    for (uint64_t iEndMs : job.childEnds) iCount += SimNowMs() < iEndMs ? 1 : 0;
    return iCount;
}

// Returns -1 for a handle that is not open, which differs from 0, an open job whose members have
// all ended.
int PlatCountJobProcesses(PlatJob hJob) {
    SimJob* pJob = FindJob(hJob);
    return pJob != nullptr ? RunningMembers(*pJob) : -1;
}

int PlatTerminateJob(PlatJob hJob, uint32_t iExitCode) {
    SimJob* pJob = FindJob(hJob);
    if (pJob == nullptr || s_bFailTermination) return 0;
    SimEndProcessNow(pJob->hProcess, iExitCode);
    for (uint64_t& iEndMs : pJob->childEnds) {
        // Only running children are cut short, and one ending now no longer counts, so the job is
        // empty at once.
        if (SimNowMs() < iEndMs) iEndMs = SimNowMs();
    }
    pJob->record.bTerminated = true;
    pJob->record.iExitCode = iExitCode;
    return 1;
}

// Gives up the handle only: the members run on, and the record stays for SimJobs.
void PlatCloseJob(PlatJob hJob) {
    SimJob* pJob = FindJob(hJob);
    if (pJob == nullptr) return;
    pJob->record.bOpen = false;
    s_openJobs.erase(hJob);
}

// Ends the one process and leaves the children in its job running, unlike PlatTerminateJob.
int PlatTerminateProcess(PlatProcess hProcess, uint32_t iExitCode) {
    const char* pFile = SimProcessFile(hProcess);
    if (pFile == nullptr || s_bFailTermination) return 0;
    s_terminatedProcessFiles.push_back(pFile);
    SimEndProcessNow(hProcess, iExitCode);
    return 1;
}

std::vector<SimJobRecord> SimJobs(void) {
    std::vector<SimJobRecord> records;
    for (const auto& job : s_jobs) records.push_back(job->record);
    return records;
}

// Takes the creation index rather than a handle, so it also answers for closed jobs.
int SimJobProcessesRunning(int iJob) {
    if (iJob < 0 || iJob >= (int)s_jobs.size()) return 0;
    return RunningMembers(*s_jobs[(size_t)iJob]);
}

int SimOpenJobs(void) { return (int)s_openJobs.size(); }

const std::vector<std::string>& SimTerminatedProcessFiles(void) { return s_terminatedProcessFiles; }

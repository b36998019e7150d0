// Simulated processes: launched through the shell's "open", running for the
// time the test set, ending with the exit code the test set.
#include <string.h>

#include <memory>
#include <unordered_set>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
// Models processes as records with an end time on the simulated clock; nothing is executed. A
// launch first runs a pending test action, then checks the failure rules, then takes run time and
// exit code from the process rules. Whether a process still runs is worked out at each question by
// comparing the clock with its end time. Closing a handle only takes it out of the open set, while
// the record stays for jobs and counts until the reset.
struct SimProcessRecord {
    uint64_t iEndMs;
    uint32_t iExitCode;
    std::string file;
};
struct SimProcessRule {
    std::string fileContains;
    uint64_t iRunMs;
    uint32_t iExitCode;
};
struct SimLaunchFailure {
    std::string fileContains;
    uint32_t iError;
};
}  // namespace

// Records are held by pointer so that growth of the vector does not move them; their addresses are
// the handles.
static std::vector<std::unique_ptr<SimProcessRecord>> s_processes;
// A handle is its record's address; the open ones are kept in a set because
// every wait and poll looks one up, and a long run launches many thousands.
static std::unordered_set<PlatProcess> s_openHandles;
static std::vector<SimProcessRule> s_rules;
static std::vector<SimLaunchFailure> s_failures;
static std::vector<SimLaunch> s_launches;
static bool s_bFailExitCodeQueries;
static std::vector<std::function<void()>> s_launchActions;

// This frees the records, so handles from before the reset must not reach SimEndProcessNow or
// SimProcessRunning, which use them without a lookup.
void SimResetProcesses(void) {
    s_openHandles.clear();
    s_processes.clear();
    s_rules.clear();
    s_failures.clear();
    s_launches.clear();
    s_bFailExitCodeQueries = false;
    s_launchActions.clear();
}

// Each action serves one launch, in the order added.
void SimDuringNextLaunch(std::function<void()> action) { s_launchActions.push_back(std::move(action)); }

void SimSetProcessRule(const char* pFileContains, uint64_t iRunMs, uint32_t iExitCode) {
    s_rules.push_back(SimProcessRule{pFileContains, iRunMs, iExitCode});
}

void SimFailLaunches(const char* pFileContains, uint32_t iError) {
    s_failures.push_back(SimLaunchFailure{pFileContains, iError});
}

void SimFailExitCodeQueries(bool bFail) { s_bFailExitCodeQueries = bFail; }

const std::vector<SimLaunch>& SimLaunches(void) { return s_launches; }

uint32_t PlatGetProcessId(void) { return SIM_PROCESS_ID; }

// Needs at least one launch since the reset. The reference is good until the next launch, which
// may move the list.
SimLaunch& SimLastLaunch(void) { return s_launches.back(); }

PlatProcess PlatShellOpen(const char* pFile, const char* pParams, PlatWindow hWnd, int iShow,
                          uint32_t* pError) {
    if (!s_launchActions.empty()) {
        std::function<void()> action = std::move(s_launchActions.front());
        // The action is taken off the list before it runs, so a launch made from inside it does
        // not run it again.
        s_launchActions.erase(s_launchActions.begin());
        action();
    }
    // Built after the action, so clock changes made by the action show in the recorded time.
    SimLaunch launch = {
        pFile, pParams != nullptr ? pParams : "(null)", "open", iShow, hWnd, SimNowMs(), true, {}, ""};
    PlatGetLocalTime(&launch.local);
    uint32_t iError = 0;
    for (const SimLaunchFailure& failure : s_failures) {
        // The last matching rule decides, so a later one with error 0 lets launches through again
        // that an earlier one failed.
        if (strstr(pFile, failure.fileContains.c_str()) != nullptr) iError = failure.iError;
    }
    if (iError != 0) {
        launch.bSucceeded = false;
        s_launches.push_back(launch);
        if (pError != nullptr) *pError = iError;
        return nullptr;
    }
    // Without a matching rule a process runs one second and ends with code 0. As above, the last
    // match wins.
    uint64_t iRunMs = 1000;
    uint32_t iExitCode = 0;
    for (const SimProcessRule& rule : s_rules) {
        if (strstr(pFile, rule.fileContains.c_str()) != nullptr) {
            iRunMs = rule.iRunMs;
            iExitCode = rule.iExitCode;
        }
    }
    // An endless run gets the largest time directly, as adding it to the clock could wrap. A
    // launch at 5000 for 1000 ms ends at 6000: at 5999 it runs, at 6000 it has ended.
    uint64_t iEndMs = iRunMs == SIM_RUNS_FOREVER ? UINT64_MAX : SimNowMs() + iRunMs;
    s_processes.push_back(std::make_unique<SimProcessRecord>(SimProcessRecord{iEndMs, iExitCode, pFile}));
    s_launches.push_back(launch);
    PlatProcess hProcess = s_processes.back().get();
    s_openHandles.insert(hProcess);
    return hProcess;
}

// The handle is looked up before it is used as a pointer, so a closed, null or unknown one gives
// null without being read.
static SimProcessRecord* FindProcess(PlatProcess hProcess) {
    return s_openHandles.count(hProcess) != 0 ? (SimProcessRecord*)hProcess : nullptr;
}

// A closed handle gives the same answer as an endless process, while PlatProcessHasEnded calls it
// ended.
uint64_t SimProcessEndMs(PlatProcess hProcess) {
    SimProcessRecord* pRecord = FindProcess(hProcess);
    return pRecord != nullptr ? pRecord->iEndMs : UINT64_MAX;
}

int PlatProcessHasEnded(PlatProcess hProcess) {
    SimProcessRecord* pRecord = FindProcess(hProcess);
    if (pRecord == nullptr) return 1;  // an invalid handle waits for nothing
    return SimNowMs() >= pRecord->iEndMs ? 1 : 0;
}

// On 0 *pCode is left untouched. A running process is a success with PLAT_STILL_ACTIVE as its
// code.
int PlatGetExitCode(PlatProcess hProcess, uint32_t* pCode) {
    SimProcessRecord* pRecord = FindProcess(hProcess);
    if (pRecord == nullptr || s_bFailExitCodeQueries) return 0;
    *pCode = SimNowMs() >= pRecord->iEndMs ? pRecord->iExitCode : (uint32_t)PLAT_STILL_ACTIVE;
    return 1;
}

// The process itself goes on: it still counts in SimRunningProcesses until its end time.
void PlatCloseProcess(PlatProcess hProcess) { s_openHandles.erase(hProcess); }

const char* SimProcessFile(PlatProcess hProcess) {
    SimProcessRecord* pRecord = FindProcess(hProcess);
    return pRecord != nullptr ? pRecord->file.c_str() : nullptr;
}

// Records live until the next reset, so a job reaches its process after the
// handle was released.
int SimEndProcessNow(PlatProcess hProcess, uint32_t iExitCode) {
    SimProcessRecord* pRecord = (SimProcessRecord*)hProcess;
    // A process that already ended keeps its own exit code. Otherwise its end moves to the present
    // moment, which the >= tests count as ended at once.
    if (SimNowMs() >= pRecord->iEndMs) return 0;
    pRecord->iEndMs = SimNowMs();
    pRecord->iExitCode = iExitCode;
    return 1;
}

int SimProcessRunning(PlatProcess hProcess) {
    return SimNowMs() < ((SimProcessRecord*)hProcess)->iEndMs ? 1 : 0;
}

int SimOpenProcessHandles(void) { return (int)s_openHandles.size(); }

int SimRunningProcesses(void) {
    int iCount = 0;
    for (auto& record : s_processes) iCount += SimNowMs() < record->iEndMs ? 1 : 0;
    return iCount;
}

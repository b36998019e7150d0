// The simulated host's command line and named locks.
#include <ctype.h>

#include <map>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

// Holds the program's arguments and the table of named locks, both set up by the tests and read
// through the Plat calls. A take marks the name in s_locks and files a new handle in
// s_lockHandles; a release goes from the handle back to the name to clear that mark. The state is
// static, so it lasts until SimResetCommandLine clears it.
static std::vector<std::string> s_arguments;
// Points into the strings of s_arguments, so it must be rebuilt whenever that vector changes.
static std::vector<const char*> s_argumentPointers;

// Who holds each name: the program (by its handle) or another process.
struct SimLockState {
    bool bHeldElsewhere;
    bool bHeldByProgram;
};
static std::map<std::string, SimLockState> s_locks;
static std::map<PlatLock, std::string> s_lockHandles;
static uintptr_t s_iNextLock;
static bool s_bRefuseLocks;
static std::vector<std::string> s_lockNamesTaken;

void SimResetCommandLine(void) {
    s_arguments.clear();
    s_argumentPointers.clear();
    s_locks.clear();
    s_lockHandles.clear();
    // Handles count up from a non-zero value, because a null handle means the take failed.
    s_iNextLock = 0x4C00;
    s_bRefuseLocks = false;
    s_lockNamesTaken.clear();
}

void SimSetArguments(const std::vector<std::string>& arguments) {
    s_arguments = arguments;
    s_argumentPointers.clear();
    for (const std::string& argument : s_arguments) s_argumentPointers.push_back(argument.c_str());
}

const char* const* PlatGetArguments(int* piCount) {
    *piCount = (int)s_argumentPointers.size();
    return s_argumentPointers.data();
}

void SimHoldLockElsewhere(const char* pName, bool bHeld) { s_locks[pName].bHeldElsewhere = bHeld; }

void SimRefuseLocks(bool bRefuse) { s_bRefuseLocks = bRefuse; }

std::vector<std::string> SimLocksHeld(void) {
    std::vector<std::string> names;
    // The map is sorted, so names come out in name order, not in the order taken.
    for (const auto& lock : s_locks) {
        if (lock.second.bHeldByProgram) names.push_back(lock.first);
    }
    return names;
}

const std::vector<std::string>& SimLockNamesTaken(void) { return s_lockNamesTaken; }

PlatLock PlatTakeNamedLock(const char* pName, int* pbHeldElsewhere) {
    *pbHeldElsewhere = 0;
    // Leaves *pbHeldElsewhere at 0, which tells this failure from a name held by another process.
    if (s_bRefuseLocks) return nullptr;
    SimLockState& state = s_locks[pName];
    if (state.bHeldElsewhere) {
        *pbHeldElsewhere = 1;
        return nullptr;
    }
    // A mutex is taken again by the thread that owns it; the program never
    // asks twice, so a second take is recorded as a fault of the caller.
    if (state.bHeldByProgram) PlatReportAssertion("named lock taken twice", __FILE__, __LINE__);
    state.bHeldByProgram = true;
    PlatLock hLock = (PlatLock)(s_iNextLock++);
    s_lockHandles[hLock] = pName;
    s_lockNamesTaken.push_back(pName);
    return hLock;
}

void PlatReleaseNamedLock(PlatLock hLock) {
    if (hLock == nullptr) return;
    auto handle = s_lockHandles.find(hLock);
    if (handle == s_lockHandles.end()) {
        PlatReportAssertion("unknown named lock released", __FILE__, __LINE__);
        return;
    }
    // Uses the name stored in the handle's entry, so it must come before the erase.
    s_locks[handle->second].bHeldByProgram = false;
    s_lockHandles.erase(handle);
}

void PlatFoldFileNameCase(char* pText) {
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, which is
    // undefined.
    for (char* p = pText; *p != '\0'; ++p) *p = (char)toupper((unsigned char)*p);
}

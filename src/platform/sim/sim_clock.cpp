// Simulated clock, window timers and timed test actions. Only the tests and
// the simulated message wait move the clock.
#include <map>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
struct SimTimer {
    bool bArmed;
    uint32_t iPeriodMs;
    uint64_t iDueMs;
    PlatWindow hWnd;
};
struct SimAction {
    uint64_t iAtMs;
    std::function<void()> action;
};
}  // namespace

static uint64_t s_nowMs;
static uint32_t s_tickBase;
static int64_t s_localMsAtZero;  // local ms-of-day at SimNowMs 0 (any whole number of days off)
static uint64_t s_iActionsRun;
static std::map<unsigned, SimTimer> s_timers;
static std::multimap<uint64_t, std::function<void()>> s_actions;
static uint64_t s_quitAtMs;

void SimResetClock(void) {
    s_nowMs = 0;
    s_tickBase = 0;
    s_localMsAtZero = 0;
    s_iActionsRun = 0;
    s_timers.clear();
    s_actions.clear();
    s_quitAtMs = UINT64_MAX;
}

uint64_t SimNowMs(void) { return s_nowMs; }

// The set second begins now, so its milliseconds count from this moment.
void SimSetLocalTime(int iHour, int iMinute, int iSecond) {
    int64_t iWantedMs = ((int64_t)iHour * 3600 + iMinute * 60 + iSecond) * 1000;
    s_localMsAtZero = iWantedMs - (int64_t)s_nowMs;
}

void SimSetTickCount(uint32_t iTick) { s_tickBase = iTick - (uint32_t)s_nowMs; }

uint32_t PlatTickCountMs(void) { return s_tickBase + (uint32_t)s_nowMs; }

void PlatGetLocalTime(PlatLocalTime* pTime) {
    int64_t iMs = (s_localMsAtZero + (int64_t)s_nowMs) % 86400000;
    if (iMs < 0) iMs += 86400000;
    int64_t iSeconds = iMs / 1000;
    pTime->iHour = (int)(iSeconds / 3600);
    pTime->iMinute = (int)(iSeconds / 60 % 60);
    pTime->iSecond = (int)(iSeconds % 60);
}

void PlatSetTimer(PlatWindow hWnd, unsigned iTimerId, uint32_t iPeriodMs) {
    if (hWnd == nullptr) return;  // a timer needs its window
    s_timers[iTimerId] = SimTimer{true, iPeriodMs, s_nowMs + iPeriodMs, hWnd};
}

void PlatKillTimer(PlatWindow hWnd, unsigned iTimerId) {
    (void)hWnd;
    s_timers.erase(iTimerId);
}

int SimIsTimerArmed(unsigned iTimerId) { return s_timers.count(iTimerId) != 0 ? 1 : 0; }

uint64_t SimTimerDueMs(unsigned iTimerId) {
    auto it = s_timers.find(iTimerId);
    return it == s_timers.end() ? UINT64_MAX : it->second.iDueMs;
}

void SimAtTime(uint64_t iAtMs, std::function<void()> action) { s_actions.emplace(iAtMs, std::move(action)); }

uint64_t SimActionsRun(void) { return s_iActionsRun; }

void SimQuitAt(uint64_t iAtMs) { s_quitAtMs = iAtMs; }
uint64_t SimQuitAtMs(void) { return s_quitAtMs; }

uint64_t SimNextClockEventMs(void) {
    uint64_t iNext = UINT64_MAX;
    for (const auto& timer : s_timers) {
        if (timer.second.iDueMs < iNext) iNext = timer.second.iDueMs;
    }
    if (!s_actions.empty() && s_actions.begin()->first < iNext) iNext = s_actions.begin()->first;
    return iNext;
}

// Fires what is due at the current time: timers queue their message (at most
// one pending per timer, as a real queue does), actions run.
static void FireDueEvents(void) {
    for (auto& timer : s_timers) {
        SimTimer& t = timer.second;
        if (t.iDueMs <= s_nowMs) {
            PlatMsg msg = {t.hWnd, PLAT_WM_TIMER, timer.first, 0};
            SimQueueMessage(msg, true);
            uint64_t iPeriod = t.iPeriodMs == 0 ? 1 : t.iPeriodMs;
            while (t.iDueMs <= s_nowMs) t.iDueMs += iPeriod;
        }
    }
    while (!s_actions.empty() && s_actions.begin()->first <= s_nowMs) {
        std::function<void()> action = std::move(s_actions.begin()->second);
        s_actions.erase(s_actions.begin());
        ++s_iActionsRun;
        action();
    }
}

void SimAdvanceMs(uint64_t iMs) {
    uint64_t iTarget = s_nowMs + iMs;
    for (;;) {
        uint64_t iNext = SimNextClockEventMs();
        if (iNext > iTarget) break;
        if (iNext > s_nowMs) s_nowMs = iNext;
        FireDueEvents();
    }
    s_nowMs = iTarget;
    FireDueEvents();
}

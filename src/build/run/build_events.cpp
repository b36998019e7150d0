// The table of the build's listeners.
#include "build/run/build_events.h"

static BuildListener s_listeners[BUILD_LISTENERS_MAX];
static int s_iListenerCount;

void ClearBuildListeners(void) { s_iListenerCount = 0; }

int AddBuildListener(const BuildListener* pListener) {
    if (s_iListenerCount >= BUILD_LISTENERS_MAX) return 0;
    s_listeners[s_iListenerCount++] = *pListener;
    return 1;
}

const BuildReportTail* FindBuildReportTail(const BuildReport* pReport, int iStage) {
    for (int i = 0; i < pReport->iTailCount; ++i) {
        if (pReport->tails[i].iStage == iStage) return &pReport->tails[i];
    }
    return nullptr;
}

void OnBuildStarted(const PlatLocalTime* pStart, int iTrigger) {
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pBuildStarted != nullptr) s_listeners[i].pBuildStarted(pStart, iTrigger);
    }
}

void OnBuildStageChanged(void) {
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pStageChanged != nullptr) s_listeners[i].pStageChanged();
    }
}

void OnBuildEnded(const BuildReport* pReport) {
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pBuildEnded != nullptr) s_listeners[i].pBuildEnded(pReport);
    }
}

void OnBuildStartRefused(void) {
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pStartRefused != nullptr) s_listeners[i].pStartRefused();
    }
}

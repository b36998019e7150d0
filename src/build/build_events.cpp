// Listeners of the build's progress.
#include "build/build_events.h"

#include "build/stage_view_page.h"

void OnBuildStageChanged(void) {}

void OnStageProcessEnded(void) {}

void OnBuildEnded(void) { WriteStageViewPage(); }

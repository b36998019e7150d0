// Listeners of the build's progress.
#include "build/build_events.h"

void OnBuildStageChanged(void) {}

void OnStageProcessEnded(void) {}

void OnBuildEnded(void) {}

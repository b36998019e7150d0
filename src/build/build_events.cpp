// Listeners of the build's progress.
#include "build/build_events.h"

#include "ui/tray_menu.h"
#include "ui/tray_state.h"

void OnBuildStageChanged(void) {
    OnTrayBuildStageChanged();
    RefreshWindowMenu();
}

void OnStageProcessEnded(void) {}

void OnBuildEnded(void) {
    OnTrayBuildEnded();
    RefreshWindowMenu();
}

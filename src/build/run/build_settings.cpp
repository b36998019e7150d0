// The running build's own copy of the settings, and the line that says the
// window's edits wait for the next build.
#include "build/run/build_settings.h"

#include "log/log.h"
#include "settings/settings_compare.h"
#include "state/app_data.h"

void TakeBuildSettings(void) {
    AppData.buildSettings = AppData.settings;
    AppData.bBuildSettingsTaken = 1;
    AppData.bBuildSettingsChangeLogged = 0;
}

void ReleaseBuildSettings(void) { AppData.bBuildSettingsTaken = 0; }

void NoteSettingsEdit(void) {
    if (!AppData.bBuildSettingsTaken || AppData.bBuildSettingsChangeLogged) return;
    if (SettingsAreEqual(&AppData.settings, &AppData.buildSettings)) return;
    AppData.bBuildSettingsChangeLogged = 1;
    LogEvent("Settings changed during the build apply from the next build at ");
}

// The running build's own copy of the settings, and the line that says the
// window's edits wait for the next build.
#include "build/build_settings.h"

#include "app/app_data.h"
#include "log/log.h"
#include "settings/settings_compare.h"
#include "ui/resource.h"

const Settings& BuildSettings(void) {
    return AppData.bBuildSettingsTaken ? AppData.buildSettings : AppData.settings;
}

void TakeBuildSettings(void) {
    // The export's multiplayer form follows the box as the window shows it
    // now; the record takes the box's state first, as any click would.
    AppData.settings.bIsMultiplayerDLC =
        PlatIsDlgButtonChecked(AppData.hWnd, IDC_IS_MULTIPLAYER_DLC) == 1 ? 1 : 0;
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

// Storage of the application-state record.
#include "state/app_data.h"

AppDataRecord AppData;

const Settings& BuildSettings(void) {
    return AppData.bBuildSettingsTaken ? AppData.buildSettings : AppData.settings;
}

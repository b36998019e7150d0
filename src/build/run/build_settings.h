// The settings a build runs on: a copy of the record taken when it starts,
// so edits made while it runs apply from the next build.
#ifndef QUILLON_BUILD_SETTINGS_H
#define QUILLON_BUILD_SETTINGS_H

// BuildSettings() (state/app_data.h) gives the running build's copy from its
// TakeBuildSettings to its ReleaseBuildSettings, the live record otherwise.

// At a build's start: copies AppData.settings for the whole build.
void TakeBuildSettings(void);
// Once the build's end has been handled (or its start did not go ahead):
// readers follow the live record again.
void ReleaseBuildSettings(void);
// After anything that may have edited AppData.settings: the first edit that
// really changed it while a build runs writes one event line per build.
void NoteSettingsEdit(void);

#endif

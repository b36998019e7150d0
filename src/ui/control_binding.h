// The main window's controls bound to the settings record, its title and
// the rules that grey controls.
#ifndef QUILLON_CONTROL_BINDING_H
#define QUILLON_CONTROL_BINDING_H

enum { WINDOW_TITLE_SIZE = 4096 };

int CreateMainWindow(void);            // 1 when the window exists
const char* GetWindowTitle(void);      // the static title buffer
const char* GetWindowTitleName(void);  // the name the title shows
void RefreshWindowTitle(void);         // sets the caption to GetWindowTitle()
// The settings field a live-copied edit writes, or null for other ids.
char* LiveCopyField(int iId);
void SettingsToControls(void);
void ControlsToSettings(void);
void EnableControlList(const int* pIds, int bEnable);  // pIds ends with -1
void EnableSettingsControls(int bEnable);
void DisableLockedCheckBoxes(void);
void SelectExportMode(int bWholeMap, int bContinueFrom, int bRegion, int bDLC);

#endif

// The main window's dialog procedure and command handling.
#ifndef QUILLON_WINDOW_COMMANDS_H
#define QUILLON_WINDOW_COMMANDS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// The answer that refuses a power broadcast (the Win32 value).
enum { POWER_BROADCAST_DENY = 0x424D5144 };

// The result is what the sender of the message receives.
intptr_t MainDlgProc(PlatWindow hWnd, uint32_t iMessage, uintptr_t wParam, intptr_t lParam);
// 1 for a message the loop must not hand to the dialog manager.
int IsDroppedMessage(const PlatMsg* pMsg);
void OnCommand(unsigned iCode, unsigned iId, intptr_t control);
// A system command: the menus' own items (Open Log File, Open Build Report),
// then OnSysCommand. 1 when handled, 0 for default handling.
int WindowSysCommand(uintptr_t wParam);
// The tray icon's messages: a double click restores the window, a right
// click pops up the tray menu and carries out the choice.
void OnTrayIcon(uintptr_t wParam, intptr_t lParam);
// A choice of the tray menu (a TRAY_MENU_ or SYSCMD_ id; others do nothing).
void OnTrayMenuChoice(unsigned iId);
// The open-file dialog for pTarget; a modal loop (see ui/modal_loop.h).
void BrowseForFile(char* pTarget, size_t iSize, const char* pTitle);
// Loads the file AppData.settings.iniFileName names. 1 loaded: the record's
// iniFileName is then that file's full name (the name as given when no full
// name fits), so the file loaded is the file a save writes; when the file
// stores a name for another file, writes "Warning: <full name> names another
// settings file, <stored name>; using <full name>", then for each added key
// whose value the load did not take as it stood "Warning: <full name> line
// N: <key> = <value> is not valid, using <value used>" (control characters
// shown as '?', a secret's value kept out). 0 refused, the record
// unchanged. Writes nothing else and does not touch the window.
int LoadIniFileUnderItsName(void);
// "Load .ini File": LoadIniFileUnderItsName, then shows the record again;
// a refusal writes the event line "Could not load settings file "<absolute
// name>" at ".
int LoadSettingsFromFile(void);
// "Save .ini File": 1 saved; 0 failed, which writes "Could not save settings
// file "<absolute name>" at ".
int SaveSettingsToFile(void);

#endif

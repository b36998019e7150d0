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
void BrowseForFile(char* pTarget, size_t iSize, const char* pTitle);

#endif

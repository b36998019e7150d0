// Modal loops of the program (the open-file dialog, menus, moving the window
// by its frame). While one runs, MainLoop does not iterate: the modal loop
// takes the messages, and only the window timers still reach the dialog
// procedure, which then does the build driver's step in the main loop's
// place.
#ifndef QUILLON_MODAL_LOOP_H
#define QUILLON_MODAL_LOOP_H

#include <stdint.h>

// Around every modal call: counts AppData.iModalDepth up and down.
void EnterModalLoop(void);
void LeaveModalLoop(void);
// Around a menu's loop (the tray menu's call, and the window's menu-loop
// messages). A thread runs one menu loop at a time, so it counts once however
// many of the two report it, and a leave without its enter changes nothing.
void EnterMenuLoop(void);
void LeaveMenuLoop(void);
// The dialog procedure's handling of the menu-loop and move/size-loop
// messages (enter and exit); any other message is ignored.
void OnModalLoopMessage(uint32_t iMessage);
// Called by the dialog procedure after its own handling of every timer
// message: while a modal loop runs, does the build driver's step, so that an
// ended stage, a due start and the export limit are seen within the wake-up
// period. Never runs a step inside another.
void DriveBuildDuringModalLoop(void);

#endif

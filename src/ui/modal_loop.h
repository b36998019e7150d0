// Modal loops of the program (the open-file dialog, menus). While one runs,
// MainLoop does not iterate: the modal loop takes the messages, and only the
// window timers still reach the dialog procedure, which then does the build
// driver's step in the main loop's place.
#ifndef QUILLON_MODAL_LOOP_H
#define QUILLON_MODAL_LOOP_H

// Around every modal call: counts AppData.iModalDepth up and down.
void EnterModalLoop(void);
void LeaveModalLoop(void);
// Called by the dialog procedure after its own handling of every timer
// message: while a modal loop runs, does the build driver's step, so that an
// ended stage, a due start and the export limit are seen within the wake-up
// period. Never runs a step inside another.
void DriveBuildDuringModalLoop(void);

#endif

// Program start-up, the message loop and shut-down.
#ifndef QUILLON_MAIN_LOOP_H
#define QUILLON_MAIN_LOOP_H

#include "platform/platform.h"

// Start-up (with the host's arguments), MainLoop, shut-down; returns the exit
// status: 1, or what the command line's options made of it.
int QuillonMain(PlatInstance hInstance);
int MainLoop(void);
// The build driver's work of one loop iteration: a due start, then the poll
// of the running stage. Also run from the wake-up timer while a modal loop
// (a dialog or menu) keeps MainLoop from iterating.
void RunBuildDriverStep(void);

#endif

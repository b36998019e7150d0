// Program start-up, the message loop and shut-down.
#ifndef QUILLON_MAIN_LOOP_H
#define QUILLON_MAIN_LOOP_H

#include "platform/platform.h"

// Start-up (with the host's arguments), MainLoop, shut-down; returns the exit
// status: 1, or what the command line's options made of it.
int QuillonMain(PlatInstance hInstance);
int MainLoop(void);

#endif

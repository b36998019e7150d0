// Program start-up, the message loop and shut-down.
#ifndef QUILLON_MAIN_LOOP_H
#define QUILLON_MAIN_LOOP_H

#include "platform/platform.h"

// Start-up, MainLoop, shut-down; always returns 1 (the exit status).
int QuillonMain(PlatInstance hInstance);
int MainLoop(void);

#endif

// Stop Build: ends the running build at once, its stage's whole process tree
// with it.
#ifndef QUILLON_STOP_BUILD_H
#define QUILLON_STOP_BUILD_H

// The window's system command that stops the build (WM_SYSCOMMAND wParam).
enum { SYSCOMMAND_STOP_BUILD = 0x0010 };

// Stops the running build as "Stop Build" does; nothing when no build runs.
void StopBuild(void);
// 1 while a build runs (Stop Build has something to stop), else 0.
int CanStopBuild(void);

#endif

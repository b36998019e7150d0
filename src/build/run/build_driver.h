// The build driver's step: what moves a build along, run from the main loop,
// from the wake-up timer during a modal loop, and at start-up.
#ifndef QUILLON_BUILD_DRIVER_H
#define QUILLON_BUILD_DRIVER_H

// The build driver's work of one loop iteration: a due start, then the poll
// of the running stage. Also run from the wake-up timer while a modal loop
// (a dialog or menu) keeps the main loop from iterating.
void RunBuildDriverStep(void);

#endif

// Catching up a scheduled build that a stopped program missed.
#include "build/catch_up.h"

void CatchUpMissedBuild(void) {}

// The two clock services the settings save's replace names, for the targets
// that link the settings file alone: its replace is never retried (it asks
// for no wait), so no time passes and no wait is taken.
#include "platform/platform.h"

uint32_t PlatTickCountMs(void) { return 0; }

void PlatSleepMs(uint32_t /*iMs*/) {}

// The keep-awake request of the Win32 host.
#include <windows.h>

#include "platform/platform.h"

void PlatSetExecutionState(uint32_t iFlags) { SetThreadExecutionState((EXECUTION_STATE)iFlags); }

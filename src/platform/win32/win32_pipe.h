// Between the Win32 request pipe and the message loop's wait.
#ifndef QUILLON_WIN32_PIPE_H
#define QUILLON_WIN32_PIPE_H

#include <windows.h>

// The events of the served pipe's operations in progress (a connection
// awaited, reads and writes under way), at most iMax of them into pHandles;
// how many. Each is signalled once its operation ends, and stays so until
// PlatTakePipeEvent has taken what it brought.
int Win32GetPipeWaitHandles(HANDLE* pHandles, int iMax);

#endif

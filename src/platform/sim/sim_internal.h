// What the simulated host's parts share among themselves.
#ifndef QUILLON_SIM_INTERNAL_H
#define QUILLON_SIM_INTERNAL_H

#include <stdint.h>

#include <string>

#include "platform/platform.h"

void SimResetClock(void);
void SimResetProcesses(void);
void SimResetMessages(void);
void SimResetFiles(void);
// Counts an open of pName for reading (SimFileReads).
void SimNoteFileRead(const char* pName);
// A file another program holds (SimHoldFile) or this one has open as its
// log, by the name it was held or opened by: not to be moved or deleted.
bool SimIsFileHeld(const std::string& name);
void SimResetDialog(void);
void SimResetMenus(void);
void SimResetSystemMenu(void);  // a new window's system menu
void SimResetCommandLine(void);

// Time of the next timer expiry or action after now, or UINT64_MAX.
uint64_t SimNextClockEventMs(void);
// Universal time now, ms since 1970 (the local time itself without a zone).
int64_t SimUtcNowMs(void);
// SimNowMs value at which the process ends; UINT64_MAX for never or none.
uint64_t SimProcessEndMs(PlatProcess hProcess);
uint64_t SimQuitAtMs(void);
// The file a process was launched from; null for a released or unknown handle.
const char* SimProcessFile(PlatProcess hProcess);
// For a process launched since the last reset, open or released: ends it now
// with iExitCode (1) unless it had ended (0); whether it runs now.
int SimEndProcessNow(PlatProcess hProcess, uint32_t iExitCode);
int SimProcessRunning(PlatProcess hProcess);
void SimResetJobs(void);
void SimResetOutputLaunches(void);
void SimResetNotices(void);
void SimResetPipes(void);
struct SimLaunch;
SimLaunch& SimLastLaunch(void);  // the record of the launch made last
// Queues a message unless the same timer message is already pending.
void SimQueueMessage(const PlatMsg& msg, bool bCoalesce);
// Delivers a message to the dialog procedure of the main window.
intptr_t SimSendToDialog(uint32_t iMessage, uintptr_t wParam, intptr_t lParam);
// A modal loop of iForMs: the clock runs to its end, and each timer message
// queued on the way is taken from the queue and sent to the dialog procedure.
void SimRunModalLoop(uint64_t iForMs);

int SimFocusedControl(void);  // 0 when no control has the focus

enum { SIM_SC_CLOSE = 0xF060 };

#endif

// What the command line asks of start-up, and the end of a run that builds
// once.
#ifndef QUILLON_START_OPTIONS_H
#define QUILLON_START_OPTIONS_H

#include "app/command_line.h"

enum { EXIT_STATUS_OK = 0, EXIT_STATUS_DEFAULT = 1, EXIT_STATUS_START_UP_ERROR = 2 };

// Reads the host's arguments into *pOptions. 1 when start-up goes on; 0 when
// the program ends at once with AppData.iExitStatus: the usage or the
// version was printed (0), a value protected (0, or 2), a test notice sent
// (0 every channel took it, 1 one did not, 2 the settings file could not be
// loaded or sends no notice), a request went to the running copy (its
// answer's status, 3 no copy), or a bad argument was logged (2).
int ReadStartOptions(CommandLineOptions* pOptions);
// Once start-up has shown the window: loads the settings file, switches the
// schedule on, catches up a missed night, requests the build, goes to the
// tray, each as asked; then writes the page of the settings' history when
// that history exists, and starts a requested build. 0 when the program must
// shut down without its loop (the settings file could not be loaded; the
// exit status is then 2).
int ApplyStartOptions(const CommandLineOptions* pOptions);
// A build has ended, or could not start (bFailed 1): a run that builds once
// takes its exit status from it and shuts down as "Exit" does.
void EndOnceRun(int bFailed);

#endif

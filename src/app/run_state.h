// The state a run keeps in the modules' own statics, set back to how a new
// process has it.
#ifndef QUILLON_RUN_STATE_H
#define QUILLON_RUN_STATE_H

// Closes the log file and forgets what the modules kept of this run: the
// notices on their way (dropped unreported), the running or last build's
// record, its output's names and listing, the metrics file's marks, the
// notices' last result and the running copy's pipe and clients. A new process starts so; the unit tests'
// fixtures call it before each simulated host is reset, so one test's program never leaves anything to the
// next. Add each new module-level state here.
void ResetRunState(void);

#endif

// Resets every part of the simulated host.
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

void SimReset(void) {
    SimResetClock();
    SimResetProcesses();
    SimResetJobs();
    SimResetOutputLaunches();
    SimResetNotices();
    SimResetMessages();
    SimResetFiles();
    SimResetDialog();
    SimResetMenus();
    SimResetCommandLine();
    SimResetPipes();
}

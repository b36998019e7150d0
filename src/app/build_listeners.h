// The top level's listeners of the build's events: the page, the window,
// the tray, the outlets and the end of a run that builds once.
#ifndef QUILLON_BUILD_LISTENERS_H
#define QUILLON_BUILD_LISTENERS_H

// Empties the build's listener table and fills it with the program's
// listeners, in order: the stage-view page, the window title, the tray, the
// window menu, the metrics file, the JUnit report, the notices, the run that
// builds once. Start-up calls it; so do the tests' fixtures.
void InstallBuildListeners(void);

#endif

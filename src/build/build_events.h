// What the rest of the program hears of a build's progress: each change of
// the running stage, and the end of every build, whatever ended it.
#ifndef QUILLON_BUILD_EVENTS_H
#define QUILLON_BUILD_EVENTS_H

// After a build started, a stage was launched or the build moved on.
void OnBuildStageChanged(void);
// When the running stage's process has ended, before its result is logged.
void OnStageProcessEnded(void);
// After the closing event line of a build ("Finished build at " and the
// lines that abort or stop one).
void OnBuildEnded(void);

#endif

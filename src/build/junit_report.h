// The JUnit report of each build, beside the log, for a CI server's test
// view: one suite for the build, one case per stage that ran.
#ifndef QUILLON_JUNIT_REPORT_H
#define QUILLON_JUNIT_REPORT_H

#include <stdio.h>

#include "build/build_events.h"
#include "build/build_history.h"
#include "build/build_result.h"

extern const char kJUnitSuffix[];  // ".junit.xml"

// Writes the report of the build *pBuild (its rows as the build kept them)
// with its result line to pFile, in the subset of the format that both the
// Ant-style schema and CI servers' JUnit publishers accept: a case per stage
// that ran, by its last try. 1 when every byte was written.
int WriteJUnitReport(FILE* pFile, const HistoryBuild* pBuild, const char* pResultLine);
// Writes Quillon_<name>.junit.xml beside the log for the build that just
// ended, through a temporary file and a rename. A report that cannot be
// written leaves the old one and logs nothing: the log's and the history's
// own warnings already name the folder it goes to.
void WriteJUnitReportFile(void);
// The listener that writes the report at each build's end.
extern const BuildListener kJUnitReportListener;

#endif

// The JUnit report of each build, beside the log, for a CI server's test
// view: one suite for the build, one case per stage that ran.
#ifndef QUILLON_JUNIT_REPORT_H
#define QUILLON_JUNIT_REPORT_H

#include <stdio.h>

#include "build/record/build_history.h"
#include "build/run/build_events.h"
#include "build/run/build_result.h"

extern const char kJUnitSuffix[];  // ".junit.xml"

// Why a start was refused: another copy builds into the export folder.
extern const char kNotStartedElsewhere[];

// Writes the report of the build *pReport tells of (its rows as the build
// kept them, its result line, its failed stages' last lines) to pFile, in the subset of the format that both
// the Ant-style schema and CI servers' JUnit publishers accept: a case per stage that ran, by its last try, a
// failed one's kept output's last lines in its failure or error element as well as in the suite's output.
// UTF-8: the output lines read in the OEM code page, every other text in the ANSI one; a character XML 1.0
// does not allow as "?". 1 when every byte was written.
int WriteJUnitReport(FILE* pFile, const BuildReport* pReport);
// The report of a build that did not start: one case "Start" with an error
// whose message is "build not started: <pReason>".
int WriteJUnitNotStartedReport(FILE* pFile, const char* pReason);
// Writes Quillon_<name>.junit.xml beside the log for the build *pReport
// tells of (the one that just ended), through a temporary file and a rename. A report that cannot be
// written is not left as it was: the old one is removed and the log says
// "Warning: cannot write JUnit report <full name>". A name that does not fit
// is left to the log's and the history's own warnings, which name the folder.
void WriteJUnitReportFile(const BuildReport* pReport);
// As that, with the report of a start refused for pReason.
void WriteJUnitNotStartedReportFile(const char* pReason);
// The listener that writes the report at each build's end and at each
// refused start.
extern const BuildListener kJUnitReportListener;

#endif

// The check of a settings file before a night: its lines, its values, the
// folders and files the night will use, the notices' addresses, the launch
// lines and the stage rules, one row of a table each. Problems are gathered
// first, then formatted: the "/check" line form, or the window's warning.
#ifndef QUILLON_SETTINGS_CHECK_H
#define QUILLON_SETTINGS_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "settings/settings.h"
#include "settings/settings_file.h"

enum SettingsProblemLevel { SettingsProblem_Error = 0, SettingsProblem_Warning = 1 };

enum {
    SETTINGS_PROBLEM_TEXT_SIZE = 2 * SETTINGS_TEXT_SIZE + 256,
    // Problems kept; more are counted, not kept.
    SETTINGS_PROBLEM_MAX = 100,
    // The window's load writes at most this many.
    SETTINGS_PROBLEMS_SHOWN_AT_LOAD = 20
};

struct SettingsProblem {
    int32_t iLine;   // the line in the file (the version line is 1); 0 for a key the file lacks
    int32_t iLevel;  // SettingsProblemLevel
    char text[SETTINGS_PROBLEM_TEXT_SIZE];
};

struct SettingsProblems {
    int32_t iCount;     // kept, in problems[]
    int32_t iErrors;    // found in all, kept or not
    int32_t iWarnings;  // found in all, kept or not
    SettingsProblem problems[SETTINGS_PROBLEM_MAX];
};

enum SettingsCheckVerdict {
    SettingsCheck_Clean = 0,     // nothing found
    SettingsCheck_Problems = 1,  // problems found
    SettingsCheck_Unread = 2     // the file cannot be read
};

// Checks file pName as "/check" does: reads and loads it as a load does
// (into its own record, never AppData's), then runs every row. Answers a
// SettingsCheckVerdict; *pProblems in the order of their lines. Writes
// nothing but a probe file in each folder checked for writing, which it
// creates under a name of its own and removes.
int CheckSettingsFile(const char* pName, SettingsProblems* pProblems);
// The rows for a loaded file's text pText and the record s it loaded into,
// as "/check" runs them but for the added keys' values (the load warns
// about each itself), the metrics folder (its file's own write warns) and
// the write probes: what the window's load adds. Creates no file. Errors
// first, then in the order of lines.
void CheckLoadedSettings(const char* pText, const Settings& s, SettingsProblems* pProblems);

// "<file>:<line>: <error|warning>: <what>\n"; 0 when it does not fit.
int FormatCheckLine(const char* pFileShown, const SettingsProblem* pProblem, char* pLine, size_t iSize);
// "<file>: N errors, M warnings\n" (singular for one); 0 when it does not fit.
int FormatCheckSummary(const char* pFileShown, const SettingsProblems* pProblems, char* pLine, size_t iSize);
// "Warning: <file> line N: <what>\n"; 0 when it does not fit.
int FormatLoadCheckLine(const char* pFileShown, const SettingsProblem* pProblem, char* pLine, size_t iSize);

#endif

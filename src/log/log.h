// The log: one formatted message at a time, written verbatim to standard
// output, the debugger output and the open log file.
#ifndef QUILLON_LOG_H
#define QUILLON_LOG_H

#include <stdio.h>

enum { LOG_MESSAGE_SIZE = 8192, LOG_TITLE_SIZE = 256, LOG_FILE_NAME_SIZE = 512 };
// A launch message: the longest command line that can be launched with the
// launch line's own text around it.
enum { LOG_LAUNCH_MESSAGE_SIZE = 8320 };

// Formats one message (cut to 8191 characters) and writes it to every sink.
void LogPrintf(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
// As LogPrintf, in a buffer of its own of LOG_LAUNCH_MESSAGE_SIZE bytes.
void LogLaunchPrintf(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
// Writes the local time as "[%i:%i:%i]".
void LogTime(void);
// Writes an event line: pText, the stamp, a line feed.
void LogEvent(const char* pText);
// Writes the eight-message settings summary.
void LogSettings(void);
// Builds the log file's name from iniFileName and pathForExport into pName
// (iSize bytes); 1 when it fitted, 0 when it had to be cut.
int GetLogFileName(char* pName, size_t iSize);
// The name of a file beside the log: the log file's name with pSuffix in
// place of ".log"; 1 when it fitted.
int GetLogSiblingFileName(const char* pSuffix, char* pName, size_t iSize);
// Opens (appending) the log file named from the current settings, closing a
// differently named one first; stores and returns it, or null after writing
// "Warning: cannot open log file <absolute name>" to the other sinks. Called
// once per build, at its start.
FILE* OpenLogFile(void);
// Closes the open log file, if any.
void CloseLogFile(void);

#endif

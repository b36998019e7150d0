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
// (iSize bytes): the export folder and "Quillon_<title>.log" joined with
// "\". 1 when it fitted; a name that does not fit is never cut and used:
// 0, and pName is "".
int GetLogFileName(char* pName, size_t iSize);
// The settings file's title, the <name> of the log's Quillon_<name>.log:
// after the last separator, up to the last "." after its first character;
// "none" when it has none.
void GetSettingsFileTitle(char* pTitle, size_t iSize);
// The name of a file beside the log: the log file's name with pSuffix in
// place of ".log"; the one rule for every such file. 1 when it fitted; else
// 0 and pName is "", as for the log file's name.
int GetLogSiblingFileName(const char* pSuffix, char* pName, size_t iSize);
// The name a warning about that file gives, into pText (iTextSize bytes):
// its absolute name; when the name does not fit iNameSize bytes (the buffer
// it is made in), the whole intended name, absolute, shortened to
// iNameSize - 1 characters by "..." in its middle.
void GetLogSiblingWarningName(const char* pSuffix, size_t iNameSize, char* pText, size_t iTextSize);
// The settings file's title as the log file's name has it: its name without
// folder and extension ("none" without a settings file).
void GetSettingsFileTitle(char* pTitle, size_t iSize);
// Opens (appending) the log file named from the current settings, closing a
// differently named one first; stores and returns it, or null after writing
// "Warning: cannot open log file <absolute name>" to the other sinks (a name
// that does not fit is not opened, and is shortened with "..."). Called
// once per build, at its start.
FILE* OpenLogFile(void);
// Closes the open log file, if any.
void CloseLogFile(void);
// pTap (null: none) is given every message as it is written, after the sinks.
typedef void (*LogTap)(const char* pText);
void SetLogTap(LogTap pTap);

#endif

// Reads a launch's whole command line as cmd will read it, before anything
// is launched: its length against cmd's limit, and the characters that would
// make cmd run, redirect or drop something other than the batch file.
#ifndef QUILLON_COMMAND_LINE_CHECK_H
#define QUILLON_COMMAND_LINE_CHECK_H

#include <stddef.h>

// The longest line, in characters, that cmd still runs: the quoted full
// name, a blank and the parameter line. Measured under Wine's shell, which
// hands cmd "/s/c" and the line in one more pair of quotes; one character
// more and cmd ends with status 0 having run nothing.
enum { CMD_LINE_LIMIT = 8192 };

enum CommandLineFault {
    CommandLineFault_None = 0,
    CommandLineFault_Unquoted = 1,  // one of & | < > ^ outside double quotes
    CommandLineFault_LineBreak = 2  // a carriage return, line feed or NUL anywhere
};

// Reads iLength characters of pText (NULs included) from the quote state
// *pbQuoted, which it carries on: every double quote toggles it, and no
// other character escapes one. Returns the first fault; for an unquoted
// character *pFound receives it.
int CheckCommandText(const char* pText, size_t iLength, int* pbQuoted, char* pFound);

// The whole line a launch hands to cmd: pFullName, then, when pParams is not
// empty, a blank and pParams.
int CheckLaunchLine(const char* pFullName, const char* pParams, char* pFound);
size_t GetLaunchLineLength(const char* pFullName, const char* pParams);

#endif

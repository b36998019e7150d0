// The launch line as cmd reads it: quote state, operators and line ends.
#include "build/run/command_line_check.h"

#include <string.h>

static int IsOperator(char c) { return c == '&' || c == '|' || c == '<' || c == '>' || c == '^'; }

int CheckCommandText(const char* pText, size_t iLength, int* pbQuoted, char* pFound) {
    for (size_t i = 0; i < iLength; ++i) {
        char c = pText[i];
        // cmd ends its command at a line end wherever it stands; a NUL ends
        // the text the shell hands on, and with it everything after it.
        if (c == '\r' || c == '\n' || c == '\0') return CommandLineFault_LineBreak;
        if (c == '"') {
            *pbQuoted = !*pbQuoted;
        } else if (!*pbQuoted && IsOperator(c)) {
            *pFound = c;
            return CommandLineFault_Unquoted;
        }
    }
    return CommandLineFault_None;
}

int CheckLaunchLine(const char* pFullName, const char* pParams, char* pFound) {
    int bQuoted = 0;
    int iFault = CheckCommandText(pFullName, strlen(pFullName), &bQuoted, pFound);
    if (iFault != CommandLineFault_None || pParams[0] == '\0') return iFault;
    // The blank between name and parameters changes nothing.
    return CheckCommandText(pParams, strlen(pParams), &bQuoted, pFound);
}

size_t GetLaunchLineLength(const char* pFullName, const char* pParams) {
    size_t iLength = strlen(pFullName);
    if (pParams[0] != '\0') iLength += 1 + strlen(pParams);
    return iLength;
}

// Names and other outside texts made safe to put into a log line.
#ifndef QUILLON_PRINTABLE_TEXT_H
#define QUILLON_PRINTABLE_TEXT_H

#include <stddef.h>

// Copies pText into pTarget (iSize bytes, cut to fit) with every control
// character shown as '?': a line feed or carriage return in a name would
// break the line apart and could pass for a line of its own. Same result as
// BoundedCopy.
int CopyPrintable(char* pTarget, size_t iSize, const char* pText);

#endif

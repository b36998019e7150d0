// The temporary file a file is written through before it replaces the old
// one: always a new file of its own, never one that already has the name.
#ifndef QUILLON_TEMPORARY_FILE_H
#define QUILLON_TEMPORARY_FILE_H

#include <stddef.h>
#include <stdio.h>

// Creates the temporary file of pName beside it, for binary writing, under a
// name no other file or folder has: pName plus ".tmp", or, while that is
// taken, pName plus ".1.tmp", ".2.tmp" and so on (up to ".99.tmp"). A file
// that already has one of these names, the user's own or one left by an
// interrupted write, is never opened. Its name goes into pTempName (iSize
// bytes). Null when none could be made, a name that does not fit included.
FILE* CreateTemporaryFile(const char* pName, char* pTempName, size_t iSize);

#endif

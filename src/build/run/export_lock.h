// One build per export folder at a time, across every running copy of the
// program: a machine-wide lock named by the export folder, held from a
// build's start until it ends.
#ifndef QUILLON_EXPORT_LOCK_H
#define QUILLON_EXPORT_LOCK_H

#include <stddef.h>
#include <stdint.h>

enum { EXPORT_LOCK_NAME_SIZE = 64 };

// The lock name of pFolder: one name for every spelling of one folder (its
// full path, without a "\\?\" or "\\.\" prefix, "\\?\UNC\" read as "\\",
// "/" or "\" alike, trailing separators dropped, case folded as the host
// compares file names), as "Quillon.ExportFolder." and 32 hex digits; an
// empty pFolder is the current folder, where the files then go. 1 when it
// fitted in pName (iSize bytes).
int GetExportLockName(const char* pFolder, char* pName, size_t iSize);
// The full name a key is made of, for a folder or a file alike (the lock's
// and the running copy's, see app/running_copy.h): pName's full path without
// a "\\?\" or "\\.\" prefix, "\\?\UNC\" read as "\\", "/" as "\", trailing
// separators dropped, case kept; "" is the current folder. 1 when the host
// made it absolute; 0 when it could not, pFull then the plain text.
int GetFileKeyFullName(const char* pName, char* pFull, size_t iSize);
// The key's two 64-bit sums of a folder's or a file's name: its full name
// as above, case folded as the host compares file names.
void HashFileName(const char* pName, uint64_t* pForward, uint64_t* pBackward);
// At a build's start: takes the lock of the current export folder. 1 when
// the build may go on; 0 when another copy is building into the folder:
// the refusal is logged and announced (OnBuildStartRefused).
int TakeExportFolderLock(void);
// Releases the lock the running build holds, if any.
void ReleaseExportFolderLock(void);

#endif

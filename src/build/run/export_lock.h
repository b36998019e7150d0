// One build per export folder at a time, across every running copy of the
// program: a machine-wide lock named by the export folder, held from a
// build's start until it ends.
#ifndef QUILLON_EXPORT_LOCK_H
#define QUILLON_EXPORT_LOCK_H

#include <stddef.h>

enum { EXPORT_LOCK_NAME_SIZE = 64 };

// The lock name of pFolder: one name for every spelling of one folder (its
// full path, without a "\\?\" or "\\.\" prefix, "\\?\UNC\" read as "\\",
// "/" or "\" alike, trailing separators dropped, case folded as the host
// compares file names), as "Quillon.ExportFolder." and 32 hex digits; an
// empty pFolder is the current folder, where the files then go. 1 when it
// fitted in pName (iSize bytes).
int GetExportLockName(const char* pFolder, char* pName, size_t iSize);
// At a build's start: takes the lock of the current export folder. 1 when
// the build may go on; 0 when another copy is building into the folder:
// the refusal is logged and announced (OnBuildStartRefused).
int TakeExportFolderLock(void);
// Releases the lock the running build holds, if any.
void ReleaseExportFolderLock(void);

#endif

// The check-in at the end of a build: marker and size gates, then the two
// check-in batch files.
#ifndef QUILLON_NAVMESH_CHECKIN_H
#define QUILLON_NAVMESH_CHECKIN_H

int CheckInNavmeshes(void);
int ExportFileExists(const char* pName);
int IsExportFileOlderThanBuild(const char* pName);
int IsNavmeshesZipBigEnough(void);

#endif

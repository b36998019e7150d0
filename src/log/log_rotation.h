// The log's rotation at a build's start: a log grown past its limit is
// renamed to Quillon_<name>.1.log, the older ones shifted up, and a new log
// begun.
#ifndef QUILLON_LOG_ROTATION_H
#define QUILLON_LOG_ROTATION_H

#include <stdint.h>

enum {
    LOG_ROTATE_UNIT_BYTES = 1048576,  // iLogRotateMB counts in these
    LOG_KEEP_FILES_MAX = 99           // the most old logs iLogKeepFiles keeps
};

// At a build's start, with the build's settings taken and its log open
// (OpenLogFile): with iLogRotateMB set and the open log larger than that
// many MB, the log is closed and renamed to Quillon_<name>.1.log, after
// the old logs Quillon_<name>.<N>.log (N from 1 to iLogKeepFiles) below the
// first number no file has are each moved one number up, the one numbered
// iLogKeepFiles removed when every number is taken. No other file is
// renamed or removed, and a rename never replaces a file. The new log is
// then opened and its first line is "Log continued from
// Quillon_<name>.1.log at [h:m:s]". When a step fails (another program
// holds a file, a name does not fit, an entry of such a name is no plain
// file) the steps done stay, the old log is opened again and gets "Warning:
// cannot rotate the log <absolute name>, writing on at [h:m:s]". Otherwise
// nothing is done.
void RotateLogFile(void);

#endif

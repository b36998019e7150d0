// The running copy answers other programs of the machine: "/start",
// "/start /wait", "/stop", "/status" and "/quit" of a second quillon.exe
// reach the copy that has the same settings file loaded, over a named pipe
// (PlatServePipe) that only its user and the account of sControlAccount can
// open. The running copy's side (serving, the refusals, acting through the
// window's own roads, the status object) and the asking program's side (one
// request, its answers printed, the exit status) both live here.
#ifndef QUILLON_RUNNING_COPY_H
#define QUILLON_RUNNING_COPY_H

#include <stddef.h>
#include <stdint.h>

// What can be asked.
enum CopyRequest {
    CopyRequest_None = 0,
    CopyRequest_Start = 1,      // Start Build Now
    CopyRequest_StartWait = 2,  // the same, then the build's log lines and its exit status
    CopyRequest_Stop = 3,       // Stop Build
    CopyRequest_Status = 4,     // one JSON object on one line
    CopyRequest_Quit = 5        // Exit
};

// A frame: 'Q', 'L', the version, its kind, the payload's length (two bytes,
// low first), then the payload. A request is one frame without payload; the
// answers are text frames (written out verbatim by the asking program) and
// one end frame whose one byte is the exit status.
enum {
    COPY_FRAME_VERSION = 1,
    COPY_FRAME_HEAD_SIZE = 6,
    COPY_FRAME_MAX_SIZE = 4096,  // a frame, head included; anything longer is refused
    COPY_FRAME_TEXT = 16,
    COPY_FRAME_END = 17,
    // A client that has not sent its whole request this long after it
    // connected is dropped.
    COPY_CLIENT_SILENCE_MS = 2000,
    COPY_PIPE_NAME_SIZE = 32
};
enum CopyFrameParse { CopyFrame_Bad = -1, CopyFrame_Incomplete = 0, CopyFrame_Whole = 1 };
struct CopyFrame {
    int32_t iKind;
    const uint8_t* pPayload;
    size_t iLength;
    size_t iFrameSize;  // head and payload
};
// Reads the frame at the start of pData (iSize bytes): CopyFrame_Whole with
// *pFrame filled, CopyFrame_Incomplete when what is there can still become
// one, CopyFrame_Bad when it cannot (another start or version, a length past
// COPY_FRAME_MAX_SIZE).
int ParseCopyFrame(const uint8_t* pData, size_t iSize, CopyFrame* pFrame);
// Writes a frame of kind iKind with iLength payload bytes into pOut (iSize
// bytes); its size, 0 when it does not fit or is too long.
size_t MakeCopyFrame(int iKind, const void* pPayload, size_t iLength, uint8_t* pOut, size_t iSize);

// "Quillon-" and 16 hex digits of the hash of the settings file's key (its
// full name as the export lock makes a key, GetFileKeyFullName, case
// folded): one name for every spelling of one file. 1 when it fitted.
int GetCopyPipeName(const char* pFileName, char* pName, size_t iSize);

// --- The running copy's side -------------------------------------------------
// Once per pass of the main loop, after the message: follows the loaded
// settings file (serving its pipe, moved when another file is loaded, with
// "Warning: cannot answer requests, another program holds <pipe name> at "
// when the name is taken, and the control account looked up at each load,
// "Warning: <file> sControlAccount = <account> is not a known account, only
// this user may send requests" when unknown), takes the pipe's events,
// drops clients that sent a bad or too long frame or stayed silent, and acts
// on each whole request through the window's roads.
void ServeRunningCopy(void);
// At the program's end: a /start /wait still waiting gets 1, a /quit 0; the
// pipe closes.
void EndRunningCopy(void);
// Forgets the pipe, its clients and the last build, as a new process has none.
void ResetRunningCopy(void);
// The build-end and refused-start listeners: the waiting /start /wait
// clients get the exit status (1 failed or stopped, else 0; 4 refused); the
// ended build is the status's lastBuild.
struct BuildReport;
void OnRunningCopyBuildEnded(const BuildReport* pReport);
void OnRunningCopyStartRefused(void);
// The /status object for the running copy, one line without its line feed,
// UTF-8; 1 when it fitted in pText (iSize bytes).
int FormatCopyStatus(char* pText, size_t iSize);

// --- The asking program's side -------------------------------------------------
// Sends iRequest to the copy running pFullName (a full name, as
// GetFileKeyFullName makes it) and writes its answers to standard output;
// the exit status: 0, 1 a waited build failed, 3 no copy runs that file
// (after "No running copy of "<full name>""), 4 refused.
int AskRunningCopy(const char* pFullName, int iRequest);

#endif

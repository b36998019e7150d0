// The program's arguments: "quillon.exe [SETTINGS_FILE] [options]". Options
// are case-insensitive and may begin with "/", "-" or "--".
#ifndef QUILLON_COMMAND_LINE_H
#define QUILLON_COMMAND_LINE_H

#include <stdint.h>

enum CommandLineVerdict {
    CommandLine_Run = 0,         // start the program with the options found
    CommandLine_Usage = 1,       // print the usage and end with status 0
    CommandLine_Bad = 2,         // report pBadArgument and end with status 2
    CommandLine_Protect = 3,     // print pProtectValue's protected form and end with status 0
    CommandLine_TestNotice = 4,  // send a test notice for pSettingsFile and end with its status
    CommandLine_Check = 5,       // check pSettingsFile, print its problems and end with 0, 1 or 2
    CommandLine_Version = 6,     // print the program's version and end with status 0
    CommandLine_Request = 7      // send iRequest to the copy running pSettingsFile and end with its answer
};

struct CommandLineOptions {
    int32_t iVerdict;           // CommandLineVerdict
    const char* pSettingsFile;  // the file name as given, or null; points into the arguments
    const char* pBadArgument;   // the first argument refused, as given; null unless CommandLine_Bad
    int32_t bSchedule;          // /schedule
    int32_t bTray;              // /tray
    int32_t bBuild;             // /build
    int32_t bOnce;              // /once
    int32_t bCatchUp;           // /catch-up (only with /schedule)
    const char* pProtectValue;  // the value after /protect, or null
    int32_t bCheck;             // /check (with the settings file and no other option)
    int32_t iRequest;  // CopyRequest (app/running_copy.h) of /start, /start /wait, /stop, /status, /quit
};

// Reads iCount arguments (the program's own name not among them; each
// non-null). Refuses, in this order of precedence, the first argument that
// is an unknown option, an empty one, or a second file name, or a /protect
// without its value (the next argument, whatever it is) or with more
// arguments after that value (the /protect is the argument refused, never
// the value or what follows it), then a /test-notice without a settings
// file or with any other option (itself again among them), then a
// /catch-up without /schedule, then a /check with another option or without
// a settings file (the /check is refused); a valid /check asks for the
// check; else a valid line with /? or /help asks for the usage, else one
// with /version for the version, else one with /protect for the protected
// form, else one with /test-notice for the test notice. A request of the
// running copy (/start, /stop, /status, /quit; /wait only after /start's
// company) takes the settings file and no other option: one request, else
// the second request (or the /wait, or the request when other options or no
// file come with it) is refused. pOptions keeps pointers into pArgs.
void ParseCommandLine(int iCount, const char* const* pArgs, CommandLineOptions* pOptions);
// The usage text: one line per option, each ending in "\n".
const char* GetCommandLineUsage(void);

#endif

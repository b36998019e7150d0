// Parsing the program's arguments into options.
#include "app/command_line.h"

#include <string.h>

#include "app/running_copy.h"

// Turns the argument list into a CommandLineOptions record with one verdict that says what the
// program is to do. ParseCommandLine first walks the arguments, looking each option up in
// kOptionNames and noting flags, counts and the spelling to blame. Rules about combinations wait
// until the walk is over, so options may come in either order. The first rule broken ends the
// parse through Refuse, which records the offending argument.
enum CommandLineOption {
    Option_None = 0,
    Option_Schedule,
    Option_Tray,
    Option_Build,
    Option_Once,
    Option_CatchUp,
    Option_Help,
    Option_Protect,
    Option_TestNotice,
    Option_Check,
    Option_Version,
    Option_Start,
    Option_Stop,
    Option_Status,
    Option_Quit,
    Option_Wait
};

struct OptionName {
    const char* pName;  // lower case, without its leading "/", "-" or "--"
    int iOption;
};

// Two names may share an option, as "?" and "help" do. A name added here also needs a case in the
// switch of ParseCommandLine or a row in kRequestOptions, or it is refused as unknown.
static const OptionName kOptionNames[] = {
    {"schedule", Option_Schedule}, {"tray", Option_Tray},        {"build", Option_Build},
    {"once", Option_Once},         {"catch-up", Option_CatchUp}, {"?", Option_Help},
    {"help", Option_Help},         {"protect", Option_Protect},  {"test-notice", Option_TestNotice},
    {"check", Option_Check},       {"version", Option_Version},  {"start", Option_Start},
    {"stop", Option_Stop},         {"status", Option_Status},    {"quit", Option_Quit},
    {"wait", Option_Wait},
};

// The request each request option asks (CopyRequest of app/running_copy.h).
struct RequestOption {
    int iOption;
    int iRequest;
};
static const RequestOption kRequestOptions[] = {
    {Option_Start, CopyRequest_Start},
    {Option_Stop, CopyRequest_Stop},
    {Option_Status, CopyRequest_Status},
    {Option_Quit, CopyRequest_Quit},
};

static const char kUsage[] =
    "Usage: quillon.exe [SETTINGS_FILE] [options]\n"
    "  SETTINGS_FILE  load this settings file at start-up, as \"Load .ini File\" does\n"
    "  /schedule      switch the daily schedule on\n"
    "  /tray          go to the tray when start-up is done\n"
    "  /build         start a build at once\n"
    "  /once          run one build at once, then quit: exit status 0 when every stage exited with 0, else "
    "1\n"
    "  /catch-up      with /schedule: start a build at once when the last scheduled build was missed\n"
    "  /protect VALUE print VALUE's protected form (dpapi:...) for the current Windows user, for the\n"
    "                 notifyWebhookUrl and notifyMailPassword keys\n"
    "  /test-notice   with SETTINGS_FILE and no other option: send a test notice to each notice channel\n"
    "                 now, print each one's line, then quit: exit status 0 when every channel took it, 1\n"
    "                 when one did not, 2 when the file cannot be read, no channel is set or notifyOn is\n"
    "                 never; no window, nothing written\n"
    "  /check         check SETTINGS_FILE without starting anything: one line per problem, then the\n"
    "                 counts; exit status 0 clean, 1 problems, 2 the file cannot be read\n"
    "  /version       print \"Quillon <version> (<build id>)\", then quit: exit status 0\n"
    "  /start         ask the copy running SETTINGS_FILE to start a build now: exit status 0 started, 4\n"
    "                 refused (a build is running), 3 no copy runs that file\n"
    "  /start /wait   the same, then print the build's log lines and end with it: 0 every stage exited\n"
    "                 with 0, else 1\n"
    "  /stop          ask that copy to stop its build: 0 stopped, 4 no build running\n"
    "  /status        print that copy's state as one JSON line\n"
    "  /quit          ask that copy to exit; ends when it has\n"
    "  /?, /help      print this text\n"
    "Options are not case-sensitive and may begin with /, - or --.\n";

const char* GetCommandLineUsage(void) { return kUsage; }

static int IsOptionSpelling(const char* pArg) { return pArg[0] == '/' || pArg[0] == '-'; }

// Only pText is folded to lower case, so pLower must already be lower case. Both must end
// together: "sta" does not match "start", so abbreviations are not accepted.
static int EqualsIgnoringAsciiCase(const char* pText, const char* pLower) {
    for (; *pText != '\0' && *pLower != '\0'; ++pText, ++pLower) {
        char c = *pText;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != *pLower) return 0;
    }
    return *pText == '\0' && *pLower == '\0';
}

// The option an argument spells, or Option_None.
static int FindOption(const char* pArg) {
    const char* pName = pArg + 1;
    // Only a double dash is skipped as a pair. "//tray" is looked up as "/tray" and not found, and
    // a lone "-" leaves an empty name, which matches nothing.
    if (pArg[0] == '-' && pArg[1] == '-') pName = pArg + 2;
    for (const OptionName& option : kOptionNames) {
        if (EqualsIgnoringAsciiCase(pName, option.pName)) return option.iOption;
    }
    return Option_None;
}

// Keeps the pointer and not a copy, so the argument strings must outlive the options. Fields
// already set stay as they are; callers return straight after this, so the first refusal is the
// one reported.
static void Refuse(CommandLineOptions* pOptions, const char* pArg) {
    pOptions->iVerdict = CommandLine_Bad;
    pOptions->pBadArgument = pArg;
}

// pArgs must not include the program's own name, which would be taken for the settings file. With
// no arguments at all the verdict is CommandLine_Run.
void ParseCommandLine(int iCount, const char* const* pArgs, CommandLineOptions* pOptions) {
    memset(pOptions, 0, sizeof(*pOptions));
    int bHelp = 0;
    int bVersion = 0;
    const char* pCatchUp = nullptr;
    const char* pTestNotice = nullptr;
    // Counts every option argument, repeats included, but not the value after /protect.
    int iOptionCount = 0;
    const char* pCheck = nullptr;
    int iOtherOptions = 0;
    const char* pRequest = nullptr;
    const char* pWait = nullptr;
    // Counts request options and /wait. They are in iOtherOptions as well, and the difference
    // between the two is the number of unrelated options.
    int iRequestOptions = 0;
    for (int i = 0; i < iCount; ++i) {
        const char* pArg = pArgs[i];
        if (pArg[0] == '\0') {
            // An empty argument names no file and no option.
            Refuse(pOptions, pArg);
            return;
        }
        if (!IsOptionSpelling(pArg)) {
            // Only one settings file is allowed; the second is the one reported.
            if (pOptions->pSettingsFile != nullptr) {
                Refuse(pOptions, pArg);
                return;
            }
            pOptions->pSettingsFile = pArg;
            continue;
        }
        ++iOptionCount;
        int iOption = FindOption(pArg);
        // /check is left out, so repeating it does no harm. An unknown option is left out too, and
        // the switch below refuses it.
        if (iOption != Option_Check && iOption != Option_None) ++iOtherOptions;
        for (const RequestOption& request : kRequestOptions) {
            if (request.iOption != iOption) continue;
            // A second request is refused even when it repeats the first, as in "/start /start".
            if (pRequest != nullptr) {
                Refuse(pOptions, pArg);
                return;
            }
            pRequest = pArg;
            pOptions->iRequest = request.iRequest;
        }
        // The pointers are equal only when this very argument was just stored as the request.
        // Skipping the switch matters, because its default case would refuse these options.
        if (iOption == Option_Wait || pRequest == pArg) {
            ++iRequestOptions;
            if (iOption == Option_Wait) pWait = pArg;
            continue;
        }
        switch (iOption) {
        case Option_Schedule: pOptions->bSchedule = 1; break;
        case Option_Tray: pOptions->bTray = 1; break;
        case Option_Build: pOptions->bBuild = 1; break;
        case Option_Once: pOptions->bOnce = 1; break;
        case Option_CatchUp:
            pOptions->bCatchUp = 1;
            // The first spelling is kept, so a refusal after the loop can quote what was typed.
            if (pCatchUp == nullptr) pCatchUp = pArg;
            break;
        case Option_Help: bHelp = 1; break;
        case Option_Version: bVersion = 1; break;
        case Option_Check:
            pOptions->bCheck = 1;
            if (pCheck == nullptr) pCheck = pArg;
            break;
        case Option_Protect:
            // The value is the next argument, whatever it looks like, and
            // the last one: more after it is a value with a blank left
            // unquoted, whose rest must not be read, let alone reported
            // (and a second /protect can come only there).
            if (i + 2 != iCount) {
                // With "/protect a b", i is 0 and iCount is 3, so 2 != 3 refuses it. A /protect
                // with no value fails the same test. The argument reported is the option itself,
                // so no part of the value is shown.
                Refuse(pOptions, pArg);
                return;
            }
            // Advancing i steps over the value, so the loop ends without examining it. A value
            // such as "/tray", or an empty one, is therefore accepted as it is.
            pOptions->pProtectValue = pArgs[++i];
            break;
        case Option_TestNotice:
            if (pTestNotice == nullptr) pTestNotice = pArg;
            break;
        default: Refuse(pOptions, pArg); return;
        }
    }
    // A test notice is sent for a settings file, with nothing else asked.
    if (pTestNotice != nullptr && (iOptionCount != 1 || pOptions->pSettingsFile == nullptr)) {
        // Being the first rule after the loop, it is the one that answers for "/test-notice
        // /check". A repeated /test-notice is refused as well, since the count is then 2.
        Refuse(pOptions, pTestNotice);
        return;
    }
    if (pOptions->bCatchUp && !pOptions->bSchedule) {
        // Tested here and not in the loop, so "/catch-up /schedule" is as good as the other order.
        Refuse(pOptions, pCatchUp);
        return;
    }
    // The check takes the settings file and nothing else.
    if (pCheck != nullptr && (iOtherOptions > 0 || pOptions->pSettingsFile == nullptr)) {
        // A request option counts as another option, so "/check /start" is refused here, with
        // /check as the argument reported.
        Refuse(pOptions, pCheck);
        return;
    }
    if (pCheck != nullptr) {
        pOptions->iVerdict = CommandLine_Check;
        return;
    }
    // A request goes to the copy running a settings file, alone; /wait only with /start.
    if (pWait != nullptr && (pRequest == nullptr || pOptions->iRequest != CopyRequest_Start)) {
        // "/stop /wait" and a /wait on its own both end here. The test compares with
        // CopyRequest_Start, so it has to run before the request is changed to
        // CopyRequest_StartWait below.
        Refuse(pOptions, pWait);
        return;
    }
    if (pRequest != nullptr && (iOtherOptions > iRequestOptions || pOptions->pSettingsFile == nullptr)) {
        // For "night.ini /start /wait /tray" the counts are 3 and 2, so /tray is one too many and
        // /start is reported. Without /tray they are equal and the request passes.
        Refuse(pOptions, pRequest);
        return;
    }
    if (pRequest != nullptr) {
        if (pWait != nullptr) pOptions->iRequest = CopyRequest_StartWait;
        pOptions->iVerdict = CommandLine_Request;
        return;
    }
    // Several of these may be set at once, and the order decides: help wins over version, and both
    // win over /protect. The refusals above come first, so "/help /catch-up" is still a bad
    // command line.
    if (bHelp)
        pOptions->iVerdict = CommandLine_Usage;
    else if (bVersion)
        pOptions->iVerdict = CommandLine_Version;
    else if (pTestNotice != nullptr)
        pOptions->iVerdict = CommandLine_TestNotice;
    else
        pOptions->iVerdict = pOptions->pProtectValue != nullptr ? CommandLine_Protect : CommandLine_Run;
}

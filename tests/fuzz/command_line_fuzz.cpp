// Fuzzes the command-line parser: the input is split at NUL bytes into
// arguments. Every verdict must agree with the rules written out the long
// way, and every pointer must point at one of the arguments.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/running_copy.h"

static void Fail(const char* pWhat) {
    fprintf(stderr, "command_line_fuzz: %s\n", pWhat);
    abort();
}

static std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return lower;
}

// The option an argument names ("" for a file name, "?" for none).
static std::string OptionOf(const std::string& arg) {
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return "";
    std::string name = arg.substr(arg.compare(0, 2, "--") == 0 ? 2 : 1);
    name = Lower(name);
    if (name == "schedule" || name == "tray" || name == "build" || name == "once" || name == "catch-up" ||
        name == "?" || name == "help" || name == "protect" || name == "start" || name == "stop" ||
        name == "status" || name == "quit" || name == "wait")
        return name == "?" ? "help" : name;
    return "!";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < iSize; ++i) {
        if (pData[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back((char)pData[i]);
        }
    }
    if (iSize > 0) args.push_back(current);
    std::vector<const char*> pointers;
    for (const std::string& arg : args) pointers.push_back(arg.c_str());

    CommandLineOptions options;
    memset(&options, 0xA5, sizeof(options));
    ParseCommandLine((int)pointers.size(), pointers.data(), &options);

    // The rules: the first empty argument, unknown option, second file name
    // or /protect that is not followed by exactly one more argument (its
    // value) is refused; then a /catch-up without /schedule; else usage,
    // the protected form or run.
    int iBad = -1;
    int iFile = -1;
    int iCatchUp = -1;
    int iProtectValue = -1;
    bool bSchedule = false, bTray = false, bBuild = false, bOnce = false, bHelp = false;
    // A request of the running copy: the first, its kind, the last /wait.
    int iRequest = -1, iRequestKind = 0, iWait = -1;
    bool bOther = false;
    for (size_t i = 0; i < args.size() && iBad < 0 && iProtectValue < 0; ++i) {
        std::string option = OptionOf(args[i]);
        bool bRequest = option == "start" || option == "stop" || option == "status" || option == "quit";
        bOther |= !option.empty() && option != "!" && !bRequest && option != "wait";
        if (args[i].empty() || option == "!" || (option.empty() && iFile >= 0) ||
            (option == "protect" && i + 2 != args.size()) || (bRequest && iRequest >= 0)) {
            iBad = (int)i;
        } else if (bRequest) {
            iRequest = (int)i;
            iRequestKind = option == "start"    ? CopyRequest_Start
                           : option == "stop"   ? CopyRequest_Stop
                           : option == "status" ? CopyRequest_Status
                                                : CopyRequest_Quit;
        } else if (option == "wait") {
            iWait = (int)i;
        } else if (option == "protect") {
            iProtectValue = (int)i + 1;
        } else if (option.empty()) {
            iFile = (int)i;
        } else if (option == "catch-up") {
            if (iCatchUp < 0) iCatchUp = (int)i;
        } else {
            bSchedule |= option == "schedule";
            bTray |= option == "tray";
            bBuild |= option == "build";
            bOnce |= option == "once";
            bHelp |= option == "help";
        }
    }
    if (iBad < 0 && iCatchUp >= 0 && !bSchedule) iBad = iCatchUp;
    // /wait only with /start; a request only with the settings file and no other option.
    if (iBad < 0 && iWait >= 0 && iRequestKind != CopyRequest_Start) iBad = iWait;
    if (iBad < 0 && iRequest >= 0 && (bOther || iFile < 0)) iBad = iRequest;

    if (iBad >= 0) {
        if (options.iVerdict != CommandLine_Bad) Fail("a refused line was taken");
        if (options.pBadArgument != pointers[iBad]) Fail("the wrong argument was reported");
        return 0;
    }
    if (iRequest >= 0) {
        if (options.iVerdict != CommandLine_Request) Fail("a request was not taken");
        if (options.iRequest != (iWait >= 0 ? CopyRequest_StartWait : iRequestKind))
            Fail("the wrong request");
        if (options.pSettingsFile != pointers[iFile]) Fail("wrong settings file");
        return 0;
    }
    int iVerdict = bHelp ? CommandLine_Usage : iProtectValue >= 0 ? CommandLine_Protect : CommandLine_Run;
    if (options.iVerdict != iVerdict) Fail("wrong verdict");
    if (options.pProtectValue != (iProtectValue < 0 ? nullptr : pointers[iProtectValue]))
        Fail("wrong value to protect");
    if (options.pBadArgument != nullptr) Fail("a bad argument on a valid line");
    if (options.pSettingsFile != (iFile < 0 ? nullptr : pointers[iFile])) Fail("wrong settings file");
    if (options.bSchedule != (int)bSchedule || options.bTray != (int)bTray || options.bBuild != (int)bBuild ||
        options.bOnce != (int)bOnce || options.bCatchUp != (int)(iCatchUp >= 0))
        Fail("wrong options");
    return 0;
}

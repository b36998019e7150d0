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

// The option an argument names ("" for a file name, "!" for none known).
static std::string OptionOf(const std::string& arg) {
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return "";
    std::string name = Lower(arg.substr(arg.compare(0, 2, "--") == 0 ? 2 : 1));
    static const char* const kNames[] = {"schedule", "tray",    "build",   "once",  "catch-up",    "?",
                                         "help",     "protect", "version", "check", "test-notice", "start",
                                         "stop",     "status",  "quit",    "wait"};
    for (const char* pName : kNames) {
        if (name == pName) return name == "?" ? "help" : name;
    }
    return "!";
}

static int RequestOf(const std::string& option) {
    if (option == "start") return CopyRequest_Start;
    if (option == "stop") return CopyRequest_Stop;
    if (option == "status") return CopyRequest_Status;
    if (option == "quit") return CopyRequest_Quit;
    return CopyRequest_None;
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

    // The rules, in the order they refuse. Going along the line: an empty
    // argument, a second file name, an unknown option, a second request, or
    // a /protect not followed by exactly one more argument (its value).
    // Then: a /test-notice with any other option (or a second one) or no
    // file; a /catch-up without /schedule; a /check with any option but
    // /check or no file (else the check); a /wait (the last) without
    // /start; a request with an option but /wait or /check, or no file
    // (else the request); then usage, version, test notice, protected form
    // or run.
    int iBad = -1, iFile = -1, iCatchUp = -1, iProtectValue = -1, iTestNotice = -1, iCheck = -1;
    int iRequest = -1, iRequestKind = CopyRequest_None, iWait = -1;
    int iOptions = 0, iChecks = 0, iOthers = 0;  // every option; /check; not /check, a request nor /wait
    bool bSchedule = false, bTray = false, bBuild = false, bOnce = false, bHelp = false, bVersion = false;
    for (size_t i = 0; i < args.size() && iBad < 0 && iProtectValue < 0; ++i) {
        const std::string option = OptionOf(args[i]);
        if (args[i].empty() || option == "!" || (option.empty() && iFile >= 0) ||
            (RequestOf(option) != CopyRequest_None && iRequest >= 0) ||
            (option == "protect" && i + 2 != args.size())) {
            iBad = (int)i;
            break;
        }
        if (option.empty()) {
            iFile = (int)i;
            continue;
        }
        ++iOptions;
        if (RequestOf(option) != CopyRequest_None) {
            iRequest = (int)i;
            iRequestKind = RequestOf(option);
        } else if (option == "wait") {
            iWait = (int)i;
        } else if (option == "check") {
            if (iCheck < 0) iCheck = (int)i;
            ++iChecks;
        } else {
            ++iOthers;
            if (option == "protect") iProtectValue = (int)i + 1;
            if (option == "catch-up" && iCatchUp < 0) iCatchUp = (int)i;
            if (option == "test-notice" && iTestNotice < 0) iTestNotice = (int)i;
            bSchedule |= option == "schedule";
            bTray |= option == "tray";
            bBuild |= option == "build";
            bOnce |= option == "once";
            bHelp |= option == "help";
            bVersion |= option == "version";
        }
    }
    int iVerdict = -1;
    if (iBad < 0 && iTestNotice >= 0 && (iOptions != 1 || iFile < 0)) iBad = iTestNotice;
    if (iBad < 0 && iCatchUp >= 0 && !bSchedule) iBad = iCatchUp;
    if (iBad < 0 && iCheck >= 0 && (iOptions > iChecks || iFile < 0)) iBad = iCheck;
    if (iBad < 0 && iCheck >= 0) iVerdict = CommandLine_Check;
    if (iBad < 0 && iVerdict < 0 && iWait >= 0 && iRequestKind != CopyRequest_Start) iBad = iWait;
    if (iBad < 0 && iVerdict < 0 && iRequest >= 0 && (iOthers > 0 || iFile < 0)) iBad = iRequest;
    if (iBad < 0 && iVerdict < 0 && iRequest >= 0) iVerdict = CommandLine_Request;

    if (iBad >= 0) {
        if (options.iVerdict != CommandLine_Bad) Fail("a refused line was taken");
        if (options.pBadArgument != pointers[iBad]) Fail("the wrong argument was reported");
        return 0;
    }
    if (iVerdict < 0) {
        iVerdict = bHelp                ? CommandLine_Usage
                   : bVersion           ? CommandLine_Version
                   : iTestNotice >= 0   ? CommandLine_TestNotice
                   : iProtectValue >= 0 ? CommandLine_Protect
                                        : CommandLine_Run;
    }
    if (options.iVerdict != iVerdict) Fail("wrong verdict");
    if (options.pBadArgument != nullptr) Fail("a bad argument on a valid line");
    if (options.pSettingsFile != (iFile < 0 ? nullptr : pointers[iFile])) Fail("wrong settings file");
    if (iVerdict == CommandLine_Request) {
        if (options.iRequest != (iWait >= 0 ? CopyRequest_StartWait : iRequestKind))
            Fail("the wrong request");
        return 0;
    }
    if (iVerdict == CommandLine_Check) return 0;
    if (options.pProtectValue != (iProtectValue < 0 ? nullptr : pointers[iProtectValue]))
        Fail("wrong value to protect");
    if (options.bSchedule != (int)bSchedule || options.bTray != (int)bTray || options.bBuild != (int)bBuild ||
        options.bOnce != (int)bOnce || options.bCatchUp != (int)(iCatchUp >= 0))
        Fail("wrong options");
    return 0;
}

// The command-line parser: option spellings, file names as the host's
// splitting gives them, and the arguments it refuses.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {
struct ParseCase {
    std::vector<std::string> args;
    int iVerdict;
    int iBad;           // index of the refused argument; -1 for none
    int iSettingsFile;  // index of the settings file; -1 for none
    int bSchedule, bTray, bBuild, bOnce, bCatchUp;
};

CommandLineOptions Parse(const std::vector<std::string>& args) {
    std::vector<const char*> pointers;
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    CommandLineOptions options;
    memset(&options, 0x5A, sizeof(options));
    ParseCommandLine((int)pointers.size(), pointers.data(), &options);
    return options;
}
}  // namespace

TEST(CommandLineTest, ParsesSpellingsFileNamesAndRefusals) {
    const int R = CommandLine_Run, U = CommandLine_Usage, B = CommandLine_Bad;
    const ParseCase cases[] = {
        // No arguments: the program as it always started.
        {{}, R, -1, -1, 0, 0, 0, 0, 0},
        // Each option in its three prefixes and any case.
        {{"/schedule"}, R, -1, -1, 1, 0, 0, 0, 0},
        {{"-Schedule"}, R, -1, -1, 1, 0, 0, 0, 0},
        {{"--SCHEDULE"}, R, -1, -1, 1, 0, 0, 0, 0},
        {{"/tray"}, R, -1, -1, 0, 1, 0, 0, 0},
        {{"-TrAy"}, R, -1, -1, 0, 1, 0, 0, 0},
        {{"--build"}, R, -1, -1, 0, 0, 1, 0, 0},
        {{"/BUILD"}, R, -1, -1, 0, 0, 1, 0, 0},
        {{"/once"}, R, -1, -1, 0, 0, 0, 1, 0},
        {{"--Once"}, R, -1, -1, 0, 0, 0, 1, 0},
        {{"/schedule", "/catch-up"}, R, -1, -1, 1, 0, 0, 0, 1},
        {{"--CATCH-UP", "-schedule"}, R, -1, -1, 1, 0, 0, 0, 1},
        {{"/?"}, U, -1, -1, 0, 0, 0, 0, 0},
        {{"-?"}, U, -1, -1, 0, 0, 0, 0, 0},
        {{"--help"}, U, -1, -1, 0, 0, 0, 0, 0},
        {{"/HELP"}, U, -1, -1, 0, 0, 0, 0, 0},
        {{"nightly.ini", "/?"}, U, -1, 0, 0, 0, 0, 0, 0},
        // The file before, between or after the options; a repeat is harmless.
        {{"D:\\nav\\nightly.ini", "/schedule", "/tray", "/catch-up"}, R, -1, 0, 1, 1, 0, 0, 1},
        {{"/schedule", "nightly.ini", "/once"}, R, -1, 1, 1, 0, 0, 1, 0},
        {{"/tray", "/TRAY", "-tray"}, R, -1, -1, 0, 1, 0, 0, 0},
        {{"/schedule", "/tray", "/build", "/once", "/catch-up"}, R, -1, -1, 1, 1, 1, 1, 1},
        // What the quoting rules can leave in one argument: blanks, quotes,
        // a trailing backslash, a relative or UNC name.
        {{"C:\\My Builds\\night ly.ini"}, R, -1, 0, 0, 0, 0, 0, 0},
        {{"say\"what\".ini", "/once"}, R, -1, 0, 0, 0, 0, 1, 0},
        {{"..\\settings\\"}, R, -1, 0, 0, 0, 0, 0, 0},
        {{"\\\\server\\share\\n.ini", "/build"}, R, -1, 0, 0, 0, 1, 0, 0},
        // Refused: unknown options, bare prefixes, extra prefixes, values,
        // blanks inside, an empty argument, a second file name.
        {{"/nope"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/schedule", "-x"}, B, 1, -1, 1, 0, 0, 0, 0},
        {{"/"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"-"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"--"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"---schedule"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/-schedule"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/--once"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/schedule=1"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/sched"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/schedulex"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/ schedule"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/catchup", "/schedule"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"-nightly.ini"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{""}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"a.ini", ""}, B, 1, 0, 0, 0, 0, 0, 0},
        {{"a.ini", "/once", "b.ini"}, B, 2, 0, 0, 0, 0, 1, 0},
        // The first refusal wins; help does not hide one.
        {{"/bad1", "second.ini", "/bad2"}, B, 0, -1, 0, 0, 0, 0, 0},
        {{"/?", "/bad"}, B, 1, -1, 0, 0, 0, 0, 0},
        // /catch-up needs /schedule anywhere on the line; the first
        // spelling is the one reported.
        {{"/catch-up"}, B, 0, -1, 0, 0, 0, 0, 1},
        {{"nightly.ini", "-Catch-Up", "/once", "--catch-up"}, B, 1, 0, 0, 0, 0, 1, 1},
        {{"/catch-up", "/?"}, B, 0, -1, 0, 0, 0, 0, 1},
    };
    for (const ParseCase& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += "[" + arg + "] ";
        SCOPED_TRACE(line);
        std::vector<const char*> pointers;
        for (const std::string& arg : c.args) pointers.push_back(arg.c_str());
        CommandLineOptions options;
        memset(&options, 0x5A, sizeof(options));
        ParseCommandLine((int)pointers.size(), pointers.data(), &options);

        EXPECT_EQ(c.iVerdict, options.iVerdict);
        EXPECT_EQ(c.iBad < 0 ? nullptr : pointers[c.iBad], options.pBadArgument);
        if (c.iVerdict != CommandLine_Bad) {
            EXPECT_EQ(c.iSettingsFile < 0 ? nullptr : pointers[c.iSettingsFile], options.pSettingsFile);
            EXPECT_EQ(c.bSchedule, options.bSchedule);
            EXPECT_EQ(c.bTray, options.bTray);
            EXPECT_EQ(c.bBuild, options.bBuild);
            EXPECT_EQ(c.bOnce, options.bOnce);
            EXPECT_EQ(c.bCatchUp, options.bCatchUp);
        }
    }
}

TEST(CommandLineTest, UsageHasOneLineForEveryOptionThatParses) {
    const std::string usage = GetCommandLineUsage();
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ('\n', usage.back());
    // Each line that documents an option starts with the option's spelling,
    // and that spelling is one the parser takes.
    const struct {
        const char* pLineStart;
        const char* pSpelling;
    } options[] = {
        {"  SETTINGS_FILE ", "nightly.ini"},
        {"  /schedule ", "/schedule"},
        {"  /tray ", "/tray"},
        {"  /build ", "/build"},
        {"  /once ", "/once"},
        {"  /catch-up ", "/catch-up"},
        {"  /version ", "/version"},
        {"  /?, /help ", "/help"},
    };
    for (const auto& option : options) {
        SCOPED_TRACE(option.pLineStart);
        const std::string lineStart = std::string("\n") + option.pLineStart;
        size_t iAt = usage.find(lineStart);
        ASSERT_NE(std::string::npos, iAt);
        EXPECT_EQ(std::string::npos, usage.find(lineStart, iAt + 1)) << "documented twice";
        bool bCatchUp = std::string(option.pSpelling) == "/catch-up";
        CommandLineOptions parsed = Parse({option.pSpelling, bCatchUp ? "/schedule" : "/tray"});
        EXPECT_NE(CommandLine_Bad, parsed.iVerdict);
    }
    EXPECT_EQ(0u, usage.find("Usage: quillon.exe [SETTINGS_FILE] [options]\n"));
}

// /test-notice goes with a settings file and nothing else: any other option
// (/? and itself again among them) or no file refuses the /test-notice, after
// the refusals that come first (an unknown option, a second file name).
TEST(CommandLineTest, TestNoticeTakesASettingsFileAndNoOtherOption) {
    const struct {
        std::vector<std::string> args;
        int iVerdict;
        const char* pBad;  // null: none
    } cases[] = {
        {{"nightly.ini", "/test-notice"}, CommandLine_TestNotice, nullptr},
        {{"--TEST-NOTICE", "nightly.ini"}, CommandLine_TestNotice, nullptr},
        {{"/test-notice"}, CommandLine_Bad, "/test-notice"},
        {{"nightly.ini", "/test-notice", "/tray"}, CommandLine_Bad, "/test-notice"},
        {{"nightly.ini", "/once", "-test-notice"}, CommandLine_Bad, "-test-notice"},
        {{"nightly.ini", "/test-notice", "/test-notice"}, CommandLine_Bad, "/test-notice"},
        {{"nightly.ini", "/?", "/test-notice"}, CommandLine_Bad, "/test-notice"},
        {{"nightly.ini", "/test-notice", "/catch-up"}, CommandLine_Bad, "/test-notice"},
        {{"nightly.ini", "/test-notice", "/protect", "x"}, CommandLine_Bad, "/test-notice"},
        {{"nightly.ini", "/test-notice", "/nope"}, CommandLine_Bad, "/nope"},
        {{"a.ini", "/test-notice", "b.ini"}, CommandLine_Bad, "b.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        CommandLineOptions options = Parse(c.args);
        EXPECT_EQ(c.iVerdict, options.iVerdict);
        if (c.pBad != nullptr) {
            ASSERT_NE(nullptr, options.pBadArgument);
            EXPECT_STREQ(c.pBad, options.pBadArgument);
        } else {
            EXPECT_EQ(nullptr, options.pBadArgument);
            ASSERT_NE(nullptr, options.pSettingsFile);
            EXPECT_STREQ("nightly.ini", options.pSettingsFile);
        }
    }
    const std::string usage = GetCommandLineUsage();
    size_t iAt = usage.find("\n  /test-notice ");
    ASSERT_NE(std::string::npos, iAt);
    EXPECT_EQ(std::string::npos, usage.find("\n  /test-notice ", iAt + 1)) << "documented twice";
}

// /protect takes the next argument as its value whatever it looks like; it
// needs one, once, as the last argument: anything after it is the rest of a
// value with a blank left unquoted, and the refusal names the /protect.
TEST(CommandLineTest, ProtectTakesTheNextArgumentAsItsValue) {
    const struct {
        std::vector<std::string> args;
        int iVerdict;
        const char* pValue;  // null: none
        const char* pBad;
    } cases[] = {
        {{"/protect", "https://x/y?a=b"}, CommandLine_Protect, "https://x/y?a=b", nullptr},
        {{"-PROTECT", "/schedule"}, CommandLine_Protect, "/schedule", nullptr},
        {{"--protect", ""}, CommandLine_Protect, "", nullptr},
        {{"/protect"}, CommandLine_Bad, nullptr, "/protect"},
        {{"/protect", "a", "/protect", "b"}, CommandLine_Bad, nullptr, "/protect"},
        {{"/protect", "a", "/nope"}, CommandLine_Bad, nullptr, "/protect"},
        {{"/protect", "a", "/?"}, CommandLine_Bad, nullptr, "/protect"},
        {{"/protect", "my", "secret"}, CommandLine_Bad, nullptr, "/protect"},
        {{"nightly.ini", "-Protect", "pass", "word", "x"}, CommandLine_Bad, nullptr, "-Protect"},
        {{"/protect", "a", ""}, CommandLine_Bad, nullptr, "/protect"},
        {{"/schedule", "/protect", "a b"}, CommandLine_Protect, "a b", nullptr},
        {{"/?", "/protect", "a"}, CommandLine_Usage, "a", nullptr},
        {{"/bogus", "/protect", "a", "b"}, CommandLine_Bad, nullptr, "/bogus"},
    };
    for (const auto& c : cases) {
        CommandLineOptions options = Parse(c.args);
        EXPECT_EQ(c.iVerdict, options.iVerdict) << c.args.size();
        if (c.pValue != nullptr) {
            ASSERT_NE(nullptr, options.pProtectValue);
            EXPECT_STREQ(c.pValue, options.pProtectValue);
        }
        if (c.pBad != nullptr) {
            ASSERT_NE(nullptr, options.pBadArgument);
            EXPECT_STREQ(c.pBad, options.pBadArgument);
        }
        EXPECT_EQ(c.iVerdict == CommandLine_Bad, options.pBadArgument != nullptr);
    }
}

// /check takes the settings file and nothing else: another option, or no
// file, is a bad command line naming the /check.
TEST(CommandLineTest, CheckTakesTheSettingsFileAlone) {
    const struct {
        std::vector<std::string> args;
        int iVerdict;
        const char* pBad;
    } cases[] = {
        {{"night.ini", "/check"}, CommandLine_Check, nullptr},
        {{"--CHECK", "night.ini"}, CommandLine_Check, nullptr},
        {{"night.ini", "-check", "/check"}, CommandLine_Check, nullptr},
        {{"/check"}, CommandLine_Bad, "/check"},
        {{"night.ini", "/check", "/once"}, CommandLine_Bad, "/check"},
        {{"night.ini", "/schedule", "/check"}, CommandLine_Bad, "/check"},
        {{"night.ini", "/check", "/?"}, CommandLine_Bad, "/check"},
        {{"night.ini", "/check", "/protect", "a"}, CommandLine_Bad, "/check"},
        {{"night.ini", "/check", "/nope"}, CommandLine_Bad, "/nope"},
        {{"night.ini", "/check", "other.ini"}, CommandLine_Bad, "other.ini"},
    };
    for (const auto& c : cases) {
        CommandLineOptions options = Parse(c.args);
        EXPECT_EQ(c.iVerdict, options.iVerdict) << c.args[0] << " " << c.args.size();
        if (c.pBad != nullptr) {
            ASSERT_NE(nullptr, options.pBadArgument);
            EXPECT_STREQ(c.pBad, options.pBadArgument);
        }
        if (c.iVerdict == CommandLine_Check) {
            EXPECT_STREQ("night.ini", options.pSettingsFile);
            EXPECT_EQ(1, options.bCheck);
        }
    }
}

// /version asks for the version on any line the parser takes, in any
// spelling; the usage comes first, and a refusal before either.
TEST(CommandLineTest, VersionIsAskedForOnAValidLineAndTheUsageComesFirst) {
    const int V = CommandLine_Version, U = CommandLine_Usage, B = CommandLine_Bad;
    const struct {
        std::vector<std::string> args;
        int iVerdict;
        const char* pBad;
    } cases[] = {
        {{"/version"}, V, nullptr},
        {{"-Version"}, V, nullptr},
        {{"--VERSION"}, V, nullptr},
        {{"night.ini", "/version"}, V, nullptr},
        {{"/version", "/schedule", "/tray"}, V, nullptr},
        {{"/version", "/?"}, U, nullptr},
        {{"--help", "/version"}, U, nullptr},
        {{"/version", "/nope"}, B, "/nope"},
        {{"/versions"}, B, "/versions"},
        {{"/ver"}, B, "/ver"},
        {{"/version", "/catch-up"}, B, "/catch-up"},
        {{"night.ini", "/check", "/version"}, B, "/check"},
        {{"night.ini", "/test-notice", "/version"}, B, "/test-notice"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += "[" + arg + "] ";
        SCOPED_TRACE(line);
        CommandLineOptions options = Parse(c.args);
        EXPECT_EQ(c.iVerdict, options.iVerdict);
        if (c.pBad == nullptr) {
            EXPECT_EQ(nullptr, options.pBadArgument);
        } else {
            ASSERT_NE(nullptr, options.pBadArgument);
            EXPECT_STREQ(c.pBad, options.pBadArgument);
        }
    }
}

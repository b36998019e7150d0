// The running copy's answers on the simulated host: the frames, the
// refusals (a bad frame, more than 4 KiB, a silent client), the requests
// acted on through the window's roads, a slow waiting client, the /status
// object, the pipe following the loaded file, and the asking program.
#include "app/running_copy.h"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/command_line.h"
#include "app/start_options.h"
#include "base/bounded_format.h"
#include "base/version_info.h"
#include "build/run/export_lock.h"
#include "json_reader.h"
#include "settings/settings_file.h"
#include "state/window_timers.h"
#include "ui_fixture.h"

namespace {

// Simulated time counts in milliseconds. The 64-bit type carries over into products such as 2 *
// kHour, which is 7,200,000.
constexpr uint64_t kSecond = 1000;
constexpr uint64_t kHour = 3600 * kSecond;

// Builds the bytes of one frame as a client or a copy would send them. The payload goes by pointer
// and size, so it may hold zero bytes, as the end frame with status 0 does. When MakeCopyFrame
// refuses, its size of 0 makes this an empty string.
std::string Frame(int iKind, const std::string& payload = "") {
    uint8_t frame[COPY_FRAME_MAX_SIZE];
    size_t iSize = MakeCopyFrame(iKind, payload.data(), payload.size(), frame, sizeof(frame));
    return std::string((const char*)frame, iSize);
}

// What a client was answered: the text frames joined, the end frame's
// status (-1 none) and whether anything else came.
struct Answer {
    std::string text;
    // Stays -1 until an end frame is met, which tells an answer still under way from one that
    // ended with status 0.
    int iStatus = -1;
    bool bJunk = false;
};

// Walks the bytes frame by frame, stepping by the size the parser reports. A text frame adds its
// payload and the first end frame of one byte sets the status. A second end frame, one of another
// length or another kind counts as junk.
Answer Decode(const std::string& bytes) {
    Answer answer;
    size_t iAt = 0;
    while (iAt < bytes.size()) {
        CopyFrame frame;
        if (ParseCopyFrame((const uint8_t*)bytes.data() + iAt, bytes.size() - iAt, &frame) !=
            CopyFrame_Whole) {
            // Without a whole frame there is no size to step over, so the walk ends here. Half a
            // frame at the end of the bytes is junk too.
            answer.bJunk = true;
            break;
        }
        if (frame.iKind == COPY_FRAME_TEXT)
            answer.text.append((const char*)frame.pPayload, frame.iLength);
        else if (frame.iKind == COPY_FRAME_END && frame.iLength == 1 && answer.iStatus < 0)
            answer.iStatus = frame.pPayload[0];
        else
            answer.bJunk = true;
        iAt += frame.iFrameSize;
    }
    return answer;
}

// Gives the lines without their line feeds. What follows the last line feed is dropped: "a\nb"
// gives just "a".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t iStart = 0;
    for (size_t iEnd; (iEnd = text.find('\n', iStart)) != std::string::npos; iStart = iEnd + 1)
        lines.push_back(text.substr(iStart, iEnd - iStart));
    return lines;
}

// The one JSON line, read strictly.
JsonValue ReadJson(const std::string& line) {
    JsonValue value;
    // Takes off one line feed at most, so a second one would reach the strict reader. The check
    // for an empty line comes first because back() needs a character.
    std::string text = !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    // EXPECT and not ASSERT, since a fatal assertion cannot stand in a function that returns a
    // value. After a failed read the caller goes on with whatever value holds.
    EXPECT_TRUE(JsonReader::Read(text, &value)) << line;
    return value;
}

class RunningCopyTest : public UiTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, since the next line already asks it for a path. If the
        // folder cannot be made, the fatal assertion keeps the test's body from running.
        UiTest::SetUp();
        ASSERT_EQ(0, mkdir(Path("export").c_str(), 0777));
    }

    // As the start-up tests' nightly file: every stage but the check-in on, 02:30.
    std::string WriteNightlySettings(const std::string& name = "nightly.ini",
                                     const std::function<void(Settings*)>& more = nullptr) {
        auto pSettings = std::make_unique<Settings>();
        SetDefaultSettings(pSettings.get());
        pSettings->bCheckNavmeshesIntoPerforce = 0;
        pSettings->iBuildHour24 = 2;
        pSettings->iBuildMinute = 30;
        BoundedCopy(pSettings->pathForBatchFiles, SETTINGS_TEXT_SIZE, "B:\\bat\\");
        BoundedCopy(pSettings->pathForExport, SETTINGS_TEXT_SIZE, "export");
        BoundedCopy(pSettings->iniFileName, SETTINGS_TEXT_SIZE, Path(name).c_str());
        // The caller's changes come after the values above, so they can replace any of them, and
        // before the save, so the program under test reads them from the file.
        if (more) more(pSettings.get());
        EXPECT_EQ(1, SaveIniFile(pSettings.get()));
        return Path(name);
    }

    static std::string PipeOf(const std::string& full) {
        char name[COPY_PIPE_NAME_SIZE];
        EXPECT_EQ(1, GetCopyPipeName(full.c_str(), name, sizeof(name)));
        return name;
    }

    // The arguments with the scratch folder's files named relatively: a
    // name beginning with "/" would be an option.
    void SetArguments(const std::vector<std::string>& args) {
        // rfind with position 0 looks at the start of the argument alone, so this is a test for
        // the scratch folder as a prefix. Path("nightly.ini") is passed on as "nightly.ini", while
        // "/schedule" goes through unchanged.
        std::vector<std::string> relative;
        for (const std::string& arg : args)
            relative.push_back(arg.rfind(Path(""), 0) == 0 ? arg.substr(Path("").size()) : arg);
        SimSetArguments(relative);
    }

    int RunWith(const std::vector<std::string>& args, uint64_t iQuitAtMs) {
        SetArguments(args);
        return Run(iQuitAtMs);
    }

    // At iAtMs a client (pid 77, ci.exe) connects and sends bytes; its handle goes to *piHandle.
    static void ClientAt(uint64_t iAtMs, const std::string& bytes, int* piHandle, size_t iQueue = 65536) {
        // The step runs later, inside Run, so it holds its own copy of the bytes, while the
        // handle's variable must outlive the run. A failed connection leaves this step alone:
        // nothing is sent and the test goes on with a negative handle.
        SimAtTime(iAtMs, [bytes, piHandle, iQueue] {
            *piHandle = SimPipeConnect(77, "ci.exe");
            ASSERT_GE(*piHandle, 0);
            // Set before anything is sent, so the answer to the request already meets the small
            // queue.
            SimSetPipeQueueSize(*piHandle, iQueue);
            // With no bytes the client connects and stays silent.
            if (!bytes.empty()) SimPipeSend(*piHandle, bytes);
        });
    }

    // The log's lines from the first holding pFrom to the first holding pTo, both kept.
    static std::string LogBetween(const std::string& from, const std::string& to) {
        // The copy begins at the match itself and not at the start of its line, so from should be
        // a line's opening words. The search for to starts there as well, which skips earlier
        // lines holding it. If either is missing the result is empty.
        const std::string& log = SimStdout();
        size_t iStart = log.find(from);
        size_t iEnd = log.find(to, iStart);
        if (iStart == std::string::npos || iEnd == std::string::npos) return "";
        return log.substr(iStart, log.find('\n', iEnd) + 1 - iStart);
    }
};

TEST_F(RunningCopyTest, FramesReadWholeWaitForTheirRestAndRefuseAnythingElse) {
    std::string status = Frame(CopyRequest_Status);
    // Six bytes of head: the letters QL, the version 1, the kind, here 4, and the payload's length
    // in two bytes. The size is given because the string would otherwise end at the first zero
    // byte.
    ASSERT_EQ(std::string("QL\x01\x04\x00\x00", 6), status);
    // The length has its low byte first: FA 0F is 4090, which with the 6 bytes of head makes 4096,
    // the most a frame may have. FB 0F is 4091 and is refused from the head alone, before any
    // payload has come. A wrong start is also refused at once: "Qx" is bad after two bytes, while
    // "Q" may still become a frame.
    const struct {
        const char* pWhat;
        std::string bytes;
        int iParse;
    } cases[] = {
        {"a request", status, CopyFrame_Whole},
        {"a request and more", status + "x", CopyFrame_Whole},
        {"its first byte", status.substr(0, 1), CopyFrame_Incomplete},
        {"its head but one byte", status.substr(0, 5), CopyFrame_Incomplete},
        {"nothing yet", "", CopyFrame_Incomplete},
        {"a payload still coming", Frame(COPY_FRAME_TEXT, "abc").substr(0, 8), CopyFrame_Incomplete},
        {"another start", "XL\x01\x04", CopyFrame_Bad},
        {"another second byte", "Qx", CopyFrame_Bad},
        {"another version", std::string("QL\x02\x04\x00\x00", 6), CopyFrame_Bad},
        {"the longest payload", std::string("QL\x01\x10\xFA\x0F", 6), CopyFrame_Incomplete},
        {"a payload past 4 KiB", std::string("QL\x01\x10\xFB\x0F", 6), CopyFrame_Bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        CopyFrame frame;
        // The parser is told how many bytes have arrived, and a frame is read from its result just
        // when it says whole.
        EXPECT_EQ(c.iParse, ParseCopyFrame((const uint8_t*)c.bytes.data(), c.bytes.size(), &frame));
    }
    std::string text = Frame(COPY_FRAME_TEXT, "line\n");
    CopyFrame frame;
    ASSERT_EQ(CopyFrame_Whole, ParseCopyFrame((const uint8_t*)text.data(), text.size(), &frame));
    EXPECT_EQ(COPY_FRAME_TEXT, frame.iKind);
    EXPECT_EQ("line\n", std::string((const char*)frame.pPayload, frame.iLength));
    // 6 bytes of head and the 5 of "line\n".
    EXPECT_EQ(11u, frame.iFrameSize);
    // Eight bytes more than the longest frame, so a payload one byte too long would still fit the
    // buffer. Its refusal below therefore comes from the frame's limit and not from the room.
    uint8_t out[COPY_FRAME_MAX_SIZE + 8];
    std::string longest(COPY_FRAME_MAX_SIZE - COPY_FRAME_HEAD_SIZE, 'x');
    EXPECT_EQ((size_t)COPY_FRAME_MAX_SIZE,
              MakeCopyFrame(COPY_FRAME_TEXT, longest.data(), longest.size(), out, sizeof(out)));
    EXPECT_EQ(0u, MakeCopyFrame(COPY_FRAME_TEXT, longest.data(), longest.size() + 1, out, sizeof(out)));
    // Three bytes of payload need 9 with the head, one more than the room given.
    EXPECT_EQ(0u, MakeCopyFrame(COPY_FRAME_TEXT, "abc", 3, out, 8)) << "no room";
}

TEST_F(RunningCopyTest, PipeIsNamedByTheFilesKeyAsTheExportLockMakesIt) {
    std::string plain = PipeOf("C:\\Nav\\nightly.ini");
    // "Quillon-" has 8 characters and 16 follow. Those 16 are what substr(8) looks for in the
    // lock's name below.
    EXPECT_EQ(24u, plain.size());
    EXPECT_EQ(0u, plain.find("Quillon-"));
    char full[SETTINGS_TEXT_SIZE];
    for (const char* pSpelling :
         {"c:\\NAV\\NIGHTLY.INI", "\\\\?\\C:\\Nav\\nightly.ini", "C:/Nav/nightly.ini"}) {
        // Another case, the long-path prefix and forward slashes each have to lead to the same
        // pipe. Otherwise a client spelling the file differently would be told that no copy runs.
        SCOPED_TRACE(pSpelling);
        GetFileKeyFullName(pSpelling, full, sizeof(full));
        EXPECT_EQ(plain, PipeOf(full));
    }
    EXPECT_NE(plain, PipeOf("C:\\Nav\\dlc.ini"));
    // The export lock's name of the same spelling still reads as before.
    char lock[EXPORT_LOCK_NAME_SIZE];
    ASSERT_EQ(1, GetExportLockName("C:\\Nav\\nightly.ini", lock, sizeof(lock)));
    EXPECT_NE(std::string::npos, std::string(lock).find(plain.substr(8)))
        << "the lock's first sum is the pipe's";
}

TEST_F(RunningCopyTest, StatusIsOneJsonLineOfTheCopysState) {
    std::string file = WriteNightlySettings();
    int iIdle = -1;
    int iBuilding = -1;
    int iAfter = -1;
    // The clients and the click are set up before the run and act at their times within it. The
    // build starts at 2 s and its failing process lasts 10 s, so the client at 5 s finds it
    // building and the one at one hour finds it over.
    ClientAt(1 * kSecond, Frame(CopyRequest_Status), &iIdle);
    SimSetProcessRule("GetLatestParskExe", 10 * kSecond, 3);
    SimAtTime(2 * kSecond, [] { SimClick(IDC_START_BUILD_NOW); });
    ClientAt(5 * kSecond, Frame(CopyRequest_Status), &iBuilding);
    ClientAt(kHour, Frame(CopyRequest_Status), &iAfter);
    RunWith({file, "/schedule"}, 2 * kHour);

    Answer idle = Decode(SimPipeRead(iIdle));
    EXPECT_EQ(0, idle.iStatus);
    EXPECT_FALSE(idle.bJunk);
    // One line feed in the whole text, and as its last character: a client can read a single line
    // and has everything.
    ASSERT_EQ(1, CountOf(idle.text, "\n"));
    EXPECT_EQ('\n', idle.text.back());
    JsonValue idleJson = ReadJson(idle.text);
    EXPECT_EQ(file, idleJson["settings"].text);
    EXPECT_EQ("nightly", idleJson["name"].text);
    EXPECT_EQ((double)SIM_PROCESS_ID, idleJson["pid"].dValue);
    EXPECT_EQ(QuillonVersion(), idleJson["version"].text);
    EXPECT_EQ(QuillonBuildId(), idleJson["build"].text);
    EXPECT_EQ("idle", idleJson["state"].text);
    EXPECT_EQ(JsonValue::Bool, idleJson["schedule"].kind);
    EXPECT_TRUE(idleJson["schedule"].bValue);
    // The run starts at 10:30 on the 22nd, when that day's 02:30 has passed, so the next build
    // falls on the 23rd.
    EXPECT_EQ("2026-12-23T02:30:00", idleJson["nextBuild"].text);
    for (const char* pAbsent : {"stage", "stageStarted", "lastBuild"})
        EXPECT_FALSE(idleJson.Has(pAbsent)) << pAbsent;
    // The eight names checked above and no others, so a new member of the status has to be added
    // here as well.
    EXPECT_EQ(8u, idleJson.members.size());

    JsonValue building = ReadJson(Decode(SimPipeRead(iBuilding)).text);
    EXPECT_EQ("building", building["state"].text);
    EXPECT_EQ("GetLatestExe", building["stage"].text);
    // The last digit is left open, because the stage before has to end first and the exact second
    // depends on when that is noticed.
    EXPECT_EQ(0u, building["stageStarted"].text.find("2026-12-22T10:30:0"));

    JsonValue after = ReadJson(Decode(SimPipeRead(iAfter)).text);
    EXPECT_EQ("idle", after["state"].text);
    const JsonValue& last = after["lastBuild"];
    EXPECT_EQ("FAILED", last["result"].text);
    EXPECT_EQ("GetLatestExe", last["failedStage"].text);
    EXPECT_EQ("2026-12-22T10:30:02", last["start"].text);
    EXPECT_EQ(0u, last["end"].text.find("2026-12-22T10:30:"));
    // Comparing text is enough here: times written from year to second with leading zeros sort as
    // they follow each other.
    EXPECT_LT(last["start"].text, last["end"].text);

    // The next run of the copy, before it has built: the history's last night.
    FreshHost();
    int iNextRun = -1;
    ClientAt(1 * kSecond, Frame(CopyRequest_Status), &iNextRun);
    RunWith({file}, 10 * kSecond);
    JsonValue nextRun = ReadJson(Decode(SimPipeRead(iNextRun)).text);
    const JsonValue& fromHistory = nextRun["lastBuild"];
    EXPECT_EQ("FAILED", fromHistory["result"].text);
    EXPECT_EQ("GetLatestExe", fromHistory["failedStage"].text);
    EXPECT_EQ(last["start"].text, fromHistory["start"].text);
    EXPECT_EQ(last["end"].text, fromHistory["end"].text);
    EXPECT_EQ(0, CountOf(SimStdout(), "requested by")) << "a status asks nothing of the copy";
}

TEST_F(RunningCopyTest, StatusTextIsEscapedUtf8) {
    // A settings file whose name holds a quote, a backslash and a Latin-1 letter.
    std::string file = WriteNightlySettings("night \"\xE9\" .ini");
    SetArguments({file});
    // Starts the program without running its loop, so the status can be formatted directly, with
    // no client or pipe between.
    StartUp();
    std::string status(8192, '\0');
    ASSERT_EQ(1, FormatCopyStatus(&status[0], status.size()));
    // Cuts the string at the terminator. Its size would otherwise stay 8192, and the zero bytes
    // behind the text would go to the strict reader.
    status.resize(strlen(status.c_str()));
    // The letter is the single byte E9 in the file's name and the two bytes C3 A9 in the status.
    // Each quote gains a backslash, which reading the JSON takes away again.
    EXPECT_NE(std::string::npos, status.find("night \\\"\xC3\xA9\\\" .ini\""));
    EXPECT_EQ(Path("night \"\xC3\xA9\" .ini"), ReadJson(status)["settings"].text);
    char tiny[16];
    EXPECT_EQ(0, FormatCopyStatus(tiny, sizeof(tiny))) << "a status that does not fit is not cut";
    EXPECT_STREQ("", tiny);
}

// Start, a start refused while building, stop, a stop with nothing to stop:
// each through the window's road, with its line before the road's own.
TEST_F(RunningCopyTest, RequestsActThroughTheWindowsRoadsWithTheirLines) {
    std::string file = WriteNightlySettings();
    // The process does not end by itself, so the build is still running at 10 s, for the refused
    // start, and at 20 s, for the stop.
    SimSetProcessRule("GetLatestParskP4", SIM_RUNS_FOREVER, 0);
    int iStart = -1, iAgain = -1, iStop = -1, iStopAgain = -1;
    ClientAt(1 * kSecond, Frame(CopyRequest_Start), &iStart);
    ClientAt(10 * kSecond, Frame(CopyRequest_Start), &iAgain);
    ClientAt(20 * kSecond, Frame(CopyRequest_Stop), &iStop);
    ClientAt(30 * kSecond, Frame(CopyRequest_Stop), &iStopAgain);
    RunWith({file}, kHour);

    Answer start = Decode(SimPipeRead(iStart));
    EXPECT_EQ("Build started\n", start.text);
    EXPECT_EQ(0, start.iStatus);
    // The request came at 1000 ms and the first launch must bear the same time. The difference is
    // unsigned, so a launch before it would give a huge number and fail as well.
    EXPECT_EQ(0u, SimLaunches()[0].iAtMs - 1 * kSecond) << "started in the request's own pass";
    Answer again = Decode(SimPipeRead(iAgain));
    EXPECT_EQ("A build is running, not started\n", again.text);
    // Status 4 says the copy heard the request but had nothing to do for it: a start during a
    // build, or a stop without one.
    EXPECT_EQ(4, again.iStatus);
    Answer stop = Decode(SimPipeRead(iStop));
    EXPECT_EQ("Build stopped\n", stop.text);
    EXPECT_EQ(0, stop.iStatus);
    Answer stopAgain = Decode(SimPipeRead(iStopAgain));
    EXPECT_EQ("No build is running\n", stopAgain.text);
    EXPECT_EQ(4, stopAgain.iStatus);
    for (int iHandle : {iStart, iAgain, iStop, iStopAgain}) EXPECT_TRUE(SimPipeClosed(iHandle));

    const std::string& log = SimStdout();
    EXPECT_EQ(1, CountOf(log, "Build requested by ci.exe (pid 77) at [10:30:1]\n"));
    EXPECT_LT(log.find("Build requested by"), log.find("Started build at "));
    // Both lines are searched as one text, which proves that nothing was logged between the
    // request and the result of the stopped build.
    EXPECT_EQ(1, CountOf(log, "Stop requested by ci.exe (pid 77) at [10:30:20]\nBuild result: FAILED, "));
    // Started at 1 s and stopped at 20 s, hence 19 seconds. The times of day are written without
    // leading zeros, as in [10:30:1] above.
    EXPECT_EQ(1,
              CountOf(log, "(GetLatestData stopped), took 0:00:19\nBuild stopped by user at [10:30:20]\n"));
    EXPECT_EQ(2, CountOf(log, "requested by")) << "the refusals log nothing";
    EXPECT_EQ(BuildTrigger_Requested, AppData.iBuildTrigger);
}

TEST_F(RunningCopyTest, QuitExitsAsTheMenuDoesAndAnswersOnceTheProgramHasEnded) {
    std::string file = WriteNightlySettings();
    int iQuit = -1;
    ClientAt(3 * kSecond, Frame(CopyRequest_Quit), &iQuit);
    // One millisecond after the request the client must have heard nothing. The handle is captured
    // by reference because it gets its value during the run.
    SimAtTime(3 * kSecond + 1, [&iQuit] { EXPECT_EQ("", SimPipeRead(iQuit)) << "not before the end"; });
    RunWith({file}, kHour);
    EXPECT_EQ(1, SimQuitPosted());
    // The hour is just the latest end of the run. Ending sooner shows that the request closed the
    // program.
    EXPECT_LT(SimNowMs(), kHour);
    // An end frame without text: the answer says that the program is gone and with which status.
    Answer quit = Decode(SimPipeRead(iQuit));
    EXPECT_EQ("", quit.text);
    EXPECT_EQ(0, quit.iStatus);
    EXPECT_NE(std::string::npos, SimStdout().find("Exit requested by ci.exe (pid 77) at [10:30:3]\n"));
    EXPECT_EQ("", SimServedPipe()) << "the pipe closes with the program";
}

// A bad frame, one past 4 KiB (whole or in pieces), a frame after the
// request, an unknown request, silence: dropped, unanswered, no effect.
TEST_F(RunningCopyTest, ClientsThatSayAnythingElseOrNothingAreDroppedWithNoEffect) {
    std::string file = WriteNightlySettings();
    // 3996 bytes, so either piece stays below the limit and the two together go past it. In that
    // row the head announces 4090, a length that is allowed. The first send brings 4002 bytes and
    // leaves the frame incomplete, and the second takes the total to 7998.
    std::string big(COPY_FRAME_MAX_SIZE - 100, 'x');
    const struct {
        const char* pWhat;
        std::vector<std::string> sends;
        // 0 stands for a drop in the same pass as the connection. The silent clients get half a
        // second beyond the limit, as their drop waits for a timer.
        uint64_t iDroppedByMs;  // after its connection
    } cases[] = {
        {"another start", {"GET / HTTP/1.0\r\n"}, 0},
        {"another version", {std::string("QL\x02\x01\x00\x00", 6)}, 0},
        {"an unknown request", {Frame(9)}, 0},
        {"a request with a payload", {Frame(CopyRequest_Start, "x")}, 0},
        {"a request with more after it", {Frame(CopyRequest_Start) + "Q"}, 0},
        {"more than 4 KiB in pieces", {std::string("QL\x01\x01\xFA\x0F", 6) + big, big}, 0},
        {"half a request", {Frame(CopyRequest_Start).substr(0, 3)}, COPY_CLIENT_SILENCE_MS + 500},
        {"nothing", {}, COPY_CLIENT_SILENCE_MS + 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // Each row has its own host and run, so launches, log and timers belong to that client
        // alone. The settings file written above stays.
        FreshHost();
        int iHandle = -1;
        std::vector<std::string> sends = c.sends;
        SimAtTime(1 * kSecond, [&iHandle, sends] {
            iHandle = SimPipeConnect(77, "ci.exe");
            for (const std::string& bytes : sends) SimPipeSend(iHandle, bytes);
        });
        bool bOpenBefore = false;
        // Looks 100 ms before the silence limit. The result counts for the silent rows alone,
        // since the others are closed by then.
        SimAtTime(1 * kSecond + COPY_CLIENT_SILENCE_MS - 100, [&] { bOpenBefore = !SimPipeClosed(iHandle); });
        bool bClosedBy = false;
        // One millisecond is added so that the look comes after the pass that handles the client.
        // A drop expected at 0 is looked for at 1001 ms.
        SimAtTime(1 * kSecond + c.iDroppedByMs + 1, [&] { bClosedBy = SimPipeClosed(iHandle); });
        // Another client is answered afterwards: the copy was not held.
        int iAfter = -1;
        ClientAt(10 * kSecond, Frame(CopyRequest_Status), &iAfter);
        RunWith({file}, kHour);
        EXPECT_TRUE(bClosedBy);
        if (c.iDroppedByMs != 0) {
            EXPECT_TRUE(bOpenBefore) << "not before its two seconds";
        }
        // Not even an end frame, so what connected learns nothing from the refusal. Together with
        // the next two checks this shows that the start requests with extra bytes had no effect.
        EXPECT_EQ("", SimPipeRead(iHandle)) << "no answer";
        EXPECT_TRUE(SimLaunches().empty());
        EXPECT_EQ(0, CountOf(SimStdout(), "requested by"));
        EXPECT_EQ(0, Decode(SimPipeRead(iAfter)).iStatus);
        EXPECT_FALSE(SimIsTimerArmed(TIMER_REQUEST_SILENCE)) << "no look-ups once nobody is unheard";
    }
}

// /start /wait gets the log's lines from its request to the build's end, then the status.
TEST_F(RunningCopyTest, WaitingClientGetsTheBuildsLinesAndItsStatus) {
    // The client gets 1 for a failed build and not the process's own exit code, which is 3 here.
    const struct {
        const char* pWhat;
        uint32_t iExitCode;
        int iStatus;
    } cases[] = {{"a good night", 0, 0}, {"a failing night", 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        FreshHost();
        std::string file = WriteNightlySettings();
        SimSetProcessRule("ExportGeometry", 1000, c.iExitCode);
        int iWait = -1;
        ClientAt(1 * kSecond, Frame(CopyRequest_StartWait), &iWait);
        RunWith({file}, kHour);
        Answer wait = Decode(SimPipeRead(iWait));
        EXPECT_EQ(c.iStatus, wait.iStatus);
        EXPECT_FALSE(wait.bJunk);
        // The text is compared whole, so a line missing, doubled or sent in another order fails,
        // as does one from before the request or after the finish.
        EXPECT_EQ(LogBetween("Build requested by ci.exe (pid 77) at ", "Finished build at "), wait.text);
        EXPECT_NE(std::string::npos, wait.text.find("Started build at "));
        EXPECT_TRUE(SimPipeClosed(iWait));
    }
}

// A waiting client that does not read loses lines, never the night: the
// build runs as it runs without it, and the client hears how many it lost.
TEST_F(RunningCopyTest, SlowWaitingClientLosesLinesNeverHoldsTheNight) {
    std::string file = WriteNightlySettings();
    SimSetProcessRule("", 60 * kSecond, 0);
    int iFree = -1;
    // The first run has a client with the large default queue. Its launch times and its text are
    // the measure for the second run.
    ClientAt(1 * kSecond, Frame(CopyRequest_StartWait), &iFree);
    RunWith({file}, 2 * kHour);
    // Copied before FreshHost, which clears the launches for the second run.
    std::vector<uint64_t> freeLaunches;
    for (const SimLaunch& launch : SimLaunches()) freeLaunches.push_back(launch.iAtMs);
    std::string whole = Decode(SimPipeRead(iFree)).text;

    FreshHost();
    file = WriteNightlySettings();
    SimSetProcessRule("", 60 * kSecond, 0);
    int iSlow = -1;
    // Room for a few lines beyond what the note and the status keep free.
    ClientAt(1 * kSecond, Frame(CopyRequest_StartWait), &iSlow, 700);
    // It reads once mid-night: the lines after that reach it again, after the note.
    std::string firstRead;
    // Reading takes the bytes out of the queue, so the read after the run returns just what came
    // later, and the two texts can be joined.
    SimAtTime(150 * kSecond, [&] { firstRead = SimPipeRead(iSlow); });
    RunWith({file}, 2 * kHour);
    std::vector<uint64_t> slowLaunches;
    for (const SimLaunch& launch : SimLaunches()) slowLaunches.push_back(launch.iAtMs);
    // The launch times must match to the millisecond. A copy that waited for the slow client even
    // once would shift the launches after it.
    EXPECT_EQ(freeLaunches, slowLaunches) << "the night ran as without the client";

    Answer first = Decode(firstRead);
    Answer rest = Decode(SimPipeRead(iSlow));
    // No end frame yet at 150 s, as the build still runs. The status 0 afterwards shows that the
    // end frame found room although lines had been lost.
    EXPECT_EQ(-1, first.iStatus);
    EXPECT_EQ(0, rest.iStatus);
    std::string got = first.text + rest.text;
    // Every line it got is the copy's, in order; the notes say how many are missing.
    int iNoted = 0;
    std::vector<std::string> wholeLines = SplitLines(whole);
    // Index of the line expected next in the whole night. A line received moves it by one, a note
    // by the number it names: 4 lines, a note of 3 and 3 more lines bring it to 10.
    size_t iNext = 0;
    for (const std::string& line : SplitLines(got)) {
        int iLost = 0;
        // sscanf returns the number of values it read, so 1 means a note with its count.
        if (sscanf(line.c_str(), "| ... %d lines not sent", &iLost) == 1) {
            iNoted += iLost;
            iNext += iLost;
            continue;
        }
        // A note with too large a count could push the index past the end. The fatal assertion
        // stops the test before the vector is read there.
        ASSERT_LT(iNext, wholeLines.size());
        EXPECT_EQ(wholeLines[iNext], line);
        ++iNext;
    }
    // If lines were lost without a note the index would fall short, and with a note counting too
    // many it would go beyond.
    EXPECT_EQ(wholeLines.size(), iNext) << "lines got and lines noted make the whole night";
    // Without a lost line the queue was too large for this test, and the checks above would have
    // shown nothing about a slow client.
    EXPECT_GT(iNoted, 0);
    EXPECT_EQ(0, CountOf(first.text, "lines not sent")) << "a note waits for a line that fits";
    EXPECT_EQ(0u, rest.text.find("| ... ")) << "the first line after the read comes with its note";
}

TEST_F(RunningCopyTest, PipeFollowsTheLoadedFileAndItsControlAccount) {
    std::string nightly = WriteNightlySettings("nightly.ini", [](Settings* s) {
        BoundedCopy(s->sControlAccount, SETTINGS_TEXT_SIZE, "BUILD\\ci-agent");
    });
    std::string dlc = WriteNightlySettings(
        "dlc.ini", [](Settings* s) { BoundedCopy(s->sControlAccount, SETTINGS_TEXT_SIZE, "BUILD\\nobody"); });
    // The one account the host knows. BUILD\nobody from the other file has no identifier, so its
    // pipe is opened without one and the expected text ends in a blank.
    SimSetAccount("BUILD\\ci-agent", "S-1-5-21-1-2-3-1001");
    std::vector<std::string> served;
    // Notes the pipe's name and the account's identifier together, so a pipe that moved but kept
    // the former file's account would show.
    auto look = [&served] { served.push_back(SimServedPipe() + " " + SimServedPipeControlId()); };
    SimAtTime(1 * kSecond, look);
    // Another file loaded through the window: the pipe moves; its unknown account is warned about.
    SimAtTime(2 * kSecond, [&dlc] {
        SimTypeText(IDC_INI_FILE_NAME, dlc.c_str());
        SimClick(IDC_LOAD_INI);
    });
    SimAtTime(3 * kSecond, look);
    // Typing a name is no load: the pipe stays.
    SimAtTime(4 * kSecond, [&nightly] { SimTypeText(IDC_INI_FILE_NAME, nightly.c_str()); });
    // The field now names nightly.ini while dlc.ini is still loaded, so the pipe must still be the
    // one of dlc.ini.
    SimAtTime(5 * kSecond, look);
    // Loading the same file again keeps its pipe and its clients.
    int iWaiting = -1;
    // The build has to be running when the file is loaded again a second after its start, so that
    // the waiting client has something to lose.
    SimSetProcessRule("", 60 * kSecond, 0);
    ClientAt(6 * kSecond, Frame(CopyRequest_StartWait), &iWaiting);
    // The field still holds the name typed at 4 s and has to be set back, or the click would load
    // the other file and move the pipe.
    SimAtTime(7 * kSecond, [&dlc] {
        SimTypeText(IDC_INI_FILE_NAME, dlc.c_str());
        SimClick(IDC_LOAD_INI);
    });
    SimAtTime(8 * kSecond, look);
    RunWith({nightly}, kHour);
    EXPECT_EQ(std::vector<std::string>({PipeOf(nightly) + " S-1-5-21-1-2-3-1001", PipeOf(dlc) + " ",
                                        PipeOf(dlc) + " ", PipeOf(dlc) + " "}),
              served);
    // One pipe for each file. The second load of dlc.ini adds none, which is why the waiting
    // client stays connected.
    EXPECT_EQ(2, SimPipesServed());
    // The loads at 2 s and 7 s each warn, although the pipe was opened just once for them. The
    // warning belongs to loading the file and not to opening the pipe.
    EXPECT_EQ(2,
              CountOf(SimStdout(), "Warning: " + dlc +
                                       " sControlAccount = BUILD\\nobody is not a known account, only this "
                                       "user may send requests\n"))
        << "at each load";
    EXPECT_EQ(0, Decode(SimPipeRead(iWaiting)).iStatus);
}

TEST_F(RunningCopyTest, NameAnotherProgramHoldsIsNotServedAndSaysSo) {
    std::string file = WriteNightlySettings();
    // The name is taken before the program starts. The program warns and runs on without a pipe,
    // and a client finds nothing to connect to.
    SimHoldPipeElsewhere(PipeOf(file).c_str(), true);
    RunWith({file}, 10 * kSecond);
    EXPECT_NE(std::string::npos, SimStdout().find("Warning: cannot answer requests, another program holds "
                                                  "\\\\.\\pipe\\" +
                                                  PipeOf(file) + " at [10:30:0]\n"));
    EXPECT_EQ(0, SimPipesServed());
    EXPECT_EQ(-1, SimPipeConnect(77, "ci.exe"));
}

TEST_F(RunningCopyTest, WithoutASettingsFileNothingIsServedAndTheLoopStaysIdle) {
    RunWith({}, 60 * kSecond);
    EXPECT_EQ(0, SimPipesServed());
    std::string file = WriteNightlySettings();
    FreshHost();
    RunWith({file}, 60 * kSecond);
    EXPECT_EQ(1, SimPipesServed());
    // A minute of idling may wake the loop 13 times at most. A pipe that was polled for clients
    // would soon go past that.
    EXPECT_LE(SimLoopWakeUps(), 13) << "the served pipe adds no wake-up";
}

// The asking program: the request written, the answers printed, the status.
TEST_F(RunningCopyTest, AskingProgramPrintsTheAnswersAndEndsWithTheirStatus) {
    std::string file = WriteNightlySettings();
    std::string pipe = PipeOf(file);
    // The piece is how many bytes of the answer one read brings. With pieces of one byte the 10
    // bytes of the frame for "one\n" come in ten reads and must be gathered before anything is
    // printed. The last row has no end frame: what came is still printed, then a line saying so,
    // and the status is 1.
    const struct {
        const char* pWhat;
        std::string answer;
        size_t iPiece;
        int iRequest;
        std::string printed;
        int iStatus;
    } cases[] = {
        {"a status", Frame(COPY_FRAME_TEXT, "{\"a\":1}\n") + Frame(COPY_FRAME_END, std::string(1, '\0')),
         4096, CopyRequest_Status, "{\"a\":1}\n", 0},
        {"lines in pieces of a byte",
         Frame(COPY_FRAME_TEXT, "one\n") + Frame(COPY_FRAME_TEXT, "two\n") + Frame(COPY_FRAME_END, "\x01"), 1,
         CopyRequest_StartWait, "one\ntwo\n", 1},
        {"a refusal", Frame(COPY_FRAME_TEXT, "busy\n") + Frame(COPY_FRAME_END, "\x04"), 4096,
         CopyRequest_Start, "busy\n", 4},
        {"an answer cut short", Frame(COPY_FRAME_TEXT, "one\n"), 4096, CopyRequest_StartWait,
         "one\nThe running copy of \"" + file + "\" ended its answer early\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        FreshHost();
        // Set after FreshHost, which would clear the prepared answer.
        SimAnswerPipe(pipe.c_str(), c.answer, c.iPiece);
        EXPECT_EQ(c.iStatus, AskRunningCopy(file.c_str(), c.iRequest));
        EXPECT_EQ(c.printed, SimStdout());
        // The request is written once and with nothing after it, as the serving side drops a
        // client that sends more.
        EXPECT_EQ(Frame(c.iRequest), SimPipeWritten());
    }
    // No answer is prepared on this fresh host, so nobody holds the pipe. That is status 3, apart
    // from the 4 of a copy that refuses.
    FreshHost();
    EXPECT_EQ(3, AskRunningCopy(file.c_str(), CopyRequest_Status));
    EXPECT_EQ("No running copy of \"" + file + "\"\n", SimStdout());
}

// From the command line: no window, no lock, no file written.
TEST_F(RunningCopyTest, RequestOnTheCommandLineMakesNoWindowAndTakesNoLock) {
    std::string file = WriteNightlySettings();
    // The file is named relatively on the command line and by its full path here. The answer is
    // found just when the program completes the name before it derives the pipe.
    SimAnswerPipe(PipeOf(file).c_str(), Frame(COPY_FRAME_END, "\x04"), 4096);
    SimSetArguments({"nightly.ini", "/START"});
    // The program's exit code is the status from the end frame, so a script can tell a refusal
    // from a build.
    EXPECT_EQ(4, QuillonMain(nullptr));
    EXPECT_EQ(nullptr, SimMainWindow());
    EXPECT_TRUE(SimLockNamesTaken().empty());
    EXPECT_EQ(0, SimPipesServed());
    EXPECT_FALSE(std::filesystem::exists(Path("export/Quillon_nightly.log")));
    FreshHost();
    // This file was not written. The request needs the name alone, and the message shows it
    // completed to the full path.
    SimSetArguments({"other.ini", "/status"});
    EXPECT_EQ(3, QuillonMain(nullptr));
    char full[SETTINGS_TEXT_SIZE];
    GetFileKeyFullName(Path("other.ini").c_str(), full, sizeof(full));
    EXPECT_EQ("No running copy of \"" + std::string(full) + "\"\n", SimStdout());
}

TEST_F(RunningCopyTest, CommandLineTakesOneRequestWithTheSettingsFileAlone) {
    // The file and the options may come in any order, with one dash, two or a slash, and in any
    // case. The last column is the argument to be blamed: /wait when there is no /start, the
    // second of two requests, and the request itself when the file is missing or an option of the
    // window stands beside it.
    const struct {
        std::vector<const char*> args;
        int iVerdict;
        int iRequest;
        const char* pRefused;
    } cases[] = {
        {{"f.ini", "/start"}, CommandLine_Request, CopyRequest_Start, nullptr},
        {{"f.ini", "/start", "/wait"}, CommandLine_Request, CopyRequest_StartWait, nullptr},
        {{"--wait", "f.ini", "-Start"}, CommandLine_Request, CopyRequest_StartWait, nullptr},
        {{"f.ini", "/stop"}, CommandLine_Request, CopyRequest_Stop, nullptr},
        {{"f.ini", "/status"}, CommandLine_Request, CopyRequest_Status, nullptr},
        {{"/quit", "f.ini"}, CommandLine_Request, CopyRequest_Quit, nullptr},
        {{"f.ini", "/wait"}, CommandLine_Bad, 0, "/wait"},
        {{"f.ini", "/stop", "/wait"}, CommandLine_Bad, 0, "/wait"},
        {{"f.ini", "/start", "/stop"}, CommandLine_Bad, 0, "/stop"},
        {{"/status"}, CommandLine_Bad, 0, "/status"},
        {{"f.ini", "/status", "/tray"}, CommandLine_Bad, 0, "/status"},
        {{"f.ini", "/start", "/once"}, CommandLine_Bad, 0, "/start"},
    };
    for (const auto& c : cases) {
        CommandLineOptions options;
        // The list holds the arguments alone, without the program's name in front, so its first
        // entry is already parsed.
        ParseCommandLine((int)c.args.size(), c.args.data(), &options);
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        EXPECT_EQ(c.iVerdict, options.iVerdict);
        // The refused rows carry 0 as a filler, so the request is compared just where one is
        // expected.
        if (c.iVerdict == CommandLine_Request) {
            EXPECT_EQ(c.iRequest, options.iRequest);
        }
        if (c.pRefused != nullptr) {
            EXPECT_STREQ(c.pRefused, options.pBadArgument);
        }
    }
}

}  // namespace

// Notices off the machine on the simulated host: which build ends send one,
// what each format's body holds and how it is escaped, the retry rule and
// the log's lines, the protected values, no secret in any output, and a
// night that never waits for the network.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "base/base64.h"
#include "build/record/build_history.h"
#include "build_fixture.h"
#include "json_reader.h"
#include "night_host.h"
#include "outlets/notice_delivery.h"
#include "outlets/notice_message.h"
#include "outlets/notice_outlet.h"
#include "settings/protected_value.h"
#include "settings/settings_file.h"

namespace {

const char kUrl[] = "https://hookuser:hookpass@chat.example:8443/hooks/T0SECRET/B1SECRET?token=Z9SECRET";
const char kPassword[] = "pa55-SECRET-word";

// Every file under the working folder by its name there, with its bytes.
std::map<std::string, std::string> FilesUnderWorkingFolder(void) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(".").string()] = ReadWholeFile(entry.path().string());
    return files;
}

// The number of the line of text (the first is 1) that gives key; 0 none.
int LineOfKey(const std::string& text, const std::string& key) {
    int iLine = 1;
    for (size_t iStart = 0; iStart < text.size(); ++iLine) {
        if (text.compare(iStart, key.size() + 3, key + " = ") == 0) return iLine;
        size_t iEnd = text.find('\n', iStart);
        if (iEnd == std::string::npos) break;
        iStart = iEnd + 1;
    }
    return 0;
}

// The one name among files that starts with start and ends with end, or "".
std::string FileNamed(const std::map<std::string, std::string>& files, const std::string& start,
                      const std::string& end) {
    std::string found;
    for (const auto& file : files) {
        const std::string& name = file.first;
        if (name.size() >= start.size() + end.size() && name.compare(0, start.size(), start) == 0 &&
            name.compare(name.size() - end.size(), end.size(), end) == 0) {
            if (!found.empty()) return "";
            found = name;
        }
    }
    return found;
}

class NoticeTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    // The short settings with the export folder "exp", the check-in off, the
    // output kept, every stage running a minute, notices under failures to
    // a webhook.
    void Fresh(void) {
        DropNotices();
        FreshNight("exp", Night_CheckInOff | Night_MinuteStages, [] {
            Settings& s = AppData.settings;
            SetText(s.iniFileName, "night.ini");
            s.bKeepStageOutput = 1;
            SetText(s.notifyOn, "failures");
            SetText(s.notifyWebhookUrl, kUrl);
        });
    }

    void UseMail(void) {
        Settings& s = AppData.settings;
        SetText(s.notifyMailServer, "mail.example:2525");
        SetText(s.notifyMailFrom, "night@example.com");
        SetText(s.notifyMailTo, " a@example.com ,b@example.com,, ");
        SetText(s.notifyMailUser, "night");
        SetText(s.notifyMailPassword, kPassword);
    }

    // One whole build; GetLatestData prints text and exits iExitCode.
    void RunBuild(uint32_t iExitCode, const std::string& text = "") {
        SimSetProcessRule("", kMinuteMs, 0);
        SimSetProcessOutput("GetLatestParskP4", text);
        SimSetProcessRule("GetLatestParskP4", kMinuteMs, iExitCode);
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }

    // The webhook bodies sent, as JSON.
    static std::vector<JsonValue> WebhookBodies(void) {
        std::vector<JsonValue> bodies;
        for (const SimHttpRequest& request : SimHttpRequests()) {
            JsonValue value;
            EXPECT_TRUE(JsonReader::Read(request.body, &value)) << request.body;
            bodies.push_back(value);
        }
        return bodies;
    }

    // A /once run of the settings as they stand, saved as night.ini.
    int RunOnce(void) {
        char full[PATH_MAX];
        snprintf(full, sizeof(full), "%s/night.ini", m_dir.c_str());
        SetText(AppData.settings.iniFileName, full);
        EXPECT_EQ(1, SaveIniFile(&AppData.settings));
        SimClearOutput();
        SimSetArguments({"night.ini", "/once"});
        return RunProgram(kDayMs);
    }

    // The settings as they stand saved as night.ini (its full name kept in
    // it), then a fresh host: replies and faults are queued after this.
    std::string SaveNight(void) {
        const std::string full = m_dir + "/night.ini";
        SetText(AppData.settings.iniFileName, full);
        EXPECT_EQ(1, SaveIniFile(&AppData.settings));
        ResetHost();
        return full;
    }

    // A /test-notice run of night.ini (or of args when given); its exit status.
    int RunTestNotice(const std::vector<std::string>& args = {"night.ini", "/test-notice"}) {
        SimClearOutput();
        SimSetArguments(args);
        return RunProgram(kDayMs);
    }

    // The first line of each text notice sent.
    static std::vector<std::string> Subjects(void) {
        std::vector<std::string> subjects;
        for (const JsonValue& body : WebhookBodies()) {
            const std::string& text = body["text"].text;
            subjects.push_back(text.substr(0, text.find('\n')));
        }
        return subjects;
    }
};

TEST(NoticeChoiceTest, FailuresSendFailedAndFixedAlwaysEveryBuildNeverNone) {
    const struct {
        int iOn, bFailed, bPreviousFailed, iKind;
    } cases[] = {
        {NotifyOn_Never, 1, 0, NoticeKind_None},      {NotifyOn_Never, 0, 1, NoticeKind_None},
        {NotifyOn_Failures, 1, 0, NoticeKind_Failed}, {NotifyOn_Failures, 1, 1, NoticeKind_Failed},
        {NotifyOn_Failures, 0, 1, NoticeKind_Fixed},  {NotifyOn_Failures, 0, 0, NoticeKind_None},
        {NotifyOn_Always, 0, 0, NoticeKind_Ok},       {NotifyOn_Always, 0, 1, NoticeKind_Fixed},
        {NotifyOn_Always, 1, 1, NoticeKind_Failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.iKind, ChooseNotice(c.iOn, 0, c.bFailed, c.bPreviousFailed))
            << c.iOn << " " << c.bFailed << " " << c.bPreviousFailed;
    // A test notice asked for: whatever the builds did, under anything but never.
    for (int iBuilds = 0; iBuilds < 4; ++iBuilds) {
        EXPECT_EQ(NoticeKind_None, ChooseNotice(NotifyOn_Never, 1, iBuilds & 1, iBuilds >> 1));
        EXPECT_EQ(NoticeKind_Test, ChooseNotice(NotifyOn_Failures, 1, iBuilds & 1, iBuilds >> 1));
        EXPECT_EQ(NoticeKind_Test, ChooseNotice(NotifyOn_Always, 1, iBuilds & 1, iBuilds >> 1));
    }
    EXPECT_EQ(NotifyOn_Never, ReadNotifyOn("never"));
    EXPECT_EQ(NotifyOn_Failures, ReadNotifyOn("failures"));
    EXPECT_EQ(NotifyOn_Always, ReadNotifyOn("always"));
    EXPECT_EQ(NotifyOn_Never, ReadNotifyOn("Always")) << "an unknown value sends nothing";
    EXPECT_EQ(NoticeFormat_Text, ReadNoticeFormat("slack"));
    EXPECT_EQ(NoticeFormat_Teams, ReadNoticeFormat("teams"));
    EXPECT_EQ(NoticeFormat_Json, ReadNoticeFormat("json"));
}

TEST_F(NoticeTest, UnderFailuresAFailedNightAndTheFirstGoodOneAfterItAreAnnounced) {
    RunBuild(3);
    SimAdvanceMs(250);
    RunBuild(2);
    RunBuild(0);
    RunBuild(0);
    const std::vector<std::string> expected = {"Quillon night: build FAILED (GetLatestData exit code 3)",
                                               "Quillon night: build FAILED (GetLatestData exit code 2)",
                                               "Quillon night: build fixed"};
    EXPECT_EQ(expected, Subjects());
    EXPECT_EQ(3, CountOf(SimStdout(), "Notice sent to chat.example at "));

    // The previous night is read from the history, so a new run of the
    // program still sees that the last night failed.
    // The start's milliseconds are not in the history.
    RunBuild(1);
    Fresh();
    SimAdvanceMs(250);
    RunBuild(0);
    ASSERT_EQ(1u, Subjects().size());
    EXPECT_EQ("Quillon night: build fixed", Subjects()[0]);

    // Always: every build; never: none, whatever happened.
    Fresh();
    SetText(AppData.settings.notifyOn, "always");
    RunBuild(0);
    ASSERT_EQ(1u, Subjects().size());
    EXPECT_EQ("Quillon night: build ok", Subjects()[0]);
    Fresh();
    SetText(AppData.settings.notifyOn, "never");
    RunBuild(5);
    EXPECT_TRUE(SimHttpRequests().empty());
    EXPECT_EQ(0, CountOf(SimStdout(), "Notice"));
}

TEST_F(NoticeTest, TheTextBodyHoldsTheResultTheStagesTheFailingLinesAndTheFileNames) {
    // 0x81 is u-umlaut in the console's code page; quotes, backslashes and a
    // tab must come through escaped, and a control byte as the log shows it.
    std::string output;
    for (int i = 1; i <= 25; ++i) output += "line " + std::to_string(i) + "\r\n";
    output +=
        "Fehler: \x81"
        "ber \"C:\\dir\"\tend\x01\r\n";
    RunBuild(3, output);
    ASSERT_EQ(1u, SimHttpRequests().size());
    const SimHttpRequest& request = SimHttpRequests()[0];
    EXPECT_EQ(kUrl, request.url);
    EXPECT_EQ("application/json; charset=utf-8", request.contentType);
    EXPECT_EQ(10000u, request.iTimeoutMs);
    JsonValue body;
    ASSERT_TRUE(JsonReader::Read(request.body, &body)) << request.body;
    ASSERT_EQ(1u, body.members.size());
    std::vector<std::string> lines = SplitLines(body["text"].text);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ("Quillon night: build FAILED (GetLatestData exit code 3)", lines[0]);
    EXPECT_EQ("Build result: FAILED, 6 stages run, 1 failed (GetLatestData exit code 3), took 0:06:00",
              lines[1]);
    EXPECT_EQ("Start: 2026-12-22 02:00:00", lines[2]);
    EXPECT_EQ("End: 2026-12-22 02:06:00", lines[3]);
    EXPECT_EQ(std::string("Version: ") + QuillonVersion() + " (" + QuillonBuildId() + ")", lines[4]);
    const std::vector<std::string> stages = {
        "GetLatestTools: exit code 0, 0:01:00", "GetLatestExe: exit code 0, 0:01:00",
        "GetLatestData: exit code 3, 0:01:00",  "DeleteTempFiles: exit code 0, 0:01:00",
        "Export: exit code 0, 0:01:00",         "Compile: exit code 0, 0:01:00"};
    EXPECT_EQ(stages, std::vector<std::string>(lines.begin() + 5, lines.begin() + 11));
    ASSERT_EQ(11u + 1 + 20 + 2, lines.size()) << body["text"].text;
    EXPECT_EQ("Last lines of GetLatestData:", lines[11]);
    EXPECT_EQ("| line 7", lines[12]) << "the last 20 lines";
    EXPECT_EQ(
        "| Fehler: \xC3\xBC"
        "ber \"C:\\dir\"\tend?",
        lines[31]);
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    EXPECT_EQ(std::string("Log file: ") + cwd + "/exp\\Quillon_night.log", lines[32]);
    EXPECT_EQ(std::string("Stage view: ") + cwd + "/exp\\Quillon_night.html", lines[33]);

    // Without the output kept, the lines are not there; the rest is.
    Fresh();
    AppData.settings.bKeepStageOutput = 0;
    RunBuild(4, output);
    ASSERT_EQ(1u, WebhookBodies().size());
    EXPECT_EQ(std::string::npos, WebhookBodies()[0]["text"].text.find("Last lines"));
    EXPECT_NE(std::string::npos, WebhookBodies()[0]["text"].text.find("GetLatestData: exit code 4, 0:01:00"));
}

// A retried stage has a line per try, and its file (which holds every try)
// gives its last lines once.
TEST_F(NoticeTest, ARetriedStageHasALinePerTryAndItsLastLinesOnce) {
    AppData.settings.iRetriesGetLatestData = 1;
    AppData.settings.iRetryDelaySeconds = 0;
    AppData.settings.bStopOnFailure = 1;
    SimSetProcessRule("", kMinuteMs, 0);
    SimSetProcessOutput("GetLatestParskP4", "try output\r\n");
    SimSetProcessRule("GetLatestParskP4", kMinuteMs, 1);
    StartBuild();
    for (int i = 0; i < 1000 && AppData.bBuildInProgress; ++i) {
        SimAdvanceMs(5 * kSecondMs);
        PollBuildProcess();
        RunBuildDriverStep();
    }
    ASSERT_EQ(0, AppData.bBuildInProgress);
    ASSERT_EQ(1u, WebhookBodies().size());
    const std::string text = WebhookBodies()[0]["text"].text;
    EXPECT_NE(std::string::npos, text.find("\nGetLatestData: exit code 1, retried, 0:01:00\n"
                                           "GetLatestData: exit code 1, 0:01:00\n"))
        << text;
    EXPECT_EQ(1, CountOf(text, "Last lines of GetLatestData:")) << text;
    EXPECT_EQ(2, CountOf(text, "| try output\n")) << "both tries' output, from the one file";
}

TEST_F(NoticeTest, TheTeamsCardAndTheJsonObjectHoldWhatTheirReceiversNeed) {
    SetText(AppData.settings.notifyWebhookFormat, "teams");
    SetText(AppData.settings.iniFileName, "n\xE9ght \"q\".ini");  // ANSI e-acute and quotes in the name
    RunBuild(3, "boom \"x\"\r\n");
    ASSERT_EQ(1u, WebhookBodies().size());
    const JsonValue card = WebhookBodies()[0];
    EXPECT_EQ("message", card["type"].text);
    ASSERT_EQ(JsonValue::Array, card["attachments"].kind);
    ASSERT_EQ(1u, card["attachments"].items.size());
    const JsonValue& attachment = card["attachments"].items[0];
    EXPECT_EQ("application/vnd.microsoft.card.adaptive", attachment["contentType"].text);
    const JsonValue& content = attachment["content"];
    EXPECT_EQ("AdaptiveCard", content["type"].text);
    EXPECT_EQ("1.4", content["version"].text);
    EXPECT_EQ("http://adaptivecards.io/schemas/adaptive-card.json", content["$schema"].text);
    ASSERT_EQ(JsonValue::Array, content["body"].kind);
    ASSERT_GE(content["body"].items.size(), 3u);
    for (const JsonValue& element : content["body"].items) {
        EXPECT_TRUE(element["type"].text == "TextBlock" || element["type"].text == "FactSet");
        if (element["type"].text == "TextBlock") {
            EXPECT_EQ(JsonValue::String, element["text"].kind);
        }
        if (element["type"].text == "FactSet") {
            for (const JsonValue& fact : element["facts"].items)
                EXPECT_TRUE(fact["title"].kind == JsonValue::String &&
                            fact["value"].kind == JsonValue::String);
        }
    }
    EXPECT_EQ("Quillon n\xC3\xA9ght \"q\": build FAILED (GetLatestData exit code 3)",
              content["body"].items[0]["text"].text);
    EXPECT_EQ("boom \"x\"", content["body"].items.back()["text"].text);

    Fresh();
    SetText(AppData.settings.notifyWebhookFormat, "json");
    RunBuild(3, "boom\r\n");
    ASSERT_EQ(1u, WebhookBodies().size());
    const JsonValue object = WebhookBodies()[0];
    EXPECT_EQ("night", object["name"].text);
    EXPECT_EQ("failed", object["notice"].text);
    EXPECT_EQ("Quillon night: build FAILED (GetLatestData exit code 3)", object["subject"].text);
    EXPECT_EQ(0u, object["result"].text.find("Build result: FAILED, 6 stages run"));
    EXPECT_TRUE(object["failed"].kind == JsonValue::Bool && object["failed"].bValue);
    EXPECT_EQ("2026-12-22 02:00:00", object["start"].text);
    EXPECT_EQ("2026-12-22 02:06:00", object["end"].text);
    ASSERT_EQ(6u, object["stages"].items.size());
    const JsonValue& data = object["stages"].items[2];
    EXPECT_EQ("GetLatestData", data["name"].text);
    EXPECT_EQ("exited", data["outcome"].text);
    EXPECT_EQ(3.0, data["exitCode"].dValue);
    EXPECT_EQ(60.0, data["seconds"].dValue);
    EXPECT_TRUE(data["failed"].bValue);
    ASSERT_EQ(1u, data["lastLines"].items.size());
    EXPECT_EQ("boom", data["lastLines"].items[0].text);
    EXPECT_EQ(0u, object["stages"].items[0]["lastLines"].items.size());
    EXPECT_FALSE(object["stages"].items[0]["failed"].bValue);
    EXPECT_NE(std::string::npos, object["logFile"].text.find("Quillon_night.log"));
    EXPECT_NE(std::string::npos, object["stageView"].text.find("Quillon_night.html"));
    EXPECT_EQ(QuillonVersion(), object["version"].text);
    EXPECT_EQ(QuillonBuildId(), object["build"].text);
    const char* const members[] = {"name", "notice",  "subject", "result", "failed",  "start",
                                   "end",  "version", "build",   "stages", "logFile", "stageView"};
    EXPECT_EQ(sizeof(members) / sizeof(members[0]), object.members.size());
    for (const char* pMember : members) EXPECT_TRUE(object.Has(pMember)) << pMember;
}

// The text of an e-mail's base64 body.
static std::string MailBodyText(const std::string& message) {
    size_t iBodyStart = message.find("\r\n\r\n");
    if (iBodyStart == std::string::npos) return "";
    std::string encoded;
    for (const std::string& line : SplitLines(message.substr(iBodyStart + 4)))
        encoded += line.substr(0, line.size() - 1);  // without the carriage return
    std::vector<uint8_t> decoded(encoded.size() + 1);
    size_t iLength = 0;
    if (!DecodeBase64(encoded.c_str(), decoded.data(), decoded.size(), &iLength)) return "";
    return std::string((const char*)decoded.data(), iLength);
}

TEST_F(NoticeTest, ABodyTooWideForItsRoomLeavesOutWholeEarlyLinesAndKeepsTheRest) {
    // Three failed stages, each with 20 last lines of 500 characters that
    // are two bytes each in UTF-8: more than a text body or a mail holds.
    const char* const kFailing[] = {"GetLatestAB", "GetLatestParskP4", "ScheduledCompile"};
    const char* const kNames[] = {"GetLatestTools", "GetLatestData", "Compile"};
    const std::string wide(496, '\x81');  // u-umlaut in the console's code page
    const std::string wideUtf8 = [&] {
        std::string text;
        for (size_t i = 0; i < wide.size(); ++i) text += "\xC3\xBC";
        return text;
    }();
    for (const char* pFormat : {"text", "json", "teams", "mail"}) {
        SCOPED_TRACE(pFormat);
        Fresh();
        bool bMail = strcmp(pFormat, "mail") == 0;
        if (bMail) {
            SetText(AppData.settings.notifyWebhookUrl, "");
            UseMail();
        } else {
            SetText(AppData.settings.notifyWebhookFormat, pFormat);
        }
        SimSetProcessRule("", kMinuteMs, 0);
        for (const char* pBatch : kFailing) {
            std::string output;
            for (int i = 1; i <= 20; ++i) output += (i < 10 ? "L0" : "L") + std::to_string(i) + wide + "\r\n";
            SimSetProcessOutput(pBatch, output);
            SimSetProcessRule(pBatch, kMinuteMs, 1);
        }
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
        if (strcmp(pFormat, "text") == 0 || bMail) {
            std::string text;
            if (bMail) {
                ASSERT_EQ(1u, SimMailsSent().size());
                text = MailBodyText(SimMailsSent()[0].message);
            } else {
                ASSERT_EQ(1u, WebhookBodies().size());
                text = WebhookBodies()[0]["text"].text;
            }
            std::vector<std::string> lines = SplitLines(text);
            if (bMail)
                for (std::string& line : lines) line = line.substr(0, line.size() - 1);
            ASSERT_GE(lines.size(), 14u) << text;
            EXPECT_EQ(0u, lines[1].find("Build result: FAILED, 6 stages run, 3 failed")) << lines[1];
            EXPECT_EQ(0u, lines[4].find("Version: ")) << lines[4];
            EXPECT_EQ("GetLatestTools: exit code 1, 0:01:00", lines[5]);
            EXPECT_EQ("Compile: exit code 1, 0:01:00", lines[10]);
            // Each stage's list: its heading, how many lines were left out,
            // then its last lines whole, the last one among them.
            size_t iAt = 11;
            std::vector<int> leftOut;
            for (const char* pName : kNames) {
                ASSERT_LT(iAt + 2, lines.size());
                EXPECT_EQ(std::string("Last lines of ") + pName + ":", lines[iAt++]);
                int iCount = 0;
                ASSERT_EQ(1, sscanf(lines[iAt].c_str(), "| ... %d earlier lines left out", &iCount))
                    << lines[iAt];
                EXPECT_EQ("| ... " + std::to_string(iCount) + " earlier lines left out", lines[iAt++]);
                EXPECT_GT(iCount, 0);
                leftOut.push_back(iCount);
                for (int i = iCount + 1; i <= 20; ++i) {
                    ASSERT_LT(iAt, lines.size());
                    EXPECT_EQ(std::string("| ") + (i < 10 ? "L0" : "L") + std::to_string(i) + wideUtf8,
                              lines[iAt++]);
                }
            }
            // Lists of one width lose alike, and no more than they must:
            // room for about 24 KB of the 60 KB.
            ASSERT_EQ(3u, leftOut.size());
            EXPECT_LE(*std::max_element(leftOut.begin(), leftOut.end()) -
                          *std::min_element(leftOut.begin(), leftOut.end()),
                      1);
            EXPECT_LE(leftOut[0] + leftOut[1] + leftOut[2], 40);
            ASSERT_EQ(iAt + 2, lines.size() - (lines.back().empty() ? 1 : 0)) << text;
            EXPECT_EQ(0u, lines[iAt].find("Log file: ")) << lines[iAt];
            EXPECT_NE(std::string::npos, lines[iAt].find("Quillon_night.log"));
            EXPECT_EQ(0u, lines[iAt + 1].find("Stage view: "));
            EXPECT_NE(std::string::npos, lines[iAt + 1].find("Quillon_night.html"));
        } else {
            // The JSON formats hold all of it in their room, and stay JSON.
            ASSERT_EQ(1u, WebhookBodies().size());
            JsonValue body = WebhookBodies()[0];
            std::string lastLines;
            if (strcmp(pFormat, "json") == 0) {
                ASSERT_EQ(6u, body["stages"].items.size());
                EXPECT_EQ(20u, body["stages"].items[0]["lastLines"].items.size());
                lastLines = body["stages"].items[5]["lastLines"].items[19].text;
            } else {
                const JsonValue& content = body["attachments"].items[0]["content"];
                lastLines = content["body"].items.back()["text"].text;
            }
            EXPECT_NE(std::string::npos, lastLines.find("L20" + wideUtf8)) << pFormat;
            EXPECT_EQ(std::string::npos, SimHttpRequests()[0].body.find("left out"));
        }
    }
}

TEST_F(NoticeTest, TheMailIsOneMessageWithItsHeadersAndTheBodyInBase64) {
    SetText(AppData.settings.notifyWebhookUrl, "");
    UseMail();
    RunBuild(3, "boom\r\n");
    ASSERT_EQ(1u, SimMailsSent().size());
    const SimMailSent& mail = SimMailsSent()[0];
    EXPECT_EQ("mail.example", mail.host);
    EXPECT_EQ(2525, mail.iPort);
    EXPECT_EQ("night@example.com", mail.from);
    EXPECT_EQ((std::vector<std::string>{"a@example.com", "b@example.com"}), mail.to);
    EXPECT_EQ("night", mail.user);
    EXPECT_EQ(kPassword, mail.password);
    size_t iBodyStart = mail.message.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, iBodyStart);
    EXPECT_EQ(
        "From: night@example.com\r\nTo:  a@example.com ,b@example.com,, \r\n"
        "Subject: Quillon night: build FAILED (GetLatestData exit code 3)\r\n"
        "Date: Tue, 22 Dec 2026 02:06:00 +0000\r\nMessage-ID: <quillon.1797905160000.4242@example.com>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64",
        mail.message.substr(0, iBodyStart));
    std::string encoded;
    for (const std::string& line : SplitLines(mail.message.substr(iBodyStart + 4))) {
        ASSERT_LE(line.size(), 77u);
        encoded += line.substr(0, line.size() - 1);  // without the carriage return
    }
    std::vector<uint8_t> decoded(encoded.size());
    size_t iLength = 0;
    ASSERT_EQ(1, DecodeBase64(encoded.c_str(), decoded.data(), decoded.size(), &iLength));
    std::string text((const char*)decoded.data(), iLength);
    EXPECT_EQ(0u,
              text.find("Quillon night: build FAILED (GetLatestData exit code 3)\r\nBuild result: FAILED"));
    EXPECT_NE(std::string::npos, text.find("Last lines of GetLatestData:\r\n| boom\r\n"));

    // The default port, and a subject beyond ASCII as an encoded word.
    Fresh();
    SetText(AppData.settings.notifyWebhookUrl, "");
    UseMail();
    SetText(AppData.settings.notifyMailServer, "relay.example");
    SetText(AppData.settings.iniFileName, "n\xE9ght.ini");
    RunBuild(1);
    ASSERT_EQ(1u, SimMailsSent().size());
    EXPECT_EQ(587, SimMailsSent()[0].iPort);
    const std::string subject = "Quillon n\xC3\xA9ght: build FAILED (GetLatestData exit code 1)";
    char encodedSubject[256];
    ASSERT_EQ(1, EncodeBase64((const uint8_t*)subject.data(), subject.size(), encodedSubject,
                              sizeof(encodedSubject)));
    EXPECT_NE(std::string::npos, SimMailsSent()[0].message.find(std::string("\r\nSubject: =?UTF-8?B?") +
                                                                encodedSubject + "?=\r\n"));
}

TEST(NoticeRetryTest, TheRetryRuleTakesThreeTriesAndHonoursRetryAfter) {
    const int W = NoticeChannel_Webhook, M = NoticeChannel_Mail;
    const int R = PlatNet_Replied, C = PlatNet_NoConnection, T = PlatNet_TimedOut;
    const struct {
        int iChannel, iTry, iOutcome, iStatus, iRetryAfter, iDelay;
    } cases[] = {
        {W, 1, R, 200, -1, -1},
        {W, 1, R, 204, -1, -1},
        {W, 1, R, 500, -1, 10000},
        {W, 2, R, 503, -1, 30000},
        {W, 3, R, 500, -1, -1},
        {W, 1, R, 429, 5, 5000},
        {W, 2, R, 429, 0, 30000},
        {W, 1, R, 429, 61, 60000},
        {W, 1, R, 429, 3600, 60000},
        {W, 1, R, 429, -1, 10000},
        {W, 3, R, 429, 5, -1},
        {W, 1, R, 404, -1, -1},
        {W, 1, R, 301, -1, -1},
        {W, 1, R, 400, -1, -1},
        {W, 1, C, 0, -1, 10000},
        {W, 2, C, 0, -1, 30000},
        {W, 3, C, 0, -1, -1},
        {W, 1, T, 0, -1, 10000},
        {W, 1, PlatNet_Failed, 0, -1, -1},
        {M, 1, R, 250, -1, -1},
        {M, 1, R, 451, -1, 10000},
        {M, 2, R, 421, -1, 30000},
        {M, 1, R, 535, -1, -1},
        {M, 1, R, 554, -1, -1},
        {M, 1, C, 0, -1, 10000},
        {M, 1, PlatNet_NoTls, 0, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.iDelay, GetNoticeRetryDelayMs(c.iChannel, c.iTry, c.iOutcome, c.iStatus, c.iRetryAfter))
            << c.iChannel << " try " << c.iTry << " outcome " << c.iOutcome << " status " << c.iStatus;
}

TEST(NoticeRetryTest, RetryAfterReadsAsSecondsOrAsAnHttpDateAndAnythingElseIsNone) {
    const char kDate[] = "Wed, 30 Dec 2026 20:00:00 GMT";
    const int64_t kNow = 1798660800;  // 2026-12-30 20:00:00 UTC
    const struct {
        const char* pRetryAfter;
        const char* pDate;
        int iSeconds;
    } cases[] = {
        {"", kDate, -1},
        {"7", kDate, 7},
        {" 120 ", kDate, 120},
        {"0", kDate, -1},
        {"-5", kDate, -1},
        {"+5", kDate, -1},
        {"5s", kDate, -1},
        {"1.5", kDate, -1},
        {"99999999999999999999", kDate, 7 * 86400},
        {"soon", kDate, -1},
        {"Wed, 30 Dec 2026 20:00:45 GMT", kDate, 45},
        {"Wed, 30 Dec 2026 20:00:45 GMT", "", 45},  // no Date: the host's clock
        {"Wed, 30 Dec 2026 20:00:45 GMT", "garbage", 45},
        {"Wed, 30 Dec 2026 20:00:45 GMT", "Wed, 30 Dec 2026 20:00:40 GMT", 5},
        {"Thu, 31 Dec 2026 00:00:00 GMT", kDate, 4 * 3600},
        {"Fri, 01 Jan 2027 20:00:00 GMT", kDate, 2 * 86400},
        {"Wednesday, 30-Dec-26 20:01:00 GMT", kDate, 60},
        {"Wed Dec 30 20:02:00 2026", kDate, 120},
        {"Sat Jan  2 20:00:00 2027", kDate, 3 * 86400},
        {"Wed, 30 Dec 2026 19:59:59 GMT", kDate, -1},  // in the past
        {"Wed, 30 Dec 2026 20:00:00 GMT", kDate, -1},  // now
        {"Wed, 30 Dec 2026 20:00:45 UTC", kDate, -1},
        {"Wed, 30 Dez 2026 20:00:45 GMT", kDate, -1},
        {"Wed, 30 Dec 2026 25:00:45 GMT", kDate, -1},
        {"Wed, 30 Dec 2026 20:00:45 GMT x", kDate, -1},
        {"Wed, 3 Dec 2026 20:00:45 GMT", kDate, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.iSeconds, ReadRetryAfterSeconds(c.pRetryAfter, c.pDate, kNow))
            << "'" << c.pRetryAfter << "' against '" << c.pDate << "'";
}

TEST_F(NoticeTest, EachChannelGetsItsTriesAndOneLogLineAndTheNightsOwnLinesStayAsTheyWere) {
    // The night's own lines and history without notices, for comparison.
    SetText(AppData.settings.notifyOn, "never");
    RunBuild(3);
    const std::string quietLog = SimStdout();
    const std::string quietHistory = ReadWholeFile("exp\\Quillon_night.history.csv");
    const PlatHttpReply k200 = SimHttpReply(PlatNet_Replied, 200), k500 = SimHttpReply(PlatNet_Replied, 500),
                        k502 = SimHttpReply(PlatNet_Replied, 502),
                        kDown = SimHttpReply(PlatNet_NoConnection, 0),
                        k429 = SimHttpReply(PlatNet_Replied, 429, "7"),
                        kSlow = SimHttpReply(PlatNet_TimedOut, 0), k404 = SimHttpReply(PlatNet_Replied, 404),
                        k307 = SimHttpReply(PlatNet_Replied, 307),
                        k429Date = SimHttpReply(PlatNet_Replied, 429, "Wed, 30 Dec 2026 20:00:45 GMT",
                                                "Wed, 30 Dec 2026 20:00:00 GMT"),
                        k429Junk = SimHttpReply(PlatNet_Replied, 429, "soon");
    const struct {
        const char* pName;
        std::vector<PlatHttpReply> replies;
        size_t iTries;
        std::vector<uint32_t> sleeps;
        const char* pLine;
    } cases[] = {
        {"taken", {k200}, 1, {}, "Notice sent to chat.example at "},
        {"500 three times",
         {k500, k502, k500},
         3,
         {10000, 30000},
         "Warning: notice to chat.example failed (HTTP 500), tried 3 times at "},
        {"500 then taken", {k500, k200}, 2, {10000}, "Notice sent to chat.example at "},
        {"server down",
         {kDown, kDown, kDown},
         3,
         {10000, 30000},
         "Warning: notice to chat.example failed (no connection), tried 3 times at "},
        {"429 with Retry-After", {k429, k200}, 2, {7000}, "Notice sent to chat.example at "},
        {"429 with Retry-After as a date", {k429Date, k200}, 2, {45000}, "Notice sent to chat.example at "},
        {"429 with a Retry-After that does not read",
         {k429Junk, k429Junk, k429Junk},
         3,
         {10000, 30000},
         "Warning: notice to chat.example failed (HTTP 429), tried 3 times at "},
        {"a redirect is final",
         {k307},
         1,
         {},
         "Warning: notice to chat.example failed (HTTP 307), tried 1 times at "},
        {"timed out",
         {kSlow, kSlow, kSlow},
         3,
         {10000, 30000},
         "Warning: notice to chat.example failed (timed out), tried 3 times at "},
        {"404 is final",
         {k404},
         1,
         {},
         "Warning: notice to chat.example failed (HTTP 404), tried 1 times at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        rename("exp\\Quillon_night.history.csv", "old-history.csv");
        Fresh();
        SimQueueHttpReplies(c.replies);
        RunBuild(3);
        EXPECT_EQ(c.iTries, SimHttpRequests().size());
        EXPECT_EQ(c.sleeps, SimWorkSleeps());
        EXPECT_EQ(1, CountOf(SimStdout(), "chat.example")) << SimStdout();
        // The notice's line follows the night's lines, which are unchanged.
        std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0u, lines.back().find(c.pLine)) << lines.back();
        EXPECT_EQ(StampNow(), lines.back().substr(strlen(c.pLine)));
        EXPECT_EQ(quietLog, SimStdout().substr(0, SimStdout().size() - lines.back().size() - 1));
        EXPECT_EQ(quietHistory, ReadWholeFile("exp\\Quillon_night.history.csv"));
    }

    // Mail: a 4xx is tried again, a 5xx is final, no TLS with a login is refused.
    const struct {
        const char* pName;
        std::vector<PlatMailReply> replies;
        size_t iTries;
        std::vector<std::string> lines;
    } mails[] = {
        {"451 then taken",
         {{PlatNet_Replied, 451}, {PlatNet_Replied, 250}},
         2,
         {"Notice sent to mail.example at "}},
        {"535",
         {{PlatNet_Replied, 535}},
         1,
         {"Warning: notice to mail.example failed (SMTP 535), tried 1 times at "}},
        {"no TLS",
         {{PlatNet_NoTls, 0}},
         1,
         {"Warning: mail server mail.example offers no TLS, login not sent",
          "Warning: notice to mail.example failed (no TLS), tried 1 times at "}},
    };
    for (const auto& c : mails) {
        SCOPED_TRACE(c.pName);
        Fresh();
        SetText(AppData.settings.notifyWebhookUrl, "");
        UseMail();
        SimQueueMailReplies(c.replies);
        RunBuild(3);
        EXPECT_EQ(c.iTries, SimMailsSent().size());
        std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(0u, lines[lines.size() - c.lines.size() + i].find(c.lines[i]));
    }
}

// A channel that cannot be made ready is not tried: its one line says which
// key is wrong (the load warned about the first two already).
TEST_F(NoticeTest, AChannelThatCannotBeMadeReadyNamesTheKeyInItsLine) {
    char protectedFtp[SETTINGS_TEXT_SIZE];
    ASSERT_EQ(1, ProtectValue("ftp://chat.example/hooks/SECRET", protectedFtp, sizeof(protectedFtp)));
    const struct {
        const char* pWhat;
        const char* pUrl;  // "" for mail
        const char* pServer;
        const char* pTo;
        const char* pLine;
    } cases[] = {
        {"a webhook that is no http or https URL", "ftp://chat.example/hooks/SECRET", "", "",
         "Warning: notice to the webhook failed (notifyWebhookUrl is not an http or https address), tried 0 "
         "times "
         "at "},
        {"the same, protected", protectedFtp, "", "",
         "Warning: notice to the webhook failed (notifyWebhookUrl is not an http or https address), tried 0 "
         "times "
         "at "},
        {"a mail server that is no host[:port]", "", "mail example:25", "a@example.com",
         "Warning: notice to mail example:25 failed (notifyMailServer is not a host or host:port), tried 0 "
         "times "
         "at "},
        {"a mail server with a port of letters", "", "mail.example:smtp", "a@example.com",
         "Warning: notice to mail.example:smtp failed (notifyMailServer is not a host or host:port), tried 0 "
         "times at "},
        {"no recipient", "", "mail.example", " , ",
         "Warning: notice to mail.example failed (notifyMailTo names no recipient), tried 0 times at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Fresh();
        SetText(AppData.settings.notifyWebhookUrl, c.pUrl);
        if (c.pServer[0] != '\0') {
            UseMail();
            SetText(AppData.settings.notifyMailServer, c.pServer);
            SetText(AppData.settings.notifyMailTo, c.pTo);
        }
        RunBuild(3);
        EXPECT_TRUE(SimHttpRequests().empty());
        EXPECT_TRUE(SimMailsSent().empty());
        std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(c.pLine + StampNow(), lines.back());
        EXPECT_EQ(1, CountOf(SimStdout(), "Warning: notice to ")) << SimStdout();
        EXPECT_EQ(std::string::npos, SimStdout().find("SECRET"));
    }
}

TEST_F(NoticeTest, ProtectedValuesAreOpenedForTheChannelAndNoSecretReachesAnyOutput) {
    char protectedUrl[SETTINGS_TEXT_SIZE];
    char protectedPassword[SETTINGS_TEXT_SIZE];
    ASSERT_EQ(1, ProtectValue(kUrl, protectedUrl, sizeof(protectedUrl)));
    ASSERT_EQ(1, ProtectValue(kPassword, protectedPassword, sizeof(protectedPassword)));
    EXPECT_EQ(0u, std::string(protectedUrl).find("dpapi:"));
    SetText(AppData.settings.notifyWebhookUrl, protectedUrl);
    UseMail();
    SetText(AppData.settings.notifyMailPassword, protectedPassword);
    SetText(AppData.settings.metricsFolder, "prom");
    ASSERT_EQ(0, mkdir("prom", 0777));
    SimQueueHttpReplies({SimHttpReply(PlatNet_Replied, 500)});
    RunBuild(3, "out\r\n");
    ASSERT_EQ(2u, SimHttpRequests().size());
    EXPECT_EQ(kUrl, SimHttpRequests()[0].url);
    ASSERT_EQ(1u, SimMailsSent().size());
    EXPECT_EQ(kPassword, SimMailsSent()[0].password);
    EXPECT_EQ(1, CountOf(SimStdout(), "Notice sent to chat.example at "));
    EXPECT_EQ(1, CountOf(SimStdout(), "Notice sent to mail.example at "));

    // Nothing the program wrote holds a secret: the log's sinks, the notices
    // themselves and every file in the working folder, which holds all the
    // night wrote (the log, the history, the page, the JUnit report, the
    // metrics file and the stage files), each read whole.
    std::vector<std::pair<std::string, std::string>> outputs = {{"standard output", SimStdout()},
                                                                {"debugger output", SimDebugOutput()},
                                                                {"mail", SimMailsSent()[0].message}};
    for (const SimHttpRequest& request : SimHttpRequests()) outputs.push_back({"webhook body", request.body});
    std::map<std::string, std::string> files = FilesUnderWorkingFolder();
    outputs.insert(outputs.end(), files.begin(), files.end());
    // Each of them is the night's own: the outputs a secret could reach are
    // all there, and hold the facts they would hold it beside.
    std::string written;
    for (const auto& file : files) written += " " + file.first;
    const struct {
        const char* pStart;
        const char* pEnd;
        const char* pHolds;
    } expected[] = {
        {"exp\\Quillon_night.log", "", "Notice sent to chat.example at "},
        {"exp\\Quillon_night.history.csv", "", "GetLatestData"},
        {"exp\\Quillon_night.html", "", "GetLatestData"},
        {"exp\\Quillon_night.junit.xml", "", "GetLatestData"},
        {"prom\\quillon_night.prom", "", "quillon_"},
        {"exp/Quillon_night.output/", "/3-GetLatestData.txt", "out"},
    };
    for (const auto& e : expected) {
        std::string name = FileNamed(files, e.pStart, e.pEnd);
        ASSERT_FALSE(name.empty()) << "no one file " << e.pStart << "..." << e.pEnd << " among:" << written;
        EXPECT_NE(std::string::npos, files[name].find(e.pHolds)) << name;
    }
    EXPECT_NE(std::string::npos, SimMailsSent()[0].message.find("GetLatestData"));
    for (const SimHttpRequest& request : SimHttpRequests())
        EXPECT_NE(std::string::npos, request.body.find("GetLatestData"));
    const char* const secrets[] = {"SECRET", "hookpass", "hookuser", kPassword, protectedUrl + 6};
    for (const auto& output : outputs)
        for (const char* pSecret : secrets)
            EXPECT_EQ(std::string::npos, output.second.find(pSecret)) << pSecret << " in " << output.first;

    // A value that cannot be read back: its warning, and only its channel skipped.
    Fresh();
    UseMail();
    SetText(AppData.settings.notifyWebhookUrl, "dpapi:AAAA");
    RunBuild(3);
    EXPECT_TRUE(SimHttpRequests().empty());
    EXPECT_EQ(1u, SimMailsSent().size());
    EXPECT_EQ(1, CountOf(SimStdout(), "Warning: cannot read the protected value of notifyWebhookUrl\n"));
    Fresh();
    UseMail();
    SetText(AppData.settings.notifyMailPassword, protectedPassword);
    SimFailProtection(true);
    RunBuild(3);
    EXPECT_EQ(1u, SimHttpRequests().size());
    EXPECT_TRUE(SimMailsSent().empty());
    EXPECT_EQ(1, CountOf(SimStdout(), "Warning: cannot read the protected value of notifyMailPassword\n"));
}

TEST(NoticeUrlTest, TheLogNamesAWebhookByItsHostOnly) {
    const struct {
        const char* pUrl;
        const char* pHost;  // null: not a URL of a webhook
    } cases[] = {
        {"https://chat.example/hook", "chat.example"},
        {"http://127.0.0.1:8080/x?y=1", "127.0.0.1"},
        {"https://user:secret@chat.example:8443/a", "chat.example"},
        {"https://chat.example?token=a@b", "chat.example"},
        {"https://[::1]:9000/x", "[::1]"},
        {"ftp://chat.example/", nullptr},
        {"chat.example/hook", nullptr},
        {"https:///nohost", nullptr},
        {"https://bad host/", nullptr},
    };
    for (const auto& c : cases) {
        char host[256];
        int bHost = GetUrlHost(c.pUrl, host, sizeof(host));
        EXPECT_EQ(c.pHost != nullptr, bHost == 1) << c.pUrl;
        if (c.pHost != nullptr) {
            EXPECT_STREQ(c.pHost, host) << c.pUrl;
        }
    }
}

TEST_F(NoticeTest, TheNightGoesOnWhileANoticeIsOnItsWayAndExitWaitsForIt) {
    SimHoldWork(true);
    RunBuild(3);
    EXPECT_EQ(1u, SimHeldWorkCount()) << "handed over, not sent on the night's path";
    EXPECT_TRUE(SimHttpRequests().empty());
    EXPECT_EQ(0, CountOf(SimStdout(), "Notice"));
    // The next build starts and runs while the first notice is still held.
    RunBuild(0);
    EXPECT_EQ(2u, SimHeldWorkCount());
    SimRunHeldWork();
    ReportFinishedNotices();
    EXPECT_EQ(2, CountOf(SimStdout(), "Notice sent to chat.example at "));

    // A /once run with a failing stage: the program waits (at most 15 s) for
    // the notice, whose line comes before the last one.
    Fresh();
    SimHoldWork(true);
    SimSetProcessRule("", kMinuteMs, 0);
    SimSetProcessRule("GetLatestParskP4", kMinuteMs, 3);
    EXPECT_EQ(1, RunOnce()) << SimStdout();
    EXPECT_EQ(std::vector<uint32_t>{15000}, SimWorkWaits());
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(0u, lines[lines.size() - 2].find("Notice sent to chat.example at ")) << lines[lines.size() - 2];
    EXPECT_EQ(0u, lines.back().find("Quitting app at "));

    // A notice that does not end within the wait: the program quits anyway
    // and says so, whether the notice had not begun or was between tries
    // (no further try is begun then).
    const struct {
        const char* pName;
        bool bBegun;
        const char* pLine;
    } ends[] = {
        {"not begun", false,
         "Warning: notice to chat.example not sent, the program ended (tried 0 times) at "},
        {"between tries", true,
         "Warning: notice to chat.example not sent, the program ended (tried 1 times) at "},
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(c.pName);
        Fresh();
        SimHoldWork(true);
        SimWorkNeverEnds(!c.bBegun);
        SimWorkWaitRunsOut(c.bBegun);
        SimQueueHttpReplies({SimHttpReply(PlatNet_NoConnection, 0)});
        SimSetProcessRule("GetLatestParskP4", kMinuteMs, 3);
        RunOnce();
        EXPECT_EQ(std::vector<uint32_t>{15000}, SimWorkWaits());
        EXPECT_EQ(c.bBegun ? 1u : 0u, SimHttpRequests().size());
        lines = LogLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(0u, lines[lines.size() - 2].find(c.pLine)) << lines[lines.size() - 2];
        EXPECT_EQ(StampNow(), lines[lines.size() - 2].substr(strlen(c.pLine)));
        EXPECT_EQ(0u, lines.back().find("Quitting app at "));
        EXPECT_EQ(1, CountOf(SimStdout(), "chat.example")) << SimStdout();
        // The work that still runs after the end touches what it was given, and logs nothing.
        SimWorkNeverEnds(false);
        SimRunHeldWork();
        ReportFinishedNotices();
        EXPECT_EQ(1, CountOf(SimStdout(), "chat.example")) << SimStdout();
    }

    // Without notices the exit does not wait at all.
    Fresh();
    SetText(AppData.settings.notifyOn, "never");
    RunOnce();
    EXPECT_TRUE(SimWorkWaits().empty());
}

}  // namespace

// A test notice goes to each channel in its format, says which machine and
// settings file sent it and when, and leaves every file as it was: no
// window, no log file, history, page, report or metrics.
TEST_F(NoticeTest, ATestNoticeGoesToEachChannelInItsFormatAndWritesNothing) {
    const struct {
        const char* pFormat;
        const char* pNotifyOn;
    } cases[] = {{"text", "failures"}, {"json", "always"}, {"teams", "failures"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pFormat);
        Fresh();
        // The night's files are there: the load has nothing to warn about.
        MakeShortNightHost();
        UseMail();
        SetText(AppData.settings.notifyWebhookFormat, c.pFormat);
        SetText(AppData.settings.notifyOn, c.pNotifyOn);
        SetText(AppData.settings.metricsFolder, "prom");
        mkdir("prom", 0777);
        const std::string full = SaveNight();
        const std::map<std::string, std::string> filesBefore = FilesUnderWorkingFolder();
        const std::string stamp = StampNow();
        EXPECT_EQ(0, RunTestNotice());
        EXPECT_EQ(filesBefore, FilesUnderWorkingFolder());
        EXPECT_EQ(nullptr, SimMainWindow());
        EXPECT_TRUE(SimLaunches().empty());
        EXPECT_EQ(
            "Notice sent to chat.example at " + stamp + "\nNotice sent to mail.example at " + stamp + "\n",
            SimStdout());
        EXPECT_TRUE(SimWorkSleeps().empty());

        const std::string subject = "Quillon night: test notice";
        const std::string from = "Test notice from SIMHOST, settings file " + full + "; no build ran";
        const std::string logFile = m_dir + "/exp\\Quillon_night.log";
        const std::string pageFile = m_dir + "/exp\\Quillon_night.html";
        const std::string version = std::string(QuillonVersion()) + " (" + QuillonBuildId() + ")";
        const std::string lines = subject + "\n" + from + "\nSent: 2026-12-22 02:00:00\nVersion: " + version +
                                  "\nLog file: " + logFile + "\nStage view: " + pageFile + "\n";
        ASSERT_EQ(1u, SimHttpRequests().size());
        EXPECT_EQ(kUrl, SimHttpRequests()[0].url);
        const JsonValue body = WebhookBodies()[0];
        if (std::string(c.pFormat) == "text") {
            EXPECT_EQ(lines, body["text"].text);
            EXPECT_EQ(1u, body.members.size());
        } else if (std::string(c.pFormat) == "json") {
            EXPECT_EQ("night", body["name"].text);
            EXPECT_EQ("test", body["notice"].text);
            EXPECT_EQ(subject, body["subject"].text);
            EXPECT_EQ(from, body["result"].text);
            EXPECT_TRUE(body["failed"].kind == JsonValue::Bool && !body["failed"].bValue);
            EXPECT_EQ("2026-12-22 02:00:00", body["start"].text);
            EXPECT_EQ("2026-12-22 02:00:00", body["end"].text);
            EXPECT_EQ(JsonValue::Array, body["stages"].kind);
            EXPECT_TRUE(body["stages"].items.empty());
            EXPECT_EQ(logFile, body["logFile"].text);
            EXPECT_EQ(pageFile, body["stageView"].text);
            EXPECT_EQ(QuillonVersion(), body["version"].text);
            EXPECT_EQ(QuillonBuildId(), body["build"].text);
            EXPECT_EQ(12u, body.members.size()) << "the members of every json notice, no more";
        } else {
            const JsonValue& content = body["attachments"].items.at(0)["content"];
            ASSERT_GE(content["body"].items.size(), 3u);
            EXPECT_EQ(subject, content["body"].items[0]["text"].text);
            EXPECT_EQ(from, content["body"].items[1]["text"].text);
            const JsonValue& facts = content["body"].items[2]["facts"];
            std::vector<std::string> shown;
            for (const JsonValue& fact : facts.items)
                shown.push_back(fact["title"].text + ": " + fact["value"].text);
            EXPECT_EQ((std::vector<std::string>{"Machine: SIMHOST", "Settings file: " + full,
                                                "Sent: 2026-12-22 02:00:00", "Version: " + version,
                                                "Log file: " + logFile, "Stage view: " + pageFile}),
                      shown);
            EXPECT_EQ(3u, content["body"].items.size());
        }
        ASSERT_EQ(1u, SimMailsSent().size());
        const std::string& message = SimMailsSent()[0].message;
        EXPECT_NE(std::string::npos, message.find("\r\nSubject: " + subject + "\r\n"));
        std::string crlfLines;
        for (const std::string& line : SplitLines(lines)) crlfLines += line + "\r\n";
        EXPECT_EQ(crlfLines, MailBodyText(message));
    }
}

// The exit status: 0 when every channel took the notice, 1 when one did not
// (after its tries and waits, the delivery's own line), 2 with nothing sent
// when the file cannot be loaded, no channel is set or notifyOn sends none.
TEST_F(NoticeTest, ATestNoticeEndsWithZeroOneOrTwoAndTheDeliverysLines) {
    const PlatHttpReply k500 = SimHttpReply(PlatNet_Replied, 500),
                        kDown = SimHttpReply(PlatNet_NoConnection, 0);
    const struct {
        const char* pName;
        std::function<void()> settings;
        std::vector<PlatHttpReply> replies;
        std::vector<PlatMailReply> mails;
        int iStatus;
        size_t iPosts, iMails;
        std::vector<uint32_t> sleeps;
        std::vector<std::string> lines;  // each followed by the stamp, except those ending in "\n"
        // The load's warnings before them: the key whose line each names, and what.
        std::vector<std::pair<std::string, std::string>> load = {};
    } cases[] = {
        {"the webhook only", [] {}, {}, {}, 0, 1, 0, {}, {"Notice sent to chat.example at "}},
        {"taken on the second try", [] {}, {k500}, {}, 0, 2, 0, {10000}, {"Notice sent to chat.example at "}},
        {"a server that is down",
         [] {},
         {kDown, kDown, kDown},
         {},
         1,
         3,
         0,
         {10000, 30000},
         {"Warning: notice to chat.example failed (no connection), tried 3 times at "}},
        {"the webhook took it, the mail server refused it",
         [] {
             Settings& s = AppData.settings;
             SetText(s.notifyMailServer, "mail.example:2525");
             SetText(s.notifyMailFrom, "night@example.com");
             SetText(s.notifyMailTo, "a@example.com");
         },
         {},
         {{PlatNet_Replied, 535}},
         1,
         1,
         1,
         {},
         {"Notice sent to chat.example at ",
          "Warning: notice to mail.example failed (SMTP 535), tried 1 times at "}},
        {"a protected value that cannot be read",
         [] { SetText(AppData.settings.notifyWebhookUrl, "dpapi:AAAA"); },
         {},
         {},
         1,
         0,
         0,
         {},
         {"Warning: cannot read the protected value of notifyWebhookUrl\n"},
         {{"notifyWebhookUrl", "notifyWebhookUrl: the dpapi: value cannot be opened by this user"}}},
        {"notifyOn never",
         [] { SetText(AppData.settings.notifyOn, "never"); },
         {},
         {},
         2,
         0,
         0,
         {},
         {"Test notice not sent: notifyOn is never, quitting at "},
         {{"notifyOn", "notifyOn = never, so no notice goes to notifyWebhookUrl"}}},
        {"no channel",
         [] { SetText(AppData.settings.notifyWebhookUrl, ""); },
         {},
         {},
         2,
         0,
         0,
         {},
         {"Test notice not sent: no channel is set (notifyWebhookUrl, notifyMailServer), quitting at "},
         {{"notifyOn", "notifyOn = failures but no channel is set (notifyWebhookUrl, notifyMailServer)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        MakeShortNightHost();
        c.settings();
        const std::string full = SaveNight();
        SimQueueHttpReplies(c.replies);
        SimQueueMailReplies(c.mails);
        const std::map<std::string, std::string> filesBefore = FilesUnderWorkingFolder();
        EXPECT_EQ(c.iStatus, RunTestNotice());
        EXPECT_EQ(c.iPosts, SimHttpRequests().size());
        EXPECT_EQ(c.iMails, SimMailsSent().size());
        EXPECT_EQ(c.sleeps, SimWorkSleeps());
        std::string expected;
        for (const auto& warning : c.load)
            expected += "Warning: " + full + " line " +
                        std::to_string(LineOfKey(ReadWholeFile(full), warning.first)) + ": " +
                        warning.second + "\n";
        for (const std::string& line : c.lines)
            expected += line.back() == '\n' ? line : line + StampNow() + "\n";
        EXPECT_EQ(expected, SimStdout());
        EXPECT_EQ(filesBefore, FilesUnderWorkingFolder());
        EXPECT_EQ(nullptr, SimMainWindow());
    }

    // notifyOn that is none of its values: the load's warning, then refused as never.
    Fresh();
    SetText(AppData.settings.notifyOn, "Always");
    SaveNight();
    EXPECT_EQ(2, RunTestNotice());
    EXPECT_EQ(1, CountOf(SimStdout(), "notifyOn = Always is not valid, using never\n")) << SimStdout();
    EXPECT_EQ(1, CountOf(SimStdout(), "Test notice not sent: notifyOn is never, quitting at "));
    EXPECT_TRUE(SimHttpRequests().empty());

    // A file that cannot be read: the start-up's line and status.
    ResetHost();
    EXPECT_EQ(2, RunTestNotice({"missing.ini", "/test-notice"}));
    EXPECT_EQ("Could not load settings file \"" + m_dir + "/missing.ini\", quitting at " + StampNow() + "\n",
              SimStdout());
    EXPECT_TRUE(SimHttpRequests().empty());
    EXPECT_EQ(nullptr, SimMainWindow());
}

// Notices off the machine on the simulated host: which build ends send one,
// what each format's body holds and how it is escaped, the retry rule and
// the log's lines, the protected values, no secret in any output, and a
// night that never waits for the network.
#include <functional>

#include "base/base64.h"
#include "build/build_history.h"
#include "build/notice_delivery.h"
#include "build/notice_message.h"
#include "build/notice_outlet.h"
#include "build_fixture.h"
#include "json_reader.h"
#include "settings/settings_file.h"

namespace {

const char kUrl[] = "https://hookuser:hookpass@chat.example:8443/hooks/T0SECRET/B1SECRET?token=Z9SECRET";
const char kPassword[] = "pa55-SECRET-word";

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
        ResetHost();
        OpenWindow();
        UseShortSettings();
        Settings& s = AppData.settings;
        SetText(s.iniFileName, "night.ini");
        SetText(s.pathForExport, "exp");
        mkdir("exp", 0777);
        s.bCheckNavmeshesIntoPerforce = 0;
        s.bKeepStageOutput = 1;
        SetText(s.notifyOn, "failures");
        SetText(s.notifyWebhookUrl, kUrl);
        SimSetProcessRule("", kMinuteMs, 0);
        SimClearOutput();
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
        EXPECT_EQ(c.iKind, ChooseNotice(c.iOn, c.bFailed, c.bPreviousFailed))
            << c.iOn << " " << c.bFailed << " " << c.bPreviousFailed;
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
    const std::vector<std::string> stages = {
        "GetLatestTools: exit code 0, 0:01:00", "GetLatestExe: exit code 0, 0:01:00",
        "GetLatestData: exit code 3, 0:01:00",  "DeleteTempFiles: exit code 0, 0:01:00",
        "Export: exit code 0, 0:01:00",         "Compile: exit code 0, 0:01:00"};
    EXPECT_EQ(stages, std::vector<std::string>(lines.begin() + 4, lines.begin() + 10));
    ASSERT_EQ(10u + 1 + 20 + 2, lines.size()) << body["text"].text;
    EXPECT_EQ("Last lines of GetLatestData:", lines[10]);
    EXPECT_EQ("| line 7", lines[11]) << "the last 20 lines";
    EXPECT_EQ(
        "| Fehler: \xC3\xBC"
        "ber \"C:\\dir\"\tend?",
        lines[30]);
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    EXPECT_EQ(std::string("Log file: ") + cwd + "/exp\\Quillon_night.log", lines[31]);
    EXPECT_EQ(std::string("Stage view: ") + cwd + "/exp\\Quillon_night.html", lines[32]);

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
    const char* const members[] = {"name",  "notice", "subject", "result",  "failed",
                                   "start", "end",    "stages",  "logFile", "stageView"};
    EXPECT_EQ(sizeof(members) / sizeof(members[0]), object.members.size());
    for (const char* pMember : members) EXPECT_TRUE(object.Has(pMember)) << pMember;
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
        {W, 2, R, 429, 0, 0},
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

TEST_F(NoticeTest, EachChannelGetsItsTriesAndOneLogLineAndTheNightsOwnLinesStayAsTheyWere) {
    // The night's own lines and history without notices, for comparison.
    SetText(AppData.settings.notifyOn, "never");
    RunBuild(3);
    const std::string quietLog = SimStdout();
    const std::string quietHistory = ReadWholeFile("exp\\Quillon_night.history.csv");
    const PlatHttpReply k200 = {PlatNet_Replied, 200, -1}, k500 = {PlatNet_Replied, 500, -1},
                        k502 = {PlatNet_Replied, 502, -1}, kDown = {PlatNet_NoConnection, 0, -1},
                        k429 = {PlatNet_Replied, 429, 7}, kSlow = {PlatNet_TimedOut, 0, -1},
                        k404 = {PlatNet_Replied, 404, -1};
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

TEST_F(NoticeTest, ProtectedValuesAreOpenedForTheChannelAndNoSecretReachesAnyOutput) {
    char protectedUrl[SETTINGS_TEXT_SIZE];
    char protectedPassword[SETTINGS_TEXT_SIZE];
    ASSERT_EQ(1, ProtectValue(kUrl, protectedUrl, sizeof(protectedUrl)));
    ASSERT_EQ(1, ProtectValue(kPassword, protectedPassword, sizeof(protectedPassword)));
    EXPECT_EQ(0u, std::string(protectedUrl).find("dpapi:"));
    SetText(AppData.settings.notifyWebhookUrl, protectedUrl);
    UseMail();
    SetText(AppData.settings.notifyMailPassword, protectedPassword);
    SimQueueHttpReplies({{PlatNet_Replied, 500, -1}});
    RunBuild(3, "out\r\n");
    ASSERT_EQ(2u, SimHttpRequests().size());
    EXPECT_EQ(kUrl, SimHttpRequests()[0].url);
    ASSERT_EQ(1u, SimMailsSent().size());
    EXPECT_EQ(kPassword, SimMailsSent()[0].password);
    EXPECT_EQ(1, CountOf(SimStdout(), "Notice sent to chat.example at "));
    EXPECT_EQ(1, CountOf(SimStdout(), "Notice sent to mail.example at "));

    // Nothing the program wrote holds a secret: the log's sinks, the
    // history, the page, the stage files and the notices themselves.
    std::vector<std::string> outputs = {SimStdout(),
                                        SimDebugOutput(),
                                        ReadWholeFile("exp\\Quillon_night.log"),
                                        ReadWholeFile("exp\\Quillon_night.history.csv"),
                                        ReadWholeFile("exp\\Quillon_night.html"),
                                        SimMailsSent()[0].message};
    for (const SimHttpRequest& request : SimHttpRequests()) outputs.push_back(request.body);
    ASSERT_NE("", outputs[2]);
    ASSERT_NE("", outputs[4]);
    const char* const secrets[] = {"SECRET", "hookpass", "hookuser", kPassword, protectedUrl + 6};
    for (const std::string& output : outputs)
        for (const char* pSecret : secrets) EXPECT_EQ(std::string::npos, output.find(pSecret)) << pSecret;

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

    // A notice that does not end within the wait: the program quits anyway.
    Fresh();
    SimHoldWork(true);
    SimWorkNeverEnds(true);
    SimSetProcessRule("GetLatestParskP4", kMinuteMs, 3);
    RunOnce();
    EXPECT_EQ(std::vector<uint32_t>{15000}, SimWorkWaits());
    EXPECT_EQ(0, CountOf(SimStdout(), "Notice"));
    EXPECT_EQ(0u, LogLines().back().find("Quitting app at "));
    SimWorkNeverEnds(false);
    SimRunHeldWork();
    ReportFinishedNotices();

    // Without notices the exit does not wait at all.
    Fresh();
    SetText(AppData.settings.notifyOn, "never");
    RunOnce();
    EXPECT_TRUE(SimWorkWaits().empty());
}

}  // namespace

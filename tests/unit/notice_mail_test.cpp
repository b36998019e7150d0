// The e-mail notice on the simulated host: its Date and Message-ID headers
// (the zone's offset, the sender's domain, the host's clock and process),
// and a mail server whose certificate does not check out: one try, nothing
// sent to it, its own reason in the log line.
#include <stdlib.h>

#include <memory>
#include <regex>

#include "base/civil_date.h"
#include "build_fixture.h"
#include "outlets/notice_delivery.h"
#include "outlets/notice_message.h"

namespace {

const char kPassword[] = "pa55-SECRET-word";

// The value of header pName (without its line end), "" when it is missing.
std::string Header(const std::string& message, const std::string& name) {
    std::string head = "\r\n" + message.substr(0, message.find("\r\n\r\n") + 2);
    size_t iAt = head.find("\r\n" + name + ": ");
    if (iAt == std::string::npos) return "";
    size_t iStart = iAt + name.size() + 4;
    return head.substr(iStart, head.find("\r\n", iStart) - iStart);
}

// The message FormatMailMessage makes of facts holding only a subject, the
// moment and the process.
std::string MessageOf(const PlatZonedTime& made, uint32_t iProcessId, const char* pFrom) {
    std::unique_ptr<NoticeFacts> pFacts(new NoticeFacts());
    BoundedCopy(pFacts->subject, sizeof(pFacts->subject), "Quillon night: build ok");
    pFacts->made = made;
    pFacts->iProcessId = iProcessId;
    std::vector<char> data(64 * 1024);
    GrowingText text = {data.data(), data.size(), 0, 1};
    FormatMailMessage(pFacts.get(), pFrom, "a@example.com", &text);
    EXPECT_EQ(1, text.bFitted);
    return std::string(data.data(), text.iLength);
}

PlatZonedTime Made(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond, int iOffsetMinutes) {
    PlatZonedTime made = {};
    made.local = {iHour, iMinute, iSecond, iYear, iMonth, iDay, 250};
    made.iZoneOffsetMinutes = iOffsetMinutes;
    int64_t iLocalMs = DaysFromCivil(iYear, iMonth, iDay) * MS_PER_DAY +
                       ((int64_t)iHour * 3600 + iMinute * 60 + iSecond) * 1000 + 250;
    made.iUnixMs = iLocalMs - (int64_t)iOffsetMinutes * MS_PER_MINUTE;
    return made;
}

TEST(NoticeMailHeaderTest, DateIsTheLocalTimeWithItsZoneOffsetInTheFormOfMail) {
    const struct {
        PlatZonedTime made;
        const char* pDate;
    } cases[] = {
        {Made(2026, 12, 22, 2, 6, 0, 60), "Tue, 22 Dec 2026 02:06:00 +0100"},
        {Made(2026, 7, 15, 0, 0, 0, 120), "Wed, 15 Jul 2026 00:00:00 +0200"},
        {Made(2027, 1, 3, 23, 59, 59, -300), "Sun, 03 Jan 2027 23:59:59 -0500"},
        {Made(2024, 2, 29, 12, 0, 0, 330), "Thu, 29 Feb 2024 12:00:00 +0530"},
        {Made(1999, 12, 31, 9, 5, 7, -210), "Fri, 31 Dec 1999 09:05:07 -0330"},
        {Made(2000, 3, 1, 1, 2, 3, 0), "Wed, 01 Mar 2000 01:02:03 +0000"},
        // Less than an hour behind: the sign stays with no hours.
        {Made(2000, 3, 1, 1, 2, 3, -30), "Wed, 01 Mar 2000 01:02:03 -0030"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pDate);
        std::string message = MessageOf(c.made, 77, "night@example.com");
        EXPECT_EQ(c.pDate, Header(message, "Date"));
        EXPECT_EQ("<quillon." + std::to_string(c.made.iUnixMs) + ".77@example.com>",
                  Header(message, "Message-ID"));
    }
    // Both come after the subject and before the MIME headers, one line each.
    std::string message = MessageOf(cases[0].made, 77, "night@example.com");
    EXPECT_NE(
        std::string::npos,
        message.find("\r\nSubject: Quillon night: build ok\r\nDate: Tue, 22 Dec 2026 02:06:00 +0100\r\n"
                     "Message-ID: <quillon." +
                     std::to_string(cases[0].made.iUnixMs) + ".77@example.com>\r\nMIME-Version: 1.0\r\n"))
        << message;
}

TEST(NoticeMailHeaderTest, TheMessageIdNamesTheSendersDomainOrLocalhost) {
    const std::string longDomain = std::string(240, 'a') + ".example.org";  // 252 characters
    const struct {
        std::string from;
        std::string domain;
    } cases[] = {
        {"night@example.com", "example.com"},
        {"Quillon Night <night@build.example.org>", "build.example.org"},
        {"first@second@corp-1.example", "corp-1.example"},
        {"night@" + longDomain, longDomain},
        {"night", "localhost"},
        {"night@", "localhost"},
        {"night@exa mple.com", "localhost"},
        {"night@example..com", "localhost"},
        {"night@.example.com", "localhost"},
        {"night@example.com.", "localhost"},
        {"night@caf\xE9.example", "localhost"},
        {"<night@example.com", "example.com"},
        {"night@<>", "localhost"},
    };
    const PlatZonedTime made = Made(2026, 12, 22, 2, 0, 0, 60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ("<quillon." + std::to_string(made.iUnixMs) + ".9@" + c.domain + ">",
                  Header(MessageOf(made, 9, c.from.c_str()), "Message-ID"));
    }
}

class NoticeMailTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    // The short settings with the export folder "exp", the output kept,
    // every stage running a minute, notices under failures by mail only.
    void Fresh(void) {
        DropNotices();
        FreshNight("exp", Night_CheckInOff | Night_MinuteStages, [] {
            Settings& s = AppData.settings;
            SetText(s.iniFileName, "night.ini");
            s.bKeepStageOutput = 1;
            SetText(s.notifyOn, "failures");
            SetText(s.notifyMailServer, "mail.example:2525");
            SetText(s.notifyMailFrom, "Night Build <night@build.example.com>");
            SetText(s.notifyMailTo, "a@example.com");
            SetText(s.notifyMailUser, "night");
            SetText(s.notifyMailPassword, kPassword);
        });
    }

    // One whole build whose GetLatestData fails.
    void RunFailedBuild(void) {
        SimSetProcessRule("GetLatestParskP4", kMinuteMs, 3);
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }
};

TEST_F(NoticeMailTest, TheHeadersTakeTheHostsClockInASummerTimeZoneAndItsProcessId) {
    const struct {
        int iMonth, iDay;
        const char* pDay;
        const char* pOffset;
    } cases[] = {
        {7, 15, "Wed, 15 Jul 2026", "+0200"},  // summer time
        {12, 22, "Tue, 22 Dec 2026", "+0100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pDay);
        Fresh();
        SimUseSummerTimeZone(60);
        SimSetLocalDateTime(2026, c.iMonth, c.iDay, 2, 0, 0);
        RunFailedBuild();
        ASSERT_EQ(1u, SimMailsSent().size());
        const std::string& message = SimMailsSent()[0].message;
        std::smatch date;
        const std::string value = Header(message, "Date");
        ASSERT_TRUE(std::regex_match(value, date, std::regex(R"((.{16}) (\d\d):(\d\d):(\d\d) ([-+]\d{4}))")))
            << value;
        EXPECT_EQ(c.pDay, date[1].str());
        EXPECT_EQ(c.pOffset, date[5].str());
        // The build's six minutes have passed: the moment the message was made.
        EXPECT_EQ("02", date[2].str());
        EXPECT_LE(6, atoi(date[3].str().c_str()));
        std::smatch id;
        const std::string messageId = Header(message, "Message-ID");
        ASSERT_TRUE(
            std::regex_match(messageId, id, std::regex(R"(<quillon\.(\d+)\.(\d+)@build\.example\.com>)")))
            << messageId;
        EXPECT_EQ(std::to_string(SIM_PROCESS_ID), id[2].str());
        // The Message-ID's universal time is the Date's moment less the offset.
        int64_t iLocalSeconds = DaysFromCivil(2026, c.iMonth, c.iDay) * 86400 + 2 * 3600 +
                                atoi(date[3].str().c_str()) * 60 + atoi(date[4].str().c_str());
        int iOffsetMinutes = atoi(c.pOffset + 1) / 100 * 60;
        EXPECT_EQ(iLocalSeconds - iOffsetMinutes * 60, std::stoll(id[1].str()) / 1000);
    }
}

TEST_F(NoticeMailTest, ACertificateThatDoesNotCheckOutEndsTheNoticeAtThatTryWithNothingSent) {
    const char kLine[] = "Warning: notice to mail.example failed (certificate not trusted), tried ";
    // The host refuses the certificate: nothing but the connection reached the server.
    SimDistrustMailCertificate(true);
    RunFailedBuild();
    ASSERT_EQ(1u, SimMailsSent().size());
    const SimMailSent& sent = SimMailsSent()[0];
    EXPECT_TRUE(sent.bCertificateRefused);
    EXPECT_EQ("mail.example", sent.host);
    EXPECT_EQ("", sent.user + sent.password + sent.message + sent.from);
    EXPECT_TRUE(sent.to.empty());
    EXPECT_TRUE(SimWorkSleeps().empty()) << "no wait for a retry";
    std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::string(kLine) + "1 times at " + StampNow(), lines.back());
    EXPECT_EQ(1, CountOf(SimStdout(), "mail.example"));
    EXPECT_EQ(0, CountOf(SimStdout(), kPassword));

    // The rule: final at any try, also when a retry led to it.
    const struct {
        const char* pName;
        std::vector<PlatMailReply> replies;
        size_t iTries;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {"first try, a good server queued after it", {{PlatNet_Untrusted, 0}, {PlatNet_Replied, 250}}, 1, {}},
        {"after a try that timed out", {{PlatNet_TimedOut, 0}, {PlatNet_Untrusted, 0}}, 2, {10000}},
        {"after a 4xx and a failed connection",
         {{PlatNet_Replied, 451}, {PlatNet_NoConnection, 0}, {PlatNet_Untrusted, 0}},
         3,
         {10000, 30000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        SimQueueMailReplies(c.replies);
        RunFailedBuild();
        EXPECT_EQ(c.iTries, SimMailsSent().size());
        EXPECT_EQ(c.sleeps, SimWorkSleeps());
        lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::string(kLine) + std::to_string(c.iTries) + " times at " + StampNow(), lines.back());
    }
    for (int iTry = 1; iTry <= NOTICE_TRIES; ++iTry)
        EXPECT_EQ(-1, GetNoticeRetryDelayMs(NoticeChannel_Mail, iTry, PlatNet_Untrusted, 0, -1)) << iTry;
}

}  // namespace

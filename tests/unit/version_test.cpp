// The program's version: its shape, and each outlet of a night that names
// it (the log, the JUnit report, the metrics file, the notice, the page).
#include <errno.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "base/version_info.h"
#include "build_fixture.h"
#include "json_reader.h"

namespace {

std::string ReadText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many lines of text are exactly line.
int CountWholeLines(const std::string& text, const std::string& line) {
    int iCount = 0;
    for (const std::string& each : SplitLines(text)) iCount += each == line ? 1 : 0;
    return iCount;
}

// The text of the one webhook notice sent.
std::string NoticeText(void) {
    JsonValue body;
    if (SimHttpRequests().size() != 1 || !JsonReader::Read(SimHttpRequests()[0].body, &body)) return "";
    return body["text"].text;
}

}  // namespace

// The release is the VERSION file's number; the build id is a short commit,
// marked when the tree had changes, or "unknown" outside a checkout.
TEST(VersionTest, ReleaseIsTheVersionFilesAndTheBuildIdACommitOrUnknown) {
    std::string file = ReadText(std::string(QUILLON_SOURCE_DIR) + "/VERSION");
    while (!file.empty() && (file.back() == '\n' || file.back() == '\r' || file.back() == ' '))
        file.pop_back();
    EXPECT_EQ(file, QuillonVersion());
    EXPECT_TRUE(std::regex_match(QuillonVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
        << QuillonVersion();
    EXPECT_TRUE(std::regex_match(QuillonBuildId(), std::regex("g[0-9a-f]{7}(-dirty)?|unknown")))
        << QuillonBuildId();
    EXPECT_EQ(std::string(QuillonVersion()) + " (" + QuillonBuildId() + ")", QuillonVersionWithBuild());
}

class VersionOutletsTest : public BuildTest {};

// One night with every outlet on: each names the release and the build id,
// once, in its own shape.
TEST_F(VersionOutletsTest, OneNightNamesTheVersionInEachOutlet) {
    FreshNight("exp", Night_CheckInOff | Night_MinuteStages, [] {
        Settings& s = AppData.settings;
        SetText(s.iniFileName, "C:\\cfg\\night.ini");
        SetText(s.metricsFolder, "prom");
        ASSERT_TRUE(mkdir("prom", 0777) == 0 || errno == EEXIST);
        SetText(s.notifyOn, "always");
        SetText(s.notifyWebhookUrl, "https://chat.example/hooks/night");
    });
    StartBuild();
    DriveBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);
    ASSERT_EQ(1u, SimHttpRequests().size());

    const std::string version = QuillonVersion();
    const std::string build = QuillonBuildId();
    const std::string log = SimStdout();
    const struct {
        const char* pOutlet;
        std::string text;
        std::string line;  // the whole line that names the version
    } cases[] = {
        {"log", log, "[2:0:0] - Quillon " + version + " (" + build + ") on SIMHOST"},
        {"JUnit report, the release", ReadText("exp\\Quillon_night.junit.xml"),
         "<property name=\"quillon.version\" value=\"" + version + "\"/>"},
        {"JUnit report, the build id", ReadText("exp\\Quillon_night.junit.xml"),
         "<property name=\"quillon.build\" value=\"" + build + "\"/>"},
        {"metrics file", ReadText("prom\\quillon_night.prom"),
         "quillon_build_info{settings=\"night\",version=\"" + version + "\",build=\"" + build + "\"} 1"},
        {"notice", NoticeText(), "Version: " + version + " (" + build + ")"},
        {"page", ReadText("exp\\Quillon_night.html"),
         "<p class=\"footer\">Written by <span id=\"version\">Quillon " + version + " (" + build +
             ")</span></p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pOutlet);
        ASSERT_FALSE(c.text.empty()) << "written";
        EXPECT_EQ(1, CountWholeLines(c.text, c.line)) << c.line << "\nin\n" << c.text;
    }
    // The log's line comes right after the start's, before anything else.
    const std::vector<std::string> lines = SplitLines(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("Started build at [2:0:0]", lines[0]);
    EXPECT_EQ(cases[0].line, lines[1]);
    // The metrics series has its two heads, as every other one has.
    EXPECT_NE(std::string::npos, cases[3].text.find("# HELP quillon_build_info ")) << cases[3].text;
    EXPECT_NE(std::string::npos,
              cases[3].text.find("\n# TYPE quillon_build_info gauge\nquillon_build_info{"));
}

// Writes the fuzzer's seed corpus with the real writer, into the folder given
// as the only argument; each file stores its own bare name as iniFileName.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "base/bounded_format.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

static Settings s_settings;

static bool Save(const char* pName) {
    BoundedCopy(s_settings.iniFileName, sizeof(s_settings.iniFileName), pName);
    if (SaveIniFile(&s_settings) == 1) return true;
    fprintf(stderr, "make_settings_corpus: cannot save %s\n", pName);
    return false;
}

// The same file with every line feed replaced by pLineEnd and every line but
// the first (the version line) indented by pIndent.
static bool CopyReshaped(const char* pFrom, const char* pTo, const char* pLineEnd, const char* pIndent) {
    FILE* pIn = fopen(pFrom, "rb");
    FILE* pOut = fopen(pTo, "wb");
    bool bOk = pIn != nullptr && pOut != nullptr;
    bool bFirstLine = true;
    bool bLineStart = true;
    for (int c; bOk && (c = fgetc(pIn)) != EOF;) {
        if (bLineStart && !bFirstLine && c != '\n') bOk = fputs(pIndent, pOut) != EOF;
        bLineStart = c == '\n';
        if (bLineStart) bFirstLine = false;
        bOk = bOk && fputs(bLineStart ? pLineEnd : std::string(1, (char)c).c_str(), pOut) != EOF;
    }
    if (pIn != nullptr) fclose(pIn);
    if (pOut != nullptr && fclose(pOut) != 0) bOk = false;
    if (!bOk) fprintf(stderr, "make_settings_corpus: cannot write %s\n", pTo);
    return bOk;
}

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0) {
        fprintf(stderr, "usage: make_settings_corpus FOLDER\n");
        return 2;
    }
    bool bOk = true;

    SetDefaultSettings(&s_settings);
    bOk = Save("defaults.ini") && bOk;

    SetDefaultSettings(&s_settings);
    BoundedCopy(s_settings.projectRoot, SETTINGS_TEXT_SIZE, "X:\\Project Root\\");
    BoundedCopy(s_settings.pathForExport, SETTINGS_TEXT_SIZE, "  spaces around  ");
    BoundedCopy(s_settings.gameExtraParams, SETTINGS_TEXT_SIZE, "-x DLC_areasXML = a.xml = b");
    BoundedCopy(s_settings.DLC_areasXML, SETTINGS_TEXT_SIZE, "areas.xml");
    BoundedCopy(s_settings.DLC_extraContentParams, SETTINGS_TEXT_SIZE, "tab\there\tand at the end\t");
    s_settings.bRegion = 1;
    s_settings.bWholeMapBuild = 0;
    s_settings.bDoCompile = 2;
    s_settings.bDoExport = -1;
    s_settings.iBuildHour24 = 23;
    s_settings.iBuildMinute = 59;
    s_settings.iRegionMinX = -2048;
    s_settings.iRegionMinY = -2147483647 - 1;
    s_settings.iRegionMaxX = 2147483647;
    s_settings.iRegionMaxY = 512;
    bOk = Save("awkward.ini") && bOk;

    // The keys added to the format after its first ones, away from their defaults.
    SetDefaultSettings(&s_settings);
    s_settings.bKeepStageOutput = 1;
    s_settings.iKeepStageOutputDays = 0;
    bOk = Save("added_keys.ini") && bOk;
    // Added keys whose values a load does not take as they stand.
    SetDefaultSettings(&s_settings);
    s_settings.bKeepStageOutput = 2;
    s_settings.iRetryDelaySeconds = 7200;
    BoundedCopy(s_settings.notifyOn, SETTINGS_TEXT_SIZE, "failure");
    BoundedCopy(s_settings.notifyWebhookUrl, SETTINGS_TEXT_SIZE, "ftp://chat.example/hook");
    BoundedCopy(s_settings.notifyWebhookFormat, SETTINGS_TEXT_SIZE, "slack");
    BoundedCopy(s_settings.notifyMailServer, SETTINGS_TEXT_SIZE, "mail example:99999");
    bOk = Save("bad_added_values.ini") && bOk;
    // The line ends a Windows build writes, lone carriage returns, and keys
    // after blanks and tabs.
    bOk = CopyReshaped("awkward.ini", "awkward_crlf.ini", "\r\n", "") && bOk;
    bOk = CopyReshaped("awkward.ini", "awkward_cr.ini", "\r", "") && bOk;
    bOk = CopyReshaped("awkward.ini", "awkward_indented.ini", "\r\n", " \t ") && bOk;

    SetDefaultSettings(&s_settings);
    std::string longText(SETTINGS_TEXT_SIZE - 1, 'L');
    BoundedCopy(s_settings.navmeshesListFile, SETTINGS_TEXT_SIZE, longText.c_str());
    bOk = Save("long_value.ini") && bOk;

    return bOk ? 0 : 1;
}

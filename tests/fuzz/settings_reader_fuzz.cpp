// Fuzzes the settings file reader: any bytes as a settings file, and any text
// for a single key lookup. Every file that loads must save and load back to
// exactly the same record; no file holding a NUL byte may load; a value
// the load noted lies on a line of the file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/bounded_format.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

static char s_folder[SETTINGS_TEXT_SIZE];
static char s_inputName[SETTINGS_TEXT_SIZE];
static char s_savedName[SETTINGS_TEXT_SIZE];

// The records live outside the stack: each is some 57 KB.
static Settings s_loaded;
static Settings s_before;
static Settings s_reloaded;
static SettingsLoadNotes s_notes;

static void Fail(const char* pWhat) {
    fprintf(stderr, "settings_reader_fuzz: %s\n", pWhat);
    abort();
}

static void RemoveFiles(void) {
    remove(s_inputName);
    remove(s_savedName);
    rmdir(s_folder);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A memory-backed folder keeps the save's flush to disk cheap.
    const char* pBase = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    if (pBase == nullptr || pBase[0] == '\0') pBase = "/tmp";
    BoundedFormat(s_folder, sizeof(s_folder), "%s/settings_fuzz_XXXXXX", pBase);
    if (mkdtemp(s_folder) == nullptr) Fail("cannot create a temporary folder");
    BoundedFormat(s_inputName, sizeof(s_inputName), "%s/input.ini", s_folder);
    BoundedFormat(s_savedName, sizeof(s_savedName), "%s/saved.ini", s_folder);
    atexit(RemoveFiles);
    return 0;
}

// The lookup written out the long way: lines end at a line feed or a
// carriage return; the first line that starts with the token after any
// blanks and tabs counts, its rest cut to the buffer.
static bool ExpectedValue(const std::string& key, const char* pText, size_t iSize, std::string* pValue) {
    const std::string token = key + " = ";
    std::string text = pText;
    size_t iLineStart = 0;
    while (iLineStart <= text.size()) {
        size_t iLineEnd = text.find_first_of("\r\n", iLineStart);
        if (iLineEnd == std::string::npos) iLineEnd = text.size();
        std::string line = text.substr(iLineStart, iLineEnd - iLineStart);
        size_t iIndent = line.find_first_not_of(" \t");
        if (iIndent != std::string::npos && line.compare(iIndent, token.size(), token) == 0) {
            std::string value = line.substr(iIndent + token.size());
            if (value.size() > iSize - 1) value.resize(iSize - 1);
            *pValue = value;
            return true;
        }
        iLineStart = iLineEnd + 1;
    }
    return false;
}

static void FuzzGetIniValue(const uint8_t* pData, size_t iSize) {
    std::string text((const char*)pData, iSize);
    static const char* const kKeys[] = {"projectRoot",  "bDoExport", "iniFileName",
                                        "DLC_areasXML", "version",   ""};
    static const size_t kSizes[] = {1, 2, 16, SETTINGS_TEXT_SIZE};
    const char kUntouched = 0x7F;
    static char value[SETTINGS_TEXT_SIZE + 16];
    static char untouched[sizeof(value)];
    memset(untouched, kUntouched, sizeof(untouched));
    for (const char* pKey : kKeys) {
        for (size_t iValueSize : kSizes) {
            memset(value, kUntouched, sizeof(value));
            std::string expected;
            bool bExpected = ExpectedValue(pKey, text.c_str(), iValueSize, &expected);
            bool bFound = GetIniValue(pKey, text.c_str(), value, iValueSize);
            if (bFound != bExpected) Fail("GetIniValue found a different line");
            size_t iWritten = 0;
            if (bFound) {
                if (expected != value) Fail("GetIniValue gave a different value");
                iWritten = expected.size() + 1;
            }
            if (memcmp(value + iWritten, untouched, sizeof(value) - iWritten) != 0)
                Fail("GetIniValue wrote past its value");
        }
    }
}

// Reports the first byte where two records differ.
static void ExpectSameRecord(const Settings& a, const Settings& b) {
    if (memcmp(&a, &b, sizeof(Settings)) == 0) return;
    const unsigned char* pA = (const unsigned char*)&a;
    const unsigned char* pB = (const unsigned char*)&b;
    size_t i = 0;
    while (pA[i] == pB[i]) ++i;
    fprintf(stderr, "settings_reader_fuzz: records differ at byte %zu of %zu\n", i, sizeof(Settings));
    Fail("save and load did not give back the loaded record");
}

static void SetFileName(Settings* pSettings, const char* pName) {
    memset(pSettings->iniFileName, 0, sizeof(pSettings->iniFileName));
    BoundedCopy(pSettings->iniFileName, sizeof(pSettings->iniFileName), pName);
}

static void FuzzLoadAndSave(const uint8_t* pData, size_t iSize) {
    FILE* pFile = fopen(s_inputName, "wb");
    if (pFile == nullptr) Fail("cannot write the input file");
    if (iSize > 0 && fwrite(pData, 1, iSize, pFile) != iSize) Fail("cannot write the input file");
    if (fclose(pFile) != 0) Fail("cannot write the input file");

    SetDefaultSettings(&s_loaded);
    SetFileName(&s_loaded, s_inputName);
    s_before = s_loaded;
    if (LoadIniFile(&s_loaded, &s_notes) != 1) {
        if (memcmp(&s_loaded, &s_before, sizeof(Settings)) != 0) Fail("a refused load changed the record");
        if (s_notes.iCount != 0) Fail("a refused load noted a value");
        return;
    }
    if (memchr(pData, '\0', iSize) != nullptr) Fail("a file holding a NUL byte was loaded");
    // A note's line lies after the version line and inside the file, in
    // the order of the lines.
    int32_t iLines = 1;
    for (size_t i = 0; i < iSize; ++i) {
        if (pData[i] == '\n' || (pData[i] == '\r' && (i + 1 == iSize || pData[i + 1] != '\n'))) ++iLines;
    }
    for (int i = 0; i < s_notes.iCount; ++i) {
        if (s_notes.notes[i].iLine < 2 || s_notes.notes[i].iLine > iLines)
            Fail("a note's line is outside the file");
        if (i > 0 && s_notes.notes[i].iLine <= s_notes.notes[i - 1].iLine)
            Fail("notes out of their lines' order");
        if (memchr(s_notes.notes[i].value, '\0', sizeof(s_notes.notes[i].value)) == nullptr)
            Fail("a note's value has no end");
    }

    // The stored file name would send the save anywhere; point it at ours.
    // Both records hold the same bytes behind every text's terminator,
    // since both were built from the defaults by copying the same values.
    SetFileName(&s_loaded, s_savedName);
    if (SaveIniFile(&s_loaded) != 1) Fail("a loaded record could not be saved");
    SetDefaultSettings(&s_reloaded);
    SetFileName(&s_reloaded, s_savedName);
    if (LoadIniFile(&s_reloaded) != 1) Fail("a saved file could not be loaded");
    ExpectSameRecord(s_loaded, s_reloaded);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    FuzzGetIniValue(pData, iSize);
    FuzzLoadAndSave(pData, iSize);
    return 0;
}

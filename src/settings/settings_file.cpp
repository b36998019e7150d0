// The settings file: writing the record as "key = value" lines and reading it
// back. A save never destroys the existing file, and a load either replaces
// the whole record or leaves it untouched.
#include "settings/settings_file.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/bounded_format.h"
#include "files/file_replace.h"
#include "platform/platform.h"
#include "settings/settings_extra_keys.h"

// The file is opened in binary mode on every host, so the line end is ours to
// choose: what a text-mode file holds on each host. The reader accepts both.
#ifdef _WIN32
static const char kLineEnd[] = "\r\n";
#else
static const char kLineEnd[] = "\n";
#endif

static const int kFileVersion = 4;

enum {
    TOKEN_SIZE = 256,
    // Longest line: a key (far below the token buffer), " = ", a full text
    // field and the line end; 46 lines of that, and one for each of at most
    // 32 added keys, bound any file we write.
    WRITE_BUFFER_SIZE = (46 + 32) * (TOKEN_SIZE + SETTINGS_TEXT_SIZE + 2),
    // A file we write stays below 60 KB. A much larger one is not a settings
    // file, and refusing it keeps a load to one bounded heap buffer.
    READ_START_BYTES = 64 * 1024,
    READ_LIMIT_BYTES = 1024 * 1024
};

// White space as the C library's "C" locale knows it, independent of the
// locale the host happens to run in.
static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Digits of iBase from p on; the magnitude saturates just above the 32-bit
// range, so an over-long number reads as out of range instead of wrapping.
static int64_t ReadMagnitude(const char* p, int iBase) {
    const int64_t iCeiling = (int64_t)INT32_MAX + 2;
    int64_t iValue = 0;
    for (; DigitValue(*p) < iBase; ++p) {
        iValue = iValue * iBase + DigitValue(*p);
        if (iValue > iCeiling) iValue = iCeiling;
    }
    return iValue;
}

// A number in the syntax of atoi: leading white space, an optional sign,
// decimal digits up to the first other character, 0 without digits. Unlike
// atoi, whose result out of range is undefined, such a value is clamped to
// the 32-bit range, so the same text always gives the same number.
static int32_t ReadAtoiNumber(const char* p) {
    while (IsSpace(*p)) ++p;
    bool bNegative = (*p == '-');
    if (*p == '+' || *p == '-') ++p;
    int64_t iValue = ReadMagnitude(p, 10);
    if (bNegative) iValue = -iValue;
    if (iValue > INT32_MAX) return INT32_MAX;
    if (iValue < INT32_MIN) return INT32_MIN;
    return (int32_t)iValue;
}

// True when pText begins the way "version = %i" of scanf reads it and the
// number is iWanted: "version" at the very first byte, '=' with any white
// space or none around it, then an integer with an optional sign in decimal,
// octal after a leading 0 or hexadecimal after 0x. Parsed here instead of by
// sscanf, whose result for a number out of range is undefined.
static bool HasVersion(const char* pText, int iWanted) {
    static const char kWord[] = "version";
    if (strncmp(pText, kWord, sizeof(kWord) - 1) != 0) return false;
    const char* p = pText + sizeof(kWord) - 1;
    while (IsSpace(*p)) ++p;
    if (*p != '=') return false;
    ++p;
    while (IsSpace(*p)) ++p;
    bool bNegative = (*p == '-');
    if (*p == '+' || *p == '-') ++p;
    int iBase = 10;
    if (p[0] == '0') {
        iBase = 8;
        if ((p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
            iBase = 16;
            p += 2;
        }
    }
    if (DigitValue(*p) >= iBase) return false;
    int64_t iValue = ReadMagnitude(p, iBase);
    return (bNegative ? -iValue : iValue) == iWanted;
}

// A line ends at a line feed or a carriage return, so files with CRLF, LF or
// CR line ends read alike.
static size_t LineLength(const char* p) { return strcspn(p, "\r\n"); }

// Where the value of "key = " at a line start begins (see GetIniValue), or
// null when no line holds the key.
static const char* FindIniValue(const char* pKey, const char* pText) {
    char token[TOKEN_SIZE];
    if (!BoundedFormat(token, sizeof(token), "%s = ", pKey)) return nullptr;
    size_t iTokenLength = strlen(token);

    // Only a line start counts, after any blanks and tabs, so a value that
    // happens to hold another key's token cannot stand in for that key's own
    // line.
    const char* pLine = pText;
    for (;;) {
        const char* pKeyStart = pLine;
        while (*pKeyStart == ' ' || *pKeyStart == '\t') ++pKeyStart;
        if (strncmp(pKeyStart, token, iTokenLength) == 0) return pKeyStart + iTokenLength;
        pLine += LineLength(pLine);
        if (*pLine == '\0') return nullptr;
        ++pLine;
    }
}

// The value from pStart up to its line's end, cut to iSize-1 bytes.
static void CopyIniValue(const char* pStart, char* pValue, size_t iSize) {
    size_t iLength = LineLength(pStart);
    if (iLength > iSize - 1) iLength = iSize - 1;
    memcpy(pValue, pStart, iLength);
    pValue[iLength] = '\0';
}

bool GetIniValue(const char* pKey, const char* pText, char* pValue, size_t iSize) {
    if (pKey == nullptr || pText == nullptr || pValue == nullptr || iSize == 0) return false;
    const char* pStart = FindIniValue(pKey, pText);
    if (pStart == nullptr) return false;
    CopyIniValue(pStart, pValue, iSize);
    return true;
}

// The number of the line pAt lies on, the first line being 1; a carriage
// return and line feed end one line, as does either alone.
static int32_t LineNumberAt(const char* pText, const char* pAt) {
    int32_t iLine = 1;
    for (const char* p = pText; p < pAt; ++p) {
        if (*p == '\n' || (*p == '\r' && p[1] != '\n')) ++iLine;
    }
    return iLine;
}

// A text the reader would give back differently is not written: one without
// its terminator, or one holding a line feed or a carriage return (the rest
// would read as a line of its own, possibly another key's).
static bool IsStorableText(const char* pText) {
    const char* pTerminator = (const char*)memchr(pText, '\0', SETTINGS_TEXT_SIZE);
    if (pTerminator == nullptr) return false;
    return LineLength(pText) == (size_t)(pTerminator - pText);
}

struct TextBuffer {
    char* pData;
    size_t iCapacity;
    size_t iLength;
    int bFitted;
};

static void AppendText(TextBuffer* pBuffer, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

static void AppendText(TextBuffer* pBuffer, const char* pFormat, ...) {
    if (!pBuffer->bFitted) return;
    char* pEnd = pBuffer->pData + pBuffer->iLength;
    va_list args;
    va_start(args, pFormat);
    pBuffer->bFitted = BoundedFormatV(pEnd, pBuffer->iCapacity - pBuffer->iLength, pFormat, args);
    va_end(args);
    pBuffer->iLength += strlen(pEnd);
}

// Whether a save writes row iRow: a first key's line (and the repeated one)
// always, an added key's when it matters, a field without a line never.
static bool IsRowWritten(const Settings* pSettings, int iRow) {
    const SettingsKeyRow& row = *GetSettingsKeyRow(iRow);
    if ((row.iUse & SettingsKey_NoLine) != 0) return false;
    return (row.iUse & SettingsKey_First) != 0 || IsExtraKeyWritten(pSettings, iRow);
}

// The whole file as text; 0 when some text of the record cannot be stored.
static int FormatSettingsText(const Settings* pSettings, TextBuffer* pBuffer) {
    AppendText(pBuffer, "version = %i%s", kFileVersion, kLineEnd);
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        if (!IsRowWritten(pSettings, i)) continue;
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        if (row.pText != nullptr) {
            const char* pValue = pSettings->*row.pText;
            if (!IsStorableText(pValue)) return 0;
            AppendText(pBuffer, "%s = %s%s", row.pKey, pValue, kLineEnd);
        } else {
            AppendText(pBuffer, "%s = %i%s", row.pKey, (int)(pSettings->*row.pNumber), kLineEnd);
        }
    }
    AppendText(pBuffer, "%s", kLineEnd);
    return pBuffer->bFitted;
}

// The formatted text into the save's temporary file.
static int WriteSettingsText(FILE* pFile, void* pContext) {
    const TextBuffer* pBuffer = (const TextBuffer*)pContext;
    return PlatWriteFile(pFile, pBuffer->pData, pBuffer->iLength);
}

int SaveIniFile(const Settings* pSettings) {
    const char* pName = pSettings->iniFileName;
    if (!IsStorableText(pName) || pName[0] == '\0') return 0;
    // The replace below would go through a read-only mark on some hosts and
    // drop it; the user marked the file so that it stays as it is.
    if (PlatIsReadOnlyFile(pName)) return 0;
    // The temporary file's name ("<name>.tmp") is a settings text too.
    if (strlen(pName) + sizeof(".tmp") > SETTINGS_TEXT_SIZE) return 0;

    TextBuffer buffer = {(char*)malloc(WRITE_BUFFER_SIZE), WRITE_BUFFER_SIZE, 0, 1};
    if (buffer.pData == nullptr) return 0;
    // The new text goes to a file beside the old one first, reaches the disk
    // and replaces it in one step, so a failed save leaves the old file as it
    // was. That file is always one the save made itself, never one of the
    // user's.
    int bSaved = FormatSettingsText(pSettings, &buffer) &&
                 WriteThroughTemporaryFile(pName, WriteSettingsText, &buffer, 0, 0, 1);
    free(buffer.pData);
    return bSaved;
}

// Reads the whole file into a new NUL-terminated heap text; null when it
// cannot be read completely, exceeds READ_LIMIT_BYTES or holds a NUL byte
// (no settings file does: it is binary data, of which a part must not load).
static char* ReadWholeFile(const char* pName) {
    if (!PlatIsRegularFile(pName)) return nullptr;
    FILE* pFile = PlatOpenFile(pName, "rb");
    if (pFile == nullptr) return nullptr;
    // The buffer starts at the size of any file we write and doubles as
    // needed; one byte past the limit is enough to tell a file too large.
    size_t iCapacity = READ_START_BYTES;
    char* pText = (char*)malloc(iCapacity + 1);
    size_t iLength = 0;
    while (pText != nullptr) {
        if (iLength == iCapacity) {
            if (iCapacity > READ_LIMIT_BYTES) break;
            size_t iGrown = iCapacity * 2 <= READ_LIMIT_BYTES ? iCapacity * 2 : READ_LIMIT_BYTES + 1;
            char* pGrown = (char*)realloc(pText, iGrown + 1);
            if (pGrown == nullptr) free(pText);
            pText = pGrown;
            iCapacity = iGrown;
            continue;
        }
        size_t iRead = PlatReadFile(pFile, pText + iLength, iCapacity - iLength);
        if (iRead == 0) break;
        iLength += iRead;
    }
    // A read that ends early on an error looks like the end of the file; the
    // file's size tells the two apart.
    bool bComplete = pText != nullptr && iLength <= READ_LIMIT_BYTES &&
                     PlatGetFileSize(pFile) == (int64_t)iLength && memchr(pText, '\0', iLength) == nullptr;
    PlatCloseFile(pFile);
    if (!bComplete) {
        free(pText);
        return nullptr;
    }
    pText[iLength] = '\0';
    return pText;
}

char* ReadSettingsFileText(const char* pName) { return ReadWholeFile(pName); }

bool HasSettingsFileVersion(const char* pText) { return HasVersion(pText, kFileVersion); }

// Notes the value of the added key of row iRow found at pAt, keeping the
// notes in the order of their lines.
static void AddLoadNote(SettingsLoadNotes* pNotes, const char* pText, const char* pAt, int iRow,
                        const char* pValue, const char* pUsed) {
    if (pNotes == nullptr || pNotes->iCount >= SETTINGS_EXTRA_KEY_LIMIT) return;
    int32_t iLine = LineNumberAt(pText, pAt);
    int iAt = pNotes->iCount;
    while (iAt > 0 && pNotes->notes[iAt - 1].iLine > iLine) {
        pNotes->notes[iAt] = pNotes->notes[iAt - 1];
        --iAt;
    }
    SettingsValueNote* pNote = &pNotes->notes[iAt];
    pNote->iLine = iLine;
    pNote->pKey = GetSettingsKeyRow(iRow)->pKey;
    GetShownExtraKeyValue(iRow, pValue, pNote->value, sizeof(pNote->value));
    BoundedCopy(pNote->used, sizeof(pNote->used), pUsed);
    ++pNotes->iCount;
}

int LoadIniFile(Settings* pSettings, SettingsLoadNotes* pNotes) {
    if (pNotes != nullptr) pNotes->iCount = 0;
    if (memchr(pSettings->iniFileName, '\0', SETTINGS_TEXT_SIZE) == nullptr) return 0;
    char* pText = ReadWholeFile(pSettings->iniFileName);
    if (pText == nullptr) return 0;
    if (!HasVersion(pText, kFileVersion)) {
        free(pText);
        return 0;
    }

    SetDefaultSettings(pSettings);
    char value[SETTINGS_TEXT_SIZE];
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        // A repeated line says again what the first one said.
        if ((row.iUse & (SettingsKey_NoLine | SettingsKey_RepeatLine)) != 0) continue;
        const char* pAt = FindIniValue(row.pKey, pText);
        if (pAt == nullptr) continue;
        CopyIniValue(pAt, value, sizeof(value));
        if ((row.iUse & SettingsKey_First) != 0) {
            // The first keys read as they always have, unchecked.
            if (row.pText != nullptr)
                BoundedCopy(pSettings->*row.pText, SETTINGS_TEXT_SIZE, value);
            else
                pSettings->*row.pNumber = ReadAtoiNumber(value);
            continue;
        }
        char used[SETTINGS_NOTE_USED_SIZE];
        if (!LoadExtraKeyText(pSettings, i, value, used, sizeof(used)))
            AddLoadNote(pNotes, pText, pAt, i, value, used);
    }
    free(pText);
    return 1;
}

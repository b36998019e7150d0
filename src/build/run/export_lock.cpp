// The export folder's lock.
#include "build/run/export_lock.h"

#include <stdint.h>
#include <string.h>

#include "base/bounded_format.h"
#include "build/run/build_events.h"
#include "log/log.h"
#include "state/app_data.h"

enum { LOCK_KEY_SIZE = 4096 };

static const uint64_t kFnvPrime = 0x100000001B3ull;

// Two independent 64-bit FNV-1a sums (forward from the standard basis,
// backward from another), so that two folders never share a name by chance.
static void HashKey(const char* pKey, size_t iLength, uint64_t* pForward, uint64_t* pBackward) {
    uint64_t iForward = 0xCBF29CE484222325ull;
    uint64_t iBackward = 0x84222325CBF29CE4ull;
    for (size_t i = 0; i < iLength; ++i) {
        iForward = (iForward ^ (unsigned char)pKey[i]) * kFnvPrime;
        iBackward = (iBackward ^ (unsigned char)pKey[iLength - 1 - i]) * kFnvPrime;
    }
    *pForward = iForward;
    *pBackward = iBackward;
}

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// pFolder after the prefix of a Windows long or device name, which names
// the same folder as the plain spelling: "\\?\X:\..." and "\\.\X:\..." are
// "X:\...", and "\\?\UNC\server\..." (or with ".") is "\\server\...";
// *pbUnc is then 1, the two leading separators left to the caller.
static const char* WithoutLongNamePrefix(const char* pFolder, int* pbUnc) {
    *pbUnc = 0;
    if (!IsSeparator(pFolder[0]) || !IsSeparator(pFolder[1]) || (pFolder[2] != '?' && pFolder[2] != '.') ||
        !IsSeparator(pFolder[3]))
        return pFolder;
    const char* pRest = pFolder + 4;
    if ((pRest[0] == 'U' || pRest[0] == 'u') && (pRest[1] == 'N' || pRest[1] == 'n') &&
        (pRest[2] == 'C' || pRest[2] == 'c') && IsSeparator(pRest[3])) {
        *pbUnc = 1;
        return pRest + 4;
    }
    return pRest;
}

int GetFileKeyFullName(const char* pName, char* pFull, size_t iSize) {
    static char s_plain[LOCK_KEY_SIZE];
    int bUnc = 0;
    const char* pRest = WithoutLongNamePrefix(pName, &bUnc);
    BoundedFormat(s_plain, sizeof(s_plain), "%s%s", bUnc ? "\\\\" : "", pRest);
    // An empty name is the current folder.
    const char* pLooked = s_plain[0] != '\0' ? s_plain : ".";
    int bWhole = PlatGetFullPathName(pLooked, pFull, iSize);
    // A name the host cannot make absolute still names one file or folder
    // for every copy that uses the same text.
    if (!bWhole) BoundedCopy(pFull, iSize, s_plain);
    size_t iLength = strlen(pFull);
    for (size_t i = 0; i < iLength; ++i) {
        if (pFull[i] == '/') pFull[i] = '\\';
    }
    while (iLength > 1 && pFull[iLength - 1] == '\\') pFull[--iLength] = '\0';
    return bWhole;
}

void HashFileName(const char* pName, uint64_t* pForward, uint64_t* pBackward) {
    static char s_key[LOCK_KEY_SIZE];
    GetFileKeyFullName(pName, s_key, sizeof(s_key));
    PlatFoldFileNameCase(s_key);
    HashKey(s_key, strlen(s_key), pForward, pBackward);
}

int GetExportLockName(const char* pFolder, char* pName, size_t iSize) {
    uint64_t iForward = 0;
    uint64_t iBackward = 0;
    HashFileName(pFolder, &iForward, &iBackward);
    return BoundedFormat(pName, iSize, "Quillon.ExportFolder.%016llx%016llx", (unsigned long long)iForward,
                         (unsigned long long)iBackward);
}

int TakeExportFolderLock(void) {
    if (AppData.hExportLock != nullptr) return 1;
    char name[EXPORT_LOCK_NAME_SIZE];
    GetExportLockName(BuildSettings().pathForExport, name, sizeof(name));
    int bHeldElsewhere = 0;
    AppData.hExportLock = PlatTakeNamedLock(name, &bHeldElsewhere);
    if (AppData.hExportLock != nullptr) return 1;
    if (!bHeldElsewhere) {
        // Without a lock the night is still built: skipping it would be the
        // worse failure.
        LogEvent("Could not lock the export folder, building without the lock at ");
        return 1;
    }
    LogEvent("Another copy of Quillon is building into this export folder, not started at ");
    OnBuildStartRefused();
    return 0;
}

void ReleaseExportFolderLock(void) {
    if (AppData.hExportLock == nullptr) return;
    PlatReleaseNamedLock(AppData.hExportLock);
    AppData.hExportLock = nullptr;
}

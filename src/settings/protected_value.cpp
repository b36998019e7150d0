// Values sealed for the current user with the host's data protection and
// kept in the settings file as "dpapi:<base64>".
#include "settings/protected_value.h"

#include <stdlib.h>
#include <string.h>

#include "base/base64.h"
#include "base/bounded_format.h"
#include "platform/platform.h"
#include "settings/settings.h"

// Turns a settings value into its sealed text and back. Sealing passes the bytes through
// PlatProtectData, encodes the result as base64 and puts the prefix in front; reading undoes these
// steps in reverse. A value without the prefix is copied out as it stands, so plain text in the
// file still reads.
int ReadProtectedValue(const char* pValue, char* pOut, size_t iSize) {
    if (iSize == 0) return 0;
    pOut[0] = '\0';
    if (strncmp(pValue, kProtectedValuePrefix, sizeof(kProtectedValuePrefix) - 1) != 0)
        return BoundedCopy(pOut, iSize, pValue);
    static uint8_t s_sealed[SETTINGS_TEXT_SIZE];
    size_t iSealed = 0;
    if (!DecodeBase64(pValue + sizeof(kProtectedValuePrefix) - 1, s_sealed, sizeof(s_sealed), &iSealed) ||
        iSealed == 0)
        return 0;
    size_t iOpened = 0;
    uint8_t* pOpened = PlatProtectData(s_sealed, iSealed, 0, &iOpened);
    if (pOpened == nullptr) return 0;
    // The strict comparison leaves a byte for the terminator. Opened bytes with a NUL inside would
    // read back cut short as a C string, so they count as unreadable.
    int bFitted = iOpened < iSize && memchr(pOpened, '\0', iOpened) == nullptr;
    if (bFitted) {
        memcpy(pOut, pOpened, iOpened);
        pOut[iOpened] = '\0';
    }
    memset(pOpened, 0, iOpened);
    free(pOpened);
    return bFitted;
}

int ProtectValue(const char* pValue, char* pOut, size_t iSize) {
    size_t iSealed = 0;
    uint8_t* pSealed = PlatProtectData((const uint8_t*)pValue, strlen(pValue), 1, &iSealed);
    if (pSealed == nullptr) return 0;
    size_t iPrefix = sizeof(kProtectedValuePrefix) - 1;
    // The prefix is 6 characters long, so the base64 starts at pOut + 6, over the prefix's
    // terminator, and has iSize - 6 bytes.
    int bFitted = iSize > iPrefix && BoundedCopy(pOut, iSize, kProtectedValuePrefix) &&
                  EncodeBase64(pSealed, iSealed, pOut + iPrefix, iSize - iPrefix);
    free(pSealed);
    if (!bFitted && iSize > 0) pOut[0] = '\0';
    return bFitted;
}

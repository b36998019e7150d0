// Comparing two settings records field by field.
#include "settings/settings_compare.h"

#include <stddef.h>
#include <string.h>

// The record is seven flags, then the texts back to back, then the numbers,
// then the added texts, then the record of the keys a file held (not an
// option); the checks below keep that layout honest, so the four runs cover
// every option.
static_assert(offsetof(Settings, projectRoot) == 7 * sizeof(int32_t), "flags, then texts");
static_assert((offsetof(Settings, iMinNavmeshesImgSizeForSuccessfulBuildKb) -
               offsetof(Settings, projectRoot)) %
                      SETTINGS_TEXT_SIZE ==
                  0,
              "texts back to back");
static_assert(offsetof(Settings, notifyOn) - offsetof(Settings, iMinNavmeshesImgSizeForSuccessfulBuildKb) ==
                  26 * sizeof(int32_t),
              "numbers after the texts, no padding");
static_assert(offsetof(Settings, iExtraKeysLoaded) - offsetof(Settings, notifyOn) == 9 * SETTINGS_TEXT_SIZE,
              "the added texts back to back after the numbers");
static_assert(sizeof(Settings) - offsetof(Settings, iExtraKeysLoaded) == sizeof(uint32_t),
              "the held keys' record last");

int SettingsAreEqual(const Settings* pA, const Settings* pB) {
    const size_t iTextsStart = offsetof(Settings, projectRoot);
    const size_t iNumbersStart = offsetof(Settings, iMinNavmeshesImgSizeForSuccessfulBuildKb);
    const char* pBytesA = (const char*)pA;
    const char* pBytesB = (const char*)pB;
    if (memcmp(pBytesA, pBytesB, iTextsStart) != 0) return 0;
    for (size_t i = iTextsStart; i < iNumbersStart; i += SETTINGS_TEXT_SIZE) {
        if (strncmp(pBytesA + i, pBytesB + i, SETTINGS_TEXT_SIZE) != 0) return 0;
    }
    const size_t iNumbersEnd = offsetof(Settings, notifyOn);
    if (memcmp(pBytesA + iNumbersStart, pBytesB + iNumbersStart, iNumbersEnd - iNumbersStart) != 0) return 0;
    for (size_t i = iNumbersEnd; i < offsetof(Settings, iExtraKeysLoaded); i += SETTINGS_TEXT_SIZE) {
        if (strncmp(pBytesA + i, pBytesB + i, SETTINGS_TEXT_SIZE) != 0) return 0;
    }
    return 1;
}

// Comparing two settings records field by field.
#include "settings/settings_compare.h"

#include <stddef.h>
#include <string.h>

// The record is seven flags, then the texts back to back, then the numbers;
// the checks below keep that layout honest, so the three runs cover it all.
static_assert(offsetof(Settings, projectRoot) == 7 * sizeof(int32_t), "flags, then texts");
static_assert((offsetof(Settings, iMinNavmeshesImgSizeForSuccessfulBuildKb) -
               offsetof(Settings, projectRoot)) %
                      SETTINGS_TEXT_SIZE ==
                  0,
              "texts back to back");
static_assert(offsetof(Settings, iAddedKeysLoaded) -
                      offsetof(Settings, iMinNavmeshesImgSizeForSuccessfulBuildKb) ==
                  14 * sizeof(int32_t),
              "numbers last, no padding");
// What the loaded file held is not an option, so it is not compared.
static_assert(sizeof(Settings) == offsetof(Settings, iAddedKeysLoaded) + sizeof(uint32_t),
              "the record of added keys ends the record");

int SettingsAreEqual(const Settings* pA, const Settings* pB) {
    const size_t iTextsStart = offsetof(Settings, projectRoot);
    const size_t iNumbersStart = offsetof(Settings, iMinNavmeshesImgSizeForSuccessfulBuildKb);
    const char* pBytesA = (const char*)pA;
    const char* pBytesB = (const char*)pB;
    if (memcmp(pBytesA, pBytesB, iTextsStart) != 0) return 0;
    for (size_t i = iTextsStart; i < iNumbersStart; i += SETTINGS_TEXT_SIZE) {
        if (strncmp(pBytesA + i, pBytesB + i, SETTINGS_TEXT_SIZE) != 0) return 0;
    }
    const size_t iNumbersEnd = offsetof(Settings, iAddedKeysLoaded);
    return memcmp(pBytesA + iNumbersStart, pBytesB + iNumbersStart, iNumbersEnd - iNumbersStart) == 0;
}

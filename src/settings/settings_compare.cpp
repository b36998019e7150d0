// Comparing two settings records field by field, over the keys' rows: every
// option has one (a test checks that the rows cover the whole record), and
// the record of the keys a file held, which is no option, has none.
#include "settings/settings_compare.h"

#include <string.h>

int SettingsAreEqual(const Settings* pA, const Settings* pB) {
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        if (row.pText != nullptr) {
            if (strncmp(pA->*row.pText, pB->*row.pText, SETTINGS_TEXT_SIZE) != 0) return 0;
        } else if (pA->*row.pNumber != pB->*row.pNumber) {
            return 0;
        }
    }
    return 1;
}

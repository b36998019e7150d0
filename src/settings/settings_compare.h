// Whether two settings records hold the same options.
#ifndef QUILLON_SETTINGS_COMPARE_H
#define QUILLON_SETTINGS_COMPARE_H

#include "settings/settings.h"

// 1 when every flag, number and text of *pA equals *pB's (texts compared up
// to their terminating NUL, so what lies after it never counts); else 0.
int SettingsAreEqual(const Settings* pA, const Settings* pB);

#endif

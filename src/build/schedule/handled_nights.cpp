// The local dates whose scheduled night is handled, kept as a short list of
// days in the order they were recorded: a night counts as built only by its
// own date, whatever dates the clock showed in between.
#include "build/schedule/handled_nights.h"

#include <string.h>

#include "state/app_data.h"

int IsNightHandled(int32_t iDay) {
    for (int32_t i = 0; i < AppData.iHandledNightCount; ++i) {
        if (AppData.handledNights[i] == iDay) return 1;
    }
    return 0;
}

void MarkNightHandled(int32_t iDay) {
    if (IsNightHandled(iDay)) return;
    if (AppData.iHandledNightCount == HANDLED_NIGHTS_KEPT) {
        memmove(AppData.handledNights, AppData.handledNights + 1,
                (HANDLED_NIGHTS_KEPT - 1) * sizeof(AppData.handledNights[0]));
        --AppData.iHandledNightCount;
    }
    AppData.handledNights[AppData.iHandledNightCount++] = iDay;
}

// The local dates whose scheduled night is handled: built, caught up, skipped
// for a running build, or passed already when the schedule was switched on.
#ifndef QUILLON_HANDLED_NIGHTS_H
#define QUILLON_HANDLED_NIGHTS_H

#include <stdint.h>

// Records the night of local day iDay (days since 1970) as handled. The
// newest HANDLED_NIGHTS_KEPT distinct days are kept; the oldest recorded is
// forgotten first.
void MarkNightHandled(int32_t iDay);
// 1 when the night of local day iDay is recorded as handled.
int IsNightHandled(int32_t iDay);

#endif

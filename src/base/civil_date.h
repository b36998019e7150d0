// Date arithmetic on the proleptic Gregorian calendar, for local date-times
// counted as days or milliseconds since 1970-01-01 00:00.
#ifndef QUILLON_CIVIL_DATE_H
#define QUILLON_CIVIL_DATE_H

#include <stdint.h>

// The lengths of a minute, an hour and a day in milliseconds; every local day counts 24 hours.
enum : int64_t { MS_PER_MINUTE = 60000, MS_PER_HOUR = 3600000, MS_PER_DAY = 86400000 };

// Days since 1970-01-01 of a date (negative before it), and back.
int64_t DaysFromCivil(int64_t iYear, int iMonth, int iDay);
void CivilFromDays(int64_t iDays, int* pYear, int* pMonth, int* pDay);
// iValue / iBy rounded towards minus infinity (iBy > 0).
int64_t FloorDiv(int64_t iValue, int64_t iBy);
// The day of the week of a day since 1970-01-01: 0 Monday ... 6 Sunday.
int WeekdayOfDays(int64_t iDays);
// The days' short English names, "Mon" ... "Sun", by WeekdayOfDays.
extern const char kWeekdayNames[7][4];

#endif

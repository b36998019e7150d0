// Date arithmetic on the proleptic Gregorian calendar.
#include "base/civil_date.h"

// Plain division truncates towards zero, so a negative value is negated, rounded up and negated
// back: -1 by 7 gives -((1 + 6) / 7) = -1, not 0.
int64_t FloorDiv(int64_t iValue, int64_t iBy) {
    return iValue >= 0 ? iValue / iBy : -((-iValue + iBy - 1) / iBy);
}

// 1970-01-01 was a Thursday.
int WeekdayOfDays(int64_t iDays) { return (int)((iDays % 7 + 7 + 3) % 7); }

const char kWeekdayNames[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t iYear, int iMonth, int iDay) {
    // Years are counted from March, which puts the leap day at the year's end, where it shifts no
    // month's start.
    iYear -= iMonth <= 2 ? 1 : 0;
    int64_t iEra = (iYear >= 0 ? iYear : iYear - 399) / 400;
    int64_t iYearOfEra = iYear - iEra * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before each month: 0, 31, 61, 92 for
    // March to June.
    int64_t iDayOfYear = (153 * (iMonth + (iMonth > 2 ? -3 : 9)) + 2) / 5 + iDay - 1;
    int64_t iDayOfEra = iYearOfEra * 365 + iYearOfEra / 4 - iYearOfEra / 100 + iDayOfYear;
    return iEra * 146097 + iDayOfEra - 719468;
}

void CivilFromDays(int64_t iDays, int* pYear, int* pMonth, int* pDay) {
    iDays += 719468;
    int64_t iEra = (iDays >= 0 ? iDays : iDays - 146096) / 146097;
    int64_t iDayOfEra = iDays - iEra * 146097;
    // The leap days are taken out before dividing: day 1460, a 29 February, gives 1459 / 365 = 3,
    // still the fourth year.
    int64_t iYearOfEra = (iDayOfEra - iDayOfEra / 1460 + iDayOfEra / 36524 - iDayOfEra / 146096) / 365;
    int64_t iDayOfYear = iDayOfEra - (365 * iYearOfEra + iYearOfEra / 4 - iYearOfEra / 100);
    int64_t iMonthIndex = (5 * iDayOfYear + 2) / 153;
    *pDay = (int)(iDayOfYear - (153 * iMonthIndex + 2) / 5 + 1);
    *pMonth = (int)(iMonthIndex < 10 ? iMonthIndex + 3 : iMonthIndex - 9);
    *pYear = (int)(iYearOfEra + iEra * 400 + (*pMonth <= 2 ? 1 : 0));
}

// Date strings and proleptic Gregorian calendar arithmetic (days counted from 1970 with
// floor division, so that years before 1 and far after 2099 come out right too).
#include "io/dos/dates.h"

#include "platform/system.h"

#include <climits>
#include <cstdio>

// Converts between date texts, broken-down fields, second counts and day numbers, with the day
// number as the common ground. DaysFromCivil and CivilFromDays undo each other for real dates; the
// weekday, the day of the year and FieldsToSeconds build on the first, SecondsToFields on the
// second. ParseDateString and FormatDateTime share MonthNames and one column layout. Parsing
// leaves ranges unchecked, so a caller that needs a real date must also ask IsValidDate and
// IsValidTime.
const char *const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace
{

// C++ division truncates toward zero, so an inexact quotient of unlike signs is lowered by one: -1
// / 86400 gives 0 and becomes -1. b must not be zero.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For a positive b the result lies in 0 to b - 1, also when a is negative: FloorMod(-1, 12) is 11.
int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

constexpr int64_t kSecondsPerDay = 86400;
// Days of a 400-year cycle, and from 0000-03-01 to 1970-01-01.
constexpr int64_t kDaysPerEra = 146097;
constexpr int64_t kEpochShift = 719468;

// Folds only A to Z, so the locale has no influence. There is no stop at a terminating zero; n
// must fit both texts.
bool AsciiEqualNoCase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The digits text[0..count) as a number; false unless all are digits.
bool ReadDigits(const char *text, int count, int *value)
{
    // The callers ask for at most four digits, so the sum cannot overflow.
    int result = 0;
    for (int i = 0; i < count; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        result = result * 10 + (text[i] - '0');
    }
    *value = result;
    return true;
}

} // namespace

bool IsLeapYear(int64_t year)
{
    return FloorMod(year, 4) == 0 && (FloorMod(year, 100) != 0 || FloorMod(year, 400) == 0);
}

int DaysInMonth(int64_t year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int64_t year, int month, int day)
{
    return year >= 1 && year <= 2999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

int64_t DaysFromCivil(int64_t year, int month, int day)
{
    // Months outside 1 to 12 carry into the year first.
    int64_t monthIndex = static_cast<int64_t>(month) - 1;
    // Month 14 of 2023 has index 13 and becomes February 2024; month 0 has index -1 and becomes
    // December of the year before.
    year += FloorDiv(monthIndex, 12);
    month = static_cast<int>(FloorMod(monthIndex, 12)) + 1;
    // Years counted from March, so that the leap day ends the year.
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = FloorDiv(y, 400);
    int64_t yearOfEra = y - era * 400;
    int64_t shifted = month > 2 ? month - 3 : month + 9;
    // From March on, each run of five months has 153 days, which this formula follows: April (1)
    // starts at day 31, May (2) at day 61.
    int64_t dayOfYear = (153 * shifted + 2) / 5;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The day is simply added, so day 0 is the last day of the month before. 1 January 1970 lies
    // in era 4 at day 135080: 584388 + 135080 - 719468 = 0.
    return era * kDaysPerEra + dayOfEra - kEpochShift + (static_cast<int64_t>(day) - 1);
}

void CivilFromDays(int64_t days, int64_t *year, int *month, int *day)
{
    days += kEpochShift;
    int64_t era = FloorDiv(days, kDaysPerEra);
    int64_t dayOfEra = days - era * kDaysPerEra;
    // Leap days are taken out before dividing by 365. For the last day of an era, 146096 - 100 + 4
    // - 1 = 145999 gives year 399; without the corrections it would be 400.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of DaysFromCivil: day 306 gives 1532 / 153 = 10, which is January.
    int64_t shifted = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    *month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

int Weekday(int64_t year, int month, int day)
{
    // 1 January 1970 was a Thursday.
    return static_cast<int>(FloorMod(DaysFromCivil(year, month, day) + 4, 7));
}

int DayOfYear(int64_t year, int month, int day)
{
    return static_cast<int>(DaysFromCivil(year, month, day) - DaysFromCivil(year, 1, 1));
}

int64_t FieldsToSeconds(const DateFields &fields)
{
    // The 64-bit factors keep the products from overflowing an int.
    return DaysFromCivil(fields.year, fields.month, fields.day) * kSecondsPerDay +
           fields.hour * int64_t{3600} + fields.minute * int64_t{60} + fields.second;
}

bool SecondsToFields(int64_t seconds, DateFields *fields)
{
    // Second -1 gives day -1 and rest 86399, so 23:59:59 on 31 December 1969.
    int64_t days = FloorDiv(seconds, kSecondsPerDay);
    int64_t rest = seconds - days * kSecondsPerDay;
    int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    // Tested before the first store, so a failure leaves *fields as it was.
    if (year < INT_MIN || year > INT_MAX) return false;
    fields->year = static_cast<int>(year);
    fields->month = month;
    fields->day = day;
    fields->hour = static_cast<int>(rest / 3600);
    fields->minute = static_cast<int>(rest / 60 % 60);
    fields->second = static_cast<int>(rest % 60);
    return true;
}

char *FormatDateTime(const DateFields &fields, char *buffer, size_t size)
{
    int month = fields.month >= 1 && fields.month <= 12 ? fields.month : 1;
    std::snprintf(buffer, size, "%.2d-%s-%.4d %.2d:%.2d:%.2d", fields.day, MonthNames[month - 1], fields.year,
                  fields.hour, fields.minute, fields.second);
    return buffer;
}

bool ParseDateString(const char *text, size_t length, bool dateOnly, DateFields *fields)
{
    // The fixed positions read below are within the text only because the length matches exactly.
    if (length != (dateOnly ? kDateOnlyLength : kDateStringLength)) return false;
    if (text[2] != '-' || text[6] != '-') return false;
    int month = 0;
    for (int i = 0; i < 12; i++) {
        if (AsciiEqualNoCase(text + 3, MonthNames[i], 3)) {
            month = i + 1;
            break;
        }
    }
    if (month == 0) return false;
    // Filled locally, so that a text that fails halfway leaves *fields alone.
    DateFields result{};
    result.month = month;
    if (!ReadDigits(text, 2, &result.day) || !ReadDigits(text + 7, 4, &result.year)) return false;
    if (!dateOnly) {
        if (text[11] != ' ' || text[14] != ':' || text[17] != ':') return false;
        if (!ReadDigits(text + 12, 2, &result.hour) || !ReadDigits(text + 15, 2, &result.minute) ||
            !ReadDigits(text + 18, 2, &result.second))
            return false;
    }
    *fields = result;
    return true;
}

bool CurrentDateFields(int kind, DateFields *fields)
{
    char date[64] = "", time[64] = "";
    OsFormatDate(kind, date, sizeof date, time, sizeof time);
    DateFields result{};
    // The platform text has the month first, unlike the runtime's own date strings.
    if (std::sscanf(date, "%d-%d-%d", &result.month, &result.day, &result.year) != 3) return false;
    if (std::sscanf(time, "%d:%d:%d", &result.hour, &result.minute, &result.second) != 3) return false;
    *fields = result;
    return true;
}

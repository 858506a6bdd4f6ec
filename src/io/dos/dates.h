// The runtime's date strings, "DD-Mon-YYYY HH:MM:SS", and the calendar arithmetic behind
// them: proleptic Gregorian day numbers of our own, right for every year and independent
// of the range of the C library's time functions; and the current date as fields. No VM.
#pragma once

#include <cstddef>
#include <cstdint>

// One broken-down date and time; month counts from 1.
struct DateFields {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// "Jan" to "Dec".
extern const char *const MonthNames[12];

// A full date string and the date-only form "DD-Mon-YYYY".
constexpr size_t kDateStringLength = 20;
constexpr size_t kDateOnlyLength = 11;
// A buffer that holds any date string FormatDateTime makes.
constexpr size_t kDateBufferSize = 48;

// Divisible by 4, and by 400 when divisible by 100.
bool IsLeapYear(int64_t year);
// 28 to 31; 0 for a month outside 1 to 12.
int DaysInMonth(int64_t year, int month);
// Year 1 to 2999, month 1 to 12, day within the month.
bool IsValidDate(int64_t year, int month, int day);
// Hour 0 to 23, minute and second 0 to 59.
bool IsValidTime(int hour, int minute, int second);

// Days from 1 January 1970 to the date (negative before it); month and day may lie
// outside their ranges and count on from the month's start.
int64_t DaysFromCivil(int64_t year, int month, int day);
// The date of a day number.
void CivilFromDays(int64_t days, int64_t *year, int *month, int *day);
// 0 Sunday to 6 Saturday.
int Weekday(int64_t year, int month, int day);
// 0 for 1 January.
int DayOfYear(int64_t year, int month, int day);

// Seconds from 1970-01-01 00:00:00 of the fields read as UTC.
int64_t FieldsToSeconds(const DateFields &fields);
// The UTC fields of a second count; false when the year does not fit an int.
bool SecondsToFields(int64_t seconds, DateFields *fields);

// "%.2d-Mon-%.4d %.2d:%.2d:%.2d": the year has at least four digits, so that every year
// from 1 to 9999 gives the 20 characters the readers take. The month must be 1 to 12.
char *FormatDateTime(const DateFields &fields, char *buffer, size_t size);

// Reads a date string of exactly 20 characters, or with dateOnly of 11 (the time fields
// are then 0). The month name may be in any case; the numbers must be digits in their
// places, but their ranges are not checked. false for anything else.
bool ParseDateString(const char *text, size_t length, bool dateOnly, DateFields *fields);

// The current date and time in the fields, read from the platform's "M-D-Y" and "H:M:S"
// texts of OsFormatDate kind 1 (local) or 4 (UTC); false, with *fields untouched, when
// they cannot be read.
bool CurrentDateFields(int kind, DateFields *fields);

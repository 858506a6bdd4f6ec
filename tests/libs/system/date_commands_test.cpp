// The date commands: formatting and parsing round-trip over dates from year 1 to 2999
// (expected values computed with Python's datetime, proleptic Gregorian), weekdays and days
// of the year for every year, the conversions between local time and UTC in a fixed and a
// daylight-saving zone, and the edge cases of the date strings.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "io/dos/dates.h"
#include "kernel/registry/command_registration.h"
#include "libs/system/system_commands.h"
#include "libs/system/system_time.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace
{

using libtest::Arg;
using libtest::CommandTest;
using libtest::Fields;

// Sets TZ for one test and restores it afterwards.
class ZoneScope
{
  public:
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv. tzset makes the C library take up the new zone at once.
    explicit ZoneScope(const char *zone)
    {
        const char *old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // An unset TZ and an empty one mean different things, so hadOld_ decides between setting the
    // variable again and removing it. Nested scopes unwind in reverse order, each putting back
    // what it found.
    ~ZoneScope()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool hadOld_ = false;
    std::string old_;
};

// 5 hours 30 minutes west of Greenwich, no daylight saving time.
constexpr const char *kWestZone = "XYZ5:30";
// New York's rules, written out so that no zone file is needed.
constexpr const char *kDaylightZone = "EST5EDT,M3.2.0,M11.1.0";

class DatesTest : public CommandTest
{
  protected:
    // The commands are registered in the state that the base SetUp creates, so that call comes
    // first. TearDown goes the other way and frees the date commands' data while the state still
    // exists.
    void SetUp() override
    {
        CommandTest::SetUp();
        RegisterGlobalCommands(state, SystemCommands, "system");
    }
    void TearDown() override
    {
        FreeSystemTimeState(state);
        CommandTest::TearDown();
    }

    // The command's one string result, or "<code>" when it failed.
    std::string Text(const char *command, std::initializer_list<Arg> args)
    {
        // Putting the code in angle brackets lets one string comparison check results and failures
        // alike: error 1285 reads "<1285>".
        ErrorCode code = Call(command, args);
        if (code != 0) return "<" + std::to_string(code) + ">";
        return String(1);
    }
    // A failed call returns NaN, which equals nothing, so the caller's comparison fails along with
    // the check here instead of passing on a leftover value.
    double Value(const char *command, std::initializer_list<Arg> args)
    {
        ErrorCode code = Call(command, args);
        EXPECT_EQ(code, 0) << command;
        return code == 0 ? Number(1) : std::numeric_limits<double>::quiet_NaN();
    }
};

// One row describes a single moment in several forms. The fields, text, wday and yday belong to
// the date as written, and utcSeconds and westLocal follow from reading that date as UTC.
struct DateRow {
    int year, month, day, hour, minute, second;
    const char *text;      // the date string
    int wday;              // 0 Sunday
    int yday;              // 0 for 1 January
    long long utcSeconds;  // seconds since 1970 of the date read as UTC
    const char *westLocal; // the date read as UTC, shown 5:30 hours west
};

// The rows sit on the edges of the calendar rules. 1 March is day 59 in 1900 but day 60 in 2000,
// because 1900 is no leap year. The two October dates of 1582 are 11 days apart, 287 - 276, and
// their seconds differ by 950400 = 11 * 86400, so no days are dropped there. The row of 2038 is
// 2147483648, one more than a signed 32-bit number can hold.
const DateRow kDates[] = {
    {1, 1, 1, 12, 0, 0, "01-Jan-0001 12:00:00", 1, 0, -62135553600LL, "01-Jan-0001 06:30:00"},
    {1, 12, 31, 23, 59, 59, "31-Dec-0001 23:59:59", 1, 364, -62104060801LL, "31-Dec-0001 18:29:59"},
    {2, 3, 1, 0, 0, 0, "01-Mar-0002 00:00:00", 5, 59, -62098963200LL, "28-Feb-0002 18:30:00"},
    {4, 2, 29, 10, 20, 30, "29-Feb-0004 10:20:30", 0, 59, -62035853970LL, "29-Feb-0004 04:50:30"},
    {99, 7, 4, 6, 7, 8, "04-Jul-0099 06:07:08", 6, 184, -59027075572LL, "04-Jul-0099 00:37:08"},
    {100, 2, 28, 23, 0, 0, "28-Feb-0100 23:00:00", 0, 58, -59006365200LL, "28-Feb-0100 17:30:00"},
    {100, 3, 1, 0, 0, 1, "01-Mar-0100 00:00:01", 1, 59, -59006361599LL, "28-Feb-0100 18:30:01"},
    {400, 2, 29, 12, 34, 56, "29-Feb-0400 12:34:56", 2, 59, -49539295504LL, "29-Feb-0400 07:04:56"},
    {999, 12, 31, 23, 59, 59, "31-Dec-0999 23:59:59", 2, 364, -30610224001LL, "31-Dec-0999 18:29:59"},
    {1000, 1, 1, 0, 0, 0, "01-Jan-1000 00:00:00", 3, 0, -30610224000LL, "31-Dec-0999 18:30:00"},
    {1582, 10, 4, 12, 0, 0, "04-Oct-1582 12:00:00", 1, 276, -12220200000LL, "04-Oct-1582 06:30:00"},
    {1582, 10, 15, 12, 0, 0, "15-Oct-1582 12:00:00", 5, 287, -12219249600LL, "15-Oct-1582 06:30:00"},
    {1600, 2, 29, 8, 0, 0, "29-Feb-1600 08:00:00", 2, 59, -11670969600LL, "29-Feb-1600 02:30:00"},
    {1700, 3, 1, 9, 30, 0, "01-Mar-1700 09:30:00", 1, 59, -8515204200LL, "01-Mar-1700 04:00:00"},
    {1752, 9, 14, 13, 13, 13, "14-Sep-1752 13:13:13", 4, 257, -6857174807LL, "14-Sep-1752 07:43:13"},
    {1800, 12, 31, 18, 0, 0, "31-Dec-1800 18:00:00", 3, 364, -5333148000LL, "31-Dec-1800 12:30:00"},
    {1899, 12, 31, 23, 59, 59, "31-Dec-1899 23:59:59", 0, 364, -2208988801LL, "31-Dec-1899 18:29:59"},
    {1900, 1, 1, 0, 0, 0, "01-Jan-1900 00:00:00", 1, 0, -2208988800LL, "31-Dec-1899 18:30:00"},
    {1900, 3, 1, 0, 0, 0, "01-Mar-1900 00:00:00", 4, 59, -2203891200LL, "28-Feb-1900 18:30:00"},
    {1901, 6, 15, 5, 4, 3, "15-Jun-1901 05:04:03", 6, 165, -2163178557LL, "14-Jun-1901 23:34:03"},
    {1969, 12, 31, 23, 59, 59, "31-Dec-1969 23:59:59", 3, 364, -1LL, "31-Dec-1969 18:29:59"},
    {1970, 1, 1, 0, 0, 0, "01-Jan-1970 00:00:00", 4, 0, 0LL, "31-Dec-1969 18:30:00"},
    {1970, 1, 1, 5, 30, 0, "01-Jan-1970 05:30:00", 4, 0, 19800LL, "01-Jan-1970 00:00:00"},
    {1999, 12, 31, 23, 59, 59, "31-Dec-1999 23:59:59", 5, 364, 946684799LL, "31-Dec-1999 18:29:59"},
    {2000, 2, 29, 12, 0, 0, "29-Feb-2000 12:00:00", 2, 59, 951825600LL, "29-Feb-2000 06:30:00"},
    {2000, 3, 1, 12, 0, 0, "01-Mar-2000 12:00:00", 3, 60, 951912000LL, "01-Mar-2000 06:30:00"},
    {2024, 2, 29, 7, 45, 0, "29-Feb-2024 07:45:00", 4, 59, 1709192700LL, "29-Feb-2024 02:15:00"},
    {2038, 1, 19, 3, 14, 8, "19-Jan-2038 03:14:08", 2, 18, 2147483648LL, "18-Jan-2038 21:44:08"},
    {2099, 12, 31, 23, 59, 59, "31-Dec-2099 23:59:59", 4, 364, 4102444799LL, "31-Dec-2099 18:29:59"},
    {2100, 2, 28, 0, 0, 0, "28-Feb-2100 00:00:00", 0, 58, 4107456000LL, "27-Feb-2100 18:30:00"},
    {2100, 3, 1, 0, 0, 0, "01-Mar-2100 00:00:00", 1, 59, 4107542400LL, "28-Feb-2100 18:30:00"},
    {2400, 2, 29, 16, 0, 0, "29-Feb-2400 16:00:00", 2, 59, 13574620800LL, "29-Feb-2400 10:30:00"},
    {2500, 6, 30, 1, 2, 3, "30-Jun-2500 01:02:03", 3, 180, 16740781323LL, "29-Jun-2500 19:32:03"},
    {2999, 12, 31, 23, 59, 59, "31-Dec-2999 23:59:59", 2, 364, 32503679999LL, "31-Dec-2999 18:29:59"},
};

TEST_F(DatesTest, MakeDateAndParseDateRoundTripFromYearOneTo2999)
{
    for (const DateRow &row : kDates) {
        // Months are counted from 1 in the table given to MakeDate and in the one from ParseDate,
        // while yday starts at 0.
        EXPECT_EQ(Text("MakeDate", {Fields({{"mday", row.day},
                                            {"mon", row.month},
                                            {"year", row.year},
                                            {"hour", row.hour},
                                            {"min", row.minute},
                                            {"sec", row.second}})}),
                  row.text);
        ASSERT_EQ(Call("ParseDate", {row.text}), 0) << row.text;
        EXPECT_EQ(FieldNumber(1, "mday"), row.day) << row.text;
        EXPECT_EQ(FieldNumber(1, "mon"), row.month) << row.text;
        EXPECT_EQ(FieldNumber(1, "year"), row.year) << row.text;
        EXPECT_EQ(FieldNumber(1, "hour"), row.hour) << row.text;
        EXPECT_EQ(FieldNumber(1, "min"), row.minute) << row.text;
        EXPECT_EQ(FieldNumber(1, "sec"), row.second) << row.text;
        EXPECT_EQ(FieldNumber(1, "wday"), row.wday) << row.text;
        EXPECT_EQ(FieldNumber(1, "yday"), row.yday) << row.text;
        EXPECT_EQ(Value("ValidateDate", {row.text}), 1) << row.text;
        // The second argument 1 makes the command read the number as seconds since 1970 and show
        // UTC. No zone is set in this test, so the result must not depend on the machine's zone.
        EXPECT_EQ(Text("TimestampToDate", {static_cast<double>(row.utcSeconds), 1}), row.text);
    }
}

TEST_F(DatesTest, UtcConversionsFollowTheZoneForEveryYear)
{
    ZoneScope zone(kWestZone);
    for (const DateRow &row : kDates) {
        // The zone is 19800 seconds behind UTC, so 05:30:00 on 1 January 1970 is shown as 00:00:00
        // of the same day. That is the first row to reach the checks below; midnight UTC of that
        // day is still 31 December 1969 here, and its year text "1969" sorts before "1970".
        EXPECT_EQ(Text("UTCToDate", {row.text}), row.westLocal);
        // Local dates from 1970 on convert back.
        if (std::string(row.westLocal).substr(7, 4) < "1970") continue;
        EXPECT_EQ(Value("DateToTimestamp", {row.westLocal}), static_cast<double>(row.utcSeconds)) << row.text;
        EXPECT_EQ(Text("DateToUTC", {row.westLocal}), row.text);
    }
    // The first moments of year 1 shown west of Greenwich fall into year 0.
    EXPECT_EQ(Text("UTCToDate", {"01-Jan-0001 00:00:00"}), "31-Dec-0000 18:30:00");
    ASSERT_EQ(Call("GetTimeZone"), 0);
    // The offset is in minutes and positive to the west: 5 * 60 + 30 = 330.
    EXPECT_EQ(Number(1), 330);
    EXPECT_EQ(Number(2), 0);
}

TEST_F(DatesTest, DaylightFlagReadsTheTimeAsStandardOrDaylightTime)
{
    ZoneScope zone(kDaylightZone);
    // Values of the C library's mktime with tm_isdst -1, 0 and 1.
    EXPECT_EQ(Value("DateToTimestamp", {"01-Jul-2020 12:00:00"}), 1593619200);
    // Noon in July read as standard time is 17:00 UTC, one hour later than the 16:00 UTC of
    // daylight time, so the value is 3600 higher. Without the flag the zone's rules choose
    // daylight time, which matches the row with 1.
    EXPECT_EQ(Value("DateToTimestamp", {"01-Jul-2020 12:00:00", 0}), 1593622800);
    EXPECT_EQ(Value("DateToTimestamp", {"01-Jul-2020 12:00:00", 1}), 1593619200);
    EXPECT_EQ(Value("DateToTimestamp", {"15-Jan-2020 12:00:00", -1}), 1579107600);
    EXPECT_EQ(Value("DateToTimestamp", {"15-Jan-2020 12:00:00", 0}), 1579107600);
    // In January the rules choose standard time, so -1 and 0 agree. Forcing daylight time moves
    // the moment 3600 seconds back, from 17:00 to 16:00 UTC.
    EXPECT_EQ(Value("DateToTimestamp", {"15-Jan-2020 12:00:00", 1}), 1579104000);
    // The two dates lie on either side of the switch, so the same noon is 4 hours from UTC in July
    // and 5 hours in January.
    EXPECT_EQ(Text("DateToUTC", {"01-Jul-2020 12:00:00"}), "01-Jul-2020 16:00:00");
    EXPECT_EQ(Text("DateToUTC", {"15-Jan-2020 12:00:00"}), "15-Jan-2020 17:00:00");
    EXPECT_EQ(Text("UTCToDate", {"01-Jul-2020 16:00:00"}), "01-Jul-2020 12:00:00");

    // A zone without daylight saving time takes a daylight time as one hour ahead.
    ZoneScope fixed("UTC");
    // The inner scope replaces the zone for the rest of the test. It is destroyed before the outer
    // one, which then restores the TZ from before the test.
    EXPECT_EQ(Value("DateToTimestamp", {"15-Jan-2020 12:00:00", 0}), 1579089600);
    EXPECT_EQ(Value("DateToTimestamp", {"15-Jan-2020 12:00:00", 1}), 1579086000);
}

TEST_F(DatesTest, DateStringEdgeCases)
{
    struct Case {
        const char *command;
        std::vector<Arg> args;
        const char *expected; // a number, a text, or "<code>"
    };
    // CompareDates returns 0 for equal dates, 1 when the first is later and 2 when the second is.
    // With a third argument of 1 it expects dates without a time, so a full date string is then an
    // error. Month names match in any case. ValidateDate answers 0 for a malformed string, where
    // the other date commands fail with 1285. A missing field in MakeDate gives 1055, but a value
    // out of range gives 1285. The timestamp -1.5 is cut towards zero to -1, the last second of
    // 1969.
    const Case cases[] = {
        {"ValidateDate", {"29-Feb-2000 00:00:00"}, "1"},
        {"ValidateDate", {"29-Feb-1900 00:00:00"}, "0"},
        {"ValidateDate", {"31-Apr-2020 00:00:00"}, "0"},
        {"ValidateDate", {"01-jAN-2020 23:59:59"}, "1"},
        {"ValidateDate", {"01-Jan-2020 24:00:00"}, "0"},
        {"ValidateDate", {"01-Jan-0000 00:00:00"}, "0"},
        {"ValidateDate", {"01-Jan-3000 00:00:00"}, "0"},
        {"ValidateDate", {"01-Jan-2020 00:00:0"}, "0"},
        {"ValidateDate", {"01-Foo-2020 00:00:00"}, "0"},
        {"CompareDates", {"01-Jan-2020 00:00:00", "31-Dec-2019 23:59:59"}, "1"},
        {"CompareDates", {"31-Dec-2019 23:59:59", "01-jan-2020 00:00:00"}, "2"},
        {"CompareDates", {"01-Jan-2020 00:00:01", "01-JAN-2020 00:00:01"}, "0"},
        {"CompareDates", {"05-Mar-2021", "05-mar-2021", 1}, "0"},
        {"CompareDates", {"05-Mar-2021", "04-Mar-2021", 1}, "1"},
        {"CompareDates", {"01-Jan-2020 00:00:00", "31-Dec-2019 23:59:5"}, "<1285>"},
        {"CompareDates", {"05-Mar-2021 00:00:00", "05-Mar-2021", 1}, "<1285>"},
        {"CompareDates", {"05-Mar-2021 00:00:00", "05-Xyz-2021 00:00:00"}, "<1285>"},
        {"ParseDate", {"01-Jan-2020 00:00"}, "<1285>"},
        {"ParseDate", {"01-Foo-2020 00:00:00"}, "<1285>"},
        {"ParseDate", {"0a-Jan-2020 00:00:00"}, "<1285>"},
        {"MakeDate", {Fields({{"mday", 1}, {"mon", 1}, {"year", 2020}, {"hour", 0}, {"min", 0}})}, "<1055>"},
        {"MakeDate",
         {Fields({{"mday", 1}, {"mon", 13}, {"year", 2020}, {"hour", 0}, {"min", 0}, {"sec", 0}})},
         "<1285>"},
        {"MakeDate",
         {Fields({{"mday", 29}, {"mon", 2}, {"year", 2100}, {"hour", 0}, {"min", 0}, {"sec", 0}})},
         "<1285>"},
        {"MakeDate",
         {Fields({{"mday", 5}, {"mon", 6}, {"year", 7}, {"hour", 8}, {"min", 9}, {"sec", 10}})},
         "05-Jun-0007 08:09:10"},
        {"DateToTimestamp", {"31-Dec-1969 23:59:59"}, "<1285>"},
        {"DateToUTC", {"31-Dec-1969 23:59:59"}, "<1285>"},
        {"DateToTimestamp", {"30-Feb-2020 00:00:00"}, "<1285>"},
        {"UTCToDate", {"01-Jan-2020 00:00"}, "<1285>"},
        {"TimestampToDate", {std::numeric_limits<double>::quiet_NaN(), 1}, "<1066>"},
        {"TimestampToDate", {1e300, 1}, "<1066>"},
        {"TimestampToDate", {-1.5, 1}, "31-Dec-1969 23:59:59"},
        {"GetDate", {7}, "<1055>"},
        {"GetDateNum", {9}, "0"},
        {"GetCatalogString", {3, "fallback"}, "fallback"},
    };
    for (const Case &c : cases) {
        // The loop variable refers to the array element itself, so subtracting the start of the
        // array gives the row's index. Several rows share a command, and the index tells them
        // apart.
        std::string label = std::string(c.command) + " #" + std::to_string(&c - cases);
        ErrorCode code = Call(c.command, c.args);
        std::string got;
        // The code is checked first, because a result is read only after success. Numbers go
        // through long long so that 1 becomes "1"; to_string on a double would give "1.000000".
        if (code != 0)
            got = "<" + std::to_string(code) + ">";
        else if (Type(1) == VM_TNUMBER)
            got = std::to_string(static_cast<long long>(Number(1)));
        else
            got = String(1);
        EXPECT_EQ(got, c.expected) << label;
    }
}

TEST_F(DatesTest, ParseDateLeavesNumbersUncheckedButCountsWeekdaysOn)
{
    // 1 January 1900 was a Monday, which pins down both starting points: wday counts from Sunday
    // as 0, and yday from 1 January as 0.
    ASSERT_EQ(Call("ParseDate", {"01-Jan-1900 00:00:00"}), 0);
    EXPECT_EQ(FieldNumber(1, "wday"), 1);
    EXPECT_EQ(FieldNumber(1, "yday"), 0);
    // Day 45 of February 2021 is 17 March 2021, a Wednesday.
    ASSERT_EQ(Call("ParseDate", {"45-Feb-2021 99:99:99"}), 0);
    EXPECT_EQ(FieldNumber(1, "mday"), 45);
    EXPECT_EQ(FieldNumber(1, "hour"), 99);
    EXPECT_EQ(FieldNumber(1, "wday"), 3);
    // January's 31 days plus 44 days after 1 February make 75. The hour of 99 is passed through as
    // it is and does not push the weekday on.
    EXPECT_EQ(FieldNumber(1, "yday"), 75);
}

TEST_F(DatesTest, TimestampsCountFromTheBaseAndShowLocalTime)
{
    ZoneScope zone(kWestZone);
    // TimestampBase is a global, so its value is saved here and put back at the end of the test.
    double savedBase = TimestampBase;
    TimestampBase = 86400;
    // The base is added first: 86400 + 0.75 is just after midnight UTC on 2 January, and 5:30
    // hours west that is 18:30:00 on 1 January. The fraction is dropped.
    EXPECT_EQ(Text("TimestampToDate", {0.75}), "01-Jan-1970 18:30:00");
    // With the flag, neither the base nor the zone is applied, so 3600 is simply one hour after
    // the start of 1970.
    EXPECT_EQ(Text("TimestampToDate", {3600, 1}), "01-Jan-1970 01:00:00");
    ASSERT_EQ(Call("GetTimestamp"), 0);
    double relative = Number(1);
    ASSERT_EQ(Call("GetTimestamp", {1}), 0);
    double absolute = Number(1);
    // Without an argument the timestamp counts from the base, with 1 it counts from 1970, so the
    // two differ by the base. The tolerance of 5 seconds covers the time that passes between the
    // calls.
    EXPECT_NEAR(absolute - relative, 86400, 5);
    EXPECT_NEAR(absolute, static_cast<double>(std::time(nullptr)), 5);
    TimestampBase = savedBase;
}

TEST_F(DatesTest, ACatalogThatCannotOpenLeavesTheDefaults)
{
    // A catalog that is not found is no error: the call returns 0, AppletCatalog stays null and
    // GetCatalogString falls back to the text it was given. CloseCatalog also returns 0 with
    // nothing open, even twice in a row.
    EXPECT_EQ(Call("OpenCatalog", {"no such catalog.catalog", 2}), 0);
    EXPECT_EQ(AppletCatalog, nullptr);
    EXPECT_EQ(Text("GetCatalogString", {0, "Hello"}), "Hello");
    EXPECT_EQ(Call("CloseCatalog"), 0);
    EXPECT_EQ(Call("CloseCatalog"), 0);
}

TEST_F(DatesTest, CurrentDateCommandsAgreeWithTheClock)
{
    // In this zone local time and UTC are the same, so the year of the UTC string can be compared
    // with the one from GetDateNum.
    ZoneScope zone("UTC");
    ASSERT_EQ(Call("GetDate", {2}), 0);
    std::string utc = String(1);
    EXPECT_EQ(Value("ValidateDate", {utc}), 1) << utc;
    ASSERT_EQ(Call("GetDate", {1}), 0);
    // The form "dd-Mon-yyyy hh:mm:ss" has 11 + 1 + 8 = 20 characters, and the year starts at index
    // 7.
    EXPECT_EQ(String(1).size(), 20u);
    double year = Value("GetDateNum", {0});
    EXPECT_EQ(year, std::stoi(utc.substr(7, 4)));
    double month = Value("GetDateNum", {1});
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    // The time comes as one decimal number, hours, minutes and seconds side by side, so 23:59:59
    // is the largest at 235959.
    EXPECT_LE(Value("GetDateNum", {3}), 235959);
    // With the argument 1 the time includes the seconds, as in "hh:mm:ss"; without it the five
    // characters are "hh:mm".
    EXPECT_EQ(Text("GetTime", {1}).size(), 8u);
    EXPECT_EQ(Text("GetTime", {}).size(), 5u);
    EXPECT_FALSE(Text("GetWeekday", {}).empty());
    EXPECT_EQ(Value("IsUnicode", {}), Utf8Mode);
}

// The one reader of the platform's current date that GetDate, GetDateNum and the plug-ins'
// date string share: local and UTC fields, here in a zone where both are the clock.
TEST(CurrentDateFieldsTest, ReadsTheClockInBothKinds)
{
    ZoneScope zone("UTC");
    for (int kind : {1, 4}) {
        // The clock is read before and after the call, and the result must lie between the two, so
        // a second that ticks over in the middle does not fail the test. Comparing local fields
        // with time() works because the zone is UTC.
        int64_t before = std::time(nullptr);
        DateFields fields{};
        ASSERT_TRUE(CurrentDateFields(kind, &fields)) << kind;
        int64_t after = std::time(nullptr);
        EXPECT_TRUE(IsValidDate(fields.year, fields.month, fields.day)) << kind;
        EXPECT_GE(FieldsToSeconds(fields), before) << kind;
        EXPECT_LE(FieldsToSeconds(fields), after) << kind;
    }
}

} // namespace

/*
 * Checks what the platform layer derives from the process environment, namely language, country,
 * sorting, date texts and time zone, along with its language and country tables. Most tests walk a
 * table of cases and set the variables inside the loop through ScopedEnv, so that each row runs
 * under its own settings. LC_ALL and LC_MESSAGES outrank LANG, which is why tests that vary LANG
 * alone clear the other two first. The last tests cover setting and reading variables, calendar
 * records, random bytes and the directory monitor.
 */
#include "platform/linux/os_linux.h"

#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/system.h"
#include "platform/test_util.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

using vxtest::ScopedEnv;

namespace
{
// Numbers in the platform's own country table. 232 is the highest one in use, as CountryTable
// checks by asking for 233.
constexpr int kAustria = 34, kUsa = 1, kBrazil = 5, kUkraine = 37, kZambia = 232;
constexpr time_t kTuesdayMorning = 1709622489;   // 2024-03-05 07:08:09 UTC
constexpr time_t kWednesdayMorning = 1709708889; // 2024-03-06 07:08:09 UTC
} // namespace

TEST(Locale, LanguageAndCountryFollowLang)
{
    // The language and the country are looked up separately: "de_" and "de_a" keep German though
    // the country is unknown. A charset or a modifier does not matter, so "ru_UA@x" still gives 17
    // and Ukraine. An unset LANG and an empty one count the same as "C".
    struct Case {
        const char *lang;
        int language, country;
    } cases[] = {
        {"de_AT.UTF-8", LANGUAGE_GERMAN, kAustria},
        {"C", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
        {nullptr, LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
        {"", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
        {"en_GB.UTF-8", LANGUAGE_ENGLISH, COUNTRY_UK},
        {"en_US", LANGUAGE_ENGLISH, kUsa},
        {"fr", 4, COUNTRY_UNKNOWN},
        {"pt_BR.ISO-8859-1", 6, kBrazil},
        {"ru_UA@x", 17, kUkraine},
        {"zu_ZM", 183, kZambia},
        {"xx_YY", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
        {"de_", LANGUAGE_GERMAN, COUNTRY_UNKNOWN},
        {"de_a", LANGUAGE_GERMAN, COUNTRY_UNKNOWN},
        {"DE_at", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN}, // codes are matched exactly
    };
    for (const Case &c : cases) {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv messages("LC_MESSAGES", nullptr);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(OsSystemLanguage(), c.language) << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(OsSystemCountry(), c.country) << (c.lang ? c.lang : "(unset)");
    }
}

TEST(Locale, LanguageTable)
{
    struct Case {
        int code;
        // A null native name means that the table has none, in which case OsLanguageName returns
        // null although the English name exists. The Czech name is split into two literals because
        // its e would otherwise be read as one more digit of the hex escape.
        const char *iso, *english, *native;
    } cases[] = {
        {0, "en", "english", "english"},
        {1, "de", "german", "deutsch"},
        {5, "es", "spanish", "espa\xC3\xB1ol"},
        {13, "el", "greek", "greek"},
        {14, "cs", "czech",
         "\xC4\x8D"
         "e\xC5\xA1tina"},
        {16, "hr", "croatian", "hrvatski"},
        {17, "ru", "russian", nullptr},
        {19, "ab", "abkhazian", nullptr},
        {87, "km", "centralkhmer", nullptr},
        {120, "nb", "norwegianbokmal", nullptr},
        {183, "zu", "zulu", nullptr},
    };
    for (const Case &c : cases) {
        const char *iso = nullptr, *english = nullptr;
        ASSERT_EQ(OsGetLanguageInfo(c.code, &iso, &english), 1) << c.code;
        EXPECT_STREQ(iso, c.iso);
        EXPECT_STREQ(english, c.english);
        EXPECT_STREQ(OsLanguageEnglishName(c.code), c.english);
        if (c.native)
            EXPECT_STREQ(OsLanguageName(c.code), c.native);
        else
            EXPECT_EQ(OsLanguageName(c.code), nullptr);
    }
    // 18 is a gap inside the table and 184 the first number after its end. A failed lookup leaves
    // the output pointer as it was, and an output that is not wanted may be null.
    for (int missing : {18, 184, -1}) {
        const char *iso = "untouched";
        EXPECT_EQ(OsGetLanguageInfo(missing, &iso, nullptr), 0);
        EXPECT_STREQ(iso, "untouched");
        EXPECT_EQ(OsLanguageName(missing), nullptr);
        EXPECT_EQ(OsLanguageEnglishName(missing), nullptr);
    }
    // The numbers 0 to 183 without the gap at 18 make 183 rows. As many different codes in the set
    // means that no ISO code appears twice.
    std::set<std::string> codes;
    int rows = 0, named = 0;
    for (int code = 0; code < 300; ++code) {
        const char *iso = nullptr;
        if (OsGetLanguageInfo(code, &iso, nullptr)) {
            ++rows;
            codes.insert(iso);
            named += OsLanguageName(code) != nullptr;
        }
    }
    EXPECT_EQ(rows, 183);
    EXPECT_EQ(codes.size(), 183u);
    EXPECT_EQ(named, 17);
}

TEST(Locale, CountryTable)
{
    const char *alpha2 = nullptr, *alpha3 = nullptr;
    ASSERT_EQ(OsGetCountryInfo(COUNTRY_UK, &alpha2, &alpha3), 1);
    EXPECT_STREQ(alpha2, "GB"); // the first of the two rows for the UK
    EXPECT_STREQ(alpha3, "GBR");
    ASSERT_EQ(OsGetCountryInfo(kAustria, &alpha2, &alpha3), 1);
    EXPECT_STREQ(alpha2, "AT");
    EXPECT_STREQ(alpha3, "AUT");
    // The first number after the gap at 38.
    ASSERT_EQ(OsGetCountryInfo(39, &alpha2, &alpha3), 1);
    EXPECT_STREQ(alpha3, "AFG");
    ASSERT_EQ(OsGetCountryInfo(kZambia, &alpha2, &alpha3), 1);
    EXPECT_STREQ(alpha2, "ZM");
    EXPECT_EQ(OsGetCountryInfo(COUNTRY_UNKNOWN, &alpha2, &alpha3), 0);
    EXPECT_EQ(OsGetCountryInfo(233, &alpha2, &alpha3), 0);
    int rows = 0;
    // Each lookup returns 1 or 0, so the sum counts the rows. The range starts below zero and runs
    // past the end to show that numbers outside the table are refused.
    for (int code = -5; code < 300; ++code)
        rows += OsGetCountryInfo(code, nullptr, nullptr);
    EXPECT_EQ(rows, 232); // every number from 0 to 232 but 38
    // The ISO code for the country is GB, but the second row for the UK lets "UK" be recognised as
    // well.
    ScopedEnv lang("LANG", "en_UK");
    EXPECT_EQ(OsSystemCountry(), COUNTRY_UK);
}

TEST(Locale, TimeZoneOffsetsAreMinutesWest)
{
    // TZ counts hours west of Greenwich as positive, and so does the result: "CET-1" is one hour
    // east and gives -60, and -5:30 gives -(5 * 60 + 30) = -330. In the last row summer time adds
    // its usual hour to the one hour east, hence -120 with the daylight flag set.
    struct Case {
        const char *tz;
        int minutes, daylight;
    } cases[] = {
        {"UTC0", 0, 0},
        {"CET-1", -60, 0},
        {"EST5", 300, 0},
        {"<+0530>-5:30", -330, 0},
        {"AAA-1BBB,0/0,J365/25", -120, 1}, // summer time all year
    };
    for (const Case &c : cases) {
        ScopedEnv tz("TZ", c.tz);
        int summerTime = -1;
        EXPECT_EQ(OsGetTimeZone(&summerTime), c.minutes) << c.tz;
        EXPECT_EQ(summerTime, c.daylight) << c.tz;
    }
}

TEST(Locale, FormatDateTypes)
{
    // A fixed zone one hour east of UTC without summer time, so 07:08:09 UTC is 08:08:09 local
    // time on any machine.
    ScopedEnv tz("TZ", "CET-1");
    // Type 1 gives local date and time, type 4 the same in UTC. Type 2 puts the time into the date
    // buffer, type 3 the weekday in the user's language, and type 0 the short date in the order
    // the locale uses. Types 0, 2 and 3 leave the time text empty, and the unknown type 9 gives
    // two empty texts.
    struct Case {
        int type;
        const char *lang;
        time_t when;
        const char *date, *time;
    } cases[] = {
        {1, "C", kTuesdayMorning, "03-05-2024", "08:08:09"},
        {4, "C", kTuesdayMorning, "03-05-2024", "07:08:09"},
        {2, "C", kTuesdayMorning, "08:08:09", ""},
        {3, "en_US.UTF-8", kTuesdayMorning, "Tuesday", ""},
        {3, "de_DE.UTF-8", kTuesdayMorning, "Dienstag", ""},
        {3, "es_ES.UTF-8", kWednesdayMorning, "mi\xC3\xA9rcoles", ""},
        {0, "en_US.UTF-8", kTuesdayMorning, "3/5/24", ""},
        {0, "de_DE.UTF-8", kTuesdayMorning, "05.03.24", ""},
        {9, "C", kTuesdayMorning, "", ""},
    };
    for (const Case &c : cases) {
        ScopedEnv lang("LANG", c.lang);
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv messages("LC_MESSAGES", nullptr);
        char date[64] = "", time[64] = "";
        OsFormatDateAt(c.when, c.type, date, sizeof date, time, sizeof time);
        EXPECT_STREQ(date, c.date) << c.type << " " << c.lang;
        EXPECT_STREQ(time, c.time) << c.type << " " << c.lang;
    }
    {
        // With ISO-8859-1 as the text encoding the same weekday comes back with a single byte for
        // the accented letter. The time buffer may be null with size 0.
        vxtest::ScopedLatin1 latin1;
        ScopedEnv lang("LANG", "es_ES.UTF-8");
        char date[64] = "";
        OsFormatDateAt(kWednesdayMorning, 3, date, sizeof date, nullptr, 0);
        EXPECT_STREQ(date, "mi\xE9rcoles");
    }
    // The current time cannot be predicted, so only the lengths are checked: 10 characters for
    // MM-DD-YYYY and 8 for HH:MM:SS.
    char now[64] = "", clock[64] = "";
    OsFormatDate(1, now, sizeof now, clock, sizeof clock);
    EXPECT_EQ(std::strlen(now), 10u);
    EXPECT_EQ(std::strlen(clock), 8u);
}

TEST(Locale, LocalizedComparison)
{
    // The result is exactly -1, 0 or 1. Without case "a" equals "A"; with case the small letter
    // comes first.
    struct Case {
        const char *lang;
        const char *a, *b;
        int caseSensitive, order;
    } cases[] = {
        {"en_US.UTF-8", "a", "A", 0, 0},
        {"en_US.UTF-8", "a", "A", 1, -1},
        {"en_US.UTF-8", "a", "b", 0, -1},
        {"en_US.UTF-8", "B", "a", 0, 1},
        {"en_US.UTF-8", "same", "same", 1, 0},
        {"en_US.UTF-8", "\xC3\xA9", "e", 0, 1}, // accents still count without case
        {"de_DE.UTF-8", "\xC3\xA4", "z", 0, -1},
        {"sv_SE.UTF-8", "\xC3\xA4", "z", 0, 1}, // Swedish sorts a-umlaut after z
        {"C", "b", "a", 0, 1},
    };
    for (const Case &c : cases) {
        ScopedEnv lang("LANG", c.lang);
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv messages("LC_MESSAGES", nullptr);
        EXPECT_EQ(OsCompareLocale(c.a, c.b, c.caseSensitive), c.order) << c.lang << " " << c.a << " " << c.b;
    }
    vxtest::ScopedLatin1 latin1;
    ScopedEnv lang("LANG", "sv_SE.UTF-8");
    ScopedEnv all("LC_ALL", nullptr);
    // 0xE4 is a-umlaut in ISO-8859-1, so the order must match the Swedish row above, which passes
    // the same letter in UTF-8.
    EXPECT_EQ(OsCompareLocale("\xE4", "z", 0), 1);
}

TEST(Locale, UserLocaleComesFromTheEnvironment)
{
    // The charset and the modifier are cut off, so "de_AT.UTF-8@euro" gives "de_AT". "C" and
    // "POSIX" name no user locale and give an empty text. A value with characters that no locale
    // name has is dropped as a whole, not shortened to "en".
    struct Case {
        const char *all, *messages, *lang, *locale;
    } cases[] = {
        {nullptr, nullptr, "de_AT.UTF-8@euro", "de_AT"},
        {"sv_SE.UTF-8", nullptr, "de_DE.UTF-8", "sv_SE"},
        {nullptr, "fr_FR", "de_DE", "fr_FR"},
        {nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, "POSIX", ""},
        {nullptr, nullptr, "en;rm -rf", ""},
    };
    for (const Case &c : cases) {
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(OsUserLocale(), c.locale) << c.lang;
    }
}

TEST(Locale, OneRunSpeaksOneLanguage)
{
    // Language, country, sorting and dates follow LC_ALL, then LC_MESSAGES, then LANG; the
    // sorting and time categories never pull in a second language.
    struct Case {
        const char *all, *messages, *lang;
        int language, country;
        const char *locale;
    } cases[] = {
        {"de_AT.UTF-8", "fr_FR", "en_US", LANGUAGE_GERMAN, kAustria, "de_AT"},
        {nullptr, "pt_BR", "en_US", 6, kBrazil, "pt_BR"},
        {"", "", "ru_UA", 17, kUkraine, "ru_UA"},
        {nullptr, nullptr, "en_US", LANGUAGE_ENGLISH, kUsa, "en_US"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        // Swedish is set for sorting as a trap: if LC_COLLATE were followed, the comparison at the
        // end of the loop would give 1 and not -1.
        ScopedEnv collate("LC_COLLATE", "sv_SE.UTF-8");
        ScopedEnv time("LC_TIME", "sv_SE.UTF-8");
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(OsSystemLanguage(), c.language);
        EXPECT_EQ(OsSystemCountry(), c.country);
        EXPECT_EQ(OsUserLocale(), c.locale);
        // German and Portuguese sort a-umlaut before z, Swedish after it.
        EXPECT_EQ(OsCompareLocale("\xC3\xA4", "z", 0), -1);
    }
}

TEST(Environment, SetGetAndUnset)
{
    EXPECT_EQ(OsSetEnv("VX_PLATFORM_TEST", "value one"), 0);
    // The value comes back as a string that the caller owns and frees with MemFree.
    char *value = OsGetEnv("VX_PLATFORM_TEST");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "value one");
    MemFree(value);
    // Setting a name that already exists replaces its value.
    EXPECT_EQ(OsSetEnv("VX_PLATFORM_TEST", "two"), 0);
    value = OsGetEnv("VX_PLATFORM_TEST");
    EXPECT_STREQ(value, "two");
    MemFree(value);
    EXPECT_EQ(OsUnsetEnv("VX_PLATFORM_TEST"), 0);
    EXPECT_EQ(OsGetEnv("VX_PLATFORM_TEST"), nullptr);
    // A name that is empty, null or contains an equals sign is refused. A null value is an error
    // too and does not unset the variable, whereas unsetting a null name does nothing and returns
    // 0.
    EXPECT_EQ(OsSetEnv("BAD=NAME", "x"), OS_ERR_SET_ENV);
    EXPECT_EQ(OsSetEnv("", "x"), OS_ERR_SET_ENV);
    EXPECT_EQ(OsSetEnv(nullptr, "x"), OS_ERR_SET_ENV);
    EXPECT_EQ(OsSetEnv("VX_PLATFORM_TEST", nullptr), OS_ERR_SET_ENV);
    EXPECT_EQ(OsGetEnv(nullptr), nullptr);
    EXPECT_EQ(OsUnsetEnv(nullptr), 0);
}

TEST(CalendarTime, LocalTimeAndMakeTimeRoundTrip)
{
    ScopedEnv tz("TZ", "CET-1");
    time_t times[2] = {0, kTuesdayMorning};
    DateTimeRecord record{};
    // The last argument is an index into the array: 1 picks the second time, not the epoch before
    // it.
    OsLocalTime(times, &record, 1);
    EXPECT_EQ(record.seconds, 9);
    EXPECT_EQ(record.minutes, 8);
    EXPECT_EQ(record.hours, 8);
    EXPECT_EQ(record.day, 5);
    // Months count from 0, so 2 is March, while days count from 1 and the year is written in full.
    EXPECT_EQ(record.month, 2);
    EXPECT_EQ(record.year, 2024);
    time_t back[3] = {0, 0, 0};
    // Here too the last argument is an index, so the result lands in back[2]. The return value is
    // 1 on success, unlike the calls that return 0 for it.
    EXPECT_EQ(OsMakeTime(&record, back, 2), 1);
    EXPECT_EQ(back[2], kTuesdayMorning);

    // One o'clock local time on 1 January 1970 is midnight UTC in this zone, which is time 0.
    DateTimeRecord epoch{0, 0, 1, 1, 0, 1970};
    EXPECT_EQ(OsMakeTime(&epoch, back, 0), 1);
    EXPECT_EQ(back[0], 0);
    // A year far out of range is reported by returning 0.
    DateTimeRecord impossible{0, 0, 0, 1, 0, INT32_MIN};
    EXPECT_EQ(OsMakeTime(&impossible, back, 0), 0);
}

TEST(RandomBytes, FillsTheWholeBuffer)
{
    unsigned char first[16] = {0}, second[16] = {0};
    EXPECT_EQ(OsRandomBytes(first, sizeof first), 1);
    EXPECT_EQ(OsRandomBytes(second, sizeof second), 1);
    // Two draws of 16 random bytes are equal by chance once in 2^128, so a match means that the
    // buffers were not filled with random data.
    EXPECT_NE(std::memcmp(first, second, 16), 0);
    // A length of zero counts as success.
    EXPECT_EQ(OsRandomBytes(first, 0), 1);
}

// Starting a monitor returns null, and stopping one hands back the pointer it was given.
TEST(DirectoryMonitor, IsNotAvailable)
{
    int record = 0;
    EXPECT_EQ(OsMonitorDirectory("/tmp", &record), nullptr);
    EXPECT_EQ(OsStopMonitorDirectory(&record), &record);
}

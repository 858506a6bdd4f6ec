// The date, time-stamp, time-zone, catalog and encoding commands of the system library,
// and its table of time commands. Calendar arithmetic is dates.cpp's; the clock, the time
// zone and the localized names come from the platform layer.
#include "libs/system/system_time.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "io/dos/dates.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/objects.h"
#include "kernel/vfs/vfs.h"
#include "libs/system/timer_commands.h"
#include "platform/environment.h"
#include "platform/system.h"
#include "platform/time_console.h"
#include "vm/api.h"

#include <cmath>
#include <cstring>
#include <ctime>

OsCatalog *AppletCatalog = nullptr;

namespace
{

// Kinds of GetDate and parts of GetDateNum.
enum : int { DATE_LOCALNATIVE = 0, DATE_LOCAL = 1, DATE_UTC = 2 };
enum : int { DATEPART_YEAR = 0, DATEPART_MONTH = 1, DATEPART_DAY = 2, DATEPART_TIME = 3 };

// OsFormatDate's kinds.
enum : int { OSDATE_SHORT = 0, OSDATE_LOCAL = 1, OSDATE_TIME = 2, OSDATE_WEEKDAY = 3, OSDATE_UTC = 4 };

int PushDateString(VmState *state, const DateFields &fields)
{
    char buffer[kDateBufferSize];
    lua_pushstring(state, FormatDateTime(fields, buffer, sizeof buffer));
    return 1;
}

// The date string argument at the index, read and checked: 20 characters, a known month,
// no year before 1970 when notBeforeEpoch is set, a valid date and time. 1285 otherwise.
ErrorCode ReadDateArg(VmState *state, int index, bool notBeforeEpoch, DateFields *fields)
{
    size_t length = 0;
    const char *text = luaL_checklstring(state, index, &length);
    if (!ParseDateString(text, length, false, fields)) return ERR_INVALIDDATE;
    if (notBeforeEpoch && fields->year < 1970) return ERR_INVALIDDATE;
    if (!IsValidDate(fields->year, fields->month, fields->day) ||
        !IsValidTime(fields->hour, fields->minute, fields->second))
        return ERR_INVALIDDATE;
    return 0;
}

// The local time of a second count through the platform; false when it cannot break it down.
bool LocalFields(int64_t seconds, DateFields *fields)
{
    time_t times[1] = {static_cast<time_t>(seconds)};
    DateTimeRecord record{};
    OsLocalTime(times, &record, 0);
    if (record.day == 0) return false;
    *fields =
        DateFields{record.year, record.month + 1, record.day, record.hours, record.minutes, record.seconds};
    return true;
}

// Local time minus UTC, in seconds, at a moment.
bool ZoneOffsetAt(int64_t seconds, int64_t *offset)
{
    DateFields local{};
    if (!LocalFields(seconds, &local)) return false;
    *offset = FieldsToSeconds(local) - seconds;
    return true;
}

// The seconds since 1970 of a local date and time, as mktime gives them with dst as its
// daylight-saving flag: -1 lets the system decide, 0 reads the time as standard time and
// 1 as daylight time. The platform decides for -1; the other two take the zone's standard
// and daylight offsets of that year (the smaller and the larger of January and July, or
// one hour ahead of standard time in a zone without daylight saving time).
bool LocalToSeconds(const DateFields &fields, int dst, int64_t *out)
{
    DateTimeRecord record{fields.second, fields.minute,    fields.hour,
                          fields.day,    fields.month - 1, fields.year};
    time_t times[1] = {0};
    if (!OsMakeTime(&record, times, 0)) return false;
    int64_t decided = times[0];
    if (dst < 0) {
        *out = decided;
        return true;
    }
    int64_t january = 0, july = 0, now = 0;
    if (!ZoneOffsetAt(FieldsToSeconds(DateFields{fields.year, 1, 1, 12, 0, 0}), &january) ||
        !ZoneOffsetAt(FieldsToSeconds(DateFields{fields.year, 7, 1, 12, 0, 0}), &july) ||
        !ZoneOffsetAt(decided, &now)) {
        return false;
    }
    int64_t standard = january < july ? january : july;
    int64_t daylight = january < july ? july : january;
    bool decidedDaylight = daylight != standard && now == daylight;
    // A zone without daylight saving time reads a daylight time as one hour ahead, as mktime does.
    if (daylight == standard) daylight = standard + 3600;
    if ((dst > 0) == decidedDaylight) {
        *out = decided;
        return true;
    }
    *out = FieldsToSeconds(fields) - (dst > 0 ? daylight : standard);
    return true;
}

} // namespace

// ---- Current date and time ---------------------------------------------------------------

int GetDateCommand(VmState *state)
{
    int kind = VmOptInt(state, 1, DATE_LOCALNATIVE);
    if (kind == DATE_LOCALNATIVE) {
        char buffer[256] = "";
        OsFormatDate(OSDATE_SHORT, buffer, sizeof buffer, nullptr, 0);
        lua_pushstring(state, buffer);
        return 1;
    }
    if (kind != DATE_LOCAL && kind != DATE_UTC) return ERR_WRONGUSAGE;
    DateFields fields{};
    if (!CurrentDateFields(kind == DATE_LOCAL ? OSDATE_LOCAL : OSDATE_UTC, &fields)) return ERR_INTERNAL;
    return PushDateString(state, fields);
}

int GetTimeCommand(VmState *state)
{
    int seconds = VmOptInt(state, 1, 0);
    char buffer[64] = "";
    OsFormatDate(OSDATE_TIME, buffer, sizeof buffer, nullptr, 0);
    // "HH:MM:SS" without its seconds.
    if (!seconds && std::strlen(buffer) > 5) buffer[5] = 0;
    lua_pushstring(state, buffer);
    return 1;
}

int GetWeekdayCommand(VmState *state)
{
    char buffer[256] = "";
    OsFormatDate(OSDATE_WEEKDAY, buffer, sizeof buffer, nullptr, 0);
    lua_pushstring(state, buffer);
    return 1;
}

int GetDateNumCommand(VmState *state)
{
    int part = VmCheckInt(state, 1);
    DateFields now{};
    if (!CurrentDateFields(OSDATE_LOCAL, &now)) return ERR_INTERNAL;
    double value = 0;
    switch (part) {
    case DATEPART_YEAR:
        value = now.year;
        break;
    case DATEPART_MONTH:
        value = now.month;
        break;
    case DATEPART_DAY:
        value = now.day;
        break;
    case DATEPART_TIME:
        value = now.hour * 10000 + now.minute * 100 + now.second;
        break;
    default:
        break;
    }
    lua_pushnumber(state, value);
    return 1;
}

// ---- Date strings ------------------------------------------------------------------------

int CompareDatesCommand(VmState *state)
{
    size_t lengthA = 0, lengthB = 0;
    const char *a = luaL_checklstring(state, 1, &lengthA);
    const char *b = luaL_checklstring(state, 2, &lengthB);
    bool dateOnly = VmOptInt(state, 3, 0) != 0;
    DateFields x{}, y{};
    if (!ParseDateString(a, lengthA, dateOnly, &x) || !ParseDateString(b, lengthB, dateOnly, &y))
        return ERR_INVALIDDATE;
    const int left[] = {x.year, x.month, x.day, x.hour, x.minute, x.second};
    const int right[] = {y.year, y.month, y.day, y.hour, y.minute, y.second};
    int result = 0;
    for (int i = 0; i < 6 && result == 0; i++) {
        if (left[i] != right[i]) result = left[i] > right[i] ? 1 : 2;
    }
    lua_pushnumber(state, result);
    return 1;
}

int ValidateDateCommand(VmState *state)
{
    DateFields fields{};
    lua_pushnumber(state, ReadDateArg(state, 1, false, &fields) == 0 ? 1 : 0);
    return 1;
}

int ParseDateCommand(VmState *state)
{
    size_t length = 0;
    const char *text = luaL_checklstring(state, 1, &length);
    DateFields fields{};
    if (!ParseDateString(text, length, false, &fields)) return ERR_INVALIDDATE;
    lua_newtable(state);
    SetTableInt(state, "mday", fields.day);
    SetTableInt(state, "mon", fields.month);
    SetTableInt(state, "year", fields.year);
    SetTableInt(state, "hour", fields.hour);
    SetTableInt(state, "min", fields.minute);
    SetTableInt(state, "sec", fields.second);
    // Our own day arithmetic: right for every year the string can hold.
    SetTableInt(state, "wday", Weekday(fields.year, fields.month, fields.day));
    SetTableInt(state, "yday", DayOfYear(fields.year, fields.month, fields.day));
    return 1;
}

int MakeDateCommand(VmState *state)
{
    luaL_checktable(state, 1);
    DateFields fields{};
    int *const outputs[] = {&fields.day,  &fields.month,  &fields.year,
                            &fields.hour, &fields.minute, &fields.second};
    const char *const keys[] = {"mday", "mon", "year", "hour", "min", "sec"};
    for (int i = 0; i < 6; i++) {
        if (!GetTableIntField(state, 1, keys[i], outputs[i], nullptr)) return ERR_WRONGUSAGE;
    }
    if (!IsValidDate(fields.year, fields.month, fields.day) ||
        !IsValidTime(fields.hour, fields.minute, fields.second))
        return ERR_INVALIDDATE;
    return PushDateString(state, fields);
}

int DateToTimestampCommand(VmState *state)
{
    DateFields fields{};
    if (ErrorCode code = ReadDateArg(state, 1, true, &fields)) return code;
    int dst = VmOptInt(state, 2, -1);
    int64_t seconds = 0;
    if (!LocalToSeconds(fields, dst, &seconds)) return ERR_INTERNAL;
    lua_pushnumber(state, static_cast<double>(seconds));
    return 1;
}

int TimestampToDateCommand(VmState *state)
{
    double t = VmCheckNumber(state, 1);
    int absolute = VmOptInt(state, 2, 0);
    if (!absolute) t += TimestampBase;
    // Far beyond any year an int holds, or not a number: nothing to break down.
    if (!(std::fabs(t) < 4.0e18)) return ERR_INTERNAL;
    auto seconds = static_cast<int64_t>(t);
    if (!absolute) seconds -= static_cast<int64_t>(OsGetTimeZone(nullptr)) * 60;
    DateFields fields{};
    if (!SecondsToFields(seconds, &fields)) return ERR_INTERNAL;
    return PushDateString(state, fields);
}

int DateToUTCCommand(VmState *state)
{
    DateFields fields{};
    if (ErrorCode code = ReadDateArg(state, 1, true, &fields)) return code;
    int dst = VmOptInt(state, 2, -1);
    int64_t seconds = 0;
    DateFields utc{};
    if (!LocalToSeconds(fields, dst, &seconds) || !SecondsToFields(seconds, &utc)) return ERR_INTERNAL;
    return PushDateString(state, utc);
}

int UTCToDateCommand(VmState *state)
{
    DateFields fields{};
    if (ErrorCode code = ReadDateArg(state, 1, false, &fields)) return code;
    DateFields local{};
    if (!LocalFields(FieldsToSeconds(fields), &local)) return ERR_INTERNAL;
    return PushDateString(state, local);
}

int GetTimeZoneCommand(VmState *state)
{
    int daylightSaving = 0;
    int minutes = OsGetTimeZone(&daylightSaving);
    lua_pushnumber(state, minutes);
    lua_pushnumber(state, daylightSaving);
    return 2;
}

int GetTimestampCommand(VmState *state)
{
    int absolute = VmOptInt(state, 1, 0);
    double now = OsGetSeconds();
    lua_pushnumber(state, absolute ? now : now - TimestampBase);
    return 1;
}

int IsUnicodeCommand(VmState *state)
{
    lua_pushnumber(state, Utf8Mode);
    return 1;
}

// ---- Catalog -----------------------------------------------------------------------------

int OpenCatalogCommand(VmState *state)
{
    const char *name = luaL_checklstring(state, 1, nullptr);
    if (AppletCatalog) {
        OsFreeCatalog(AppletCatalog);
        AppletCatalog = nullptr;
    }
    // A catalog that cannot be opened leaves the applet without one, silently.
    AppletCatalog = OsOpenCatalog(name);
    return 0;
}

int GetCatalogStringCommand(VmState *state)
{
    int n = VmCheckInt(state, 1);
    const char *defaultText = luaL_checklstring(state, 2, nullptr);
    lua_pushstring(state, AppletCatalog ? OsGetCatalogString(AppletCatalog, n, defaultText) : defaultText);
    return 1;
}

int CloseCatalogCommand(VmState *)
{
    if (AppletCatalog) {
        OsFreeCatalog(AppletCatalog);
        AppletCatalog = nullptr;
    }
    return 0;
}

// ---- Set-up ------------------------------------------------------------------------------

ErrorCode RegisterTimerObjectList()
{
    return RegisterObjectList(&TimerList);
}

void FreeSystemTimeState(VmState *state)
{
    FreeTimers(state);
    if (AppletCatalog) {
        OsFreeCatalog(AppletCatalog);
        AppletCatalog = nullptr;
    }
}

// Sub-table 0 of the plug-in services: the system runtime library, with the paths of the
// runtime's text encoding converted for the system, the runtime's own case rules, and the
// time and stat records of the plug-in interface instead of the system's.
#include "plugins/services.h"

#include "common/memory.h"
#include "common/text_encoding.h"
#include "platform/files.h"
#include "plugins/internal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>

namespace
{

// A path in the system's form for the lifetime of the object.
class SystemPath
{
  public:
    // The original pointer is kept, not copied, so the caller's string must outlive the object.
    explicit SystemPath(const char *path) : converted_(path ? OsPathToUtf8(path, 0) : nullptr), path_(path) {}
    ~SystemPath() { MemFree(converted_); }
    // The object owns the converted string; a copy would free it a second time.
    SystemPath(const SystemPath &) = delete;
    SystemPath &operator=(const SystemPath &) = delete;
    // Falls back to the caller's path when the conversion gave nothing.
    const char *get() const { return converted_ ? converted_ : path_; }

  private:
    char *converted_;
    const char *path_;
};

FILE *PluginFOpen(const char *path, const char *mode)
{
    // A null path or mode yields a null file instead of reaching OsFOpen.
    FILE *file = path && mode ? OsFOpen(path, mode, 0) : nullptr;
    // Called for failed opens too, with a null file. PluginFClose makes the matching call, so
    // files opened for a saver should be closed through this table.
    NoteSaverFileOpened(path, file);
    return file;
}

int PluginToLower(int c)
{
    // The character is passed as an unsigned 32-bit code, so -1 arrives as 0xFFFFFFFF.
    return static_cast<int>(ToLowerChar(static_cast<uint32_t>(c)));
}

int PluginToUpper(int c)
{
    return static_cast<int>(ToUpperChar(static_cast<uint32_t>(c)));
}

int PluginCompareNoCase(const char *a, const char *b)
{
    return CompareNoCase(a, b);
}

int PluginCompareNoCaseN(const char *a, const char *b, size_t n)
{
    return CompareNoCaseN(a, b, n);
}

char *PluginLowerString(char *text)
{
    return LowerString(text);
}

char *PluginUpperString(char *text)
{
    return UpperString(text);
}

int PluginGetTimeOfDay(struct timeval *now, void *)
{
    // The second argument, the system's time zone, is ignored.
    return gettimeofday(now, nullptr);
}

time_t PluginTime(time_t *out)
{
    return std::time(out);
}

long PluginLrint(double x)
{
    // Follows the current rounding mode; by default halves go to the even number, so 2.5 gives 2
    // and 3.5 gives 4.
    return std::lrint(x);
}

void ToRecord(const std::tm &parts, PluginTimeRecord *record)
{
    record->recordSize = sizeof(PluginTimeRecord);
    record->seconds = parts.tm_sec;
    record->minutes = parts.tm_min;
    record->hours = parts.tm_hour;
    record->dayOfMonth = parts.tm_mday;
    // The system's counting is kept: months run from 0 and years from 1900, so March 2024 is month
    // 2, year 124.
    record->month = parts.tm_mon;
    record->year = parts.tm_year;
    record->dayOfWeek = parts.tm_wday;
    record->dayOfYear = parts.tm_yday;
    record->daylightSaving = parts.tm_isdst;
    record->utcOffset = static_cast<int32_t>(parts.tm_gmtoff);
    // Only the pointer is copied; the zone's name stays in storage this record does not own.
    record->zone = parts.tm_zone;
}

std::tm FromRecord(const PluginTimeRecord *record)
{
    // Cleared first so that members without a counterpart in the record are zero. The record's
    // size field is not read.
    std::tm parts{};
    parts.tm_sec = record->seconds;
    parts.tm_min = record->minutes;
    parts.tm_hour = record->hours;
    parts.tm_mday = record->dayOfMonth;
    parts.tm_mon = record->month;
    parts.tm_year = record->year;
    parts.tm_wday = record->dayOfWeek;
    parts.tm_yday = record->dayOfYear;
    parts.tm_isdst = record->daylightSaving;
    parts.tm_gmtoff = record->utcOffset;
    parts.tm_zone = record->zone;
    return parts;
}

// Each of the two shares one buffer among all callers, as the system's functions do.
PluginTimeRecord *PluginLocalTime(const time_t *t)
{
    static PluginTimeRecord buffer;
    std::tm parts{};
    // The conversion goes into a local first, so a failure leaves the shared record with its
    // earlier contents.
    if (!t || !localtime_r(t, &parts)) return nullptr;
    ToRecord(parts, &buffer);
    return &buffer;
}

PluginTimeRecord *PluginGmTime(const time_t *t)
{
    // Separate from the buffer of PluginLocalTime, so a plug-in can hold one result of each at the
    // same time.
    static PluginTimeRecord buffer;
    std::tm parts{};
    if (!t || !gmtime_r(t, &parts)) return nullptr;
    ToRecord(parts, &buffer);
    return &buffer;
}

char *PluginAscTime(const PluginTimeRecord *record)
{
    // The next call overwrites this text, so a plug-in that wants to keep it must copy it.
    static char buffer[64];
    if (!record) return nullptr;
    std::tm parts = FromRecord(record);
    return asctime_r(&parts, buffer);
}

char *PluginCTime(const time_t *t)
{
    static char buffer[64];
    return t ? ctime_r(t, buffer) : nullptr;
}

time_t PluginMkTime(PluginTimeRecord *record)
{
    // The same value mktime gives on failure, so a plug-in needs only one test.
    if (!record) return -1;
    std::tm parts = FromRecord(record);
    time_t result = std::mktime(&parts);
    // mktime corrects out-of-range parts, and the record is rewritten to match: day 32 of month 0
    // comes back as day 1 of month 1, with the weekday and day of the year filled in.
    ToRecord(parts, record);
    return result;
}

size_t PluginStrfTime(char *buffer, size_t size, const char *format, const PluginTimeRecord *record)
{
    if (!record || !buffer || !format || size == 0) return 0;
    std::tm parts = FromRecord(record);
    // A result of 0 also means that the text did not fit; the buffer's contents are then not to be
    // used.
    return std::strftime(buffer, size, format, &parts);
}

clock_t PluginClock()
{
    return std::clock();
}

double PluginDiffTime(time_t end, time_t start, double *out)
{
    double difference = std::difftime(end, start);
    // The difference is given both ways, as the result and through the optional pointer.
    if (out) *out = difference;
    return difference;
}

void FillStat(const struct stat &status, PluginStatRecord *record)
{
    uint32_t flags = S_ISDIR(status.st_mode) ? PLUGINSTAT_DIRECTORY : 0;
    struct Bit {
        mode_t mode;
        uint32_t flag;
    };
    // The plug-in interface has its own permission bits, so the mode cannot be copied across. Mode
    // 0644 sets 0x1, 0x2, 0x200 and 0x1000, together 0x1203; mode 0755 gives 0x5A0B. A directory
    // carries PLUGINSTAT_DIRECTORY besides.
    static const Bit kBits[] = {
        {S_IRUSR, 0x1},   {S_IWUSR, 0x2},    {S_IXUSR, 0x8},    {S_IRGRP, 0x200},  {S_IWGRP, 0x400},
        {S_IXGRP, 0x800}, {S_IROTH, 0x1000}, {S_IWOTH, 0x2000}, {S_IXOTH, 0x4000},
    };
    for (const Bit &bit : kBits)
        if (status.st_mode & bit.mode) flags |= bit.flag;
    record->flags = flags;
    record->size = static_cast<uint64_t>(status.st_size);
    record->accessed = static_cast<uint32_t>(status.st_atime);
    record->modified = static_cast<uint32_t>(status.st_mtime);
    record->changed = static_cast<uint32_t>(status.st_ctime);
}

int PluginFStat(int descriptor, PluginStatRecord *record)
{
    if (!record) return -1;
    struct stat status;
    // On failure the record is not written, and errno holds the reason; the null check above
    // returns -1 without setting it.
    if (fstat(descriptor, &status) != 0) return -1;
    FillStat(status, record);
    return 0;
}

int PluginStat(const char *path, PluginStatRecord *record)
{
    if (!record || !path) return -1;
    SystemPath systemPath(path);
    struct stat status;
    // The converted path is released only when systemPath goes out of scope, after the call has
    // used it.
    if (stat(systemPath.get(), &status) != 0) return -1;
    FillStat(status, record);
    return 0;
}

int PluginRename(const char *from, const char *to)
{
    if (!from || !to) return -1;
    // Both conversions have to stay alive until rename returns, which is why each is a named
    // object.
    SystemPath a(from), b(to);
    return std::rename(a.get(), b.get());
}

int PluginRemove(const char *path)
{
    if (!path) return -1;
    SystemPath systemPath(path);
    // On POSIX systems this removes an empty directory as well as a file.
    return std::remove(systemPath.get());
}

int PluginGetErrno()
{
    return errno;
}

int *PluginSetErrno(int value)
{
    errno = value;
    // errno belongs to the calling thread, so the address must not be handed to another one.
    return &errno;
}

char *PluginStrError(int code)
{
    return std::strerror(code);
}

FILE *PluginStdin()
{
    // Streams must come from the same C library as the functions in this table that take them, so
    // plug-ins should fetch them here.
    return stdin;
}

FILE *PluginStdout()
{
    return stdout;
}

FILE *PluginStderr()
{
    return stderr;
}

int *PluginErrnoAddress()
{
    return &errno;
}

// The system's own functions, wrapped where a macro or an overload stands in the way.
// A saver's file that lost bytes, even ones the saver was told of, never replaces the old one.
int PluginFClose(FILE *f)
{
    if (!f) return EOF;
    // The pointer may not be used once the file is closed, so its value is saved as a number for
    // the note below.
    const auto handle = reinterpret_cast<uintptr_t>(f);
    // Must be read before fclose, which ends the stream. If a write failed earlier but the close
    // itself succeeds, the result is 0 while lost is true, and the saver's file is still reported
    // as damaged.
    const bool lost = std::ferror(f) != 0;
    const int result = std::fclose(f);
    NoteSaverFileClosed(handle, lost || result != 0);
    return result;
}
int PluginFSeek(FILE *f, long offset, int whence)
{
    return std::fseek(f, offset, whence);
}
long PluginFTell(FILE *f)
{
    return std::ftell(f);
}
size_t PluginFRead(void *b, size_t s, size_t n, FILE *f)
{
    // Counts whole items, not bytes: with 10 bytes left, items of 4 give 2.
    return std::fread(b, s, n, f);
}
size_t PluginFWrite(const void *b, size_t s, size_t n, FILE *f)
{
    return std::fwrite(b, s, n, f);
}
int PluginFGetC(FILE *f)
{
    // The result must be kept in an int; in a char, EOF could not be told from the byte 0xFF.
    return std::fgetc(f);
}
int PluginFPutC(int c, FILE *f)
{
    return std::fputc(c, f);
}
int PluginFError(FILE *f)
{
    return std::ferror(f);
}
int PluginFEof(FILE *f)
{
    return std::feof(f);
}
void PluginClearErr(FILE *f)
{
    std::clearerr(f);
}
int PluginFileNo(FILE *f)
{
    return fileno(f);
}
int PluginFFlush(FILE *f)
{
    return std::fflush(f);
}
int PluginUngetC(int c, FILE *f)
{
    return std::ungetc(c, f);
}
int PluginFPuts(const char *s, FILE *f)
{
    return std::fputs(s, f);
}
char *PluginFGets(char *b, int n, FILE *f)
{
    return std::fgets(b, n, f);
}
void *PluginMalloc(size_t n)
{
    // This is the C heap, not the player's MemAlloc; blocks from here go back through PluginFree
    // or PluginRealloc.
    return std::malloc(n);
}
void *PluginCalloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void *PluginRealloc(void *p, size_t n)
{
    // When this fails the old block remains valid and still belongs to the plug-in.
    return std::realloc(p, n);
}
void PluginFree(void *p)
{
    std::free(p);
}
char *PluginStrDup(const char *s)
{
    // The copy is on the C heap, so the plug-in releases it with PluginFree.
    return strdup(s);
}
void PluginQSort(void *b, size_t n, size_t s, int (*c)(const void *, const void *))
{
    std::qsort(b, n, s, c);
}
double PluginStrToD(const char *s, char **e)
{
    return std::strtod(s, e);
}
long PluginStrToL(const char *s, char **e, int base)
{
    return std::strtol(s, e, base);
}
unsigned long PluginStrToUL(const char *s, char **e, int base)
{
    return std::strtoul(s, e, base);
}
int PluginVFPrintf(FILE *f, const char *format, va_list a)
{
    // The list is used up by the call; the caller must not read on from it and still has to end
    // it.
    return std::vfprintf(f, format, a);
}
int PluginVSNPrintf(char *b, size_t n, const char *format, va_list a)
{
    // Returns the length the full text needs: "hello" with n 4 writes "hel" and a zero, and
    // returns 5.
    return std::vsnprintf(b, n, format, a);
}
int PluginVPrintf(const char *format, va_list a)
{
    return std::vprintf(format, a);
}
int PluginVSScanf(const char *s, const char *format, va_list a)
{
    return std::vsscanf(s, format, a);
}
int PluginVFScanf(FILE *f, const char *format, va_list a)
{
    return std::vfscanf(f, format, a);
}

} // namespace

// Entries are matched to the library's members by position. Two with the same signature, such as
// PluginToLower and PluginToUpper, can be swapped without a compile error. They are plain
// functions, not wrapped by the Slot guard that the graphics table uses.
const vxRuntimeLibrary PluginRuntimeLibrary = {
    PluginMalloc,       PluginCalloc,    PluginRealloc,     PluginFree,          PluginStrDup,
    PluginFOpen,        PluginFClose,    PluginFSeek,       PluginFTell,         PluginFRead,
    PluginFWrite,       PluginFGetC,     PluginFPutC,       PluginFError,        PluginFEof,
    PluginVFPrintf,     PluginVSNPrintf, PluginVPrintf,     PluginQSort,         PluginVSScanf,
    PluginStrToD,       PluginStrToL,    PluginStrToUL,     PluginCompareNoCase, PluginCompareNoCaseN,
    PluginToLower,      PluginToUpper,   PluginLowerString, PluginUpperString,   PluginGetTimeOfDay,
    PluginTime,         PluginLrint,     PluginLocalTime,   PluginGmTime,        PluginAscTime,
    PluginCTime,        PluginMkTime,    PluginStrfTime,    PluginClock,         PluginDiffTime,
    PluginClearErr,     PluginFileNo,    PluginFFlush,      PluginFStat,         PluginStat,
    PluginVFScanf,      PluginUngetC,    PluginRename,      PluginRemove,        PluginGetErrno,
    PluginSetErrno,     PluginStrError,  PluginStdin,       PluginStdout,        PluginStderr,
    PluginErrnoAddress, PluginFPuts,     PluginFGets,
};

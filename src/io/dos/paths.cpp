// Paths, patterns, the current directory, date texts and temporary files.
#include "io/dos/paths.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "io/dos/dates.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/files.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <zlib.h>

namespace
{

// Handles path text, directories, date texts, file checksums and temporary files on top of the Vfs
// and Os calls. Pattern matching is layered: a list is cut into single patterns, each pattern is
// walked against the whole name, and one token or class at a time is compared with one byte. The
// only state kept here is the list at gTempFiles: making a temporary file appends a node, a lookup
// by linked name walks the nodes, and freeing the list deletes the files and leaves it empty.
struct TempFile {
    TempFile *next;
    // Owned by the node, as linkedName is; both are released in FreeTempFileList.
    char *path;
    char *linkedName; // nullptr when not made from a linked file
};
TempFile *gTempFiles = nullptr;

// One class "[...]" at p (just behind "["): whether c is in it; *end gets the position
// behind "]", or nullptr when the class is not closed.
bool MatchClass(const unsigned char *p, unsigned char c, const unsigned char **end)
{
    bool negate = *p == '!';
    if (negate) ++p;
    const unsigned char *start = p;
    // A "]" directly after "[" or "[!" is a member.
    const unsigned char *close = p + (*p == ']' ? 1 : 0);
    // The scan also stops at the NUL. In "[]" the "]" is a member, so the class counts as
    // unclosed, while "[]]" is a class that holds just "]".
    while (*close && *close != ']')
        ++close;
    if (!*close) {
        *end = nullptr;
        return false;
    }
    bool found = false;
    for (const unsigned char *q = start; q < close;) {
        // A range needs both ends inside the class and a rising order. Otherwise the bytes are
        // single members: "[z-a]" holds "z", "-" and "a", and "[a-]" holds "a" and "-".
        if (q + 2 < close && q[1] == '-' && q[0] < q[2]) {
            if (c >= q[0] && c <= q[2]) found = true;
            q += 3;
        } else {
            if (c == *q) found = true;
            ++q;
        }
    }
    *end = close + 1;
    return found != negate;
}

// Whether the token at p matches c; *next gets the position behind the token, or nullptr
// for a class without its "]".
bool MatchOne(const unsigned char *p, unsigned char c, const unsigned char **next)
{
    // "*" does not arrive here, because MatchWildcard consumes it first.
    switch (*p) {
    case '?':
        *next = p + 1;
        return true;
    case '#':
        *next = p + 1;
        return c >= '0' && c <= '9';
    case '[':
        return MatchClass(p + 1, c, next);
    default:
        *next = p + 1;
        return *p == c;
    }
}

} // namespace

int DosPathFits(const char *path)
{
    return std::strlen(path) < kDosPathSize ? 1 : 0;
}

int GetPathPart(const char *path, char *out, size_t size)
{
    // The length of the path part is the distance to the file part, so GetFilePart has to return a
    // pointer into path itself. On a refusal out stays untouched.
    size_t at = static_cast<size_t>(GetFilePart(path) - path);
    if (at >= size) return 0;
    std::memcpy(out, path, at);
    out[at] = 0;
    return 1;
}

int MatchWildcard(const char *pattern, const char *name)
{
    const auto *p = reinterpret_cast<const unsigned char *>(pattern);
    const auto *n = reinterpret_cast<const unsigned char *>(name);
    // The classic greedy walk: remember the last "*" and retry one character later.
    const unsigned char *starP = nullptr, *starN = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            starP = p;
            starN = n;
            continue;
        }
        // Stars at the end of the pattern have been skipped by now, so "ab*" matches "ab";
        // anything else left in the pattern is a mismatch.
        if (!*n) return *p == 0;
        const unsigned char *next = nullptr;
        if (*p && MatchOne(p, *n, &next)) {
            ++n;
            p = next;
            continue;
        }
        if (*p == '[' && !next) return 0; // an unclosed class matches nothing
        if (!starP) return 0;
        // Lets the last star swallow one byte more and starts again behind it. With "*ab" on
        // "aab", the "a" matches, "b" fails against the second "a", and the retry from the second
        // byte matches to the end. Earlier stars need no retry, since the latest one can absorb
        // whatever they could.
        p = starP;
        n = ++starN;
    }
}

int MatchPatternList(const char *list, const char *name)
{
    size_t length = std::strlen(list);
    if (length > kDosPathSize - 2) return -1;
    std::string work(list, length);
    size_t start = 0;
    // With "<=" an empty piece at the end is still seen, so "a;" and the empty list both end at
    // the test below. In "*.txt;;*.c" the third pattern is not reached.
    while (start <= work.size()) {
        size_t end = work.find(';', start);
        if (end == std::string::npos) end = work.size();
        if (end == start) return 0;
        if (MatchWildcard(work.substr(start, end - start).c_str(), name)) return 1;
        start = end + 1;
    }
    return 0;
}

int MakeDirectoryPath(const char *path)
{
    size_t length = std::strlen(path);
    if (length >= kDosPathSize) return ERR_CREATEDIR;
    char prefix[kDosPathSize];
    // Runs up to and including length, so that the end of the text closes the last prefix as a
    // separator does: "a/b" tries "a", then "a/b". Parents come first because each directory is
    // made inside the one before it.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && path[i] != '/' && path[i] != '\\') continue;
        if (i == 0) continue; // the root itself
        std::memcpy(prefix, path, i);
        prefix[i] = 0;
        // Opening tests whether the prefix exists; only one that does not open is created.
        // Directories made before a later failure stay.
        VfsDir *dir = VfsOpenDir(prefix, VFSDIR_READ, nullptr);
        if (dir) {
            VfsFileInfo info;
            VfsExamineDir(dir, &info);
            VfsCloseDir(dir);
            if (!info.isDirectory) return ERR_CREATEDIR;
        } else if (OsMakeDir(prefix) != 0) {
            return ERR_CREATEDIR;
        }
    }
    return 0;
}

int SetCurrentDirectory(const char *path)
{
    if (!DosPathFits(path)) return ERR_NAMETOOLONG;
    VfsDir *dir = VfsOpenDir(path, VFSDIR_READ, nullptr);
    if (!dir) return ERR_LOCK2;
    // The type is checked before the change, so a path that is a file gets its own error and the
    // current directory stays as it was.
    int token = 0;
    int error = VfsCheckIsDir(dir, &token);
    VfsCloseDir(dir);
    if (error) return error;
    char *previous = OsChangeDir(path);
    if (!previous) return ERR_LOCK2;
    // OsChangeDir hands over the previous path as allocated text, which is of no use here but has
    // to be released.
    MemFree(previous);
    return 0;
}

int GetCurrentDirName(char *buffer, size_t size)
{
    if (size > 0) buffer[0] = 0;
    VfsDir *dir = VfsOpenDir("", VFSDIR_READ, nullptr);
    if (!dir) return 0;
    int ok = VfsDirPath(dir, buffer, size);
    VfsCloseDir(dir);
    // Clears the buffer again, so that a path that did not fit leaves an empty text.
    if (!ok && size > 0) buffer[0] = 0;
    return ok;
}

void FormatDateString(const DateTimeRecord *date, char *buffer, size_t size)
{
    // Months count from 0. A value outside 0 to 11 takes the first name, which keeps the table
    // index in bounds.
    int month = date->month >= 0 && date->month < 12 ? date->month : 0;
    std::snprintf(buffer, size, "%.2d-%s-%d %.2d:%.2d:%.2d", date->day, MonthNames[month], date->year,
                  date->hours, date->minutes, date->seconds);
}

int ParseFileDateString(const char *text, DateTimeRecord *date)
{
    // The fields stand at fixed places: day 0, month 3, year 7, hours 12, minutes 15, seconds 18.
    // That makes 20 characters, and text behind them is ignored.
    if (std::strlen(text) < 20) return 0;
    if (text[2] != '-' || text[6] != '-' || text[14] != ':' || text[17] != ':') return 0;
    // Accepts digits only, no sign or blank, so no value can be negative and the hours, minutes
    // and seconds below need just an upper bound.
    auto number = [&](int at, int digits, int *out) {
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[at + i]))) return false;
            value = value * 10 + (text[at + i] - '0');
        }
        *out = value;
        return true;
    };
    int day, year, hours, minutes, seconds;
    if (!number(0, 2, &day) || !number(7, 4, &year) || !number(12, 2, &hours) || !number(15, 2, &minutes) ||
        !number(18, 2, &seconds))
        return 0;
    if (day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59) return 0;
    int month = -1;
    // Compares three letters regardless of case, so "MAR" and "mar" give the same month.
    for (int i = 0; i < 12; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[3])) == std::tolower(MonthNames[i][0]) &&
            std::tolower(static_cast<unsigned char>(text[4])) == std::tolower(MonthNames[i][1]) &&
            std::tolower(static_cast<unsigned char>(text[5])) == std::tolower(MonthNames[i][2]))
            month = i;
    }
    if (month < 0) return 0;
    *date = DateTimeRecord{seconds, minutes, hours, day, month, year};
    return 1;
}

void GetDateString(char *buffer, size_t size)
{
    time_t now[1] = {std::time(nullptr)};
    DateTimeRecord date{};
    OsLocalTime(now, &date, 0);
    FormatDateString(&date, buffer, size);
}

void FormatFileTimes(const VfsFileInfo *info, char modified[64], char accessed[64])
{
    DateTimeRecord date{};
    // Entry 1 of times is the modification time and entry 0 the access time.
    OsLocalTime(info->times, &date, 1);
    FormatDateString(&date, modified, 64);
    OsLocalTime(info->times, &date, 0);
    FormatDateString(&date, accessed, 64);
}

int Crc32File(VfsFile *file, uint32_t *crc)
{
    constexpr size_t kPiece = 65536;
    auto *buffer = static_cast<uint8_t *>(MemAlloc(kPiece, 0));
    if (!buffer) return ERR_MEM;
    // zlib's CRC-32 is the same ISO-HDLC sum, and it goes on from piece to piece.
    uLong value = crc32(0L, Z_NULL, 0);
    size_t got;
    while ((got = VfsReadUnbuffered(file, buffer, kPiece)) > 0)
        value = crc32(value, buffer, static_cast<uInt>(got));
    MemFree(buffer);
    // A count of 0 ends the loop at the end of the file and after a failed read alike; only VfsEof
    // tells them apart. *crc is set on success alone.
    if (!VfsEof(file)) return ERR_READ;
    *crc = static_cast<uint32_t>(value);
    return 0;
}

int MakeTempFileName(const char *linkedName, char *out, size_t size)
{
    char extension[256] = "";
    if (linkedName) {
        char embedded[kDosPathSize];
        const char *name = linkedName;
        if (IsChunkName(linkedName)) {
            if (!ParseChunkName(linkedName, nullptr, nullptr, embedded, sizeof embedded, nullptr, 0, nullptr,
                                0, nullptr))
                embedded[0] = 0;
            name = embedded;
        }
        const char *file = GetFilePart(name);
        // The last dot counts, so "a.tar.gz" gives ".gz". An extension of more than 32 characters,
        // dot included, is dropped whole rather than cut.
        const char *dot = std::strrchr(file, '.');
        // Only an extension of plain name characters comes along.
        if (dot && dot[1] && std::strlen(dot) <= 32 && !std::strpbrk(dot, "/\\:"))
            StrCopy(extension, sizeof extension, dot);
    }
    if (!OsTempFileNameExt(out, size, extension)) return ERR_MEM;
    auto *node = static_cast<TempFile *>(MemAlloc(sizeof(TempFile), 1));
    size_t pathLength = std::strlen(out);
    char *path = static_cast<char *>(MemAlloc(pathLength + 1, 0));
    char *linked = nullptr;
    if (linkedName) {
        linked = static_cast<char *>(MemAlloc(std::strlen(linkedName) + 1, 0));
        if (linked) std::strcpy(linked, linkedName);
    }
    // The file already exists at this point. When any allocation failed it is deleted here, since
    // without a node FreeTempFileList would not find it.
    if (!node || !path || (linkedName && !linked)) {
        OsDeleteFile(out);
        MemFree(node);
        MemFree(path);
        MemFree(linked);
        return ERR_MEM;
    }
    std::memcpy(path, out, pathLength + 1);
    node->path = path;
    node->linkedName = linked;
    // Walking the address of each link makes the empty list no special case. Appending keeps the
    // order of creation, so FindTempFileFor returns the oldest file of a linked name.
    TempFile **tail = &gTempFiles;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return 0;
}

const char *FindTempFileFor(const char *linkedName)
{
    for (TempFile *node = gTempFiles; node; node = node->next) {
        // The path still belongs to the node, so the caller must not free it or use it after
        // FreeTempFileList.
        if (node->linkedName && std::strcmp(node->linkedName, linkedName) == 0) return node->path;
    }
    return nullptr;
}

void FreeTempFileList()
{
    TempFile *node = gTempFiles;
    gTempFiles = nullptr;
    while (node) {
        // The link is read before its node is released.
        TempFile *next = node->next;
        OsDeleteFile(node->path);
        MemFree(node->path);
        MemFree(node->linkedName);
        MemFree(node);
        node = next;
    }
}

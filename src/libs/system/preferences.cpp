// The preferences engine: the "PRFS" records of one table, the file's path and its safe
// writing. No VM here; system_commands_prefs.cpp converts script tables.
#include "libs/system/preferences.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "platform/files.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr char kMagic[4] = {'P', 'R', 'F', 'S'};

// The path as the file system names it.
bool SystemPath(const char *path, std::string *out)
{
    char buffer[4096];
    if (!OsToSystemPath(path, buffer, sizeof buffer, 1)) return false;
    *out = buffer;
    return true;
}

} // namespace

ErrorCode EncodePrefs(const PrefsValue &table, std::string *out)
{
    out->assign(kMagic, sizeof kMagic);
    return EncodeTableRecords(table, out, kPrefsMaxKeyLength);
}

ErrorCode DecodePrefs(const void *data, size_t size, PrefsValue *table)
{
    *table = PrefsValue{};
    // Set before the checks, so data refused for its size or magic leaves the caller an empty
    // table, not old contents.
    table->kind = PrefsValue::Table;
    // Three bytes give ERR_READ; four bytes holding just the magic pass both checks, and the
    // record decoder then starts on a source of 0 bytes.
    if (size < sizeof kMagic) return ERR_READ;
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return ERR_FILEFORMAT;
    MemorySource source(static_cast<const unsigned char *>(data) + sizeof kMagic, size - sizeof kMagic);
    return DecodeTableRecords(source, table);
}

ErrorCode BuildPrefsPath(const char *folder, const char *identifier, char *buffer, size_t size)
{
    if (!identifier || !*identifier || std::strcmp(identifier, ".") == 0 ||
        std::strcmp(identifier, "..") == 0 || std::strpbrk(identifier, "/\\"))
        return ERR_WRONGUSAGE;
    if (!StrCopy(buffer, size, folder) || !AddPathPart(buffer, identifier, size)) return ERR_WRONGUSAGE;
    return 0;
}

ErrorCode ReadPrefsBytes(const char *path, std::string *out)
{
    out->clear();
    std::string system;
    int fd = SystemPath(path, &system) ? open(system.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        char chunk[65536];
        ssize_t n;
        // read gives 0 at the end of the file and -1 on an error, so n after the loop tells a
        // whole file from a broken one; on an error out may hold the bytes read so far.
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            out->append(chunk, static_cast<size_t>(n));
        close(fd);
        if (n == 0) return 0;
    }
    return ERR_READFILE;
}

ErrorCode WritePrefsBytes(const char *path, const std::string &bytes)
{
    std::string target;
    if (!SystemPath(path, &target)) return ERR_WRITEFILE;
    std::string temporary = target + ".XXXXXX";
    // mkstemp replaces the X's in the string itself, so temporary then holds the real name that
    // rename and unlink need.
    int fd = mkstemp(temporary.data());
    if (fd < 0) return ERR_WRITEFILE;
    const char *p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    // One write may take fewer bytes than asked, so p and left move on by n; a result of 0 counts
    // as a failure and cannot loop forever.
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or the target's name could stand for
    // contents not yet stored.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temporary.c_str());
        return ERR_WRITEFILE;
    }
    return 0;
}

void DeletePrefsFile(const char *path)
{
    OsDeleteFile(path);
}

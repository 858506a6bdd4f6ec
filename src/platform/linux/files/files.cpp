// Native files with 64-bit sizes and positions, windows (start, size) into a container
// file for linked files, and files written beside the one they replace.
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char kProgDir[] = "PROGDIR:";

// Copies a text into new memory; none without memory.
char *CopyText(const std::string &text)
{
    auto *copy = static_cast<char *>(MemAlloc(text.size() + 1, 0));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void FreeFile(OsFile *file)
{
    if (file->stream) std::fclose(file->stream);
    if (file->replaceTemp) unlink(file->replaceTemp);
    MemFree(file->replaceTemp);
    MemFree(file->replaceTarget);
    MemFree(file);
}

// The file layer buffers for itself: the stream must not hold bytes back, so that every
// write reaches the system (and a full disk shows) when it is made.
FILE *Unbuffered(FILE *stream)
{
    if (stream) setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// Opens the stream of a plain path. Reading and writing creates a missing file but never
// truncates an existing one; a directory is not a file.
FILE *OpenStream(const char *utf8, int flags)
{
    FILE *stream = nullptr;
    if (flags & OS_OPEN_READWRITE) {
        int descriptor = open(utf8, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor < 0) return nullptr;
        stream = fdopen(descriptor, "r+b");
        if (!stream) {
            close(descriptor);
            return nullptr;
        }
    } else {
        stream = std::fopen(utf8, (flags & OS_OPEN_WRITE) ? "wbe" : "rbe");
        if (!stream) return nullptr;
    }
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        return nullptr;
    }
    return Unbuffered(stream);
}

// A new file beside target (same folder, a hidden name of its own; with keepExtension the
// name ends in the target's extension, for writers that choose their format by it), created
// exclusively with the mode a new file would get; -1 when none can be made.
int CreateBeside(const std::string &target, std::string *made, bool keepExtension)
{
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string part = target.substr(folder.size());
    // Cut so that the marked name still fits a file name.
    std::string base = "." + part.substr(0, 200) + ".vxnew";
    std::string extension;
    const size_t dot = part.rfind('.');
    if (keepExtension && dot != std::string::npos && dot > 0 && part.size() - dot <= 32)
        extension = part.substr(dot);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random)
            random ^= static_cast<uint64_t>(attempt) << 32;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%012llx",
                      static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
        std::string candidate = folder + base + suffix + extension;
        int descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            *made = candidate;
            return descriptor;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Where a file that replaces another is written.
enum class Placement { Beside, InPlace, Refused };

// Chooses where the file that replaces utf8 is written: Beside gives the descriptor and name of
// a new file beside the target (resolved through links) with the old file's owner and mode;
// InPlace gives the target to write directly: a device or pipe, or a file the user may write
// in a folder they may not. *exists tells whether there was a file to replace.
Placement PlaceReplacement(const std::string &utf8, bool keepExtension, int *descriptor,
                           std::string *temporary, std::string *target, bool *exists)
{
    struct stat existing;
    *exists = stat(utf8.c_str(), &existing) == 0;
    *target = utf8;
    if (*exists && !S_ISREG(existing.st_mode)) return Placement::InPlace;
    // Through a link the file it points at is replaced, as writing through it would.
    if (*exists) {
        char *resolved = realpath(utf8.c_str(), nullptr);
        if (!resolved) return Placement::Refused;
        *target = resolved;
        std::free(resolved);
    }
    *descriptor = CreateBeside(*target, temporary, keepExtension);
    if (*descriptor < 0) {
        // A file the user may write in a folder they may not: written in place, as before the
        // writes went beside, rather than refused.
        // The target of an existing file is absolute (resolved above).
        const int reason = errno;
        if (!*exists || (reason != EACCES && reason != EPERM)) return Placement::Refused;
        const size_t slash = target->rfind('/');
        const std::string folder = slash == 0 ? "/" : target->substr(0, slash);
        if (access(folder.c_str(), W_OK) == 0 || access(target->c_str(), W_OK) != 0) {
            errno = reason;
            return Placement::Refused;
        }
        return Placement::InPlace;
    }
    if (*exists) {
        // The new file keeps the old one's owner where it may, and its mode; a set-id bit
        // stays only with the owner it was set for.
        bool owned = fchown(*descriptor, existing.st_uid, existing.st_gid) == 0;
        fchmod(*descriptor, existing.st_mode & (owned ? 07777 : 01777));
    }
    return Placement::Beside;
}

// Hands the file beside its target to the record, which removes it when it closes and renames
// it over the target when it is committed. False (the new file removed) without memory.
bool KeepReplacement(OsFile *file, const std::string &temporary, const std::string &target)
{
    file->replaceTemp = CopyText(temporary);
    file->replaceTarget = CopyText(target);
    if (file->replaceTemp && file->replaceTarget) return true;
    unlink(temporary.c_str());
    MemFree(file->replaceTemp);
    MemFree(file->replaceTarget);
    file->replaceTemp = file->replaceTarget = nullptr;
    return false;
}

// The stream of a file written beside the one it replaces. A target that exists as anything
// but a regular file (a device, a pipe) is opened as it is.
FILE *OpenReplacement(OsFile *file, const std::string &utf8)
{
    int descriptor = -1;
    std::string temporary, target;
    bool exists = false;
    switch (PlaceReplacement(utf8, false, &descriptor, &temporary, &target, &exists)) {
    case Placement::Refused:
        return nullptr;
    case Placement::InPlace:
        return OpenStream(target.c_str(), OS_OPEN_WRITE);
    case Placement::Beside:
        break;
    }
    FILE *stream = fdopen(descriptor, "wb");
    if (!stream) {
        close(descriptor);
        unlink(temporary.c_str());
        return nullptr;
    }
    if (!KeepReplacement(file, temporary, target)) {
        std::fclose(stream);
        return nullptr;
    }
    return Unbuffered(stream);
}

OsFile *OpenWindow(const char *name, int flags)
{
    char container[OS_PATH_SIZE];
    uint64_t start = 0, size = 0;
    if (!ParseChunkRange(name, &start, &size, container, sizeof container) || start > INT64_MAX ||
        size > static_cast<uint64_t>(INT64_MAX) - start)
        return nullptr;
    auto *file = static_cast<OsFile *>(MemAlloc(sizeof(OsFile), 1));
    if (!file) return nullptr;
    file->window = 1;
    file->windowStart = static_cast<int64_t>(start);
    file->size = static_cast<int64_t>(size);
    file->flags = flags;
    if (!StrCopy(file->path, sizeof file->path, name)) {
        MemFree(file);
        return nullptr;
    }
    if (container[0] == 0) return file;
    // A window is linked data inside another file (often the player itself): it is only
    // ever read, so opening it for writing can never truncate or overwrite its container.
    std::string utf8 = OsRuntimeToUtf8(container, flags & OS_OPEN_UTF8);
    file->stream = OpenStream(utf8.c_str(), OS_OPEN_READ);
    if (!file->stream || fseeko(file->stream, file->windowStart, SEEK_SET) != 0) {
        FreeFile(file);
        return nullptr;
    }
    return file;
}

// The stream needs a seek between reading and writing.
void SwitchDirection(OsFile *file, bool writing)
{
    if ((file->lastWasWrite != 0) != writing) fseeko(file->stream, 0, SEEK_CUR);
    file->lastWasWrite = writing ? 1 : 0;
}

// The size of a plain file as it is now: another program may have made it longer.
int64_t CurrentSize(OsFile *file)
{
    struct stat status;
    if (!file->window && file->stream && fstat(fileno(file->stream), &status) == 0 && S_ISREG(status.st_mode))
        file->size = status.st_size;
    return file->size;
}

} // namespace

OsFile *OsOpenFile(const char *path, int flags)
{
    if (!path) return nullptr;
    char expanded[OS_PATH_SIZE];
    if (std::strncmp(path, kProgDir, sizeof kProgDir - 1) == 0) {
        if (!OsProgDirPath(expanded, sizeof expanded, flags & OS_OPEN_UTF8) ||
            !AddPathPart(expanded, path + sizeof kProgDir - 1, sizeof expanded))
            return nullptr;
        path = expanded;
    }
    if (IsChunkName(path)) return OpenWindow(path, flags);

    char name[OS_PATH_SIZE];
    if (!OsToSystemPath(path, name, sizeof name, 0)) return nullptr;
    auto *file = static_cast<OsFile *>(MemAlloc(sizeof(OsFile), 1));
    if (!file) return nullptr;
    file->flags = flags;
    if (!OsRealPath(name, file->path, sizeof file->path, flags & OS_OPEN_UTF8))
        StrCopy(file->path, sizeof file->path, name);
    std::string utf8 = OsRuntimeToUtf8(name, flags & OS_OPEN_UTF8);
    if ((flags & OS_OPEN_WRITE) && (flags & OS_OPEN_REPLACE))
        file->stream = OpenReplacement(file, utf8);
    else
        file->stream = OpenStream(utf8.c_str(), flags);
    if (!file->stream) {
        MemFree(file);
        return nullptr;
    }
    if (fseeko(file->stream, 0, SEEK_END) == 0) {
        off_t end = ftello(file->stream);
        file->size = end > 0 ? end : 0;
    }
    fseeko(file->stream, 0, SEEK_SET);
    std::clearerr(file->stream);
    return file;
}

int OsOpenReplacementName(const char *path, int flags, char *written, size_t size, OsFile **file)
{
    *file = nullptr;
    if (!path || !written || size == 0) return 0;
    auto inPlace = [&] { return StrCopy(written, size, path) ? 1 : 0; };
    // Linked files and memory are the file layer's names, not the system's.
    if (IsChunkName(path) || std::strncmp(path, ":::memory", 9) == 0) return inPlace();
    char expanded[OS_PATH_SIZE];
    const char *name = path;
    if (std::strncmp(path, kProgDir, sizeof kProgDir - 1) == 0) {
        if (!OsProgDirPath(expanded, sizeof expanded, flags & OS_OPEN_UTF8) ||
            !AddPathPart(expanded, path + sizeof kProgDir - 1, sizeof expanded))
            return 0;
        name = expanded;
    }
    char systemPath[OS_PATH_SIZE];
    if (!OsToSystemPath(name, systemPath, sizeof systemPath, 0)) return 0;
    const std::string utf8 = OsRuntimeToUtf8(systemPath, flags & OS_OPEN_UTF8);
    int descriptor = -1;
    std::string temporary, target;
    bool exists = false;
    switch (PlaceReplacement(utf8, true, &descriptor, &temporary, &target, &exists)) {
    case Placement::Refused:
        // With no file to lose, the writer meets the folder as it is (or an adapter serves the
        // name).
        return exists ? 0 : inPlace();
    case Placement::InPlace:
        return inPlace();
    case Placement::Beside:
        break;
    }
    auto *record = static_cast<OsFile *>(MemAlloc(sizeof(OsFile), 1));
    FILE *stream = record ? fdopen(descriptor, "wb") : nullptr;
    if (!stream) {
        close(descriptor);
        unlink(temporary.c_str());
        MemFree(record);
        return 0;
    }
    // The stream stays open, unused, so that the commit can put the writer's bytes on the disk.
    record->stream = stream;
    record->flags = flags | OS_OPEN_WRITE | OS_OPEN_REPLACE;
    StrCopy(record->path, sizeof record->path, target.c_str());
    if (!KeepReplacement(record, temporary, target)) {
        FreeFile(record);
        return 0;
    }
    // The writer opens the name as the caller spells names; one that does not survive the
    // round trip would name another file.
    if (!OsUtf8ToRuntime(temporary.c_str(), written, size, flags & OS_OPEN_UTF8) ||
        OsRuntimeToUtf8(written, flags & OS_OPEN_UTF8) != temporary) {
        FreeFile(record);
        written[0] = 0;
        return 0;
    }
    *file = record;
    return 1;
}

int OsCloseFile(OsFile *file)
{
    if (!file) return 1;
    int ok = 1;
    if (file->stream) ok = std::fclose(file->stream) == 0 ? 1 : 0;
    file->stream = nullptr;
    FreeFile(file);
    return ok;
}

int OsCommitFile(OsFile *file)
{
    if (!file) return 1;
    if (!file->replaceTemp) return OsCloseFile(file);
    // On the disk before it takes the old file's place, so that a crash leaves one of the two.
    bool ok =
        std::fflush(file->stream) == 0 && !std::ferror(file->stream) && fsync(fileno(file->stream)) == 0;
    if (std::fclose(file->stream) != 0) ok = false;
    file->stream = nullptr;
    if (ok && rename(file->replaceTemp, file->replaceTarget) == 0) {
        MemFree(file->replaceTemp);
        file->replaceTemp = nullptr;
    } else {
        ok = false;
    }
    FreeFile(file);
    return ok ? 1 : 0;
}

int OsSameFile(const char *pathA, const char *pathB)
{
    char a[OS_PATH_SIZE], b[OS_PATH_SIZE];
    if (!pathA || !pathB || !OsToSystemPath(pathA, a, sizeof a, 1) || !OsToSystemPath(pathB, b, sizeof b, 1))
        return 0;
    struct stat first, second;
    if (stat(a, &first) != 0 || stat(b, &second) != 0) return 0;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino ? 1 : 0;
}

int OsSameOpenFile(OsFile *a, OsFile *b)
{
    if (!a || !b) return 0;
    if (a == b) return 1;
    struct stat first, second;
    if (!a->stream || !b->stream || fstat(fileno(a->stream), &first) != 0 ||
        fstat(fileno(b->stream), &second) != 0)
        return 0;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino ? 1 : 0;
}

size_t OsReadFile(OsFile *file, void *buffer, size_t n)
{
    if (!file->stream) return 0;
    SwitchDirection(file, false);
    if (file->window) {
        if (file->position >= file->size) return 0;
        uint64_t left = static_cast<uint64_t>(file->size - file->position);
        if (n > left) n = static_cast<size_t>(left);
    }
    size_t got = std::fread(buffer, 1, n, file->stream);
    file->position += static_cast<int64_t>(got);
    return got;
}

size_t OsWriteFile(OsFile *file, const void *buffer, size_t n)
{
    if (!file->stream) return 0;
    SwitchDirection(file, true);
    size_t put = std::fwrite(buffer, 1, n, file->stream);
    file->position += static_cast<int64_t>(put);
    if (file->position > file->size) file->size = file->position;
    return put;
}

int OsGetChar(OsFile *file)
{
    if (!file->stream) return -1;
    SwitchDirection(file, false);
    if (file->window && file->position >= file->size) return -1;
    int c = std::fgetc(file->stream);
    if (c == EOF) return -1;
    file->position++;
    return c;
}

int OsPutChar(OsFile *file, int byte)
{
    if (!file->stream) return 0;
    SwitchDirection(file, true);
    if (std::fputc(byte, file->stream) == EOF) return 0;
    file->position++;
    if (file->position > file->size) file->size = file->position;
    return 1;
}

int64_t OsSeekFile(OsFile *file, int64_t offset, int mode)
{
    int64_t old = file->position;
    int64_t end = file->windowStart + (mode == 2 ? CurrentSize(file) : file->size);
    int64_t base = mode == 0   ? file->windowStart + file->position
                   : mode == 1 ? file->windowStart
                   : mode == 2 ? end
                               : 0;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) return -1;
    // Never before the start: a window must not reach into the data in front of it.
    if (target < file->windowStart) return -1;
    if (file->window || (file->flags & (OS_OPEN_WRITE | OS_OPEN_READWRITE))) {
        if (target > file->windowStart + file->size) target = file->windowStart + file->size;
    }
    // A target the system refuses (beyond what the file system can hold) leaves the
    // position where it was, so that the position told is the one the next read uses.
    if (file->stream && fseeko(file->stream, target, SEEK_SET) != 0) return -1;
    file->lastWasWrite = 0;
    file->position = target - file->windowStart;
    return old;
}

int OsEof(OsFile *file)
{
    return file->position >= CurrentSize(file) ? 1 : 0;
}

int64_t OsFileSize(OsFile *file)
{
    return CurrentSize(file);
}

int OsFlushFile(OsFile *file)
{
    if (file->stream && std::fflush(file->stream) != 0) return 0;
    return 1;
}

void OsStatToFileInfo(const struct stat *status, VfsFileInfo *info)
{
    static const struct {
        mode_t bit;
        uint32_t flag;
    } kBits[] = {
        {S_IRUSR, FILEATTR_READ_USR}, {S_IWUSR, FILEATTR_WRITE_USR}, {S_IXUSR, FILEATTR_EXECUTE_USR},
        {S_IRGRP, FILEATTR_READ_GRP}, {S_IWGRP, FILEATTR_WRITE_GRP}, {S_IXGRP, FILEATTR_EXECUTE_GRP},
        {S_IROTH, FILEATTR_READ_OTH}, {S_IWOTH, FILEATTR_WRITE_OTH}, {S_IXOTH, FILEATTR_EXECUTE_OTH},
    };
    info->isDirectory = S_ISDIR(status->st_mode) ? 1 : 0;
    info->size = static_cast<int64_t>(status->st_size);
    info->flags = 0;
    for (const auto &entry : kBits) {
        if (status->st_mode & entry.bit) info->flags |= entry.flag;
    }
    info->times[0] = status->st_atime;
    info->times[1] = status->st_mtime;
    info->times[2] = status->st_ctime;
    info->comment[0] = 0;
}

int OsExamineFile(OsFile *file, VfsFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    if (file->stream) {
        struct stat status;
        if (fstat(fileno(file->stream), &status) != 0) return 0;
        OsStatToFileInfo(&status, info);
    }
    if (file->window || !file->stream) info->size = file->size;
    info->path = file->path;
    return 1;
}

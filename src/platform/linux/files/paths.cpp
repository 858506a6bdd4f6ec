// Path conversions between the runtime's encoding and the system, and the path operations
// of the dos library: delete, rename, move, make directory, protection, dates, current
// directory, absolute paths and temporary names.
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "platform/system.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Most operations here turn the runtime path into its system form in a fixed OS_PATH_SIZE buffer
// and then make one system call; a path that does not fit fails before the disk is touched. Names
// coming back from the system pass through OsSystemToRuntimePath, which can fail on size as well.
// Success is 1 in most functions, but 0 in OsMoveFile and OsMakeDir, which answer with error
// codes. OsChangeDir moves the whole process, so it alters what later relative paths mean. The
// record below must hold a tempFolder function before a temporary name is asked for.
OsPathUpcallRecord OsPathUpcalls;

char *OsToSystemPath(const char *path, char *buffer, size_t size, int convert)
{
    // Chunk names are not disk paths: they keep their bytes and backslashes and skip both steps
    // below.
    if (IsChunkName(path)) return StrCopy(buffer, size, path) ? buffer : nullptr;
    if (convert && !Utf8Mode) {
        // A Latin-1 character takes at most two bytes in UTF-8, so twice the length plus the
        // terminator always suffices: 5 characters get 11 bytes.
        std::vector<char> utf8(std::strlen(path) * 2 + 1);
        Latin1ToUtf8(path, utf8.data());
        if (!StrCopy(buffer, size, utf8.data())) return nullptr;
    } else if (!StrCopy(buffer, size, path)) {
        return nullptr;
    }
    // Bytes of a multibyte UTF-8 character are all 0x80 or above, so this bytewise replacement
    // cannot split one.
    for (char *p = buffer; *p; ++p) {
        if (*p == '\\') *p = '/';
    }
    return buffer;
}

// Null means the path can be used as it is; otherwise the result is a new string that the caller
// releases with MemFree.
char *OsPathToUtf8(const char *path, int alreadyUtf8)
{
    if (Utf8Mode || alreadyUtf8) return nullptr;
    return Latin1ToUtf8Alloc(path);
}

FILE *OsFOpen(const char *path, const char *mode, int alreadyUtf8)
{
    std::string utf8 = OsRuntimeToUtf8(path, alreadyUtf8);
    return std::fopen(utf8.c_str(), mode);
}

char *OsRealPath(const char *path, char *buffer, size_t size, int alreadyUtf8)
{
    std::string utf8 = OsRuntimeToUtf8(path, alreadyUtf8);
    // Given no buffer, realpath allocates the result itself, hence free and not MemFree. It fails
    // for a path that does not exist.
    char *resolved = realpath(utf8.c_str(), nullptr);
    if (!resolved) return nullptr;
    int fitted = OsSystemToRuntimePath(resolved, buffer, size, alreadyUtf8);
    std::free(resolved);
    return fitted ? buffer : nullptr;
}

int OsFullPath(const char *path, char *buffer, size_t size)
{
    // Only an existing path resolves. For one still to be created, an absolute path is copied
    // unchanged and a relative one is joined to the current directory: "new.txt" in /home/u gives
    // /home/u/new.txt.
    if (OsRealPath(path, buffer, size, 0)) return 1;
    if (IsAbsolutePath(path)) return StrCopy(buffer, size, path);
    char current[PATH_MAX + 1];
    if (!getcwd(current, sizeof current)) return 0;
    return OsSystemToRuntimePath(current, buffer, size, 0) && AddPathPart(buffer, path, size);
}

int OsProgDirPath(char *buffer, size_t size, int keepUtf8)
{
    return OsGetResourcesPath(buffer, size, keepUtf8);
}

int OsTempFileName(char *buffer, size_t size)
{
    return OsTempFileNameExt(buffer, size, nullptr);
}

int OsTempFileNameExt(char *buffer, size_t size, const char *extension)
{
    size_t extensionLength = extension ? std::strlen(extension) : 0;
    // A slash in the extension would move the file into another directory.
    if (extensionLength > 32 || (extension && std::strchr(extension, '/'))) return 0;
    std::string pattern = OsRuntimeToUtf8(OsPathUpcalls.tempFolder(), 0);
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += "veltrixon.XXXXXX";
    // No dot is added, so the extension brings its own. The suffix is measured after conversion
    // because mkostemps counts bytes: ".txt" gives 4, and the six X must stand right before them.
    std::string suffix = extensionLength ? OsRuntimeToUtf8(extension, 0) : std::string();
    pattern += suffix;
    // Created exclusively with mode 0600, the extension part of the name, so the name can
    // neither be taken over nor changed by a later rename.
    int descriptor = mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (descriptor < 0) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    // The empty file stays on disk and keeps the name taken; the caller gets only the name.
    close(descriptor);
    // If the name does not fit the caller's buffer, the file is removed again, since nobody would
    // know of it.
    if (!OsSystemToRuntimePath(pattern.c_str(), buffer, size, 0)) {
        unlink(pattern.c_str());
        return 0;
    }
    return 1;
}

// ---- Path operations --------------------------------------------------------------------

// The system form of a path argument; false when it does not fit.
static bool SystemPath(const char *path, char (&buffer)[OS_PATH_SIZE])
{
    return path && OsToSystemPath(path, buffer, sizeof buffer, 1) != nullptr;
}

int OsDeleteFile(const char *path)
{
    char name[OS_PATH_SIZE];
    if (!SystemPath(path, name)) return 0;
    size_t length = std::strlen(name);
    // Without its trailing slash, a link to a directory is itself removed instead of being
    // followed.
    while (length > 0 && name[length - 1] == '/')
        name[--length] = 0;
    // "/" (or "///") strips to nothing: there is nothing to delete, least of all the
    // current directory that an empty name would mean to some calls.
    if (length == 0) return 0;
    // Besides files, remove deletes a directory, but only an empty one.
    return std::remove(name) == 0 ? 1 : 0;
}

int OsRenameFile(const char *oldPath, const char *newPath)
{
    char from[OS_PATH_SIZE], to[OS_PATH_SIZE];
    if (!SystemPath(oldPath, from) || !SystemPath(newPath, to)) return 0;
    return std::rename(from, to) == 0 ? 1 : 0;
}

int OsMoveFile(const char *path, const char *targetPath)
{
    char from[OS_PATH_SIZE], to[OS_PATH_SIZE], directory[OS_PATH_SIZE];
    if (!SystemPath(path, from) || !SystemPath(targetPath, to)) return OS_ERR_MOVE_FILE;
    StrCopy(directory, sizeof directory, to);
    *GetFilePart(directory) = 0;
    // A bare target such as "b.txt" leaves no directory part, and stat fails on an empty name.
    if (directory[0] == 0) StrCopy(directory, sizeof directory, ".");
    struct stat source, target;
    // The source is not followed if it is a link, because rename moves the link itself; the target
    // directory is followed.
    if (lstat(from, &source) != 0 || stat(directory, &target) != 0) return OS_ERR_MOVE_FILE;
    // A rename cannot cross file systems, so this case gets its own code before it is tried.
    if (source.st_dev != target.st_dev) return OS_ERR_DIFFERENT_DEVICES;
    return std::rename(from, to) == 0 ? 0 : OS_ERR_MOVE_FILE;
}

int OsMakeDir(const char *path)
{
    char name[OS_PATH_SIZE];
    // Only the last part is created: a missing parent or an existing name is an error. The umask
    // may clear bits of 0755.
    if (SystemPath(path, name) && mkdir(name, 0755) == 0) return 0;
    SetErrorString(path);
    return OS_ERR_CREATE_DIR;
}

int OsSetProtection(const char *path, uint32_t flags)
{
    char name[OS_PATH_SIZE];
    if (!SystemPath(path, name)) return 0;
    // Starting from zero replaces the old permissions: read and write for the user alone give
    // 0600, whatever was set before.
    mode_t mode = 0;
    if (flags == FILEATTR_NORMAL) {
        mode = 0644;
    } else {
        static const struct {
            uint32_t flag;
            mode_t bit;
        } kBits[] = {
            {FILEATTR_READ_USR, S_IRUSR}, {FILEATTR_WRITE_USR, S_IWUSR}, {FILEATTR_EXECUTE_USR, S_IXUSR},
            {FILEATTR_READ_GRP, S_IRGRP}, {FILEATTR_WRITE_GRP, S_IWGRP}, {FILEATTR_EXECUTE_GRP, S_IXGRP},
            {FILEATTR_READ_OTH, S_IROTH}, {FILEATTR_WRITE_OTH, S_IWOTH}, {FILEATTR_EXECUTE_OTH, S_IXOTH},
        };
        for (const auto &entry : kBits) {
            if (flags & entry.flag) mode |= entry.bit;
        }
    }
    return chmod(name, mode) == 0 ? 1 : 0;
}

int OsSetFileDate(const char *path, const time_t *times)
{
    char name[OS_PATH_SIZE];
    if (!SystemPath(path, name)) return 0;
    // The first time is the last access, the second the last modification, both in whole seconds.
    timespec stamps[2] = {{times[0], 0}, {times[1], 0}};
    return utimensat(AT_FDCWD, name, stamps, 0) == 0 ? 1 : 0;
}

int OsSetFileComment(const char *path, const char *comment)
{
    return 0;
}

char *OsChangeDir(const char *path)
{
    char current[PATH_MAX + 1];
    char previous[PATH_MAX + 1];
    previous[0] = 0;
    if (getcwd(current, sizeof current)) OsSystemToRuntimePath(current, previous, sizeof previous, 0);
    // The copy is allocated before the change, so running out of memory leaves the directory as it
    // was. The caller owns the returned string.
    auto *copy = static_cast<char *>(MemAlloc(std::strlen(previous) + 1, 0));
    if (!copy) return nullptr;
    std::strcpy(copy, previous);
    char name[OS_PATH_SIZE];
    // A failed change is told: the caller would otherwise work on in the old directory
    // while it believes itself in the new one.
    if (!SystemPath(path, name) || chdir(name) != 0) {
        MemFree(copy);
        return nullptr;
    }
    return copy;
}

int OsIsVolumeRoot(const char *path)
{
    char name[OS_PATH_SIZE];
    if (!SystemPath(path, name) || std::strcmp(name, "/") == 0) return 1;
    char *resolved = realpath(name, nullptr);
    if (!resolved) return 1;
    std::string self = resolved;
    std::free(resolved);
    if (self == "/") return 1;
    // The parent is cut at the last slash, keeping at least one character: "/mnt/usb" gives
    // "/mnt", and "/home" gives "/" instead of an empty name.
    std::string parent = self.substr(0, std::max<size_t>(self.rfind('/'), 1));
    struct stat here, above;
    if (stat(self.c_str(), &here) != 0 || stat(parent.c_str(), &above) != 0) return 1;
    // A directory on another device than its parent is a mount point. Paths that cannot be
    // resolved or examined have already answered 1 above.
    return here.st_dev != above.st_dev ? 1 : 0;
}

int OsVolumeName(const char *path, char *buffer, size_t size)
{
    StrCopy(buffer, size, "unimplemented");
    return 0;
}

int OsVolumeInfo(const char *path, uint64_t *size, uint64_t *freeBytes)
{
    if (size) *size = 0;
    if (freeBytes) *freeBytes = 0;
    return 0;
}

// Read locks on paths (directory streams or read-only descriptors) and directory scans.
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "platform/time_console.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Room behind the locked path in the entry path buffer: "/", a name of up to 255 bytes, NUL.
constexpr size_t kEntrySpare = 258;

// Opens the path once and keeps that descriptor in the lock. A directory's descriptor passes to
// its stream and a file's stays in lock->descriptor; the other methods tell the two kinds apart by
// lock->directory.
OsLock *OsLockPath(const char *path, int mode)
{
    if (mode != OS_LOCK_READ) {
        OsDebugPrintf("VXOS_LOCK_WRITE unsupported.\n");
        return nullptr;
    }
    char name[OS_PATH_SIZE], resolved[OS_PATH_SIZE];
    if (!path || !OsToSystemPath(path, name, sizeof name, 0)) return nullptr;
    // An empty system path means the current directory.
    if (name[0] == 0) StrCopy(name, sizeof name, ".");
    if (!OsRealPath(name, resolved, sizeof resolved, 0)) return nullptr;
    std::string utf8 = OsRuntimeToUtf8(resolved, 0);

    // Opened without blocking and checked afterwards, so that a pipe or device swapped in
    // after a look can neither hang the open nor be taken for a file.
    int descriptor = open(utf8.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
        close(descriptor);
        return nullptr;
    }
    auto *lock = static_cast<OsLock *>(MemAlloc(sizeof(OsLock), 1));
    // For "/home/a" (7 bytes) this gives 265: the slash goes to index 7, a 255-byte name to 8
    // through 262 and its NUL to 263.
    size_t entrySize = utf8.size() + kEntrySpare;
    char *copy = static_cast<char *>(MemAlloc(std::strlen(resolved) + 1, 0));
    char *entryPath = static_cast<char *>(MemAlloc(entrySize, 0));
    if (!lock || !copy || !entryPath) {
        MemFree(lock);
        MemFree(copy);
        MemFree(entryPath);
        close(descriptor);
        return nullptr;
    }
    // Two spellings are kept: path in the runtime's encoding for callers, entryPath in UTF-8 for
    // system calls.
    std::strcpy(copy, resolved);
    std::memcpy(entryPath, utf8.c_str(), utf8.size() + 1);
    lock->path = copy;
    lock->entryPath = entryPath;
    lock->entryPathLength = utf8.size();
    lock->entryPathSize = entrySize;
    // 0 is a valid descriptor, so -1 marks none; otherwise unlocking a directory would also close
    // descriptor 0.
    lock->descriptor = -1;
    if (S_ISDIR(status.st_mode)) {
        lock->directory = fdopendir(descriptor);
        if (!lock->directory) {
            // A failed fdopendir leaves the descriptor with the caller, and the lock does not hold
            // it yet, so unlocking alone would leak it.
            close(descriptor);
            OsUnlockPath(lock);
            return nullptr;
        }
    } else {
        lock->descriptor = descriptor;
    }
    return lock;
}

void OsUnlockPath(OsLock *lock)
{
    if (!lock) return;
    // closedir also closes the descriptor the stream took over.
    if (lock->directory) closedir(lock->directory);
    if (lock->descriptor >= 0) close(lock->descriptor);
    MemFree(lock->path);
    MemFree(lock->entryPath);
    MemFree(lock);
}

int OsCheckLockIsDir(OsLock *lock, int *isDir)
{
    if (lock->directory) {
        *isDir = 1;
        return 0;
    }
    SetErrorString(lock->path);
    return OS_ERR_NOT_A_DIRECTORY;
}

int OsExamineLock(OsLock *lock, VfsFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    struct stat status;
    // A scan leaves its last entry behind the locked path: "/home/a/b.txt" is cut at 7 back to
    // "/home/a". The next scan step writes the slash again.
    lock->entryPath[lock->entryPathLength] = 0;
    int result = lock->directory ? stat(lock->entryPath, &status) : fstat(lock->descriptor, &status);
    if (result != 0) return 0;
    OsStatToFileInfo(&status, info);
    // Borrowed from the lock, so it is valid only until OsUnlockPath.
    info->path = lock->path;
    return 1;
}

int OsRewindDir(OsLock *lock)
{
    if (!lock->directory) return 0;
    rewinddir(lock->directory);
    return 1;
}

// Gives the next entry that can be examined and passes over the others; 0 at the end or for a file
// lock. *name and info->path both point at lock->entryName, which a later call overwrites.
int OsNextDirEntry(OsLock *lock, void *reserved, char **name, int *isDir, VfsFileInfo *info)
{
    if (!lock->directory) return 0;
    size_t base = lock->entryPathLength;
    // Only a path such as "/" already ends in a slash; a second one is not added.
    bool slash = base > 0 && lock->entryPath[base - 1] == '/';
    while (dirent *entry = readdir(lock->directory)) {
        const char *entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) continue;
        size_t nameLength = std::strlen(entryName);
        size_t at = base + (slash ? 0 : 1);
        if (at + nameLength + 1 > lock->entryPathSize) continue;
        if (!slash) lock->entryPath[base] = '/';
        std::memcpy(lock->entryPath + at, entryName, nameLength + 1);
        struct stat status;
        // stat follows links, so a link to a directory counts as a directory, while a dangling
        // link or an entry deleted since readdir is skipped.
        if (stat(lock->entryPath, &status) != 0) continue;
        // The name is converted only when the caller wants it; one that cannot be converted is
        // skipped then, but still counts when only isDir is asked for.
        if ((name || info) && !OsSystemToRuntimePath(entryName, lock->entryName, sizeof lock->entryName, 0))
            continue;
        if (name) *name = lock->entryName;
        if (isDir) *isDir = S_ISDIR(status.st_mode) ? 1 : 0;
        if (info) {
            std::memset(info, 0, sizeof *info);
            OsStatToFileInfo(&status, info);
            info->path = lock->entryName;
        }
        return 1;
    }
    return 0;
}

int OsLockName(OsLock *lock, char *buffer, size_t size)
{
    return StrCopy(buffer, size, lock->path);
}

void *OsReturnArgument(void *value)
{
    return value;
}

// The Os layer's files: path conversion, native and replacement files, path locks,
// directories and file attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

struct OsFile;
struct OsLock;
struct VfsFileInfo;
struct stat;

// Paths are in the runtime's encoding (Utf8Mode) unless a flag says they are UTF-8.

// Open flags of OsOpenFile.
enum : int {
    OS_OPEN_READ = 1,
    OS_OPEN_WRITE = 2,
    OS_OPEN_READWRITE = 4,
    OS_OPEN_UTF8 = 0x20,
    // With OS_OPEN_WRITE: a regular or missing file is written under a new name beside it,
    // which takes its place only at OsCommitFile. Devices and pipes are written directly.
    OS_OPEN_REPLACE = 0x40,
};

// Lock modes of OsLockPath: only reading exists.
enum : int { OS_LOCK_READ = 1, OS_LOCK_WRITE = 2 };

// Protection flags of files (the script's FILEATTR constants).
enum : uint32_t {
    FILEATTR_READ_USR = 1,
    FILEATTR_WRITE_USR = 2,
    FILEATTR_EXECUTE_USR = 8,
    FILEATTR_READ_GRP = 512,
    FILEATTR_WRITE_GRP = 1024,
    FILEATTR_EXECUTE_GRP = 2048,
    FILEATTR_READ_OTH = 4096,
    FILEATTR_WRITE_OTH = 8192,
    FILEATTR_EXECUTE_OTH = 16384,
    FILEATTR_NORMAL = 65536,
};

char *OsToSystemPath(const char *path, char *buffer, size_t size, int convert);
char *OsPathToUtf8(const char *path, int alreadyUtf8);
FILE *OsFOpen(const char *path, const char *mode, int alreadyUtf8);
char *OsRealPath(const char *path, char *buffer, size_t size, int alreadyUtf8);
int OsFullPath(const char *path, char *buffer, size_t size);
int OsProgDirPath(char *buffer, size_t size, int keepUtf8);
int OsTempFileName(char *buffer, size_t size);
// As OsTempFileName with the extension (up to 32 bytes, no "/") at the end of the name.
int OsTempFileNameExt(char *buffer, size_t size, const char *extension);
// What the temporary names ask of the player's settings, filled at start-up by
// InstallUpcalls (src/player/) so that the back end includes nothing above it.
struct OsPathUpcallRecord {
    // The folder of temporary files, in the runtime's encoding.
    const char *(*tempFolder)();
};
extern OsPathUpcallRecord OsPathUpcalls;

OsFile *OsOpenFile(const char *path, int flags);
// Closing a file opened with OS_OPEN_REPLACE drops what was written and keeps the old file.
int OsCloseFile(OsFile *file);
// Closes the file; one opened with OS_OPEN_REPLACE then takes the place of the old one.
// 1 when every byte reached the file (and it took its place); the record is freed in any case.
int OsCommitFile(OsFile *file);
// For a writer that writes a file by its name itself (a plug-in saver): a new, empty file
// beside the one path names, created exclusively, ending in the same extension, with the owner
// and mode OS_OPEN_REPLACE gives. 1 with its name in written (path's encoding) and *file
// holding it: OsCommitFile puts it in the old file's place, OsCloseFile removes it. 1 with
// *file none and path itself in written where the file is written in place: where
// OS_OPEN_REPLACE writes in place, for linked and memory names, and for a missing file that
// nothing can be made beside. 0 when nothing may be written.
int OsOpenReplacementName(const char *path, int flags, char *written, size_t size, OsFile **file);
// 1 when both paths name the same existing file (device and inode), however they are spelt.
int OsSameFile(const char *pathA, const char *pathB);
// 1 when both open files are the same file; a window counts as its container.
int OsSameOpenFile(OsFile *a, OsFile *b);
size_t OsReadFile(OsFile *file, void *buffer, size_t n);
size_t OsWriteFile(OsFile *file, const void *buffer, size_t n);
int OsGetChar(OsFile *file);
int OsPutChar(OsFile *file, int byte);
// Modes: 0 from the current position, 1 from the start, 2 from the end. Returns the old
// position, or -1 when the target lies before the start or the system refuses it (the
// position is then unchanged).
int64_t OsSeekFile(OsFile *file, int64_t offset, int mode);
// Both measure a plain file as it is now, so that bytes another program appended count.
int OsEof(OsFile *file);
int64_t OsFileSize(OsFile *file);
int OsFlushFile(OsFile *file);
int OsExamineFile(OsFile *file, VfsFileInfo *info);
void OsStatToFileInfo(const struct stat *status, VfsFileInfo *info);

OsLock *OsLockPath(const char *path, int mode);
void OsUnlockPath(OsLock *lock);
int OsCheckLockIsDir(OsLock *lock, int *isDir);
int OsExamineLock(OsLock *lock, VfsFileInfo *info);
int OsRewindDir(OsLock *lock);
// The name stays valid until the next call; 0 at the end of the directory.
int OsNextDirEntry(OsLock *lock, void *reserved, char **name, int *isDir, VfsFileInfo *info);
int OsLockName(OsLock *lock, char *buffer, size_t size);
void *OsReturnArgument(void *value);

int OsDeleteFile(const char *path);
int OsRenameFile(const char *oldPath, const char *newPath);
int OsMoveFile(const char *path, const char *targetPath);
int OsMakeDir(const char *path);
int OsSetProtection(const char *path, uint32_t flags);
// times[0] access, times[1] modification.
int OsSetFileDate(const char *path, const time_t *times);
int OsSetFileComment(const char *path, const char *comment);
// The previous current directory (MemAlloc'd), or none when the directory was not changed
// (a failed change, or no memory).
char *OsChangeDir(const char *path);
int OsIsVolumeRoot(const char *path);
int OsVolumeName(const char *path, char *buffer, size_t size);
int OsVolumeInfo(const char *path, uint64_t *size, uint64_t *freeBytes);

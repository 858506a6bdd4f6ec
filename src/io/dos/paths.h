// The path-level engine of the dos library: path parts, wildcard patterns, directory
// creation, the current directory, date texts, file attributes, checksums of files and the
// library's list of temporary files. No VM here.
#pragma once

#include <cstddef>
#include <cstdint>

struct DateTimeRecord;
struct VfsFileInfo;
struct VfsFile;

// The size of every path buffer of the library; a longer path is refused (1373), never cut.
constexpr size_t kDosPathSize = 1024;

// 1 when the text fits a path buffer with its NUL.
int DosPathFits(const char *path);

// The path part of path into out: the text before its file part, with the separator that
// ends it. 1, or 0 when it does not fit.
int GetPathPart(const char *path, char *out, size_t size);

// Wildcards: "?" one character, "#" one digit, "*" any run, "[...]" a class ("!" negates,
// x-y a range when x < y); bytes compared exactly; the whole name must match.
int MatchWildcard(const char *pattern, const char *name);
// Patterns separated by ";": 1 when one matches, 0 when none does (the first empty pattern
// ends the list), -1 for a list longer than 1,022 characters.
int MatchPatternList(const char *list, const char *name);

// Creates every missing directory of the path. 0, or 1084 (the caller names the path).
int MakeDirectoryPath(const char *path);

// Makes the path current. 0; 1373 for a path too long, 1286 when it does not open or the
// change fails, 1250 when it is no directory (the caller names the path).
int SetCurrentDirectory(const char *path);
// The current directory; empty when it cannot be told. 1 when it fitted.
int GetCurrentDirName(char *buffer, size_t size);

// "DD-Mon-YYYY HH:MM:SS" with an English month abbreviation.
void FormatDateString(const DateTimeRecord *date, char *buffer, size_t size);
// A file time as FormatDateString writes it (SetFileAttributes): 1 with the record filled,
// 0 for text that is no date text or has a field out of range.
int ParseFileDateString(const char *text, DateTimeRecord *date);
// The current local date and time as a date text.
void GetDateString(char *buffer, size_t size);
// The modification and access times of the information as two date texts.
void FormatFileTimes(const VfsFileInfo *info, char modified[64], char accessed[64]);

// CRC-32 of a file's bytes from its position, unbuffered in 64 KB pieces. 0, 1000, 1009.
int Crc32File(VfsFile *file, uint32_t *crc);

// A new temporary file (created exclusively, mode 0600) in the list deleted at shutdown;
// with a linked file's name, the temporary name ends in that name's extension.
// 0 with the path in out, 1000 when no file could be made or listed.
int MakeTempFileName(const char *linkedName, char *out, size_t size);
// The temporary path made from that linked name, or nullptr.
const char *FindTempFileFor(const char *linkedName);
// Deletes every listed file and forgets it.
void FreeTempFileList();

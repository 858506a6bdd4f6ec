// Bounded string copies and the small path helpers of the runtime (no VM).
#pragma once

#include <cstddef>

// Copies at most size - 1 characters and always terminates (size 0 writes nothing).
// Returns 1 when the whole source fitted, 0 when it was cut.
int StrCopy(char *destination, size_t size, const char *source);
// Appends behind the existing text within size bytes, always terminated; 1 when all fitted.
int StrAppend(char *destination, size_t size, const char *source);
// Joins a part to a path with "/" (none after an empty path or a trailing "/" or "\").
// Returns 1 when the whole result fitted; otherwise the path is left unchanged and 0 returned.
int AddPathPart(char *path, const char *part, size_t size);
// The file part: behind the last "/", "\" or ":" (leading "/" skipped first).
const char *GetFilePart(const char *path);
char *GetFilePart(char *path);
// 1 when the path begins with "/".
int IsAbsolutePath(const char *path);

// Bounded string copies and path joins: every path buffer of the runtime goes through here.
#include "common/bounded_strings.h"

#include <cstring>

// Copies, appends and joins strings within a buffer size that counts the terminator, and finds the
// file name in a path. The writers return 1 when all fitted and 0 otherwise: StrCopy and StrAppend
// then keep a cut, terminated prefix if there is room, while AddPathPart leaves the path as it
// was.
int StrCopy(char *destination, size_t size, const char *source)
{
    if (size == 0) return 0;
    size_t length = std::strlen(source);
    if (length < size) {
        std::memcpy(destination, source, length + 1);
        return 1;
    }
    std::memcpy(destination, source, size - 1);
    destination[size - 1] = 0;
    return 0;
}

int StrAppend(char *destination, size_t size, const char *source)
{
    size_t used = strnlen(destination, size);
    if (used == size) // not even terminated within its size: nothing can be appended
        return 0;
    return StrCopy(destination + used, size - used, source);
}

int AddPathPart(char *path, const char *part, size_t size)
{
    size_t used = strnlen(path, size);
    if (used == size) return 0;
    bool separator = used > 0 && path[used - 1] != '/' && path[used - 1] != '\\';
    // "a/b" and "c" need 3 + 1 + 1 + 1 = 6 bytes.
    size_t need = used + (separator ? 1 : 0) + std::strlen(part) + 1;
    if (need > size) return 0;
    if (separator) path[used++] = '/';
    std::memcpy(path + used, part, std::strlen(part) + 1);
    return 1;
}

const char *GetFilePart(const char *path)
{
    while (*path == '/')
        ++path;
    const char *part = path;
    // A path ending in a separator yields the empty string at its end.
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') part = p + 1;
    }
    return part;
}

char *GetFilePart(char *path)
{
    return const_cast<char *>(GetFilePart(static_cast<const char *>(path)));
}

int IsAbsolutePath(const char *path)
{
    return path[0] == '/';
}

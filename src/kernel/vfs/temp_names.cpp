// Temporary names that keep an extension: the extension is taken from the file part (or
// from the embedded name of a chunk name) and the final name is created exclusively.
#include "kernel/vfs/temp_names.h"

#include "kernel/vfs/vfs.h"
#include "platform/files.h"

#include <cstring>

namespace
{

bool HasSeparator(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '/' || text[i] == '\\') return true;
    }
    return false;
}

// The extension of a file name: from its last "." to the end; empty when it has none.
// Only the file part counts, so no separator can come along.
const char *FileExtension(const char *name, size_t length, size_t *extensionLength)
{
    size_t start = length;
    for (size_t i = length; i > 0; --i) {
        char c = name[i - 1];
        if (c == '/' || c == '\\' || c == ':') break;
        if (c == '.') {
            start = i - 1;
            break;
        }
    }
    *extensionLength = length - start;
    return name + start;
}

} // namespace

int MakeTempFileNameFor(char *buffer, size_t size, const char *name)
{
    char extension[256] = "";
    if (IsChunkName(name)) {
        // The extension of the embedded name; one that would lead out of the folder is none.
        if (!ParseChunkName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, extension, sizeof extension,
                            nullptr) ||
            HasSeparator(extension, std::strlen(extension)))
            extension[0] = 0;
    } else {
        size_t length = 0;
        const char *found = FileExtension(name, std::strlen(name), &length);
        if (length >= sizeof extension) length = 0;
        std::memcpy(extension, found, length);
        extension[length] = 0;
    }
    // The final name is created exclusively, extension and all: nothing that stands under
    // that name already is ever replaced.
    if (extension[0] && OsTempFileNameExt(buffer, size, extension)) return 1;
    if (!OsTempFileName(buffer, size) && size > 0) buffer[0] = 0;
    return 0;
}

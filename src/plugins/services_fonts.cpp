// The plug-in service table's font sub-table: the file that holds a system font.
#include "plugins/services.h"

#include "common/bounded_strings.h"
#include "text/font/font_directory.h"

#include <cstdint>

namespace
{

template <typename Function> vxFunction Slot(Function function)
{
    return reinterpret_cast<vxFunction>(function);
}

char FoundPath[1024];

// The font's file with the offset and size of its bytes, or none. A face that is a member
// of a collection opens only by its index, which the slot cannot hand out: it is not found.
const char *PluginFindFontFile(const char *name, int weight, int slant, int plainFilesOnly, int32_t *offset,
                               int32_t *size, int32_t *isTemporary)
{
    if (offset) *offset = 0;
    if (size) *size = 0;
    if (isTemporary) *isTemporary = 0;
    FontFileLocation where{};
    if (!name || !FindFontFile(name, weight, weight == -1 ? -1 : slant, plainFilesOnly, &where))
        return nullptr;
    if (where.faceIndex || where.offset > INT32_MAX || where.length > INT32_MAX) return nullptr;
    if (!StrCopy(FoundPath, sizeof FoundPath, where.path)) return nullptr;
    if (offset) *offset = static_cast<int32_t>(where.offset);
    if (size) *size = static_cast<int32_t>(where.length);
    return FoundPath;
}

} // namespace

const vxFontServices PluginFontServices = {
    Slot(PluginFindFontFile),
};

// The plug-in service table's font sub-table: the file that holds a system font.
#include "plugins/service_guard.h"
#include "plugins/services.h"

#include "common/bounded_strings.h"
#include "kernel/process/process.h"
#include "platform/files.h"
#include "text/font/font_directory.h"

#include <cstdint>

namespace
{

template <auto F, typename Policy = service_guard::Zero> vxFunction Slot()
{
    return GuardedSlot<F, Policy>();
}

char FoundPath[1024];

// The font's file with the offset and size of its bytes, or none. A member of a collection is
// written to a temporary file of its own first, deleted when the player ends.
const char *PluginFindFontFile(const char *name, int weight, int slant, int plainFilesOnly, int32_t *offset,
                               int32_t *size, int32_t *isTemporary)
{
    if (offset) *offset = 0;
    if (size) *size = 0;
    if (isTemporary) *isTemporary = 0;
    FontFileLocation where{};
    if (!name || !FindFontFile(name, weight, weight == -1 ? -1 : slant, plainFilesOnly, &where))
        return nullptr;
    if (where.offset > INT32_MAX || where.length > INT32_MAX) return nullptr;
    if (where.collectionOffset) {
        if (!OsTempFileNameExt(FoundPath, sizeof FoundPath, ".ttf")) return nullptr;
        const int64_t written = AddTempFileName(FoundPath)
                                    ? ExtractCollectionFace(where.path, where.collectionOffset, FoundPath)
                                    : 0;
        if (written <= 0 || written > INT32_MAX) {
            OsDeleteFile(FoundPath);
            return nullptr;
        }
        if (size) *size = static_cast<int32_t>(written);
        if (isTemporary) *isTemporary = 1;
        return FoundPath;
    }
    if (!StrCopy(FoundPath, sizeof FoundPath, where.path)) return nullptr;
    if (offset) *offset = static_cast<int32_t>(where.offset);
    if (size) *size = static_cast<int32_t>(where.length);
    return FoundPath;
}

} // namespace

const vxFontServices PluginFontServices = {
    Slot<PluginFindFontFile>(),
};

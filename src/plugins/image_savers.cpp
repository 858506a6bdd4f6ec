// Image formats that the player does not write itself go to the image-saver plug-in that
// registered the format number; the search of the saver format lists serves sample savers too.
#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/codecs/quantize.h"
#include "platform/files.h"
#include "platform/time_console.h"
#include "plugins/internal.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

const vxSaverFormat *FindSaverFormat(uint32_t capability, vxSaverFormat *PluginInfo::*formats, int format,
                                     PluginInfo **owner)
{
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        PluginInfo *info = entry->handle ? GetPluginInfo(entry->handle) : nullptr;
        if (!info || info->disabled || !(info->capabilities & capability) || !(info->*formats)) continue;
        for (const vxSaverFormat *f = info->*formats; f->id != 0; f++)
            if (f->id == format) {
                *owner = info;
                return f;
            }
    }
    return nullptr;
}

ErrorCode SaveImageWithPlugins(int format, const uint32_t *pixels, int width, int height,
                               const char *fileName, int32_t keyColour, int hasAlpha, int quality,
                               int colours, int dither)
{
    PluginInfo *info = nullptr;
    const vxSaverFormat *entry =
        FindSaverFormat(PLUGINCAPS_SAVEIMAGE, &PluginInfo::imageSaverFormats, format, &info);
    if (!entry) return ERR_UNKNOWNIMGOUT;
    ImageSaveRequest request{};
    uint8_t *indices = nullptr;
    uint32_t palette[256] = {};
    if (entry->flags & 0x1) {
        request.pixels = pixels;
        request.bytesPerRow = width * 4;
        if (hasAlpha && (entry->flags & 0x4)) request.flags |= 0x1;
    } else {
        indices = static_cast<uint8_t *>(MemAlloc(size_t(width) * size_t(height), 0));
        int count = colours < 1 ? 1 : colours > 256 ? 256 : colours, keyIndex = -1;
        if (!indices || !QuantizeARGB(pixels, PIXFMT_ARGB32, 4, width, height, width, indices, palette,
                                      &count, keyColour, 0, dither, &keyIndex)) {
            MemFree(indices);
            return ERR_MEM;
        }
        request.pixels = indices;
        request.palette = palette;
        request.bytesPerRow = width;
        request.indexed = 1;
        request.colours = count;
        request.transparentIndex = keyIndex;
        if (keyColour != KEYCOLOR_NONE) request.flags |= 0x2;
    }
    request.width = width;
    request.height = height;
    request.quality = quality;
    request.format = format;
    // The saver writes a new file beside the old one, which it replaces only on success.
    SaverFile file;
    if (!OpenSaverFile(fileName, &file)) {
        MemFree(indices);
        return ERR_SAVEIMAGE;
    }
    intptr_t ok = 0;
    if (IsForeignPlugin(info))
        ok = CallForeignPluginStub(reinterpret_cast<void *>(info->imageSaver.SaveImage), 2, file.name,
                                   &request);
    else if (info->imageSaver.SaveImage)
        ok = reinterpret_cast<int (*)(const char *, ImageSaveRequest *)>(info->imageSaver.SaveImage)(
            file.name, &request);
    MemFree(indices);
    return FinishSaverFile(&file, ok != 0) ? 0 : ERR_SAVEIMAGE;
}

// ---- Saver files ------------------------------------------------------------------------------

namespace
{

// The saver files being written and the handles the file services opened on them. The
// runtime library's fopen may be called from a plug-in's own thread.
std::mutex SaverFilesLock;
std::vector<SaverFile *> SaverFiles;
std::vector<std::pair<uintptr_t, SaverFile *>> SaverFileHandles;

} // namespace

int OpenSaverFile(const char *fileName, SaverFile *file)
{
    file->replacement = nullptr;
    file->lost = false;
    if (!OsOpenReplacementName(fileName, 0, file->name, sizeof file->name, &file->replacement)) return 0;
    std::lock_guard<std::mutex> lock(SaverFilesLock);
    try {
        SaverFiles.push_back(file);
    } catch (const std::bad_alloc &) {
        OsCloseFile(file->replacement);
        file->replacement = nullptr;
        return 0;
    }
    return 1;
}

int FinishSaverFile(SaverFile *file, bool saved)
{
    {
        std::lock_guard<std::mutex> lock(SaverFilesLock);
        std::erase(SaverFiles, file);
        std::erase_if(SaverFileHandles, [file](const auto &entry) { return entry.second == file; });
        if (file->lost) saved = false;
    }
    OsFile *replacement = file->replacement;
    file->replacement = nullptr;
    if (!saved) {
        OsCloseFile(replacement);
        return 0;
    }
    // A saver that wrote nothing under this name (it may have put the file under a name of its
    // own) must not leave an empty file where the old one was.
    if (replacement && OsFileSize(replacement) == 0) {
        OsCloseFile(replacement);
        return 1;
    }
    return OsCommitFile(replacement);
}

void NoteSaverFileOpened(const char *name, const void *handle)
{
    if (!name || !handle) return;
    std::lock_guard<std::mutex> lock(SaverFilesLock);
    for (SaverFile *file : SaverFiles)
        if (std::strcmp(file->name, name) == 0) {
            // Called from inside the plug-in: nothing may be thrown. A handle that cannot be
            // watched might lose bytes unseen.
            try {
                SaverFileHandles.emplace_back(reinterpret_cast<uintptr_t>(handle), file);
            } catch (const std::bad_alloc &) {
                file->lost = true;
            }
            return;
        }
}

void NoteSaverFileClosed(uintptr_t handle, bool failed)
{
    std::lock_guard<std::mutex> lock(SaverFilesLock);
    for (auto entry = SaverFileHandles.begin(); entry != SaverFileHandles.end(); ++entry)
        if (entry->first == handle) {
            if (failed) entry->second->lost = true;
            SaverFileHandles.erase(entry);
            return;
        }
}

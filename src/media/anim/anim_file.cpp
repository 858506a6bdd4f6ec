// The anim file dispatcher: the loader chain that picks a reader for a file, and the calls
// that reach the reader of each kind.
#include "media/anim/anim_file.h"

#include "gfx/codecs/gif.h"
#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/avi_reader.h"
#include "media/anim/iff_anim.h"
#include "platform/os.h"
#include "plugins/loader_names.h"
#include "plugins/vxplugin.h"

#include <cstring>

struct AnimFile {
    void *reader; // the reader's record, or the plug-in's handle
    int kind;
    int flags; // handed to plug-ins as the frame record's flag
    PluginInfo *plugin;
};

namespace
{

// The platform's movie reader opens no anims on this system; its frame read yields none and
// its close does nothing.
void *OpenNativeAnim(const char *, const char *, int *, int *, int *)
{
    return nullptr;
}

// The built-in kind of the first 12 bytes, or 0.
int SniffAnim(const uint8_t *head)
{
    if (!std::memcmp(head, "FORM", 4) && !std::memcmp(head + 8, "ANIM", 4)) return ANIMFILE_IFFANIM;
    if (!std::memcmp(head, "GIF87", 5) || !std::memcmp(head, "GIF89", 5)) return ANIMFILE_GIF;
    if (!std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "AVI ", 4)) return ANIMFILE_AVI;
    return 0;
}

// Opens a built-in reader: 0 with the reader in *file, a file error, or -1 when no built-in
// reader takes the file (or the one that should failed).
ErrorCode OpenBuiltIn(const char *fileName, const char *adapter, int deinterlace, int loadTransparency,
                      AnimFile *file, int *width, int *height, int *frameCount)
{
    VfsFile *vfs = VfsOpenFile(fileName, VFS_READ, adapter && *adapter ? adapter : nullptr);
    if (!vfs) {
        SetErrorString(fileName);
        return ERR_READFILE;
    }
    if (VfsIsStream(vfs)) {
        VfsCloseFile(vfs);
        return ERR_SEEKFILE;
    }
    uint8_t head[12];
    if (VfsRead(vfs, head, sizeof head) != sizeof head) {
        VfsCloseFile(vfs);
        return ERR_READ;
    }
    const int kind = SniffAnim(head);
    if (!kind || VfsSeek(vfs, 0, VFS_SEEK_START) < 0) {
        VfsCloseFile(vfs);
        return -1;
    }
    // Each reader takes over the file and closes it when it fails.
    switch (kind) {
    case ANIMFILE_IFFANIM:
        file->reader = OpenIffAnim(vfs, deinterlace, width, height, frameCount, loadTransparency);
        break;
    case ANIMFILE_GIF:
        file->reader = OpenGif(vfs, width, height, frameCount, 0, 1, loadTransparency);
        break;
    default:
        file->reader = OpenAviAnim(vfs, width, height, frameCount);
        break;
    }
    if (!file->reader) return -1;
    file->kind = kind;
    return 0;
}

} // namespace

ErrorCode OpenAnimFile(const char *fileName, const char *loaders, const char *adapter, int deinterlace,
                       int loadTransparency, AnimFile **out, int *width, int *height, int *frameCount,
                       int *hasAlpha, const PluginInfo **loader)
{
    *out = nullptr;
    *hasAlpha = 0;
    *width = *height = *frameCount = 0;
    if (loader) *loader = nullptr;
    auto *file = static_cast<AnimFile *>(MemAlloc(sizeof(AnimFile), 1));
    if (!file) return ERR_MEM;

    AnimOpenRecord record{};
    record.adapter = adapter ? adapter : "";
    record.loadTransparency = loadTransparency ? 1 : 0;
    PluginInfo *plugin = nullptr;
    if (void *handle = OpenPluginAnim(fileName, loaders, &record, &plugin)) {
        // A plug-in that reports no usable size gives no anim.
        if (record.width > 0 && record.height > 0 && record.frameCount > 0) {
            file->reader = handle;
            file->kind = ANIMFILE_PLUGIN;
            file->plugin = plugin;
            *width = record.width;
            *height = record.height;
            *frameCount = record.frameCount;
            *hasAlpha = record.alpha ? 1 : 0;
            if (loader) *loader = plugin;
        } else {
            ClosePluginAnim(plugin, handle);
        }
    }
    if (!file->reader && MatchLoaderName(loaders, "inbuilt", 1)) {
        const ErrorCode code =
            OpenBuiltIn(fileName, adapter, deinterlace, loadTransparency, file, width, height, frameCount);
        if (code > 0) {
            MemFree(file);
            return code;
        }
    }
    if (!file->reader && MatchLoaderName(loaders, "native", 1)) {
        if ((file->reader = OpenNativeAnim(fileName, adapter, width, height, frameCount))) {
            file->kind = ANIMFILE_NATIVE;
            if (loader) *loader = NativeLoader();
        }
    }
    if (!file->reader) {
        MemFree(file);
        *width = *height = *frameCount = 0;
        SetErrorString(fileName);
        return ERR_OPENANIM2;
    }
    *out = file;
    return 0;
}

uint32_t *ReadAnimFrame(AnimFile *file, int index, int alphaWanted, int *transparent)
{
    *transparent = 0;
    if (!file || index < 0) return nullptr;
    switch (file->kind) {
    case ANIMFILE_IFFANIM:
        return ReadIffAnimFrame(static_cast<IffAnimReader *>(file->reader), index, transparent);
    case ANIMFILE_GIF:
        return GetGifFrame(static_cast<GifReader *>(file->reader), index, transparent);
    case ANIMFILE_AVI:
        return ReadAviFrame(static_cast<AviAnimReader *>(file->reader), index);
    case ANIMFILE_PLUGIN: {
        AnimFrameRecord record{};
        record.alpha = alphaWanted ? 1 : 0;
        record.flagged = file->flags ? 1 : 0;
        uint32_t *frame = LoadPluginAnimFrame(file->plugin, file->reader, index, &record);
        if (frame && record.transparent) *transparent = 1;
        return frame;
    }
    default:
        return nullptr;
    }
}

int AnimFileReadsInto(const AnimFile *file)
{
    return file && file->kind == ANIMFILE_AVI;
}

int ReadAnimFrameInto(AnimFile *file, int index, uint32_t *pixels, int rowLength)
{
    if (!AnimFileReadsInto(file) || index < 0) return 0;
    return ReadAviFrameInto(static_cast<AviAnimReader *>(file->reader), index, pixels, rowLength);
}

void FreeAnimFrame(AnimFile *file, uint32_t *buffer)
{
    if (!buffer) return;
    if (file && file->kind == ANIMFILE_PLUGIN)
        FreePluginAnimFrame(file->plugin, buffer);
    else
        MemFree(buffer);
}

int AnimFileFrameDelay(AnimFile *file, int index)
{
    if (!file || index < 0) return 0;
    switch (file->kind) {
    case ANIMFILE_IFFANIM:
        return static_cast<int>(IffAnimFrameTime(static_cast<IffAnimReader *>(file->reader), index) * 1000.0 /
                                60.0);
    case ANIMFILE_GIF:
        return GetGifFrameDelay(static_cast<GifReader *>(file->reader), index);
    case ANIMFILE_PLUGIN:
        return PluginAnimFrameDelay(file->plugin, file->reader, index);
    default:
        return 0;
    }
}

void FreeAnimFile(AnimFile *file)
{
    if (!file) return;
    switch (file->kind) {
    case ANIMFILE_IFFANIM:
        FreeIffAnim(static_cast<IffAnimReader *>(file->reader));
        break;
    case ANIMFILE_GIF:
        FreeGifReader(static_cast<GifReader *>(file->reader));
        break;
    case ANIMFILE_AVI:
        FreeAviAnim(static_cast<AviAnimReader *>(file->reader));
        break;
    case ANIMFILE_PLUGIN:
        ClosePluginAnim(file->plugin, file->reader);
        break;
    default:
        break;
    }
    MemFree(file);
}

int IsAnimFile(const char *fileName, const char *loaders, const char *adapter)
{
    AnimFile *file = nullptr;
    int width, height, frames, alpha;
    if (OpenAnimFile(fileName, loaders, adapter, DEINTERLACE_DEFAULT, 0, &file, &width, &height, &frames,
                     &alpha, nullptr))
        return 0;
    const int isAnim = file->kind != ANIMFILE_GIF || frames > 1;
    FreeAnimFile(file);
    return isAnim;
}

int IsIffAnimFile(const AnimFile *file)
{
    return file && file->kind == ANIMFILE_IFFANIM;
}

int AnimFileKind(const AnimFile *file)
{
    return file ? file->kind : 0;
}

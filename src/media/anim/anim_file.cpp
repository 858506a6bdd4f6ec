// The anim file dispatcher: the rows of the reader table, each adapting one reader (the
// built-in IFF ANIM, GIF and AVI readers, the platform's movie reader, anim loader plug-ins)
// to the hooks of AnimReader; the loader chain that chooses a row for a file; and the calls
// that reach the reader through that row.
#include "media/anim/anim_file.h"

#include "gfx/codecs/gif.h"
#include "common/contracts.h"
#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_reader.h"
#include "media/anim/avi_reader.h"
#include "media/anim/iff_anim.h"
#include "platform/memory.h"
#include "plugins/loader_names.h"
#include "plugins/vxplugin.h"

#include <cstring>

namespace
{

template <typename Reader> Reader *StateOf(const AnimFile *file)
{
    return static_cast<Reader *>(file->state);
}

// Fills what a built-in reader reported; the built-in formats carry no alpha flag.
AnimOpenStatus Built(void *state, AnimFile *file, AnimOpened *opened, int width, int height, int frames)
{
    if (!state) return AnimOpenStatus::Damaged;
    file->state = state;
    *opened = AnimOpened{width, height, frames, 0, nullptr};
    return AnimOpenStatus::Opened;
}

void FreeWithMemFree(AnimFile *, uint32_t *buffer)
{
    MemFree(buffer);
}

int NoDelay(AnimFile *, int)
{
    return 0;
}

// ---- IFF ANIM ------------------------------------------------------------------------------

int SniffIffAnim(const uint8_t *head)
{
    return !std::memcmp(head, "FORM", 4) && !std::memcmp(head + 8, "ANIM", 4);
}

AnimOpenStatus OpenIffAnimRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    int width = 0, height = 0, frames = 0;
    void *state =
        OpenIffAnim(request.file, request.deinterlace, &width, &height, &frames, request.loadTransparency);
    return Built(state, file, opened, width, height, frames);
}

uint32_t *ReadIffAnimRow(AnimFile *file, int index, int, int *transparent)
{
    return ReadIffAnimFrame(StateOf<IffAnimReader>(file), index, transparent);
}

// The ANHD chunk counts in sixtieths of a second.
int IffAnimRowDelay(AnimFile *file, int index)
{
    return static_cast<int>(IffAnimFrameTime(StateOf<IffAnimReader>(file), index) * 1000.0 / 60.0);
}

void CloseIffAnimRow(AnimFile *file)
{
    FreeIffAnim(StateOf<IffAnimReader>(file));
}

// ---- GIF -----------------------------------------------------------------------------------

int SniffGif(const uint8_t *head)
{
    return !std::memcmp(head, "GIF87", 5) || !std::memcmp(head, "GIF89", 5);
}

AnimOpenStatus OpenGifRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    int width = 0, height = 0, frames = 0;
    void *state = OpenGif(request.file, &width, &height, &frames, 0, 1, request.loadTransparency);
    return Built(state, file, opened, width, height, frames);
}

uint32_t *ReadGifRow(AnimFile *file, int index, int, int *transparent)
{
    return GetGifFrame(StateOf<GifReader>(file), index, transparent);
}

int GifRowDelay(AnimFile *file, int index)
{
    return GetGifFrameDelay(StateOf<GifReader>(file), index);
}

void CloseGifRow(AnimFile *file)
{
    FreeGifReader(StateOf<GifReader>(file));
}

// ---- AVI -----------------------------------------------------------------------------------

int SniffAvi(const uint8_t *head)
{
    return !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "AVI ", 4);
}

AnimOpenStatus OpenAviRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    int width = 0, height = 0, frames = 0;
    void *state = OpenAviAnim(request.file, &width, &height, &frames);
    return Built(state, file, opened, width, height, frames);
}

// AVI frames carry no transparency and no alpha of their own.
uint32_t *ReadAviRow(AnimFile *file, int index, int, int *)
{
    return ReadAviFrame(StateOf<AviAnimReader>(file), index);
}

int ReadAviRowInto(AnimFile *file, int index, uint32_t *pixels, int rowLength)
{
    return ReadAviFrameInto(StateOf<AviAnimReader>(file), index, pixels, rowLength);
}

void CloseAviRow(AnimFile *file)
{
    FreeAviAnim(StateOf<AviAnimReader>(file));
}

// ---- The platform's movie reader -------------------------------------------------------------

// It opens no anims on this system: its frame read yields none and its close does nothing.
AnimOpenStatus OpenNativeRow(const AnimOpenRequest &, AnimFile *, AnimOpened *)
{
    return AnimOpenStatus::NotMine;
}

uint32_t *ReadNativeRow(AnimFile *, int, int, int *)
{
    return nullptr;
}

void CloseNativeRow(AnimFile *) {}

// ---- Anim loader plug-ins ------------------------------------------------------------------

AnimOpenStatus OpenPluginRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    AnimOpenRecord record{};
    record.adapter = request.adapter;
    record.loadTransparency = request.loadTransparency ? 1 : 0;
    PluginInfo *plugin = nullptr;
    void *handle = OpenPluginAnim(request.fileName, request.loaders, &record, &plugin);
    if (!handle) return AnimOpenStatus::NotMine;
    // A plug-in that reports no usable size gives no anim.
    if (record.width <= 0 || record.height <= 0 || record.frameCount <= 0) {
        ClosePluginAnim(plugin, handle);
        return AnimOpenStatus::Damaged;
    }
    file->state = handle;
    file->plugin = plugin;
    *opened = AnimOpened{record.width, record.height, record.frameCount, record.alpha ? 1 : 0, plugin};
    return AnimOpenStatus::Opened;
}

uint32_t *ReadPluginRow(AnimFile *file, int index, int alphaWanted, int *transparent)
{
    AnimFrameRecord record{};
    record.alpha = alphaWanted ? 1 : 0;
    record.flagged = file->flags ? 1 : 0;
    uint32_t *frame = LoadPluginAnimFrame(file->plugin, file->state, index, &record);
    if (frame && record.transparent) *transparent = 1;
    return frame;
}

void FreePluginRowFrame(AnimFile *file, uint32_t *buffer)
{
    FreePluginAnimFrame(file->plugin, buffer);
}

int PluginRowDelay(AnimFile *file, int index)
{
    return PluginAnimFrameDelay(file->plugin, file->state, index);
}

void ClosePluginRow(AnimFile *file)
{
    ClosePluginAnim(file->plugin, file->state);
}

// In the order of the loader chain: plug-ins, the built-in readers, the platform.
constexpr AnimReader kRows[] = {
    {ANIMFILE_PLUGIN, nullptr, OpenPluginRow, ReadPluginRow, nullptr, FreePluginRowFrame, PluginRowDelay,
     ClosePluginRow},
    {ANIMFILE_IFFANIM, SniffIffAnim, OpenIffAnimRow, ReadIffAnimRow, nullptr, FreeWithMemFree,
     IffAnimRowDelay, CloseIffAnimRow},
    {ANIMFILE_GIF, SniffGif, OpenGifRow, ReadGifRow, nullptr, FreeWithMemFree, GifRowDelay, CloseGifRow},
    {ANIMFILE_AVI, SniffAvi, OpenAviRow, ReadAviRow, ReadAviRowInto, FreeWithMemFree, NoDelay, CloseAviRow},
    {ANIMFILE_NATIVE, nullptr, OpenNativeRow, ReadNativeRow, nullptr, FreeWithMemFree, NoDelay,
     CloseNativeRow},
};

// ---- The loader chain ------------------------------------------------------------------

// The built-in readers: the file is opened and sniffed once for all of them, then handed to
// the row whose format it is. 0 with *status telling how that row's open went (NotMine when
// no row knows the format), or the file error that ends the chain.
ErrorCode OpenBuiltIn(AnimOpenRequest request, AnimFile *file, AnimOpened *opened, AnimOpenStatus *status)
{
    *status = AnimOpenStatus::NotMine;
    VX_ASSERT(request.adapter);
    VfsFile *vfs = VfsOpenFile(request.fileName, VFS_READ, *request.adapter ? request.adapter : nullptr);
    if (!vfs) {
        SetErrorString(request.fileName);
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
    for (const AnimReader &row : AnimReaderRows()) {
        if (!row.sniff || !row.sniff(head)) continue;
        if (VfsSeek(vfs, 0, VFS_SEEK_START) < 0) break;
        request.file = vfs;
        *status = row.open(request, file, opened);
        if (*status == AnimOpenStatus::Opened) file->reader = &row;
        return 0;
    }
    VfsCloseFile(vfs);
    return 0;
}

// Opens through one row that reads by name.
AnimOpenStatus OpenByName(int kind, const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    const AnimReader *row = AnimReaderOfKind(kind);
    const AnimOpenStatus status = row->open(request, file, opened);
    if (status == AnimOpenStatus::Opened) file->reader = row;
    return status;
}

} // namespace

std::span<const AnimReader> AnimReaderRows()
{
    return kRows;
}

const AnimReader *AnimReaderOfKind(int kind)
{
    for (const AnimReader &row : kRows)
        if (row.kind == kind) return &row;
    return nullptr;
}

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

    const AnimOpenRequest request{.fileName = fileName,
                                  .loaders = loaders,
                                  .adapter = adapter ? adapter : "",
                                  .deinterlace = deinterlace,
                                  .loadTransparency = loadTransparency,
                                  .file = nullptr};
    AnimOpened opened{};
    // Every refusal goes on to the next stage: why a row refused never reaches the script.
    AnimOpenStatus status = OpenByName(ANIMFILE_PLUGIN, request, file, &opened);
    if (status != AnimOpenStatus::Opened && MatchLoaderName(loaders, "inbuilt", 1)) {
        if (const ErrorCode code = OpenBuiltIn(request, file, &opened, &status)) {
            MemFree(file);
            return code;
        }
    }
    if (status != AnimOpenStatus::Opened && MatchLoaderName(loaders, "native", 1))
        status = OpenByName(ANIMFILE_NATIVE, request, file, &opened);
    if (status != AnimOpenStatus::Opened) {
        MemFree(file);
        SetErrorString(fileName);
        return ERR_OPENANIM2;
    }
    *width = opened.width;
    *height = opened.height;
    *frameCount = opened.frameCount;
    *hasAlpha = opened.hasAlpha;
    if (loader) *loader = opened.loader;
    VX_ASSERT(file->reader);
    *out = file;
    return 0;
}

uint32_t *ReadAnimFrame(AnimFile *file, int index, int alphaWanted, int *transparent)
{
    *transparent = 0;
    if (!file || index < 0) return nullptr;
    VX_ASSERT(file->reader);
    return file->reader->readFrame(file, index, alphaWanted, transparent);
}

int AnimFileReadsInto(const AnimFile *file)
{
    return file && file->reader->readFrameInto != nullptr;
}

int ReadAnimFrameInto(AnimFile *file, int index, uint32_t *pixels, int rowLength)
{
    if (!AnimFileReadsInto(file) || index < 0) return 0;
    return file->reader->readFrameInto(file, index, pixels, rowLength);
}

void FreeAnimFrame(AnimFile *file, uint32_t *buffer)
{
    if (!buffer) return;
    if (file)
        file->reader->freeFrame(file, buffer);
    else
        MemFree(buffer);
}

int AnimFileFrameDelay(AnimFile *file, int index)
{
    if (!file || index < 0) return 0;
    return file->reader->frameDelay(file, index);
}

void FreeAnimFile(AnimFile *file)
{
    if (!file) return;
    VX_ASSERT(file->reader);
    file->reader->close(file);
    MemFree(file);
}

int IsAnimFile(const char *fileName, const char *loaders, const char *adapter)
{
    AnimFile *file = nullptr;
    int width, height, frames, alpha;
    if (OpenAnimFile(fileName, loaders, adapter, DEINTERLACE_DEFAULT, 0, &file, &width, &height, &frames,
                     &alpha, nullptr))
        return 0;
    const int isAnim = AnimFileKind(file) != ANIMFILE_GIF || frames > 1;
    FreeAnimFile(file);
    return isAnim;
}

int IsIffAnimFile(const AnimFile *file)
{
    return AnimFileKind(file) == ANIMFILE_IFFANIM;
}

int AnimFileKind(const AnimFile *file)
{
    return file ? file->reader->kind : 0;
}

// The anim file dispatcher: the reader table, whose rows are defined each at the end of its
// reader's file; the loader chain that chooses a row for a file; and the calls that reach
// the reader through that row.
#include "media/anim/anim_file.h"

#include "common/contracts.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_reader.h"
#include "plugins/loader_names.h"

AnimOpenStatus BuiltInOpened(void *state, AnimFile *file, AnimOpened *opened, int width, int height,
                             int frames)
{
    if (!state) return AnimOpenStatus::Damaged;
    file->state = state;
    *opened = AnimOpened{width, height, frames, 0, nullptr};
    return AnimOpenStatus::Opened;
}

void FreeMemAllocFrame(AnimFile *, uint32_t *buffer)
{
    MemFree(buffer);
}

int NoFrameDelay(AnimFile *, int)
{
    return 0;
}

namespace
{

// In the order of the loader chain: plug-ins, the built-in readers, the platform.
const AnimReader *AnimRowAt(size_t index)
{
    switch (index) {
    case 0:
        return &PluginAnimRow;
    case 1:
        return &IffAnimRow;
    case 2:
        return &GifAnimRow;
    case 3:
        return &AviAnimRow;
    case 4:
        return &NativeAnimRow;
    default:
        return nullptr;
    }
}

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

RowList<AnimReader> AnimReaderRows()
{
    return RowList<AnimReader>(AnimRowAt);
}

const AnimReader *AnimReaderOfKind(int kind)
{
    for (const AnimReader &row : AnimReaderRows())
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

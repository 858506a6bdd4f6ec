// Anim streams: an anim file written frame by frame from brushes, each brush placed in a
// frame of the stream's size, and the list of open streams completed at shutdown.
#include "media/anim/anim_save.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/positions.h"
#include "gfx/planes/planes.h"
#include "kernel/registry/object_types.h"
#include "objects/brush/brush.h"

#include <algorithm>

// Keeps the open anim streams in one linked list, each record holding its own AnimWriter.
// Beginning a stream opens the writer and appends a record; writing finds the record by id, fits
// the brush into a frame of the stream's size and passes the planes to the writer. Freeing a
// stream, by id, by reuse of its number or at shutdown, goes through FreeStream, which completes
// the file.
ObjectHeader *AnimStreamList = nullptr;
const ObjectKind<AnimStream> AnimStreams{&AnimStreamList, {.notFound = ERR_FINDANIMSTREAM}};

namespace
{

// Unlinks the record first, then completes the file. The record is freed even when closing fails,
// so the id is gone either way and the error is only reported.
ErrorCode FreeStream(AnimStream *stream)
{
    UnlinkObject(&AnimStreamList, &stream->header);
    ErrorCode code = CloseAnimStreamWriter(&stream->writer);
    MemFree(stream);
    return code;
}

// The planes of one frame of the stream's size: the brush's own when it fills the frame
// exactly, else new ones with the brush copied in at x, y.
struct ComposedFrame {
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    bool owned = false;
    ~ComposedFrame()
    {
        // Planes borrowed from the brush still belong to it, so only those made by ComposeFrame
        // are disposed of.
        if (!owned) return;
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
    }
};

ErrorCode ComposeFrame(AnimStream *s, BrushRecord *brush, int x, int y, int32_t key, ComposedFrame *f)
{
    int bw = 0, bh = 0;
    BitMap *source = GetBrushBitMap(brush, &bw, &bh);
    BitMap *sourceMask = nullptr, *sourceAlpha = nullptr;
    GetBrushPlanes(brush, &sourceMask, &sourceAlpha, &bw, &bh);
    if (x == 0 && y == 0 && bw == s->width && bh == s->height) {
        f->bitmap = source, f->mask = sourceMask, f->alpha = sourceAlpha;
        return 0;
    }
    // Set before the first allocation, so an early return below still frees the planes made so
    // far.
    f->owned = true;
    if (!(f->bitmap = NewBitMap(s->width, s->height, 0, nullptr))) return ERR_BITMAP;
    // The area the brush leaves uncovered gets the key colour, so it counts as transparent in
    // palette output; without a key it is 0.
    FillBitMapRect(f->bitmap, 0, 0, s->width, s->height, key == -1 ? 0 : static_cast<uint32_t>(key));
    // A brush with both planes passes on only its alpha channel; the mask is used when there is no
    // alpha.
    if (sourceAlpha) {
        if (!(f->alpha = NewAlphaChannel(s->width, s->height, 1, nullptr, 0))) return ERR_ALLOCALPHA;
    } else if (sourceMask) {
        if (!(f->mask = NewMask(f->bitmap, s->width, s->height, 1, nullptr, 0))) return ERR_ALLOCMASK;
    }
    // The part of the brush inside the frame.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    // The sums are 64-bit so that a large position cannot overflow. A brush 100 wide at x = -30 in
    // a frame 320 wide gives left 0 and right 70, so 70 columns are copied from source column 30.
    const int64_t right = std::min<int64_t>(int64_t{x} + bw, s->width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + bh, s->height);
    // A brush wholly outside the frame is no error: the frame is still written, showing just the
    // background.
    if (left >= right || top >= bottom) return 0;
    const int sx = static_cast<int>(left - x), sy = static_cast<int>(top - y);
    const int dx = static_cast<int>(left), dy = static_cast<int>(top);
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    CopyBitMapRect(source, sx, sy, f->bitmap, dx, dy, w, h);
    if (f->alpha) BltAlphaRect(sourceAlpha, sx, sy, f->alpha, dx, dy, w, h, 0, 255);
    if (f->mask) CombineMasks(sourceMask, sx, sy, f->mask, dx, dy, w, h, MASKVANILLACOPY, nullptr, 0);
    return 0;
}

} // namespace

ErrorCode BeginAnimStreamCore(ObjectId *id, const char *fileName, int width, int height, int format,
                              const AnimSaveOptions &o)
{
    if (!fileName || !fileName[0] || width < 1 || height < 1) return ERR_WRONGUSAGE;
    // A number already in use has its old stream completed before the new file is opened, so that
    // stream is gone even if the opening then fails.
    if (!id->handle) {
        AnimStream *old = nullptr;
        if (!AnimStreams.Find(nullptr, *id, 0, &old)) FreeStream(old);
    }
    AnimWriter writer;
    if (ErrorCode code =
            OpenAnimWriter(format, fileName, width, height, o.quality, o.fps, o.useAlpha, &writer))
        return code;
    auto *s = static_cast<AnimStream *>(MemAlloc(sizeof(AnimStream), 1));
    if (!s) {
        CloseAnimStreamWriter(&writer);
        return ERR_MEM;
    }
    s->header.type = OBJ_ANIMSTREAM;
    s->header.id = id->id;
    // The record's own address serves as the handle and is written back for the caller to hand
    // out.
    if (id->handle) s->header.handle = id->handle = s;
    s->width = width;
    s->height = height;
    s->format = format;
    s->quantize = writer.quantize;
    s->useAlpha = o.useAlpha;
    // The record takes over the writer's parts by plain copy; the local one has no destructor, so
    // nothing is freed twice.
    s->writer = writer;
    AppendObject(&AnimStreamList, &s->header);
    return 0;
}

ErrorCode WriteAnimStreamFrame(VmState *state, const ObjectId &streamId, const ObjectId &brushId,
                               const AnimSaveOptions &o)
{
    if (o.colors < 2 || o.colors > 256) return ERR_WRONGUSAGE;
    AnimStream *s = nullptr;
    if (ErrorCode code = AnimStreams.Find(nullptr, streamId, 0, &s)) return code;
    // Alpha is tested from the stream, not from the options, since it was chosen at the beginning.
    if (s->useAlpha && o.transparency != -1) return ERR_MASKNALPHA;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, brushId, &brush, 0)) return code;
    int bw = 0, bh = 0;
    GetBrushBitMap(brush, &bw, &bh);
    // Positions are resolved with the brush and frame sizes before composing, so ComposeFrame gets
    // plain pixel offsets.
    const int x = ResolvePositionX(o.x, bw, s->width, 0.0);
    const int y = ResolvePositionY(o.y, bh, s->height, 0.0);
    ComposedFrame frame;
    if (ErrorCode code = ComposeFrame(s, brush, x, y, o.transparency, &frame)) return code;
    // The frame's destructor runs after the write has returned, so the planes last as long as the
    // writer reads them.
    return WriteAnimWriterFrame(&s->writer, frame.bitmap, frame.mask, frame.alpha, o.delay, o);
}

ErrorCode FreeAnimStreamById(const ObjectId &id)
{
    AnimStream *s = nullptr;
    if (ErrorCode code = AnimStreams.Find(nullptr, id, 0, &s)) return code;
    return FreeStream(s);
}

void FreeAllAnimStreams()
{
    // Ends because FreeStream unlinks the head each time. The cast relies on header being the
    // first member of AnimStream; errors from closing are dropped.
    while (AnimStreamList)
        FreeStream(reinterpret_cast<AnimStream *>(AnimStreamList));
}

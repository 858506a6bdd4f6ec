// The writers behind anim saving: opening one by format, quantizing frames for palette
// writers, writing and closing; and SaveAnim's walk over an anim's frames.
#include "media/anim/anim_save.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/gif.h"
#include "gfx/codecs/quantize.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_object.h"
#include "media/anim/avi_writer.h"
#include "plugins/media_plugins.h"

#include <cstring>

// Writes frames to a file through one of three back ends held in an AnimWriter: the GIF writer,
// the AVI writer or a plug-in's stream. OpenAnimWriter sets up one of them, WriteAnimWriterFrame
// runs once per frame, and then either CloseAnimStreamWriter completes the file or
// DiscardAnimWriter gives it up; both leave the record zeroed. SaveAnimRecord runs that whole
// sequence for one anim. Palette writers share a single index buffer, allocated at open and
// refilled for each frame.
ErrorCode OpenAnimWriter(int format, const char *fileName, int width, int height, int quality, int fps,
                         int useAlpha, AnimWriter *w)
{
    // Closing and discarding tell by the null pointers which parts exist, so the record has to be
    // zeroed before anything can fail.
    std::memset(w, 0, sizeof *w);
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    w->format = format;
    w->width = width;
    w->height = height;
    w->useAlpha = useAlpha;
    ErrorCode code = 0;
    switch (format) {
    case ANMFMT_GIF:
        code = OpenGifWriter(fileName, width, height, &w->gif);
        w->quantize = 1;
        break;
    case ANMFMT_MJPEG:
        code = OpenAviWriter(fileName, fps, width, height, quality, GetDisplayFilePart(fileName), &w->avi);
        break;
    default:
        // Any other format number goes to the plug-ins; the saver found also decides through
        // quantize whether it is fed palette indices.
        code = FindAnimSaver(format, fileName, width, height, quality, fps, useAlpha, &w->stream, &w->plugin,
                             &w->quantize, &w->formatIndex, &w->saverFlags);
        break;
    }
    if (code) return code;
    if (w->quantize) {
        const size_t bytes = PlaneBufferBytes(width, width, height);
        // A byte count of 0 is handled like a failed allocation. The writer is already open here,
        // so it is discarded and the caller has nothing to close.
        w->indices = bytes ? static_cast<uint8_t *>(MemAlloc(bytes, 0)) : nullptr;
        if (!w->indices) {
            DiscardAnimWriter(w);
            return ERR_MEM;
        }
    }
    return 0;
}

ErrorCode WriteAnimWriterFrame(AnimWriter *w, BitMap *bitmap, BitMap *mask, BitMap *alpha, int delay,
                               const AnimSaveOptions &o)
{
    // AVI frames leave before the quantizer: mask, alpha, delay and the options are not used, and
    // the timing is the fps given at open.
    if (w->format == ANMFMT_MJPEG) return WriteAviFrame(w->avi, bitmap);
    uint32_t palette[256] = {};
    // count goes in as the number of colours asked for and is passed by address, so the writers
    // below get the quantizer's value. keyIndex stays -1 when nothing is quantized.
    int count = o.colors, keyIndex = -1;
    if (w->quantize) {
        BitMapLock lock{};
        if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) return ERR_LOCKBMAP;
        // GIF keeps an entry free for the unchanged pixels of optimised frames.
        const int reserve = o.transparency == -1 && w->format == ANMFMT_GIF && o.optimize ? 1 : 0;
        const int done = QuantizeARGB(lock.pixels, lock.pixelFormat, lock.bytesPerPixel, w->width, w->height,
                                      lock.rowLength, w->indices, palette, &count, o.transparency, reserve,
                                      o.dither, &keyIndex);
        // Unlocked before the result is tested, so a failed quantization does not leave the bitmap
        // locked.
        UnlockBitMapPixels(&lock);
        if (!done) return ERR_MEM;
    }
    if (w->format == ANMFMT_GIF)
        return WriteGifFrame(w->gif, w->indices, w->width, w->height, delay, palette, count,
                             o.transparency == -1 ? -1 : keyIndex, o.optimize, 1);
    // The plug-in gets the planes in either case. Without quantizing, indices is null, the palette
    // is all zero and count is still the option's value.
    return SaverWriteFrame(w->stream, w->plugin, bitmap, mask, alpha, w->width, w->height, delay, palette,
                           count, o.transparency, keyIndex, w->quantize ? w->indices : nullptr, w->useAlpha,
                           w->format, w->saverFlags);
}

ErrorCode CloseAnimStreamWriter(AnimWriter *w)
{
    // At most one of the three pointers is set, so code ends up as the result of the writer that
    // was opened. The buffer and the record are cleared even when that result is an error.
    ErrorCode code = 0;
    if (w->gif) code = CloseGifWriter(w->gif);
    if (w->avi) code = CloseAviWriter(w->avi);
    if (w->stream) code = SaverFinishStream(w->stream, w->plugin, 1);
    MemFree(w->indices);
    std::memset(w, 0, sizeof *w);
    return code;
}

void DiscardAnimWriter(AnimWriter *w)
{
    DiscardGifWriter(w->gif);
    FreeAviWriter(w->avi);
    // The last argument is 0 here and 1 in CloseAnimStreamWriter: it tells the plug-in path
    // whether the stream is being completed or given up.
    if (w->stream) SaverFinishStream(w->stream, w->plugin, 0);
    MemFree(w->indices);
    std::memset(w, 0, sizeof *w);
}

ErrorCode CheckAnimSaveOptions(const AnimSaveOptions &o)
{
    // -1 means no key colour, so with alpha any other value is refused, including 0 (black).
    if (o.useAlpha && o.transparency != -1) return ERR_MASKNALPHA;
    if (o.colors < 2 || o.colors > 256) return ERR_WRONGUSAGE;
    return 0;
}

ErrorCode SaveAnimRecord(AnimRecord *anim, const char *fileName, int format, const AnimSaveOptions &o)
{
    if (ErrorCode code = CheckAnimSaveOptions(o)) return code;
    // The file a disk anim reads its frames from cannot be its destination.
    if (anim->fromDisk && anim->fileName && VfsIsSameFile(anim->fileName, fileName)) return ERR_WRONGUSAGE;
    AnimWriter writer;
    if (ErrorCode code = OpenAnimWriter(format, fileName, anim->width, anim->height, o.quality, o.fps,
                                        o.useAlpha, &writer))
        return code;
    ErrorCode code = 0;
    // The loop also ends on the first write error, after that frame's planes are disposed of. An
    // anim without frames writes none and goes straight to closing.
    for (int i = 0; i < anim->frameCount && !code; i++) {
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        // Disk anims give frames scaled to the anim's size, the caller's to dispose.
        if ((code = GetAnimFrameBitmaps(anim, i, 0, 0, &bitmap, &mask, &alpha))) break;
        code = WriteAnimWriterFrame(&writer, bitmap, mask, alpha, GetAnimFrameDelay(anim, i), o);
        // Only disk anims hand over planes made for this call; those of other anims still belong
        // to the anim and must not be disposed of here.
        if (anim->fromDisk) {
            DisposeBitMap(bitmap);
            DisposeMask(mask);
            DisposeAlphaChannel(alpha);
        }
    }
    if (code) {
        DiscardAnimWriter(&writer);
        return code;
    }
    return CloseAnimStreamWriter(&writer);
}

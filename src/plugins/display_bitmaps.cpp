// Bitmaps in the display adapter's memory: video bitmaps made from a request or from ARGB
// pixels, and the hardware features the adapter offers. Every call honours the foreign
// calling kind (no call, no result).
#include "display/adapter/installed_adapter.h"
#include "plugins/display_adapter.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/matrix.h"

#include <cstring>

namespace
{

using AllocVideoBitMapFn = void *(*)(int width, int height, uint32_t flags, vxTagItem *tags);

// The transform record of tag 5: the four matrix doubles, then two zeros.
struct VideoTransformRecord {
    // In the order xx, xy, yx, yy.
    double matrix[4];
    double zero[2];
};
// Six doubles of 8 bytes without padding: the adapter reads the record through a bare address, so
// its layout must not shift.
static_assert(sizeof(VideoTransformRecord) == 48);

} // namespace

// Translates the request into a tag list and calls the plug-in's function with it. The pixels tag
// carries one of three things: the caller's ARGB buffer, the handle of a source that is a video
// bitmap already, or a temporary ARGB copy of a software bitmap.
void *AdapterAllocVideoBitmap(int width, int height, int flags, int32_t *transparency,
                              VideoBitMapRequest *request)
{
    PluginInfo *a = DisplayAdapter();
    if (!a || !request || !a->display.AllocVideoBitMap || !AdapterCallable(a)) return nullptr;
    uint32_t adapterFlags = 0;
    uint32_t *converted = nullptr;
    uintptr_t pixels = 0;
    if (request->sourceIsARGB) {
        pixels = reinterpret_cast<uintptr_t>(request->source);
        adapterFlags |= flags & 1;
    } else {
        auto *source = static_cast<BitMap *>(request->source);
        if (!source) return nullptr;
        if (source->video) {
            pixels = reinterpret_cast<uintptr_t>(source->handle);
            // Flag 2 tells the adapter that the pixels tag holds a bitmap handle and not the
            // address of a buffer.
            adapterFlags |= 2;
        } else {
            // A source size of 0 or less means the bitmap's own: sourceWidth 0 on a bitmap 320
            // wide converts 320 columns.
            const int w = request->sourceWidth > 0 ? request->sourceWidth : source->width;
            const int h = request->sourceHeight > 0 ? request->sourceHeight : source->height;
            converted = BitMapToARGBWithAlpha(source, request->sourceMask, request->sourceAlpha, w, h);
            if (!converted) return nullptr;
            pixels = reinterpret_cast<uintptr_t>(converted);
            if (request->sourceMask || request->sourceAlpha) adapterFlags |= 1;
        }
    }
    const bool values = request->scale || request->transform;
    VideoTransformRecord record{};
    if (request->matrix) {
        record.matrix[0] = request->matrix->xx, record.matrix[1] = request->matrix->xy;
        record.matrix[2] = request->matrix->yx, record.matrix[3] = request->matrix->yy;
    }
    // Room for the longest list: 6, 1, 2, 3, 5 and 4 make six tags, and the closing zero tag is
    // the seventh. A further tag needs a larger array.
    vxTagItem tags[7];
    int n = 0;
    if (request->display) tags[n++] = {6, reinterpret_cast<uintptr_t>(request->display->windowHandle)};
    tags[n++] = {1, pixels};
    if (values) {
        // The step through intptr_t extends the sign, so a negative int arrives as the same
        // negative number in a pointer-sized word.
        tags[n++] = {2, static_cast<uintptr_t>(static_cast<intptr_t>(request->sourceWidth))};
        tags[n++] = {3, static_cast<uintptr_t>(static_cast<intptr_t>(request->sourceHeight))};
    }
    // Scaling wins over a transform when both are set. The tag holds the address of a local
    // record, which is valid only during the call.
    if (request->transform && !request->scale) tags[n++] = {5, reinterpret_cast<uintptr_t>(&record)};
    if (values) tags[n++] = {4, static_cast<uintptr_t>(static_cast<intptr_t>(request->smooth))};
    tags[n] = {0, 0};
    void *handle =
        reinterpret_cast<AllocVideoBitMapFn>(a->display.AllocVideoBitMap)(width, height, adapterFlags, tags);
    // The converted pixels live only until here, so the adapter must have taken them before it
    // returns.
    MemFree(converted);
    // Written on success alone; after a failure the caller's value stands.
    if (handle && transparency) *transparency = (adapterFlags & 1) ? 1 : 0;
    return handle;
}

// Ends in one of three ways: a bitmap in *outBitMap, 0 with *fallback set, or an error code with
// neither.
ErrorCode AdapterBitmapFromARGB(const uint32_t *argb, int64_t key, int width, int height, int rowLength,
                                int flags, void *options, BitMap **outBitMap, BitMap **alphaSource,
                                int *fallback)
{
    *fallback = 0;
    *outBitMap = nullptr;
    // Without video bitmaps of the adapter a flag-8 bitmap would be a blank software store.
    if (!(DisplayAdapterFlags() & DISPADAPTER_VIDEOBITMAPS)) {
        *fallback = 1;
        // Leaves before the alpha channel is touched, so the software path still has it.
        return 0;
    }
    // rowLength counts pixels, not bytes.
    if (width < 1 || height < 1 || rowLength < width || !argb) return ERR_WRONGUSAGE;
    const uint32_t *pixels = argb;
    uint32_t *copy = nullptr;
    int hasAlpha = 0;
    // With any of the low three flags the pixels go on as they are, and key and alphaSource are
    // ignored. Flag 1 marks them opaque: flags 2 gives hasAlpha 1, flags 3 gives 0.
    if (flags & 7) {
        hasAlpha = !(flags & 1);
    } else {
        // Widened before multiplying: 40000 by 30000 pixels need 4.8 billion bytes, too many for
        // an int.
        copy = static_cast<uint32_t *>(MemAlloc(size_t(width) * size_t(height) * 4, 0));
        if (!copy) return ERR_MEM;
        BitMap *alpha = alphaSource ? *alphaSource : nullptr;
        const auto *plane =
            alpha ? reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA)) : nullptr;
        const int64_t planeBpr = alpha ? static_cast<int64_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR)) : 0;
        for (int i = 0; i < height; i++) {
            // The copy closes the gaps between rows: with rowLength 100 and width 80, row 2 is
            // read from pixel 200 and written at pixel 160.
            const uint32_t *in = argb + int64_t{i} * rowLength;
            uint32_t *out = copy + int64_t{i} * width;
            for (int j = 0; j < width; j++) {
                // The alpha byte of the input is dropped and set anew, from the alpha channel if
                // there is one, otherwise from the key.
                const uint32_t rgb = in[j] & 0xFFFFFF;
                if (alpha) {
                    // Only as far as the plane reaches: the rest stays opaque.
                    uint32_t a =
                        (plane && i < alpha->height && j < alpha->width) ? plane[i * planeBpr + j] : 255;
                    out[j] = rgb | (a << 24);
                } else if (key == -1 || rgb != (static_cast<uint32_t>(key) & 0xFFFFFF)) {
                    out[j] = rgb | 0xFF000000u;
                } else {
                    out[j] = rgb;
                }
            }
        }
        if (alpha) {
            // The channel is used up here, whether or not the bitmap can be made below.
            DisposeAlphaChannel(alpha);
            *alphaSource = nullptr;
        }
        hasAlpha = alpha || key != -1;
        pixels = copy;
    }
    VideoBitMapRequest request{};
    request.source = const_cast<uint32_t *>(pixels);
    request.sourceIsARGB = 1;
    request.sourceWidth = width, request.sourceHeight = height;
    request.display = static_cast<DisplayObject *>(options);
    // Of the caller's flags only 0x10 goes on: flags 0 with a key gives 1 | 8 = 9, flags 0x10
    // without key or alpha channel gives 0x18.
    BitMap *bitmap = NewBitMap(width, height, (hasAlpha ? 1 : 0) | (flags & 0x10) | 8, &request);
    MemFree(copy);
    if (bitmap) {
        *outBitMap = bitmap;
        return 0;
    }
    // An adapter that allows software bitmaps turns the failure into the fallback; otherwise it is
    // an error.
    if (DisplayAdapterFlags() & DISPADAPTER_SOFTWARE_OK) {
        *fallback = 1;
        return 0;
    }
    return ERR_BITMAP;
}

// Each row of the table ties a requested bit to a bit in one of two words of the adapter's record.
// Bits without a row, such as 0x100, are never granted.
uint32_t AdapterHardwareFeatures(uint32_t requested)
{
    const PluginInfo *a = DisplayAdapter();
    if (!a) return 0;
    struct Grant {
        uint32_t requested;
        bool fromFlags;
        uint32_t bit;
    };
    // The same bit means different things in the two words: for a request of 0x30 with 0x2 set
    // only in displayHardwareFeatures, 0x10 is granted and 0x20, which looks in displayFlags, is
    // not.
    static const Grant grants[] = {{0x8, true, 0x10},    {0x20, true, 0x2},   {0x4, false, 0x1},
                                   {0x10, false, 0x2},   {0x40, false, 0x4},  {0x80, false, 0x8},
                                   {0x200, false, 0x10}, {0x400, false, 0x20}};
    uint32_t granted = 0;
    for (const Grant &g : grants)
        if ((requested & g.requested) &&
            ((g.fromFlags ? a->displayFlags : a->displayHardwareFeatures) & g.bit))
            granted |= g.requested;
    return granted;
}

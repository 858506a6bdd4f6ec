// The picture's scaling by the script and the display's background as shown: the initial
// planes at a new size (a vector picture rendered again), ScaleBGPic's new planes, and the
// composed background the display shows.
#include "objects/bgpic/bgpic.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/displays.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "plugins/loaded_image.h"

// Makes a picture's planes at a new size and puts them in place. Scaling starts from the initial
// planes or the vector source, not from an earlier result, so repeated scaling does not pile up
// losses. ScaleBGPicImage makes the planes; ScaleBGPicRecord replaces both the unscaled and
// display sets with them, while ScaleBGPicSource leaves a separate display set alone. Both make
// the new planes before freeing old ones, so an error leaves the picture as it was.
// GetDisplayBackground chooses between the plain background and a freshly composed one.
ErrorCode ScaleBGPicFromInitial(VmState *state, BGPicRecord *r, int width, int height, int smooth,
                                BitMap **bitmap, BitMap **mask, BitMap **alpha)
{
    return ScaleBGPicImage(state, r->imageType, r->initialBitMap, r->initialMask, r->initialAlpha,
                           r->loadedImage, r->initialWidth, r->initialHeight, &r->fill, width, height, smooth,
                           bitmap, mask, alpha);
}

// Picks one of three ways: a vector picture with its source is rendered again, one without a
// source is only filled, and any other is resampled. A mask or alpha plane comes out only if one
// went in. The caller owns the results.
ErrorCode ScaleBGPicImage(VmState *state, int imageType, BitMap *bitmap, BitMap *mask, BitMap *alpha,
                          LoadedImage *loadedImage, int width, int height, const BGPicFillSettings *fill,
                          int newWidth, int newHeight, int smooth, BitMap **outBitMap, BitMap **outMask,
                          BitMap **outAlpha)
{
    *outBitMap = *outMask = *outAlpha = nullptr;
    if (imageType == IMAGETYPE_VECTOR && loadedImage) {
        int loadedWidth = 0, loadedHeight = 0;
        LoadedImageSize(loadedImage, &loadedWidth, &loadedHeight);
        // Also keeps the divisions below from dividing by zero.
        if (loadedWidth < 1 || loadedHeight < 1) return ERR_BADDIMENSIONS;
        // The factors come from the image's own size, not from width and height: 200 by 100
        // rendered at 300 by 50 gives 1.5 across and 0.5 down.
        const TransformMatrix matrix{double(newWidth) / loadedWidth, 0, 0, double(newHeight) / loadedHeight};
        return RenderLoadedImage(state, loadedImage, &matrix, 0, 0, newWidth, newHeight, outBitMap,
                                 mask ? outMask : nullptr, alpha ? outAlpha : nullptr, fill);
    }
    if (imageType == IMAGETYPE_VECTOR) {
        BitMap *made = NewBitMap(newWidth, newHeight, 0, nullptr);
        if (!made) return ERR_BITMAP;
        // A local copy, because fill is const and may be null, in which case default settings
        // apply.
        BGPicFillSettings settings = fill ? *fill : BGPicFillSettings{};
        if (ErrorCode code = FillWithSettings(&settings, made, nullptr, newWidth, newHeight, 1)) {
            DisposeBitMap(made);
            return code;
        }
        *outBitMap = made;
        return 0;
    }
    return ScaleBitMap(bitmap, mask, alpha, 0, 0, nullptr, width, height, newWidth, newHeight, smooth,
                       nullptr, outBitMap, mask ? outMask : nullptr, alpha ? outAlpha : nullptr);
}

ErrorCode ScaleBGPicRecord(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth)
{
    // This may change width and height, so the comparison for an unchanged size has to follow it.
    if (ErrorCode code = KeepAspectSize(bgpic->unscaledWidth, bgpic->unscaledHeight, &width, &height))
        return code;
    if (width == bgpic->unscaledWidth && height == bgpic->unscaledHeight) return 0;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = ScaleBGPicFromInitial(state, bgpic, width, height, smooth, &bitmap, &mask, &alpha))
        return code;
    // Must come after the scaling, and before the new pointers are stored, or the old scaled
    // planes would be lost without being freed.
    FreeBGPicBitmaps(bgpic);
    // Both sets share one bitmap; FreeBGPicBitmaps recognises that and disposes it once.
    bgpic->unscaledBitMap = bgpic->displayBitMap = bitmap;
    bgpic->unscaledMask = bgpic->displayMask = mask;
    bgpic->unscaledAlpha = bgpic->displayAlpha = alpha;
    bgpic->unscaledWidth = bgpic->displayWidth = width;
    bgpic->unscaledHeight = bgpic->displayHeight = height;
    return 0;
}

ErrorCode ScaleBGPicSource(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = ScaleBGPicFromInitial(state, bgpic, width, height, smooth, &bitmap, &mask, &alpha))
        return code;
    // Has to be read before the unscaled planes are replaced; afterwards the pointers would differ
    // in any case.
    const bool displayFollows = bgpic->displayBitMap == bgpic->unscaledBitMap;
    if (bgpic->unscaledBitMap != bgpic->initialBitMap) DisposeBitMap(bgpic->unscaledBitMap);
    if (bgpic->unscaledMask != bgpic->initialMask) DisposeMask(bgpic->unscaledMask);
    if (bgpic->unscaledAlpha != bgpic->initialAlpha) DisposeAlphaChannel(bgpic->unscaledAlpha);
    bgpic->unscaledBitMap = bitmap;
    bgpic->unscaledMask = mask;
    bgpic->unscaledAlpha = alpha;
    bgpic->unscaledWidth = width;
    bgpic->unscaledHeight = height;
    // A display set that shared the unscaled planes would now point at disposed ones, so it moves
    // along, size included.
    if (displayFollows) {
        bgpic->displayBitMap = bitmap, bgpic->displayMask = mask, bgpic->displayAlpha = alpha;
        bgpic->displayWidth = width, bgpic->displayHeight = height;
    }
    return 0;
}

// The bitmap still belongs to the display and must not be freed by the caller. Null with result 0
// means there is no picture, or no bitmap to hand out.
ErrorCode GetDisplayBackground(VmState *state, DisplayObject *display, BitMap **out)
{
    if (out) *out = nullptr;
    BGPicRecord *bgpic = display->bgpic;
    if (!bgpic) return 0;
    // With no layers or sprites on the picture, the background bitmap already is the whole look
    // and nothing is drawn.
    if (!FirstLayer(bgpic) && !bgpic->onScreen) {
        if (out) *out = display->backgroundBitMap;
        return 0;
    }
    if (!display->compositionBitMap) return 0;
    // Overwrites the display's composition bitmap, even when out is null.
    Redraw(state, display, bgpic, display->compositionBitMap, 0, 0, bgpic->displayWidth, bgpic->displayHeight,
           0, REDRAW_BACKGROUND_COPY);
    if (out) *out = display->compositionBitMap;
    return 0;
}

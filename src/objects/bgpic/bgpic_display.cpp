// Background pictures on displays: the display's background copy and composition bitmap,
// the picture's scaled planes (by the script, by the display's layer scaling), the display's
// background, and the window shape an auto-scaled display takes from its picture.
#include "objects/bgpic/bgpic.h"
#include "objects/bgpic/display_scaling.h"

#include "display/display_object.h"
#include "display/displays/displays.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "common/error_codes.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "plugins/display_adapter.h"
#include "plugins/loaded_image.h"
#include "platform/memory.h"
#include "plugins/vxplugin.h"

namespace
{

// Frees the display triple where it is a bitmap of its own.
void FreeDisplayTriple(BGPicRecord *r)
{
    // Each plane is compared separately, because it may be shared with the initial or the unscaled
    // set, which still need it. The pointers are left as they are, so the caller has to replace
    // all three at once.
    if (r->displayBitMap != r->initialBitMap && r->displayBitMap != r->unscaledBitMap)
        DisposeBitMap(r->displayBitMap);
    if (r->displayMask != r->initialMask && r->displayMask != r->unscaledMask) DisposeMask(r->displayMask);
    if (r->displayAlpha != r->initialAlpha && r->displayAlpha != r->unscaledAlpha)
        DisposeAlphaChannel(r->displayAlpha);
}

// Scales from the initial planes, not the current ones, so losses do not add up: a picture shrunk
// from 640 to 64 and enlarged again is made from the 640 pixels. The results belong to the caller.
ErrorCode ScaleFromInitial(VmState *state, BGPicRecord *r, int width, int height, int smooth, BitMap **bitmap,
                           BitMap **mask, BitMap **alpha)
{
    return ScaleBGPicImage(state, r->imageType, r->initialBitMap, r->initialMask, r->initialAlpha,
                           r->loadedImage, r->initialWidth, r->initialHeight, &r->fill, width, height, smooth,
                           bitmap, mask, alpha);
}

// The display adapter keeps buffers of its own at the display's size.
ErrorCode TellAdapterSize(DisplayObject *display, int width, int height)
{
    PluginInfo *adapter = DisplayAdapter();
    // No adapter, no open window or no such function means there is no buffer to resize, which
    // counts as success.
    if (!adapter || !display->windowHandle || !adapter->display.ChangeBufferSize) return 0;
    if (adapter->callingKind == PLUGIN_CALL_FOREIGN)
        return static_cast<ErrorCode>(
            CallForeignPluginStub(reinterpret_cast<void *>(adapter->display.ChangeBufferSize), 4));
    using ChangeBufferSizeCall = int (*)(void *handle, int width, int height, void *tags);
    return reinterpret_cast<ChangeBufferSizeCall>(adapter->display.ChangeBufferSize)(display->windowHandle,
                                                                                     width, height, nullptr);
}

// Tells whether a buffer can be used again as it is. Null and video bitmaps never fit, whatever
// their size.
bool FitsDisplayBuffer(const BitMap *bitmap, int width, int height)
{
    return bitmap && !bitmap->video && bitmap->width == width && bitmap->height == height;
}

// A transition's picture switch keeps the display's background as it was (the old look) and
// lets the new picture go into a spare; main thread only, one display at a time.
struct BackgroundAside {
    DisplayObject *display = nullptr;
    // Owned from the moment it is set; a spare that no picture switch used is disposed of at the
    // end.
    BitMap *spare = nullptr;
    // The old background once a switch has replaced it, null before that; whoever ends the aside
    // takes it over.
    BitMap *previous = nullptr;
} Aside;

} // namespace

// Takes ownership of spare. An aside still open is ended first and its kept background disposed
// of, so nothing is lost when two calls follow each other.
void SetDisplayBackgroundAside(DisplayObject *display, BitMap *spare)
{
    DisposeBitMap(EndDisplayBackgroundAside());
    Aside.display = display;
    Aside.spare = spare;
}

// The caller owns the bitmap returned, which is null when no switch happened in between. Clearing
// the whole struct lets later buffer changes work normally again.
BitMap *EndDisplayBackgroundAside()
{
    BitMap *previous = Aside.previous;
    DisposeBitMap(Aside.spare);
    Aside = BackgroundAside{};
    return previous;
}

ErrorCode AllocDisplayBuffers(DisplayObject *display, BGPicRecord *bgpic)
{
    const int width = bgpic->displayWidth, height = bgpic->displayHeight;
    BitMap *background = display->backgroundBitMap, *composition = display->compositionBitMap;
    // True for the first switch of an aside only; once previous is set, further switches treat the
    // background like any other.
    const bool handOut = Aside.display == display && !Aside.previous && background;
    // A picture of the display's size keeps the buffers: a fresh frame-size bitmap is faulted
    // in page by page, which made every change of picture (and every transition) slow.
    // Fresh pixels are not cleared either, so the old contents need no clearing.
    if (!FitsDisplayBuffer(background, width, height) || !FitsDisplayBuffer(composition, width, height)) {
        // Both new bitmaps exist before an old one is touched, so running out of memory leaves the
        // display with its working pair.
        background = NewBitMap(width, height, 0, nullptr);
        composition = background ? NewBitMap(width, height, 0, nullptr) : nullptr;
        if (!composition) {
            DisposeBitMap(background);
            return ERR_BITMAP;
        }
        // Whoever set the aside still wants the old look, so the old background is kept for them
        // instead of being disposed of.
        if (handOut)
            Aside.previous = display->backgroundBitMap;
        else
            DisposeBitMap(display->backgroundBitMap);
        DisposeBitMap(display->compositionBitMap);
        display->backgroundBitMap = background;
        display->compositionBitMap = composition;
    } else if (handOut) {
        // The size fits but the background's pixels must survive, so another bitmap takes its
        // place; the composition bitmap stays.
        BitMap *spare = FitsDisplayBuffer(Aside.spare, width, height) ? Aside.spare
                                                                      : NewBitMap(width, height, 0, nullptr);
        if (!spare) return ERR_BITMAP;
        // The display owns the spare from here on; if it stayed in Aside,
        // EndDisplayBackgroundAside would dispose of a bitmap in use.
        if (spare == Aside.spare) Aside.spare = nullptr;
        Aside.previous = background;
        display->backgroundBitMap = background = spare;
    }
    // The background needs filling in either case, as a new or reused bitmap holds arbitrary
    // pixels; a picture without a display bitmap gives colour 0.
    if (bgpic->displayBitMap)
        CopyBitMapRect(bgpic->displayBitMap, 0, 0, background, 0, 0, width, height);
    else
        FillBitMapRect(background, 0, 0, width, height, 0);
    if (display->autoScale && DisplayHasScaledSize(display))
        CopyBitMapRect(background, 0, 0, composition, 0, 0, width, height);
    return TellAdapterSize(display, width, height);
}

// Makes new planes at the new size in one of three ways: a loaded vector image is rendered, a
// vector picture without an image is filled again from its settings, and the rest are scaled from
// their pixels. A mask or alpha is produced only where the source has one.
ErrorCode ScaleBGPicImage(VmState *state, int imageType, BitMap *bitmap, BitMap *mask, BitMap *alpha,
                          LoadedImage *loadedImage, int width, int height, const BGPicFillSettings *fill,
                          int newWidth, int newHeight, int smooth, BitMap **outBitMap, BitMap **outMask,
                          BitMap **outAlpha)
{
    *outBitMap = *outMask = *outAlpha = nullptr;
    if (imageType == IMAGETYPE_VECTOR && loadedImage) {
        int loadedWidth = 0, loadedHeight = 0;
        LoadedImageSize(loadedImage, &loadedWidth, &loadedHeight);
        if (loadedWidth < 1 || loadedHeight < 1) return ERR_BADDIMENSIONS;
        // Factors are measured from the image's own size, not from width and height: an image
        // loaded at 100 wide and wanted at 300 gets 3.0.
        const TransformMatrix matrix{double(newWidth) / loadedWidth, 0, 0, double(newHeight) / loadedHeight};
        return RenderLoadedImage(state, loadedImage, &matrix, 0, 0, newWidth, newHeight, outBitMap,
                                 mask ? outMask : nullptr, alpha ? outAlpha : nullptr, fill);
    }
    if (imageType == IMAGETYPE_VECTOR) {
        BitMap *made = NewBitMap(newWidth, newHeight, 0, nullptr);
        if (!made) return ERR_BITMAP;
        // FillWithSettings takes a pointer it may write through, so it works on a copy and the
        // caller's const settings stay unchanged.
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

// Resizes the picture for the script. Afterwards the display planes are the unscaled planes again,
// so any scaling for a display has to be applied anew.
ErrorCode ScaleBGPicRecord(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth)
{
    // Comes before the comparison below, as it can change the width and height asked for.
    if (ErrorCode code = KeepAspectSize(bgpic->unscaledWidth, bgpic->unscaledHeight, &width, &height))
        return code;
    if (width == bgpic->unscaledWidth && height == bgpic->unscaledHeight) return 0;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = ScaleFromInitial(state, bgpic, width, height, smooth, &bitmap, &mask, &alpha))
        return code;
    // The old planes go only after the new ones are made, so a failed scaling leaves the picture
    // as it was.
    FreeBGPicBitmaps(bgpic);
    bgpic->unscaledBitMap = bgpic->displayBitMap = bitmap;
    bgpic->unscaledMask = bgpic->displayMask = mask;
    bgpic->unscaledAlpha = bgpic->displayAlpha = alpha;
    bgpic->unscaledWidth = bgpic->displayWidth = width;
    bgpic->unscaledHeight = bgpic->displayHeight = height;
    return 0;
}

// Replaces the unscaled planes but leaves display planes of their own alone, unlike
// ScaleBGPicRecord. The size is taken as given, with no aspect handling.
ErrorCode ScaleBGPicSource(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = ScaleFromInitial(state, bgpic, width, height, smooth, &bitmap, &mask, &alpha))
        return code;
    // Has to be asked before the unscaled pointer changes; afterwards the two would differ in any
    // case.
    const bool displayFollows = bgpic->displayBitMap == bgpic->unscaledBitMap;
    // The initial planes are kept even when they serve as the unscaled ones, since later scaling
    // starts from them.
    if (bgpic->unscaledBitMap != bgpic->initialBitMap) DisposeBitMap(bgpic->unscaledBitMap);
    if (bgpic->unscaledMask != bgpic->initialMask) DisposeMask(bgpic->unscaledMask);
    if (bgpic->unscaledAlpha != bgpic->initialAlpha) DisposeAlphaChannel(bgpic->unscaledAlpha);
    bgpic->unscaledBitMap = bitmap;
    bgpic->unscaledMask = mask;
    bgpic->unscaledAlpha = alpha;
    bgpic->unscaledWidth = width;
    bgpic->unscaledHeight = height;
    // The display pointers shared the planes just disposed of, so they must move to the new ones.
    if (displayFollows) {
        bgpic->displayBitMap = bitmap, bgpic->displayMask = mask, bgpic->displayAlpha = alpha;
        bgpic->displayWidth = width, bgpic->displayHeight = height;
    }
    return 0;
}

// Gives the picture display planes at the display's scaled size and brings the layers to match.
// With realloc 0 the display's own buffers are left alone.
ErrorCode ScaleBGPicToDisplay(VmState *state, DisplayObject *display, BGPicRecord *bgpic, int realloc)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = ScaleFromInitial(state, bgpic, display->scaledWidth, display->scaledHeight,
                                          display->smoothScaling, &bitmap, &mask, &alpha))
        return code;
    FreeDisplayTriple(bgpic);
    bgpic->displayBitMap = bitmap;
    bgpic->displayMask = mask;
    bgpic->displayAlpha = alpha;
    bgpic->displayWidth = display->scaledWidth;
    bgpic->displayHeight = display->scaledHeight;
    // Factors go from the picture's unscaled size to the display: a 400 wide picture on an 800
    // wide display gives 2.0.
    display->scaleX = double(display->scaledWidth) / bgpic->unscaledWidth;
    display->scaleY = double(display->scaledHeight) / bgpic->unscaledHeight;
    if (realloc)
        if (ErrorCode code = AllocDisplayBuffers(display, bgpic)) return code;
    // Last, so that the layers are rebuilt against the new factors and display planes.
    return RebuildScaledLayers(state, display, bgpic);
}

// Brings picture and display into step for the scaling mode in force. Layer scaling is tested
// first and wins over auto scaling; without either the factors return to 1.
ErrorCode SyncBGPicScaling(VmState *state, DisplayObject *display, BGPicRecord *bgpic)
{
    // The size tests also protect the divisions below from a zero width or height.
    const bool scaled =
        DisplayHasScaledSize(display) && bgpic->unscaledWidth > 0 && bgpic->unscaledHeight > 0;
    if (display->layerScale && scaled) {
        // Scaling is done only when the size differs; a picture already at the display's size just
        // needs its factors set.
        if (bgpic->displayWidth != display->scaledWidth || bgpic->displayHeight != display->scaledHeight)
            return ScaleBGPicToDisplay(state, display, bgpic, 0);
        display->scaleX = double(display->scaledWidth) / bgpic->unscaledWidth;
        display->scaleY = double(display->scaledHeight) / bgpic->unscaledHeight;
        return 0;
    }
    if (display->autoScale && scaled) {
        display->scaleX = double(display->scaledWidth) / bgpic->unscaledWidth;
        display->scaleY = double(display->scaledHeight) / bgpic->unscaledHeight;
        // Only a mask or alpha channel can shape the window, so an opaque picture needs no planes
        // here.
        if (!bgpic->initialMask && !bgpic->initialAlpha) return 0;
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        if (ErrorCode code = ScaleFromInitial(state, bgpic, display->scaledWidth, display->scaledHeight,
                                              display->smoothScaling, &bitmap, &mask, &alpha))
            return code;
        // The window takes the shape; the colours are the display's business.
        DisposeBitMap(bitmap);
        // The old shape goes only after the new one was made. Both fields are replaced together,
        // so a picture with just a mask clears an earlier alpha.
        DisposeMask(display->windowMask);
        DisposeAlphaChannel(display->windowAlpha);
        display->windowMask = mask;
        display->windowAlpha = alpha;
        return 0;
    }
    display->scaleX = display->scaleY = 1.0;
    return 0;
}

// The bitmap handed out still belongs to the display, so the caller must not dispose of it. No
// picture or no composition bitmap gives success with null.
ErrorCode GetDisplayBackground(VmState *state, DisplayObject *display, BitMap **out)
{
    if (out) *out = nullptr;
    BGPicRecord *bgpic = display->bgpic;
    if (!bgpic) return 0;
    // With no layers and nothing else on screen, the background copy is already the full image and
    // needs no drawing.
    if (!FirstLayer(bgpic) && !bgpic->onScreen) {
        if (out) *out = display->backgroundBitMap;
        return 0;
    }
    if (!display->compositionBitMap) return 0;
    // Otherwise the scene is drawn into the composition bitmap, whose earlier contents are lost.
    // This happens even when out is null.
    Redraw(state, display, bgpic, display->compositionBitMap, 0, 0, bgpic->displayWidth, bgpic->displayHeight,
           0, REDRAW_BACKGROUND_COPY);
    if (out) *out = display->compositionBitMap;
    return 0;
}

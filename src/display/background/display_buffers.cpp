// The display's buffers for the picture it shows: the background copy and composition bitmap
// (told to a display adapter), the background a transition keeps aside, the picture's planes
// at the display's scaled size, and the window shape an auto-scaled display takes from its
// picture.
#include "display/background/display_buffers.h"

#include "common/error_codes.h"
#include "display/adapter/display_backend.h"
#include "display/background/bgpic_record.h"
#include "display/background/display_scaling.h"
#include "display/display_object.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"

namespace
{

// Frees the display triple where it is a bitmap of its own.
void FreeDisplayTriple(BGPicRecord *r)
{
    if (r->displayBitMap != r->initialBitMap && r->displayBitMap != r->unscaledBitMap)
        DisposeBitMap(r->displayBitMap);
    if (r->displayMask != r->initialMask && r->displayMask != r->unscaledMask) DisposeMask(r->displayMask);
    if (r->displayAlpha != r->initialAlpha && r->displayAlpha != r->unscaledAlpha)
        DisposeAlphaChannel(r->displayAlpha);
}

// A back end that keeps buffers of its own keeps them at the display's size.
ErrorCode TellBackEndSize(DisplayObject *display, int width, int height)
{
    const DisplayBackEnd &back = DisplayBack();
    return back.bufferSize ? back.bufferSize(display, width, height) : 0;
}

bool FitsDisplayBuffer(const BitMap *bitmap, int width, int height)
{
    return bitmap && !bitmap->video && bitmap->width == width && bitmap->height == height;
}

// A transition's picture switch keeps the display's background as it was (the old look) and
// lets the new picture go into a spare; main thread only, one display at a time.
struct BackgroundAside {
    DisplayObject *display = nullptr;
    BitMap *spare = nullptr;
    BitMap *previous = nullptr;
} Aside;

} // namespace

void SetDisplayBackgroundAside(DisplayObject *display, BitMap *spare)
{
    DisposeBitMap(EndDisplayBackgroundAside());
    Aside.display = display;
    Aside.spare = spare;
}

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
    const bool handOut = Aside.display == display && !Aside.previous && background;
    // A picture of the display's size keeps the buffers: a fresh frame-size bitmap is faulted
    // in page by page, which made every change of picture (and every transition) slow.
    // Fresh pixels are not cleared either, so the old contents need no clearing.
    if (!FitsDisplayBuffer(background, width, height) || !FitsDisplayBuffer(composition, width, height)) {
        background = NewBitMap(width, height, 0, nullptr);
        composition = background ? NewBitMap(width, height, 0, nullptr) : nullptr;
        if (!composition) {
            DisposeBitMap(background);
            return ERR_BITMAP;
        }
        if (handOut)
            Aside.previous = display->backgroundBitMap;
        else
            DisposeBitMap(display->backgroundBitMap);
        DisposeBitMap(display->compositionBitMap);
        display->backgroundBitMap = background;
        display->compositionBitMap = composition;
    } else if (handOut) {
        BitMap *spare = FitsDisplayBuffer(Aside.spare, width, height) ? Aside.spare
                                                                      : NewBitMap(width, height, 0, nullptr);
        if (!spare) return ERR_BITMAP;
        if (spare == Aside.spare) Aside.spare = nullptr;
        Aside.previous = background;
        display->backgroundBitMap = background = spare;
    }
    if (bgpic->displayBitMap)
        CopyBitMapRect(bgpic->displayBitMap, 0, 0, background, 0, 0, width, height);
    else
        FillBitMapRect(background, 0, 0, width, height, 0);
    if (display->autoScale && DisplayHasScaledSize(display))
        CopyBitMapRect(background, 0, 0, composition, 0, 0, width, height);
    return TellBackEndSize(display, width, height);
}

ErrorCode ScaleBGPicToDisplay(VmState *state, DisplayObject *display, BGPicRecord *bgpic, int realloc)
{
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code =
            PictureUpcalls.scaleFromInitial(state, bgpic, display->scaledWidth, display->scaledHeight,
                                            display->smoothScaling, &bitmap, &mask, &alpha))
        return code;
    FreeDisplayTriple(bgpic);
    bgpic->displayBitMap = bitmap;
    bgpic->displayMask = mask;
    bgpic->displayAlpha = alpha;
    bgpic->displayWidth = display->scaledWidth;
    bgpic->displayHeight = display->scaledHeight;
    display->scaleX = double(display->scaledWidth) / bgpic->unscaledWidth;
    display->scaleY = double(display->scaledHeight) / bgpic->unscaledHeight;
    if (realloc)
        if (ErrorCode code = AllocDisplayBuffers(display, bgpic)) return code;
    return PictureUpcalls.rebuildScaledLayers(state, display, bgpic);
}

ErrorCode SyncBGPicScaling(VmState *state, DisplayObject *display, BGPicRecord *bgpic)
{
    const bool scaled =
        DisplayHasScaledSize(display) && bgpic->unscaledWidth > 0 && bgpic->unscaledHeight > 0;
    if (display->layerScale && scaled) {
        if (bgpic->displayWidth != display->scaledWidth || bgpic->displayHeight != display->scaledHeight)
            return ScaleBGPicToDisplay(state, display, bgpic, 0);
        display->scaleX = double(display->scaledWidth) / bgpic->unscaledWidth;
        display->scaleY = double(display->scaledHeight) / bgpic->unscaledHeight;
        return 0;
    }
    if (display->autoScale && scaled) {
        display->scaleX = double(display->scaledWidth) / bgpic->unscaledWidth;
        display->scaleY = double(display->scaledHeight) / bgpic->unscaledHeight;
        if (!bgpic->initialMask && !bgpic->initialAlpha) return 0;
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        if (ErrorCode code =
                PictureUpcalls.scaleFromInitial(state, bgpic, display->scaledWidth, display->scaledHeight,
                                                display->smoothScaling, &bitmap, &mask, &alpha))
            return code;
        // The window takes the shape; the colours are the display's business.
        DisposeBitMap(bitmap);
        DisposeMask(display->windowMask);
        DisposeAlphaChannel(display->windowAlpha);
        display->windowMask = mask;
        display->windowAlpha = alpha;
        return 0;
    }
    display->scaleX = display->scaleY = 1.0;
    return 0;
}

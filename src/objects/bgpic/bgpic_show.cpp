// Showing a picture on the current display: the display takes its size and options, and a
// transition gets the new look and the old one.
#include "objects/bgpic/bgpic.h"

#include "common/error_codes.h"
#include "display/attributes/display_attributes.h"
#include "display/background/display_buffers.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/display_options.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/transform/transform.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"

#include <algorithm>
#include <utility>

namespace
{

// Copies a bitmap into another, as far as both reach.
void CopyInto(BitMap *source, BitMap *destination)
{
    if (!source || !destination) return;
    CopyBitMapRect(source, 0, 0, destination, 0, 0, std::min(source->width, destination->width),
                   std::min(source->height, destination->height));
}

bool SameSize(const BitMap *a, const BitMap *b)
{
    return a && b && a->width == b->width && a->height == b->height;
}

// The old look of a picture switch is the display's background as it stands (nothing drawn
// over it, no scaling, the same size as the new picture).
bool OldLookIsBackground(const DisplayObject *display, const BGPicRecord *shown, const BGPicRecord *next)
{
    const BitMap *background = display->backgroundBitMap;
    return next != shown && !FirstLayer(shown) && !shown->onScreen && !display->autoScale &&
           !display->layerScale && background && !background->video &&
           background->width == shown->displayWidth && background->height == shown->displayHeight &&
           next->displayWidth == shown->displayWidth && next->displayHeight == shown->displayHeight;
}

} // namespace

ErrorCode ShowBGPic(VmState *state, ObjectId id, int x, int y, int forTransition, BitMap **newImage,
                    BitMap **oldImage)
{
    if (newImage) *newImage = nullptr;
    if (oldImage) *oldImage = nullptr;
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode code = GetBGPic(state, id, &bgpic, 0)) return code;
    if (RecordingDisplay && (bgpic->initialMask || bgpic->initialAlpha)) return ERR_VIDRECTRANS;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;

    // What is still ours on an error.
    struct Held {
        BitMap *old = nullptr, *copy = nullptr;
        bool aside = false;
        ~Held()
        {
            if (aside) DisposeBitMap(EndDisplayBackgroundAside());
            DisposeBitMap(old);
            DisposeBitMap(copy);
        }
    } held;
    BitMap *&old = held.old;
    BGPicRecord *shown = forTransition && display->compositionBitMap ? display->bgpic : nullptr;
    if (shown && OldLookIsBackground(display, shown, bgpic)) {
        // The old look stays in the background bitmap; the new picture goes into a spare.
        const int width = shown->displayWidth, height = shown->displayHeight;
        BitMap *spare = NewBitMap(width, height, 0, nullptr);
        if (!spare) return ERR_BITMAP;
        held.copy = oldImage ? NewBitMap(width, height, 0, nullptr) : nullptr;
        if (oldImage && !held.copy) {
            DisposeBitMap(spare);
            return ERR_BITMAP;
        }
        SetDisplayBackgroundAside(display, spare);
        held.aside = true;
    } else if (shown) {
        old = NewBitMap(shown->displayWidth, shown->displayHeight, 0, nullptr);
        if (!old) return ERR_BITMAP;
        Redraw(state, display, shown, old, 0, 0, shown->displayWidth, shown->displayHeight, 0, 0);
        if (!display->layerScale &&
            (bgpic->displayWidth != shown->displayWidth || bgpic->displayHeight != shown->displayHeight)) {
            BitMap *scaled = nullptr;
            ErrorCode code =
                ScaleBitMap(old, nullptr, nullptr, 0, 0, nullptr, shown->displayWidth, shown->displayHeight,
                            bgpic->displayWidth, bgpic->displayHeight, 1, nullptr, &scaled, nullptr, nullptr);
            if (code) return code;
            DisposeBitMap(old);
            old = scaled;
        }
    }

    // The options keep the display's scaling, so it never goes back to its unscaled size first.
    DisplayOptions options;
    ErrorCode code = PictureDisplayOptions(display, bgpic, x, y, &options);
    const int shownWidth = display->width, shownHeight = display->height;
    // A transition draws the new picture itself: the window keeps the old one meanwhile.
    if (!code) code = ApplyDisplayAttributes(state, display, options, forTransition, 0);
    const bool aside = held.aside;
    if (aside) {
        held.aside = false;
        old = EndDisplayBackgroundAside();
    }
    const bool handedOut = old != nullptr && aside;
    if (code || !forTransition) return code;
    if (aside && !old) {
        // Nothing made new buffers: the background still shows the old look.
        BitMap *background = display->backgroundBitMap;
        old = held.copy    ? std::exchange(held.copy, nullptr)
              : background ? NewBitMap(background->width, background->height, 0, nullptr)
                           : nullptr;
        if (!old) return ERR_BITMAP;
        CopyInto(background, old);
    }

    BitMap *background = nullptr;
    GetDisplayBackground(state, display, &background);
    BitMap *made = nullptr, *oldLook = old;
    if (handedOut && background == display->backgroundBitMap && SameSize(old, background)) {
        // The background holds the new look alone: it is handed out, and the old look that was
        // set aside takes its place.
        made = background;
        display->backgroundBitMap = old;
        old = nullptr;
    } else {
        made = background ? NewBitMap(background->width, background->height, 0, nullptr) : nullptr;
        if (!made) return ERR_BITMAP;
        CopyBitMapRect(background, 0, 0, made, 0, 0, background->width, background->height);
    }
    // A window of a new size shows nothing yet; the old picture fills it until the effect draws.
    if (oldLook && (display->width != shownWidth || display->height != shownHeight))
        ShowDrawnRect(oldLook, 0, 0, display, 0, 0, oldLook->width, oldLook->height, 1);
    // The display keeps the old look until the effect has drawn.
    if (oldLook != display->backgroundBitMap) CopyInto(oldLook, display->backgroundBitMap);
    CopyInto(oldLook, display->compositionBitMap);
    if (newImage)
        *newImage = made;
    else
        DisposeBitMap(made);
    if (oldImage && oldLook && !old) {
        // The old look is the display's background now: the caller gets a copy.
        CopyInto(oldLook, held.copy);
        std::swap(old, held.copy);
    }
    if (oldImage) std::swap(*oldImage, old);
    return 0;
}

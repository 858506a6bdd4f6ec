// The display record's defaults, its scaling of requested sizes, the text-cursor and
// draw-state helpers, the fill of the own background picture, and what the bitmap engine
// reads of the current display.
#include "display/displays/displays.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_backend.h"
#include "display/background/bgpic_record.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_gradient.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/registry/object_types.h"
#include "objects/brush/brush.h"
#include "objects/output/output_selection.h"

#include "common/bounded_strings.h"
#include "common/number_conversions.h"

#include <cstring>

// Sets up display records and keeps the state that drawing on a display relies on. A new record
// gets its defaults here but is not put in the display list. Saving and restoring the draw state
// work as a pair guarded by one flag in the record. Two file-wide pointers hold a picture that
// stands in for the current display's own, together with the display it was set for; CurrentBGPic
// resolves them, and OutputSelectionRefusal builds on its answer. The fill code paints a bitmap if
// it gets one, otherwise an ARGB image.
DisplayObject *NewDisplayRecord()
{
    auto *display = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 1));
    if (!display) return nullptr;
    display->state = DISPSTATE_CLOSED;
    display->width = 640;
    display->height = 480;
    display->x = DISPLAY_CENTRED;
    display->y = DISPLAY_CENTRED;
    display->xRelativeToMonitor = 1;
    display->yRelativeToMonitor = 1;
    display->scaleX = display->scaleY = 1.0;
    display->scaleFactor = display->givenScaleFactor = 1.0;
    display->platformScaleFactor = 1.0;
    display->outputType = OUTPUT_DISPLAY;
    StrCopy(display->title, sizeof display->title, "Veltrixon");
    // -1 marks an empty slot: PostClipboardChange posts an event wherever the handler differs from
    // -1, so a slot left at 0 would count as a handler.
    for (DisplayHandler &handler : display->handlers)
        handler = DisplayHandler{-1, -1};
    InitBackfillOptions(&display->modeOptions);
    display->fillStyle = FILLCOLOR;
    InitGradientDefaults(&display->gradient, 0);
    return display;
}

// Scales in place, and only with the display's scale factor switched on. A null pointer is skipped
// even when its do flag is set.
void ScaleDisplaySize(DisplayObject *display, int *x, int *y, int doX, int doY)
{
    if (!display->scaleFactorOn) return;
    auto scale = [display](int *value) {
        // Zero and negative values stay as they are, and so does 200000, which is
        // DISPLAY_OPTION_NOT_GIVEN: scaled, it would pass for a real coordinate. At factor 1.5,
        // 640 becomes 960.
        if (*value > 0 && *value != 100000 && *value != 200000)
            *value = DoubleToIntSaturated(*value * display->scaleFactor);
    };
    if (doX && x) scale(x);
    if (doY && y) scale(y);
}

// Margins are inclusive columns: a picture 640 wide gives 0 to 639, and no picture gives a right
// margin of -1.
void ResetTextMargins(DisplayObject *display, BGPicRecord *bgpic)
{
    // Script coordinates: the picture's own size, not the size it is shown at.
    int width = bgpic ? bgpic->unscaledWidth : 0;
    display->textX = display->textY = 0;
    display->leftMargin = 0;
    display->rightMargin = width - 1;
}

// Only the first call takes effect until the state is restored. A nested call changes nothing, not
// even the margins, because saving again would replace the real values with the temporary ones.
void SaveDisplayDrawState(DisplayObject *display, int keepLayers, int width)
{
    if (display->drawStateSaved) return;
    display->drawStateSaved = 1;
    display->savedTextX = display->textX;
    display->savedTextY = display->textY;
    display->savedLeftMargin = display->leftMargin;
    display->savedRightMargin = display->rightMargin;
    display->savedLayersOn = display->layersOn;
    // Layers are kept only for a value of exactly 1. Their setting was saved just above, so the
    // restore can bring it back.
    if (keepLayers != 1) display->layersOn = 0;
    display->textX = display->textY = 0;
    display->leftMargin = 0;
    display->rightMargin = width - 1;
}

// Does nothing without a saved state, and clears the flag so that the next save takes fresh
// values. One call undoes any number of nested saves.
void RestoreDisplayDrawState(DisplayObject *display)
{
    if (!display->drawStateSaved) return;
    display->drawStateSaved = 0;
    display->textX = display->savedTextX;
    display->textY = display->savedTextY;
    display->leftMargin = display->savedLeftMargin;
    display->rightMargin = display->savedRightMargin;
    display->layersOn = display->savedLayersOn;
}

void GetDisplayFillSettings(const DisplayObject *display, BGPicFillSettings *out)
{
    out->fillStyle = display->fillStyle;
    out->fillColor = display->fillColor;
    out->gradient = display->gradient;
    out->textureBrush = display->textureBrush;
    out->textureX = display->textureX;
    out->textureY = display->textureY;
}

// The bitmap wins when both targets are passed. A texture fill also writes the brush's size back
// into the settings, and any style other than gradient or texture is painted as plain colour.
ErrorCode FillWithSettings(BGPicFillSettings *fill, BitMap *bitmap, uint32_t *argb, int width, int height,
                           int keepTexture)
{
    if (fill->fillStyle == FILLGRADIENT) {
        DrawFillGradient(bitmap, argb, width, height, fill->gradient);
        return 0;
    }
    if (fill->fillStyle == FILLTEXTURE) {
        BrushRecord *brush = nullptr;
        if (ErrorCode error = GetBrush(nullptr, fill->textureBrush, &brush, 0)) return error;
        int tileWidth = 0, tileHeight = 0;
        BitMap *texture = GetBrushBitMap(brush, &tileWidth, &tileHeight);
        fill->textureWidth = tileWidth;
        fill->textureHeight = tileHeight;
        (void)keepTexture; // the brush's bitmap is tiled straight; no private copy is kept
        if (!texture || tileWidth <= 0 || tileHeight <= 0) return ERR_BITMAP;
        if (bitmap) {
            TileBitMap(bitmap, 0, 0, width, height, texture, fill->textureX, fill->textureY, tileWidth,
                       tileHeight, 0, 0);
            return 0;
        }
        // An ARGB target needs its tile as ARGB memory too, so the texture is read into a
        // temporary buffer that is freed after tiling.
        uint32_t *pixels = ReadBitMapRectARGB(texture, 0, 0, tileWidth, tileHeight, BMLOCK_READ);
        if (!pixels) return ERR_MEM;
        TileBitMap(argb, 0, 0, width, height, pixels, fill->textureX, fill->textureY, tileWidth, tileHeight,
                   1, tileWidth);
        MemFree(pixels);
        return 0;
    }
    // The top byte of the stored colour is replaced by full opacity: 0x123456 is painted as
    // 0xFF123456.
    uint32_t colour = 0xFF000000u | (static_cast<uint32_t>(fill->fillColor) & 0xFFFFFFu);
    if (bitmap) {
        FillBitMapRect(bitmap, 0, 0, width, height, colour);
    } else if (argb) {
        for (int64_t i = 0, n = int64_t{width} * height; i < n; ++i)
            argb[i] = colour;
    }
    return 0;
}

namespace
{
BGPicRecord *CurrentOutputBGPic = nullptr;
DisplayObject *CurrentOutputDisplay = nullptr;
} // namespace

void SetCurrentBGPic(BGPicRecord *bgpic)
{
    // The display's own picture needs no override, so choosing it clears both pointers, as does a
    // call without a current display.
    bool own = !CurrentDisplay || bgpic == CurrentDisplay->bgpic;
    CurrentOutputBGPic = own ? nullptr : bgpic;
    CurrentOutputDisplay = own ? nullptr : CurrentDisplay;
}

// An override set for another display is ignored but not cleared, so it applies again once that
// display is current, unless SetCurrentBGPic ran in between.
BGPicRecord *CurrentBGPic()
{
    if (!CurrentDisplay) return nullptr;
    // An override belongs to the display that was current when it was set.
    if (CurrentOutputBGPic && CurrentOutputDisplay == CurrentDisplay) return CurrentOutputBGPic;
    return CurrentDisplay->bgpic;
}

void ResetDisplayInput(DisplayObject *display)
{
    if (!display) return;
    std::memset(display->keyStates, 0, sizeof display->keyStates);
    display->mouseButtons[0] = display->mouseButtons[1] = display->mouseButtons[2] = 0;
    display->mouseMoved = 0;
    ClearButtonPresses(display->bgpic);
    DisplayBack().resetInput(display);
}

// Returns 0 and leaves the output untouched when no display is current.
int GetCurrentDisplayState(DisplayDrawState *out)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return 0;
    *out = DisplayDrawState{};
    out->display = display;
    out->selectedOutput = display->outputBitMap;
    out->outputType = display->outputType;
    out->selectionMode = OutputSelectMode;
    out->doubleBuffered = display->doubleBuffered;
    out->usesLayers = display->layersOn;
    // Scaling needs a mode and both sizes: autoScale with 1280 by 0 is reported as unscaled.
    out->scaled =
        (display->autoScale || display->layerScale) && display->scaledWidth && display->scaledHeight;
    out->scaledWidth = display->scaledWidth;
    out->scaledHeight = display->scaledHeight;
    out->scaleX = display->scaleX;
    out->scaleY = display->scaleY;
    // This measures the display's own picture, even while CurrentBGPic would answer with an
    // override.
    GetBGPicSize(display->bgpic, &out->pictureWidth, &out->pictureHeight);
    return 1;
}

// Returns the error for the selection that is still active, or 0 when the output type is none of
// the three listed.
int OutputSelectionRefusal(const DisplayObject *display)
{
    switch (display->outputType) {
    case OUTPUT_BRUSH: {
        if (display->doubleBuffered) return ERR_ENDDOUBLEBUFFER;
        // An anim selection shares the brush output type, so the kind recorded in the overriding
        // picture tells the two apart.
        BGPicRecord *selection = CurrentBGPic();
        if (selection && selection != display->bgpic && selection->selectedKind == OBJ_ANIM)
            return ERR_SELECTANIM;
        return ERR_SELECTBRUSH;
    }
    case OUTPUT_MASK:
        return ERR_SELECTMASK;
    case OUTPUT_ALPHA:
        return ERR_SELECTALPHACHANNEL;
    default:
        return 0;
    }
}

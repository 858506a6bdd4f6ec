// The output selection of a display: sending drawing into a brush's colour bitmap, mask or
// alpha channel, into a picture's own planes, or as layers onto a picture, and back to the
// window. The selection's pseudo picture is owned by the display and lives as long as it.
#include "objects/output/output_selection.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_kinds.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "platform/bitmaps.h"

// Redirects a display's drawing by making a pseudo picture current and pointing the display's
// output planes at the selected object. Selecting only records the target; PrepareOutputTarget
// later detaches the object from layers that show it and creates a missing plane, and
// EndSelectOutput carries the result into dependent bitmaps and restores the earlier draw state.
// Layers mode differs: it makes the real picture current, without a pseudo picture, and collects
// dirty rectangles. A double-buffered display has its double buffering suspended during a plane
// selection and resumed afterwards.
int OutputSelectMode = SELMODE_NORMAL;

namespace
{

// The pseudo picture and what is known about the selection beyond it.
struct SelectionRecord {
    BGPicRecord bgpic; // first: the display holds it as its selection picture
    // Set once PrepareOutputTarget has succeeded and cleared at each new selection and at its end.
    // EndSelectOutput uses it to tell whether the object may have been drawn into.
    int32_t prepared;
};

SelectionRecord *SelectionOf(const DisplayObject *display)
{
    // The cast holds only while bgpic is the first member and the record was allocated at the full
    // SelectionRecord size, as SelectOutput does. A null display gives a null selection.
    return reinterpret_cast<SelectionRecord *>(display ? display->selection : nullptr);
}

// The display's selection picture is what drawing goes into now.
SelectionRecord *ActiveSelection(const DisplayObject *display)
{
    SelectionRecord *selection = SelectionOf(display);
    // The record stays allocated between selections, so its existence proves nothing; only being
    // the current picture marks it as in use.
    return selection && CurrentBGPic() == &selection->bgpic ? selection : nullptr;
}

// Mask or alpha channel of a picture replaced in its drawing triple; the other triples that
// shared the old plane share the new one.
void SetPictureDrawingPlanes(BGPicRecord *bgpic, BitMap *mask, BitMap *alpha)
{
    // A slot is changed only if it held the old plane, so a separately scaled plane is left for
    // SyncDerivedTriple to rebuild. If the old plane was null, other null slots receive the new
    // plane as well.
    auto replace = [](BitMap *old, BitMap *made, BitMap **slots[3]) {
        for (int i = 0; i < 3; i++)
            if (*slots[i] == old) *slots[i] = made;
    };
    if (bgpic->initialMask != mask) {
        BitMap *old = bgpic->initialMask;
        BitMap **slots[3] = {&bgpic->initialMask, &bgpic->unscaledMask, &bgpic->displayMask};
        replace(old, mask, slots);
        // The old plane is freed only after the slots that shared it have been redirected, so none
        // of the three is left pointing at freed memory.
        DisposeMask(old);
    }
    if (bgpic->initialAlpha != alpha) {
        BitMap *old = bgpic->initialAlpha;
        BitMap **slots[3] = {&bgpic->initialAlpha, &bgpic->unscaledAlpha, &bgpic->displayAlpha};
        replace(old, alpha, slots);
        DisposeAlphaChannel(old);
    }
}

// One derived triple of a picture brought up to date from the drawing triple.
void SyncDerivedTriple(BGPicRecord *bgpic, BitMap **bitmap, BitMap **mask, BitMap **alpha, int width,
                       int height, bool scaleWhenSeparate)
{
    // A triple that shares the drawing bitmap needs no pixels copied, only the current mask and
    // alpha pointers. Nothing is freed here, as the planes belong to the drawing triple.
    if (*bitmap == bgpic->initialBitMap) {
        *mask = bgpic->initialMask;
        *alpha = bgpic->initialAlpha;
        return;
    }
    if (!scaleWhenSeparate) return;
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    // A nonzero result means the scaling failed; the old triple then stays as it was. Mask and
    // alpha are requested only where the drawing triple has them, otherwise m and a stay null.
    if (ScaleBitMap(bgpic->initialBitMap, bgpic->initialMask, bgpic->initialAlpha, 0, 0, nullptr,
                    bgpic->initialWidth, bgpic->initialHeight, width, height, 1, nullptr, &b,
                    bgpic->initialMask ? &m : nullptr, bgpic->initialAlpha ? &a : nullptr))
        return;
    DisposeBitMap(*bitmap);
    // A plane shared with the drawing triple must survive. This happens when a null slot was
    // filled with the new plane by SetPictureDrawingPlanes.
    if (*mask != bgpic->initialMask) DisposeMask(*mask);
    if (*alpha != bgpic->initialAlpha) DisposeAlphaChannel(*alpha);
    *bitmap = b, *mask = m, *alpha = a;
}

// The picture's display and full-size triples follow what was drawn into its own planes.
void SyncPictureTriples(BGPicRecord *bgpic)
{
    const bool unscaledSeparate =
        bgpic->unscaledBitMap != bgpic->initialBitMap && bgpic->unscaledBitMap != bgpic->displayBitMap;
    SyncDerivedTriple(bgpic, &bgpic->displayBitMap, &bgpic->displayMask, &bgpic->displayAlpha,
                      bgpic->displayWidth, bgpic->displayHeight, true);
    SyncDerivedTriple(bgpic, &bgpic->unscaledBitMap, &bgpic->unscaledMask, &bgpic->unscaledAlpha,
                      bgpic->unscaledWidth, bgpic->unscaledHeight, unscaledSeparate);
}

} // namespace

void SaveOutputState(DisplayObject *display, OutputSaveArea *area)
{
    // A null area means the caller only wants the output reset to the window, as EndSelectOutput
    // does.
    if (area)
        *area = OutputSaveArea{display->outputBitMap, display->outputMask, display->outputAlpha,
                               display->outputType, display->outputIsVideoBitMap};
    display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
    display->outputType = OUTPUT_DISPLAY;
    display->outputIsVideoBitMap = 0;
}

// The area must have been filled by SaveOutputState; it is not checked for null, and the planes in
// it are plain pointers that must still be alive.
void RestoreOutputState(DisplayObject *display, const OutputSaveArea *area)
{
    display->outputBitMap = area->bitmap;
    display->outputMask = area->mask;
    display->outputAlpha = area->alpha;
    display->outputType = area->type;
    display->outputIsVideoBitMap = area->video;
}

ObjectId SelectedOutputObject(const DisplayObject *display)
{
    if (!display) return ObjectId{-1, nullptr};
    // In layers mode the current picture is the real one, so its own header gives the id. Plane
    // selections take the id from the pseudo picture, which carries that of the selected object.
    if (display->outputType == OUTPUT_BGPIC) {
        const BGPicRecord *bgpic = CurrentBGPic();
        if (bgpic) return ObjectId{bgpic->header.id, bgpic->header.handle};
    }
    // A double-buffered display draws into its back buffer with a plane output type too, and that
    // is not a selected object.
    if (IsPlaneOutput(display->outputType) && !display->doubleBuffered)
        if (SelectionRecord *selection = ActiveSelection(display))
            return ObjectId{selection->bgpic.header.id, selection->bgpic.header.handle};
    return ObjectId{-1, nullptr};
}

BGPicRecord *DisplaySelectionPicture(const DisplayObject *display, int *prepared)
{
    SelectionRecord *selection = ActiveSelection(display);
    if (prepared) *prepared = selection ? selection->prepared : 0;
    return selection ? &selection->bgpic : nullptr;
}

void FreeDisplaySelection(DisplayObject *display)
{
    if (!display || !display->selection) return;
    // The current picture must move off the record before it is freed, or later drawing would use
    // freed memory.
    if (CurrentBGPic() == display->selection) SetCurrentBGPic(display->bgpic);
    MemFree(display->selection);
    display->selection = nullptr;
}

ErrorCode SelectOutput(VmState *state, int kind, ObjectId id, int outputType, int frame, int mode,
                       int combine)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    // Selecting what is already selected, with the same type, kind and frame, returns at once and
    // keeps the prepared state.
    if (SelectionRecord *selection = ActiveSelection(display))
        if (display->outputType == outputType && selection->bgpic.selectedKind == kind &&
            selection->bgpic.selectedNumber == frame && ObjectMatches(&selection->bgpic.header, id))
            return 0;
    // An earlier selection is ended before the new object is looked up. If that lookup then fails,
    // the old selection is already gone. A suspended double buffer is resumed by this call and
    // suspended again further down.
    if (display->outputType != OUTPUT_DISPLAY && !display->doubleBuffered)
        if (ErrorCode code = EndSelectOutput(state, 0)) return code;

    void *object = nullptr;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int width = 0, height = 0, video = 0;
    switch (kind) {
    case OBJ_BRUSH: {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, id, &brush, OBJLOOKUP_NO_VECTOR | OBJLOOKUP_HARDWARE_OK))
            return code;
        bitmap = GetBrushBitMap(brush, &width, &height);
        GetBrushPlanes(brush, &mask, &alpha, &width, &height);
        video = IsAdapterVideoBitMap(bitmap) ? 1 : 0;
        // An adapter bitmap is accepted only if the platform reports the flag for this use: 0x40
        // for colour output, 0x80 for a mask or alpha channel.
        if (video && !OsHardwareBitmapFlags(outputType == OUTPUT_BRUSH ? 0x40 : 0x80)) return ERR_HWBRUSH;
        object = brush;
        break;
    }
    case OBJ_BGPIC: {
        BGPicRecord *bgpic = nullptr;
        if (ErrorCode code = GetBGPic(state, id, &bgpic, 0)) return code;
        if (bgpic->imageType == IMAGETYPE_VECTOR) return ERR_BGPICTYPE;
        // A picture being shown cannot be drawn into directly; layers mode is the way to draw on
        // the display's own picture.
        if (IsBGPicShown(bgpic)) return ERR_SELECTBGPIC2;
        bitmap = bgpic->initialBitMap, mask = bgpic->initialMask, alpha = bgpic->initialAlpha;
        width = bgpic->initialWidth, height = bgpic->initialHeight;
        object = bgpic;
        break;
    }
    case OBJ_LAYER: {
        vxLayer *layer = nullptr;
        // The layer is searched for in the current picture, so this must run after the old
        // selection has ended and before the pseudo picture becomes current.
        if (ErrorCode code = FindLayerForDrawing(state, CurrentBGPic(), id.id, frame, &layer, &bitmap, &mask,
                                                 &alpha, &width, &height))
            return code;
        object = layer;
        break;
    }
    case OBJ_ANIM: {
        BitMap **maskSlot = nullptr, **alphaSlot = nullptr;
        // The 0 asks for the planes only; PrepareOutputTarget repeats the call with 1 when drawing
        // is about to start.
        if (ErrorCode code = LayerContentUpcalls.animOutputPlanes(state, id, frame, 0, &object, &bitmap,
                                                                  &maskSlot, &alphaSlot, &width, &height))
            return code;
        mask = *maskSlot, alpha = *alphaSlot;
        break;
    }
    default:
        return ERR_WRONGUSAGE;
    }

    // Allocated at the first selection and reused by later ones; FreeDisplaySelection releases it.
    if (!display->selection) {
        display->selection = static_cast<BGPicRecord *>(MemAlloc(sizeof(SelectionRecord), 1));
        if (!display->selection) return ERR_MEM;
        display->selection->transparentColor = -1;
    }
    SelectionRecord *selection = SelectionOf(display);
    SetCurrentBGPic(&selection->bgpic);
    // The pseudo picture carries the id of the selected object, so that the repeat check above
    // matches and PrepareOutputTarget can look the object up again.
    selection->bgpic.header.id = id.id;
    selection->bgpic.header.handle = id.handle;
    InitBGPicRecord(&selection->bgpic, kind, object, frame, id, bitmap, mask, alpha, width, height, 0);
    selection->prepared = 0;

    SaveDisplayDrawState(display, outputType, width);
    display->outputType = outputType;
    display->outputIsVideoBitMap = video;
    // Double buffering is switched off while the object is the output. The hardware flag is saved
    // first, because EndSelectOutput needs it to resume in the same mode.
    if (display->doubleBuffered) {
        display->doubleBufferSuspended = 1;
        display->savedHardwareDoubleBuffer = display->hardwareDoubleBuffer;
        display->doubleBuffered = 0;
        display->hardwareDoubleBuffer = 0;
    }

    display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
    OutputSelectMode = mode;
    CurrentBlitDrawState.comboAlphaMode = 0;
    // Only the selected plane is set. For an adapter bitmap the bitmap itself is stored and
    // outputType tells which plane is meant. Otherwise a mask or alpha channel that the object
    // lacks stays null here until PrepareOutputTarget makes it.
    switch (outputType) {
    case OUTPUT_MASK:
        (video ? display->outputBitMap : display->outputMask) = video ? bitmap : mask;
        break;
    case OUTPUT_ALPHA:
        (video ? display->outputBitMap : display->outputAlpha) = video ? bitmap : alpha;
        break;
    default:
        display->outputBitMap = bitmap;
        // Without combo mode, mask and alpha stay null, so the display offers colour drawing no
        // other plane to write.
        if (mode == SELMODE_COMBO) {
            display->outputMask = mask;
            display->outputAlpha = alpha;
            CurrentBlitDrawState.comboAlphaMode = combine;
        }
        break;
    }
    return 0;
}

ErrorCode SelectBGPicLayers(VmState *state, ObjectId id, int current)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    BGPicRecord *bgpic = display->bgpic;
    if (!current)
        if (ErrorCode code = GetBGPic(state, id, &bgpic, 0)) return code;
    // Making the picture current again would reset the rectangles collected so far, so a repeated
    // selection changes nothing.
    if (display->outputType == OUTPUT_BGPIC && CurrentBGPic() == bgpic) return 0;
    if (display->outputType != OUTPUT_DISPLAY && !display->doubleBuffered)
        if (ErrorCode code = EndSelectOutput(state, 0)) return code;
    if (!display->layersOn) return ERR_NOLAYERS;
    // The display's own picture may be selected while it is shown; one that is shown but is not
    // this display's own is refused.
    if (bgpic != display->bgpic && IsBGPicShown(bgpic)) return ERR_SELECTBGPIC;

    // The array is allocated once and kept; later selections only empty it, so that rectangles of
    // an earlier one are not repainted.
    if (!display->dirtyRects.entries) {
        if (ResetDirtyRectArray(&display->dirtyRects, DIRTYRECT_BLOCK)) return ERR_MEM;
    } else {
        display->dirtyRects.count = 0;
    }
    // No plane is set as output: drawing becomes layers of the picture.
    display->outputBitMap = display->outputMask = display->outputAlpha = nullptr;
    SaveDisplayDrawState(display, 1, bgpic->unscaledWidth);
    SetCurrentBGPic(bgpic);
    display->outputType = OUTPUT_BGPIC;
    return 0;
}

ErrorCode PrepareOutputTarget(VmState *state)
{
    DisplayObject *display = CurrentDisplay;
    SelectionRecord *selection = ActiveSelection(display);
    // Without a display ActiveSelection gives null, so the test returns before display is used.
    // Nothing is prepared either when the double buffer's picture is current.
    if (!selection || CurrentBGPic() == display->doubleBufferBGPic) return 0;
    BGPicRecord &record = selection->bgpic;
    const ObjectId id{record.header.id, record.header.handle};
    const int type = display->outputType;
    const bool video = display->outputIsVideoBitMap != 0;
    BitMap *mask = record.initialMask, *alpha = record.initialAlpha;
    BrushRecord *brush = nullptr;
    BGPicRecord *bgpic = nullptr;
    BitMap **maskSlot = nullptr, **alphaSlot = nullptr;
    switch (record.selectedKind) {
    case OBJ_BRUSH: {
        // Layers that show the brush keep what they show: they get their copy now.
        if (ErrorCode code =
                GetBrush(state, id, &brush, OBJLOOKUP_MODIFY | (video ? OBJLOOKUP_HARDWARE_OK : 0)))
            return code;
        // The planes are read again after the lookup for modification instead of being taken from
        // the selection record, as that lookup may have changed them.
        int width = 0, height = 0;
        GetBrushPlanes(brush, &mask, &alpha, &width, &height);
        break;
    }
    case OBJ_BGPIC:
        if (ErrorCode code = GetBGPic(state, id, &bgpic, OBJLOOKUP_MODIFY)) return code;
        mask = bgpic->initialMask, alpha = bgpic->initialAlpha;
        break;
    case OBJ_LAYER:
        // The source may offer no slot for a plane; a null slot is then treated as a missing plane
        // and is not written back below.
        GetLayerSourceMaskSlots(static_cast<vxLayer *>(record.selectedObject), record.selectedNumber,
                                &maskSlot, &alphaSlot);
        mask = maskSlot ? *maskSlot : nullptr, alpha = alphaSlot ? *alphaSlot : nullptr;
        break;
    case OBJ_ANIM: {
        // Layers that show the anim keep what they show: they get their copy now.
        void *object = nullptr;
        BitMap *bitmap = nullptr;
        int width = 0, height = 0;
        if (ErrorCode code =
                LayerContentUpcalls.animOutputPlanes(state, id, record.selectedNumber, 1, &object, &bitmap,
                                                     &maskSlot, &alphaSlot, &width, &height))
            return code;
        mask = *maskSlot, alpha = *alphaSlot;
        break;
    }
    default:
        return ERR_WRONGUSAGE;
    }

    const int width = record.initialWidth, height = record.initialHeight;
    // The planes of an adapter bitmap are not separate allocations, so none is made; the bitmap
    // itself is readied.
    if (video && (type == OUTPUT_MASK || type == OUTPUT_ALPHA)) {
        PrepareVideoBitMapTarget(display->outputBitMap);
    } else if (type == OUTPUT_MASK) {
        if (!mask) {
            mask = NewMask(record.initialBitMap, width, height, 0, nullptr, 0);
            if (!mask) return ERR_ALLOCMASK;
            // A new mask starts fully visible, so that the object looks the same until something
            // is drawn into it.
            FillMaskRect(mask, 0, 0, width, height, MASKVISIBLE);
        }
        // An object keeps either a mask or an alpha channel after such a selection. Setting the
        // other to null makes the code below dispose of it: a brush with an alpha channel whose
        // mask is selected gets a new mask and loses the alpha channel.
        alpha = nullptr;
        display->outputMask = mask;
    } else if (type == OUTPUT_ALPHA) {
        if (!alpha) {
            alpha = NewAlphaChannel(width, height, 0, nullptr, 0);
            if (!alpha) return ERR_ALLOCALPHA;
            // Like the new mask, the channel starts at its highest value, 0xFF, which is opaque.
            FillAlphaRect(alpha, 0, 0, width, height, 0xFF);
        }
        mask = nullptr;
        display->outputAlpha = alpha;
    }
    if (brush) {
        // Only planes that were replaced or dropped are freed. For a colour output both pointers
        // are unchanged, so nothing is freed.
        if (brush->mask != mask) DisposeMask(brush->mask);
        if (brush->alpha != alpha) DisposeAlphaChannel(brush->alpha);
        brush->mask = mask;
        brush->alpha = alpha;
    }
    if (bgpic) SetPictureDrawingPlanes(bgpic, mask, alpha);
    // The slots are the object's own plane pointers, so writing them hands the new plane to the
    // layer or anim.
    if (maskSlot && *maskSlot != mask) DisposeMask(*maskSlot), *maskSlot = mask;
    if (alphaSlot && *alphaSlot != alpha) DisposeAlphaChannel(*alphaSlot), *alphaSlot = alpha;
    // The three triples of the pseudo picture point to the same planes, which belong to the
    // selected object; the record must not free them.
    record.initialMask = record.unscaledMask = record.displayMask = mask;
    record.initialAlpha = record.unscaledAlpha = record.displayAlpha = alpha;
    selection->prepared = 1;
    return 0;
}

ErrorCode EndSelectOutput(VmState *state, int noRefresh)
{
    DisplayObject *display = CurrentDisplay;
    if (!display) return 0;
    // This must be read before the current picture changes below, since a selection counts as
    // active only while its record is current.
    SelectionRecord *selection = ActiveSelection(display);
    OutputSelectMode = SELMODE_NORMAL;
    CurrentBlitDrawState.comboAlphaMode = 0;
    ErrorCode result = 0;
    // Remembered now because the prepared flag is cleared before the layer is finished at the end.
    // A layer that was selected but not prepared needs no finishing.
    vxLayer *drawnLayer = selection && selection->prepared && selection->bgpic.selectedKind == OBJ_LAYER
                              ? static_cast<vxLayer *>(selection->bgpic.selectedObject)
                              : nullptr;
    const int drawnType = display->outputType;
    if (display->doubleBufferSuspended) {
        // Drawing returns to the back buffer and not to the window, with the hardware flag that
        // SelectOutput had saved.
        SetCurrentBGPic(static_cast<BGPicRecord *>(display->doubleBufferBGPic));
        display->outputBitMap = display->backBuffer;
        display->outputMask = display->outputAlpha = nullptr;
        display->outputType = OUTPUT_BRUSH;
        display->outputIsVideoBitMap = 0;
        display->doubleBuffered = 1;
        display->hardwareDoubleBuffer = display->savedHardwareDoubleBuffer;
        display->doubleBufferSuspended = 0;
    } else {
        const int type = display->outputType;
        // The type was copied first, since this call resets it to OUTPUT_DISPLAY.
        SaveOutputState(display, nullptr);
        BGPicRecord *current = CurrentBGPic();
        if (type == OUTPUT_BGPIC && current == display->bgpic) {
            // Layers added or changed during the selection may be marked deferred; clearing the
            // marks before the refresh lets the layers take part in it.
            for (vxLayer *layer = FirstLayer(current); layer; layer = layer->next)
                layer->deferred = 0;
            if (!noRefresh) {
                // Merging first avoids repainting overlapping areas repeatedly. With noRefresh set
                // the collected rectangles are dropped unpainted.
                MergeDirtyRects(&display->dirtyRects);
                RefreshRects(state, &display->dirtyRects);
            }
            display->dirtyRects.count = 0;
        } else {
            // The display and full-size bitmaps need updating only if the picture's own planes may
            // have been drawn into.
            if (selection && selection->prepared && IsPlaneOutput(type) &&
                selection->bgpic.selectedKind == OBJ_BGPIC)
                SyncPictureTriples(static_cast<BGPicRecord *>(selection->bgpic.selectedObject));
            SetCurrentBGPic(display->bgpic);
        }
    }
    if (selection) selection->prepared = 0;
    RestoreDisplayDrawState(display);
    // The layer is finished last, when the display's picture and draw state are back in place, as
    // it may repaint unless noRefresh is set.
    if (drawnLayer) EndLayerDrawing(state, drawnLayer, drawnType, noRefresh);
    return result;
}

// The fixed properties of the effect ids, carried on the rows of the family table with their
// renderers and clean-ups, and the draw of a random id.
#include "fx/engine/effect_ids.h"

#include "common/random.h"
#include "fx/effects/renderers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace
{

// What the engine needs to know of a family besides its renderer.
enum FamilyFlag : uint32_t {
    MOVES = 1u << 0,          // moves or deforms the old picture: no object effect
    BLEND = 1u << 1,          // works on an alpha channel rather than a mask
    KEEPS_ALPHA = 1u << 2,    // never flattens the object's mask or alpha over the background
    HIDES_IN_LAYER = 1u << 3, // hiding a layer always draws into the layer's images
    OLD_IN_LAYER = 1u << 4,   // needs the old picture in layer mode
    OLD_OUTSIDE = 1u << 5,    // needs the old picture outside layer mode
    SHOWS_IN_LAYER = 1u << 6, // hiding in layer mode: the old picture shows the layer
    SHOWS_OUTSIDE = 1u << 7,  // the same outside layer mode
    DIRECT_STEP = 1u << 8,    // the renderer can draw any step directly (phase 2)
    RECORDING = 1u << 9,      // draws through the background bitmap while a recording runs
    SCROLL = 1u << 10,        // moves the layer itself
    OLD_PICTURE = OLD_IN_LAYER | OLD_OUTSIDE,
    SHOWS_LAYER = SHOWS_IN_LAYER | SHOWS_OUTSIDE,
};

constexpr int NO_TWIN = -1;

// One row per family: the ids it covers, its renderer and clean-up, its properties, and the
// first id of the family that hiding runs instead (each id to the one at the same offset).
struct FamilyRow {
    int first, last;
    EffectRenderer renderer;
    EffectCleanup cleanup;
    uint32_t flags;
    int hidingTwin = NO_TWIN;
};

// What the stretching, flowing, rolling and strange-push families, the fades and the first
// pixel zoom have in common.
constexpr uint32_t LAYERED = KEEPS_ALPHA | HIDES_IN_LAYER | OLD_OUTSIDE | DIRECT_STEP;

constexpr FamilyRow Families[] = {
    {EFFECT_HSTRIPES, EFFECT_HSTRIPES64, RenderHStripes, nullptr, 0},
    {EFFECT_VSTRIPES, EFFECT_VSTRIPES64, RenderVStripes, nullptr, 0},
    {EFFECT_HBLINDS8, EFFECT_HBLINDS128, RenderHBlinds, nullptr, 0},
    {EFFECT_VBLINDS8, EFFECT_VBLINDS128, RenderVBlinds, nullptr, 0},
    {EFFECT_VOPENCURTAIN, EFFECT_VOPENCURTAIN, RenderOpenCurtainV, nullptr, 0, EFFECT_VCLOSECURTAIN},
    {EFFECT_VCLOSECURTAIN, EFFECT_VCLOSECURTAIN, RenderCloseCurtainV, nullptr, 0, EFFECT_VOPENCURTAIN},
    {EFFECT_HOPENCURTAIN, EFFECT_HOPENCURTAIN, RenderOpenCurtainH, nullptr, 0, EFFECT_HCLOSECURTAIN},
    {EFFECT_HCLOSECURTAIN, EFFECT_HCLOSECURTAIN, RenderCloseCurtainH, nullptr, 0, EFFECT_HOPENCURTAIN},
    {EFFECT_BARS, EFFECT_BARS, RenderBars, nullptr, 0},
    {EFFECT_QUARTERS, EFFECT_QUARTERS, RenderQuarters, nullptr, 0},
    {EFFECT_REVEALLEFT, EFFECT_REVEALLEFT, RenderRevealLeft, nullptr, 0, EFFECT_REVEALRIGHT},
    {EFFECT_REVEALRIGHT, EFFECT_REVEALRIGHT, RenderRevealRight, nullptr, 0, EFFECT_REVEALLEFT},
    {EFFECT_REVEALTOP, EFFECT_REVEALTOP, RenderRevealTop, nullptr, 0, EFFECT_REVEALBOTTOM},
    {EFFECT_REVEALBOTTOM, EFFECT_REVEALBOTTOM, RenderRevealBottom, nullptr, 0, EFFECT_REVEALTOP},
    {EFFECT_VLINES2, EFFECT_VLINES2, RenderVLines2, nullptr, 0},
    {EFFECT_HLINES2, EFFECT_HLINES2, RenderHLines2, nullptr, 0},
    {EFFECT_HLINES, EFFECT_HLINES, RenderHLines, nullptr, 0},
    {EFFECT_VLINES, EFFECT_VLINES, RenderVLines, nullptr, 0},
    {EFFECT_RECTCENTER, EFFECT_RECTNORTHWEST, RenderRect, nullptr, 0, EFFECT_RECTBACKCENTER},
    {EFFECT_SCROLLLEFT, EFFECT_SCROLLNORTHWEST, RenderScroll, ScrollCleanup, KEEPS_ALPHA | SCROLL},
    {EFFECT_STRETCHLEFT, EFFECT_ZOOMNORTHWEST, RenderStretchZoom, StretchZoomCleanup, LAYERED},
    {EFFECT_HFLOWTOP, EFFECT_HFLOWTOP, RenderFlowTop, FlowCleanup, LAYERED},
    {EFFECT_HFLOWBOTTOM, EFFECT_HFLOWBOTTOM, RenderFlowBottom, FlowCleanup, LAYERED},
    {EFFECT_VFLOWLEFT, EFFECT_VFLOWLEFT, RenderFlowLeft, FlowCleanup, LAYERED},
    {EFFECT_VFLOWRIGHT, EFFECT_VFLOWRIGHT, RenderFlowRight, FlowCleanup, LAYERED},
    {EFFECT_HOPENGATE, EFFECT_HOPENGATE, RenderOpenGateH, nullptr, MOVES | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_HCLOSEGATE, EFFECT_HCLOSEGATE, RenderCloseGateH, nullptr, MOVES | OLD_IN_LAYER | DIRECT_STEP},
    {EFFECT_VOPENGATE, EFFECT_VOPENGATE, RenderOpenGateV, nullptr, MOVES | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_VCLOSEGATE, EFFECT_VCLOSEGATE, RenderCloseGateV, nullptr, MOVES | OLD_IN_LAYER | DIRECT_STEP},
    {EFFECT_PUSHLEFT, EFFECT_PUSHBOTTOM, RenderPush, nullptr, MOVES | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_PUZZLE, EFFECT_PUZZLE, RenderPuzzle, PuzzleCleanup, 0},
    {EFFECT_DIAGONAL, EFFECT_DIAGONAL, RenderDiagonal, nullptr, 0},
    {EFFECT_ROLLTOP, EFFECT_WALLPAPERLEFT, RenderRoll, RollCleanup, LAYERED},
    {EFFECT_RECTBACKCENTER, EFFECT_RECTBACKNORTHWEST, RenderRectBack, nullptr, 0, EFFECT_RECTCENTER},
    {EFFECT_CLOCKWIPE, EFFECT_CLOCKWIPE, RenderClockWipe, ClockWipeCleanup,
     OLD_OUTSIDE | SHOWS_LAYER | DIRECT_STEP},
    {EFFECT_STAR, EFFECT_STAR, RenderStar, StarCleanup, OLD_OUTSIDE | SHOWS_LAYER | DIRECT_STEP},
    {EFFECT_HSTRANGEPUSH, EFFECT_VSTRANGEPUSH, RenderStrangePush, StrangePushCleanup, LAYERED},
    {EFFECT_SLIDELEFT, EFFECT_SLIDEBOTTOM, RenderSlide, nullptr,
     MOVES | OLD_PICTURE | DIRECT_STEP | RECORDING},
    {EFFECT_SPIRAL, EFFECT_SPIRAL, RenderSpiral, nullptr, 0},
    {EFFECT_SWISS, EFFECT_SWISS, RenderSwiss, nullptr, 0},
    {EFFECT_QUADRECT, EFFECT_QUADRECT, RenderQuadRect, nullptr, 0},
    {EFFECT_HSPLIT, EFFECT_VSPLIT, RenderSplit, nullptr, 0},
    {EFFECT_UPNDOWN, EFFECT_UPNDOWN, RenderUpNDown, nullptr, 0},
    {EFFECT_CARDTOP, EFFECT_CARDBOTTOM, RenderCard, nullptr, MOVES | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_SUN, EFFECT_SUN, RenderSun, SunCleanup, OLD_OUTSIDE | SHOWS_LAYER | DIRECT_STEP},
    {EFFECT_CROSSFADE, EFFECT_CROSSFADE, RenderCrossfade, CrossfadeCleanup,
     BLEND | OLD_PICTURE | SHOWS_OUTSIDE | DIRECT_STEP},
    {EFFECT_FADE, EFFECT_BLEND, RenderFade, FadeCleanup, BLEND | LAYERED | SHOWS_LAYER},
    {EFFECT_ZOOMIN, EFFECT_ZOOMIN, RenderZoomInOut, WholePictureCleanup,
     MOVES | OLD_PICTURE | DIRECT_STEP | RECORDING},
    {EFFECT_ZOOMOUT, EFFECT_ZOOMOUT, RenderZoomInOut, WholePictureCleanup, MOVES | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_CRUSHLEFT, EFFECT_CRUSHBOTTOM, RenderCrush, WholePictureCleanup,
     MOVES | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_VFLIPCOIN, EFFECT_HLOWFLIPCOIN, RenderFlipCoin, WholePictureCleanup,
     MOVES | OLD_PICTURE | DIRECT_STEP | RECORDING},
    {EFFECT_TURNDOWNTOP, EFFECT_TURNDOWNRIGHT, RenderTurnDown, WholePictureCleanup,
     MOVES | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_PIXELZOOM1, EFFECT_PIXELZOOM1, RenderPixelZoom, PixelZoomCleanup, LAYERED},
    {EFFECT_PIXELZOOM2, EFFECT_PIXELZOOM2, RenderPixelZoom, PixelZoomCleanup,
     MOVES | KEEPS_ALPHA | HIDES_IN_LAYER | OLD_PICTURE | DIRECT_STEP},
    {EFFECT_WATER1, EFFECT_WATER4, RenderWater, WaterCleanup,
     BLEND | OLD_OUTSIDE | SHOWS_LAYER | DIRECT_STEP},
    {EFFECT_STRUDEL, EFFECT_STRUDEL, RenderStrudel, StrudelCleanup,
     BLEND | OLD_OUTSIDE | SHOWS_LAYER | DIRECT_STEP},
    {EFFECT_DISSOLVE, EFFECT_DISSOLVE, RenderDissolve, DissolveCleanup,
     OLD_OUTSIDE | SHOWS_LAYER | DIRECT_STEP},
};

bool ValidId(int id)
{
    return id >= 0 && id <= EFFECT_LAST_ID;
}

constexpr bool RowsAscendAndDisjoint()
{
    int next = 0;
    for (const FamilyRow &row : Families) {
        if (row.first < next || row.last < row.first || row.last > EFFECT_LAST_ID) return false;
        next = row.last + 1;
    }
    return true;
}
static_assert(RowsAscendAndDisjoint(), "each id belongs to one row at most");

// Hiding with a twin and hiding with that again gives the first id back.
constexpr bool TwinsPairUp()
{
    for (const FamilyRow &row : Families) {
        if (row.hidingTwin == NO_TWIN) continue;
        bool paired = false;
        for (const FamilyRow &twin : Families)
            paired = paired || (twin.first == row.hidingTwin && twin.hidingTwin == row.first &&
                                twin.last - twin.first == row.last - row.first);
        if (!paired) return false;
    }
    return true;
}
static_assert(TwinsPairUp(), "a hiding twin is a family of the same length that twins back");

constexpr uint8_t NO_ROW = 0xFF;
static_assert(std::size(Families) < NO_ROW);

// The row of each id, so that a property read during a step costs one index.
constexpr std::array<uint8_t, EFFECT_LAST_ID + 1> RowIndex = [] {
    std::array<uint8_t, EFFECT_LAST_ID + 1> index{};
    index.fill(NO_ROW);
    for (size_t i = 0; i < std::size(Families); i++)
        for (int id = Families[i].first; id <= Families[i].last; id++)
            index[static_cast<size_t>(id)] = static_cast<uint8_t>(i);
    return index;
}();

// The row of an id, or none (113 and ids outside 0..139).
const FamilyRow *RowOf(int id)
{
    if (!ValidId(id) || RowIndex[static_cast<size_t>(id)] == NO_ROW) return nullptr;
    return &Families[RowIndex[static_cast<size_t>(id)]];
}

bool Has(int id, uint32_t flag)
{
    const FamilyRow *row = RowOf(id);
    return row && (row->flags & flag);
}

} // namespace

int IsObjectEffect(int id)
{
    // 113 has no row and counts as an object effect: it is drawn as a random one.
    return ValidId(id) && !Has(id, MOVES);
}

int IsBlendEffect(int id)
{
    return Has(id, BLEND);
}

int KeepsTransparency(int id)
{
    return Has(id, KEEPS_ALPHA);
}

int HidingUsesLayerMode(int id)
{
    return Has(id, HIDES_IN_LAYER);
}

int NeedsOldPicture(int id, int layerMode)
{
    return Has(id, layerMode ? OLD_IN_LAYER : OLD_OUTSIDE);
}

int OldPictureShowsLayer(int id, int layerMode)
{
    return Has(id, layerMode ? SHOWS_IN_LAYER : SHOWS_OUTSIDE);
}

int CanDrawStepDirectly(int id)
{
    return Has(id, DIRECT_STEP);
}

int IsRecordingEffect(int id)
{
    return Has(id, RECORDING);
}

int IsScrollEffect(int id)
{
    return Has(id, SCROLL);
}

int HidingSwap(int id)
{
    const FamilyRow *row = RowOf(id);
    return row && row->hidingTwin != NO_TWIN ? row->hidingTwin + (id - row->first) : id;
}

int RandomEffectId(int objectsOnly)
{
    for (;;) {
        const int id = static_cast<int>(RandomFraction() * 141.0);
        if (id == EFFECT_NO_CONSTANT || id >= EFFECT_RANDOM) continue;
        if (objectsOnly && !IsObjectEffect(id)) continue;
        return id;
    }
}

bool LookUpEffect(int id, EffectEntry *out)
{
    const FamilyRow *row = RowOf(id);
    if (!row) return false;
    *out = EffectEntry{row->renderer, row->cleanup};
    return true;
}

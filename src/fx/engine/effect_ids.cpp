// The fixed properties of the effect ids, the table of their renderers and clean-ups, and
// the draw of a random id.
#include "fx/engine/effect_ids.h"

#include "fx/effects/renderers.h"
#include "libs/math/random.h"

#include <cstddef>

namespace
{

struct IdRange {
    int first, last;
};

template <size_t N> bool InRanges(int id, const IdRange (&ranges)[N])
{
    for (const IdRange &range : ranges)
        if (id >= range.first && id <= range.last) return true;
    return false;
}

bool ValidId(int id)
{
    return id >= 0 && id <= EFFECT_LAST_ID;
}

// One row per family: the ids it covers, its renderer and clean-up.
struct FamilyRow {
    int first, last;
    EffectRenderer renderer;
    EffectCleanup cleanup;
};

constexpr FamilyRow Families[] = {
    {0, 6, RenderHStripes, nullptr},
    {7, 13, RenderVStripes, nullptr},
    {14, 18, RenderHBlinds, nullptr},
    {19, 23, RenderVBlinds, nullptr},
    {24, 24, RenderOpenCurtainV, nullptr},
    {25, 25, RenderCloseCurtainV, nullptr},
    {26, 26, RenderOpenCurtainH, nullptr},
    {27, 27, RenderCloseCurtainH, nullptr},
    {28, 28, RenderBars, nullptr},
    {29, 29, RenderQuarters, nullptr},
    {30, 30, RenderRevealLeft, nullptr},
    {31, 31, RenderRevealRight, nullptr},
    {32, 32, RenderRevealTop, nullptr},
    {33, 33, RenderRevealBottom, nullptr},
    {34, 34, RenderVLines2, nullptr},
    {35, 35, RenderHLines2, nullptr},
    {36, 36, RenderHLines, nullptr},
    {37, 37, RenderVLines, nullptr},
    {38, 46, RenderRect, nullptr},
    {47, 54, RenderScroll, ScrollCleanup},
    {55, 69, RenderStretchZoom, StretchZoomCleanup},
    {70, 70, RenderFlowTop, FlowCleanup},
    {71, 71, RenderFlowBottom, FlowCleanup},
    {72, 72, RenderFlowLeft, FlowCleanup},
    {73, 73, RenderFlowRight, FlowCleanup},
    {74, 74, RenderOpenGateH, nullptr},
    {75, 75, RenderCloseGateH, nullptr},
    {76, 76, RenderOpenGateV, nullptr},
    {77, 77, RenderCloseGateV, nullptr},
    {78, 81, RenderPush, nullptr},
    {82, 82, RenderPuzzle, PuzzleCleanup},
    {83, 83, RenderDiagonal, nullptr},
    {84, 87, RenderRoll, RollCleanup},
    {88, 96, RenderRectBack, nullptr},
    {97, 97, RenderClockWipe, ClockWipeCleanup},
    {98, 98, RenderStar, StarCleanup},
    {99, 100, RenderStrangePush, StrangePushCleanup},
    {101, 104, RenderSlide, nullptr},
    {105, 105, RenderSpiral, nullptr},
    {106, 106, RenderSwiss, nullptr},
    {107, 107, RenderQuadRect, nullptr},
    {108, 109, RenderSplit, nullptr},
    {110, 110, RenderUpNDown, nullptr},
    {111, 112, RenderCard, nullptr},
    {114, 114, RenderSun, SunCleanup},
    {115, 115, RenderCrossfade, CrossfadeCleanup},
    {116, 117, RenderFade, FadeCleanup},
    {118, 119, RenderZoomInOut, WholePictureCleanup},
    {120, 123, RenderCrush, WholePictureCleanup},
    {124, 127, RenderFlipCoin, WholePictureCleanup},
    {128, 131, RenderTurnDown, WholePictureCleanup},
    {132, 133, RenderPixelZoom, PixelZoomCleanup},
    {134, 137, RenderWater, WaterCleanup},
    {138, 138, RenderStrudel, StrudelCleanup},
    {139, 139, RenderDissolve, DissolveCleanup},
};

} // namespace

int IsObjectEffect(int id)
{
    static constexpr IdRange moving[] = {{74, 81}, {101, 104}, {111, 112}, {118, 131}, {133, 133}};
    return ValidId(id) && !InRanges(id, moving);
}

int IsBlendEffect(int id)
{
    static constexpr IdRange blends[] = {{115, 117}, {134, 138}};
    return InRanges(id, blends);
}

int KeepsTransparency(int id)
{
    static constexpr IdRange keep[] = {{47, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}};
    return InRanges(id, keep);
}

int HidingUsesLayerMode(int id)
{
    static constexpr IdRange layered[] = {{55, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}};
    return InRanges(id, layered);
}

int NeedsOldPicture(int id, int layerMode)
{
    static constexpr IdRange always[] = {{74, 74},   {76, 76},   {78, 81},   {101, 104},
                                         {111, 112}, {115, 115}, {118, 131}, {133, 133}};
    static constexpr IdRange layerOnly[] = {{75, 75}, {77, 77}};
    static constexpr IdRange directOnly[] = {{55, 73},   {84, 87},   {97, 100}, {114, 114},
                                             {116, 117}, {132, 132}, {134, 139}};
    if (InRanges(id, always)) return 1;
    return layerMode ? InRanges(id, layerOnly) : InRanges(id, directOnly);
}

int OldPictureShowsLayer(int id, int layerMode)
{
    static constexpr IdRange showing[] = {{97, 98}, {114, 114}, {116, 117}, {134, 139}};
    return InRanges(id, showing) || (id == 115 && !layerMode);
}

int CanDrawStepDirectly(int id)
{
    static constexpr IdRange replayed[] = {{82, 83}, {88, 96}, {105, 110}, {113, 113}};
    return id >= 55 && id <= EFFECT_LAST_ID && !InRanges(id, replayed);
}

int IsRecordingEffect(int id)
{
    static constexpr IdRange recording[] = {{101, 104}, {118, 118}, {124, 127}};
    return InRanges(id, recording);
}

int HidingSwap(int id)
{
    switch (id) {
    case 24:
        return 25;
    case 25:
        return 24;
    case 26:
        return 27;
    case 27:
        return 26;
    case 30:
        return 31;
    case 31:
        return 30;
    case 32:
        return 33;
    case 33:
        return 32;
    default:
        break;
    }
    if (id >= 38 && id <= 46) return id + 50;
    if (id >= 88 && id <= 96) return id - 50;
    return id;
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
    for (const FamilyRow &row : Families) {
        if (id >= row.first && id <= row.last) {
            *out = EffectEntry{row.renderer, row.cleanup};
            return true;
        }
    }
    return false;
}

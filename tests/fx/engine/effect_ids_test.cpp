// The fixed id sets, the hiding swaps, the renderer table and the random id.
#include "fx/engine/effect_ids.h"

#include "fx/effects/renderers.h"
#include "libs/math/random.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <utility>

namespace
{

using Ranges = std::initializer_list<std::pair<int, int>>;

std::set<int> IdsOf(Ranges ranges)
{
    std::set<int> ids;
    for (auto [first, last] : ranges)
        for (int id = first; id <= last; id++)
            ids.insert(id);
    return ids;
}

} // namespace

TEST(EffectIds, PropertySetsHoldExactlyTheirIds)
{
    struct Case {
        const char *name;
        int (*property)(int);
        std::set<int> members;
    };
    const std::set<int> objects = [] {
        std::set<int> all = IdsOf({{0, 139}});
        for (int id : IdsOf({{74, 81}, {101, 104}, {111, 112}, {118, 131}, {133, 133}}))
            all.erase(id);
        return all;
    }();
    const std::set<int> direct = [] {
        std::set<int> all = IdsOf({{55, 139}});
        for (int id : IdsOf({{82, 83}, {88, 96}, {105, 110}, {113, 113}}))
            all.erase(id);
        return all;
    }();
    const Case cases[] = {
        {"object effects", IsObjectEffect, objects},
        {"blend effects", IsBlendEffect, IdsOf({{115, 117}, {134, 138}})},
        {"keep transparency", KeepsTransparency,
         IdsOf({{47, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}})},
        {"hiding in layer mode", HidingUsesLayerMode,
         IdsOf({{55, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}})},
        {"draw a step directly", CanDrawStepDirectly, direct},
        {"recording", IsRecordingEffect, IdsOf({{101, 104}, {118, 118}, {124, 127}})},
    };
    for (const Case &c : cases) {
        for (int id = -2; id <= 142; id++)
            EXPECT_EQ(c.property(id) != 0, c.members.count(id) == 1) << c.name << ", id " << id;
    }
}

TEST(EffectIds, OldPictureDependsOnTheMode)
{
    const std::set<int> always =
        IdsOf({{74, 74}, {76, 76}, {78, 81}, {101, 104}, {111, 112}, {115, 115}, {118, 131}, {133, 133}});
    const std::set<int> layerOnly = IdsOf({{75, 75}, {77, 77}});
    const std::set<int> directOnly =
        IdsOf({{55, 73}, {84, 87}, {97, 100}, {114, 114}, {116, 117}, {132, 132}, {134, 139}});
    const std::set<int> showsLayer = IdsOf({{97, 98}, {114, 114}, {116, 117}, {134, 139}});
    for (int id = 0; id <= 139; id++) {
        EXPECT_EQ(NeedsOldPicture(id, 1) != 0, always.count(id) + layerOnly.count(id) == 1) << id;
        EXPECT_EQ(NeedsOldPicture(id, 0) != 0, always.count(id) + directOnly.count(id) == 1) << id;
        EXPECT_EQ(OldPictureShowsLayer(id, 1) != 0, showsLayer.count(id) == 1) << id;
        EXPECT_EQ(OldPictureShowsLayer(id, 0) != 0, showsLayer.count(id) == 1 || id == 115) << id;
    }
}

TEST(EffectIds, HidingSwapsPairsAndLeavesTheRest)
{
    const std::pair<int, int> pairs[] = {{24, 25}, {26, 27}, {30, 31}, {32, 33},
                                         {38, 88}, {42, 92}, {46, 96}};
    for (auto [a, b] : pairs) {
        EXPECT_EQ(HidingSwap(a), b);
        EXPECT_EQ(HidingSwap(b), a);
    }
    for (int id = -1; id <= 141; id++) {
        EXPECT_EQ(HidingSwap(HidingSwap(id)), id) << id;
        const bool swapped = (id >= 24 && id <= 27) || (id >= 30 && id <= 33) || (id >= 38 && id <= 46) ||
                             (id >= 88 && id <= 96);
        EXPECT_EQ(HidingSwap(id) != id, swapped) << id;
    }
}

TEST(EffectIds, TableNamesEveryIdButTheRandomOne)
{
    struct Case {
        int id;
        EffectRenderer renderer;
        EffectCleanup cleanup;
    };
    const Case cases[] = {
        {0, RenderHStripes, nullptr},
        {6, RenderHStripes, nullptr},
        {7, RenderVStripes, nullptr},
        {13, RenderVStripes, nullptr},
        {24, RenderOpenCurtainV, nullptr},
        {27, RenderCloseCurtainH, nullptr},
        {34, RenderVLines2, nullptr},
        {37, RenderVLines, nullptr},
        {38, RenderRect, nullptr},
        {46, RenderRect, nullptr},
        {47, RenderScroll, ScrollCleanup},
        {73, RenderFlowRight, FlowCleanup},
        {81, RenderPush, nullptr},
        {88, RenderRectBack, nullptr},
        {96, RenderRectBack, nullptr},
        {112, RenderCard, nullptr},
        {114, RenderSun, SunCleanup},
        {117, RenderFade, FadeCleanup},
        {133, RenderPixelZoom, PixelZoomCleanup},
        {139, RenderDissolve, DissolveCleanup},
    };
    for (const Case &c : cases) {
        EffectEntry entry{};
        ASSERT_TRUE(LookUpEffect(c.id, &entry)) << c.id;
        EXPECT_EQ(entry.renderer, c.renderer) << c.id;
        EXPECT_EQ(entry.cleanup, c.cleanup) << c.id;
    }
    for (int id = -1; id <= 141; id++) {
        EffectEntry entry{};
        const bool expected = id >= 0 && id <= 139 && id != 113;
        EXPECT_EQ(LookUpEffect(id, &entry), expected) << id;
        if (expected) {
            EXPECT_NE(entry.renderer, nullptr) << id;
        }
    }
}

TEST(EffectIds, RandomIdsSkipTheNamelessIdAndKeepToObjects)
{
    SeedRandomGenerators(12345);
    for (int objectsOnly : {0, 1}) {
        std::set<int> seen;
        for (int i = 0; i < 20000; i++) {
            const int id = RandomEffectId(objectsOnly);
            ASSERT_GE(id, 0);
            ASSERT_LE(id, 139);
            ASSERT_NE(id, 113);
            if (objectsOnly) {
                ASSERT_TRUE(IsObjectEffect(id)) << id;
            }
            seen.insert(id);
        }
        // Every id that may come does come.
        int possible = 0;
        for (int id = 0; id <= 139; id++)
            if (id != 113 && (!objectsOnly || IsObjectEffect(id))) possible++;
        EXPECT_EQ(static_cast<int>(seen.size()), possible) << objectsOnly;
    }
}

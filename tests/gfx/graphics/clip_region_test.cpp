// Clip regions: creation from boxes and brush masks, installing and removing them on the
// current picture, what drawing reads of them, and every refusal.
#include "graphics_d_fixture.h"

#include "display/display_state.h"
#include "gfx/graphics/safeblt.h"

namespace
{

using gdtest::GraphicsDTest;
using libtest::Arg;

struct ErrorCase {
    const char *command;
    std::vector<Arg> args;
    ErrorCode code;
};

TEST_F(GraphicsDTest, ClipRegionRefusals)
{
    MakeBrush(7, 8, 4, 0xFF0000, false, [](int, int) { return true; });
    int other = 0;
    const std::vector<ErrorCase> cases = {
        {"CreateClipRegion", {1}, ERR_MISSINGPARAMTR},
        {"CreateClipRegion", {1, 99, 0, 0, 10, 10}, ERR_WRONGUSAGE},
        {"CreateClipRegion", {1, 14, -20, 0, 10, 10}, ERR_WRONGUSAGE},
        {"CreateClipRegion", {1, 14, 0, -10, 10, 10}, ERR_WRONGUSAGE},
        {"CreateClipRegion", {1, 14, 0, 0, 0, 10}, ERR_WRONGUSAGE},
        {"CreateClipRegion", {1, 14, 0, 0, 10, -3}, ERR_WRONGUSAGE},
        // LEFTOUT - 4999 and TOPOUT - 4999 for the widest region: it ends before the picture.
        {"CreateClipRegion", {1, 14, -54999, 0, 2147483647, 10}, ERR_WRONGUSAGE},
        {"CreateClipRegion", {1, 14, 0, -34999, 10, 2147483647}, ERR_WRONGUSAGE},
        {"CreateClipRegion", {1, 28, 77, 0, 0}, ERR_FINDBRUSH},
        {"CreateClipRegion", {1, 28, 7, 0, 0}, ERR_NOMASKBRUSH},
        {"SetClipRegion", {5}, ERR_FINDCLIPREGION},
        {"FreeClipRegion", {5}, ERR_FINDCLIPREGION},
        {"FreeClipRegion", {Arg::LightArg(&other)}, ERR_FINDARRAY},
        {"SetClipRegion", {}, ERR_MISSINGPARAMTR},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.command + std::string(" case ") + std::to_string(&c - cases.data()));
        EXPECT_EQ(Call(c.command, c.args), c.code);
    }
    EXPECT_EQ(ClipRegionList, nullptr);
    // Without a display there is no picture to take the region.
    ASSERT_EQ(Call("CreateClipRegion", {1, 14, 0, 0, 10, 10}), 0);
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("SetClipRegion", {1}), ERR_WRONGUSAGE);
}

TEST_F(GraphicsDTest, BoxRegionIsCutToTheOriginAndSetsTheDrawingArea)
{
    ASSERT_EQ(Call("CreateClipRegion", {1, 14, -10, 20, 100, 50}), 0);
    ClipRegion *region = nullptr;
    ASSERT_EQ(FindClipRegion(ObjectId{1, nullptr}, &region, 0), 0);
    EXPECT_EQ(region->x, 0);
    EXPECT_EQ(region->width, 90);
    EXPECT_EQ(region->y, 20);
    EXPECT_EQ(region->height, 50);
    EXPECT_EQ(region->mask, nullptr);

    display->textX = display->textY = 33;
    ASSERT_EQ(Call("SetClipRegion", {1}), 0);
    EXPECT_EQ(display->bgpic->activeClipRegion, region);
    ClipArea area = GetClipArea(display->bgpic);
    EXPECT_EQ(area.x, 0);
    EXPECT_EQ(area.y, 20);
    EXPECT_EQ(area.width, 90);
    EXPECT_EQ(area.height, 50);
    EXPECT_EQ(display->textX, 0);
    EXPECT_EQ(display->textY, 0);
    EXPECT_EQ(display->leftMargin, 0);
    EXPECT_EQ(display->rightMargin, 89);

    // A region that overhangs the picture is refused and the active one stays.
    ASSERT_EQ(Call("CreateClipRegion", {2, 14, 300, 0, 40, 10}), 0);
    EXPECT_EQ(Call("SetClipRegion", {2}), ERR_WRONGCLIPREG);
    EXPECT_EQ(display->bgpic->activeClipRegion, region);

    // Drawing into a mask or alpha channel takes no region.
    for (int output : {OUTPUT_MASK, OUTPUT_ALPHA}) {
        display->outputType = output;
        EXPECT_EQ(Call("SetClipRegion", {1}), ERR_WRONGUSAGE);
    }
    display->outputType = OUTPUT_DISPLAY;

    for (int off : {0, -1}) {
        ASSERT_EQ(Call("SetClipRegion", {1}), 0);
        ASSERT_EQ(Call("SetClipRegion", {off}), 0);
        EXPECT_EQ(display->bgpic->activeClipRegion, nullptr);
        EXPECT_EQ(display->leftMargin, 0);
        EXPECT_EQ(display->rightMargin, 319);
        area = GetClipArea(display->bgpic);
        EXPECT_EQ(area.width, 320);
        EXPECT_EQ(area.height, 200);
    }
}

TEST_F(GraphicsDTest, MaskRegionKeepsItsOwnCutCopyOfTheBrushMask)
{
    // A diagonal-ish pattern: bit set where (x + y) is even.
    auto pattern = [](int x, int y) { return (x + y) % 2 == 0; };
    MakeBrush(3, 12, 6, 0x00FF00, true, pattern);
    // From a script: an automatic id at (-2, -1) gives back the region's handle.
    ASSERT_EQ(RunAsm(R"(
        getglobal r0 "createclipregion"
        loadnil r1 r1
        loadconst r2 28
        loadconst r3 3
        loadconst r4 -2
        loadconst r5 -1
        call r0 6 2
        return r0 2
    )"),
              0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    auto *region = static_cast<ClipRegion *>(VmToUserdata(state, 1));
    ClipRegion *found = nullptr;
    ASSERT_EQ(FindClipRegion(ObjectId{0, region}, &found, 0), 0);
    ASSERT_EQ(found, region);
    EXPECT_EQ(region->x, 0);
    EXPECT_EQ(region->y, 0);
    EXPECT_EQ(region->width, 10);
    EXPECT_EQ(region->height, 5);
    ASSERT_NE(region->mask, nullptr);
    EXPECT_EQ(region->maskBytesPerRow, static_cast<int>(QueryBitMapAttr(region->mask, BMATTR_MASK_BPR)));

    // Freeing the brush leaves the region's own mask intact.
    FreeBrushIfUnused(state, ObjectId{3, nullptr}, 0);
    display->bgpic->activeClipRegion = region;
    ClipArea area = GetClipArea(display->bgpic);
    for (int y = -1; y <= 6; y++)
        for (int x = -1; x <= 11; x++) {
            bool inside = x >= 0 && y >= 0 && x < 10 && y < 5;
            EXPECT_EQ(ClipAreaContains(area, x, y) != 0, inside && pattern(x + 2, y + 1)) << x << "," << y;
        }
    EXPECT_EQ(Call("FreeClipRegion", std::vector<Arg>{Arg::LightArg(region)}), 0);
    EXPECT_EQ(display->bgpic->activeClipRegion, nullptr);
    EXPECT_EQ(Call("FreeClipRegion", std::vector<Arg>{Arg::LightArg(region)}), ERR_FINDARRAY);
}

// A shaped region sets up the blit work plane when there is none; a box needs none, and a
// larger plane is kept as it is.
TEST_F(GraphicsDTest, ShapedRegionSetsUpTheBlitWorkPlane)
{
    FreeBlitWorkPlane();
    MakeBrush(3, 12, 6, 0x00FF00, true, [](int x, int) { return x < 6; });
    ASSERT_EQ(Call("CreateClipRegion", {1, 14, 0, 0, 10, 10}), 0);
    EXPECT_EQ(BlitWorkPlaneSize(), 0u);
    ASSERT_EQ(Call("CreateClipRegion", {2, 28, 3, 0, 0}), 0);
    EXPECT_EQ(BlitWorkPlaneSize(), 240000u);
    // A region cut at the origin still has its shape.
    ASSERT_EQ(Call("CreateClipRegion", {3, 28, 3, -4, -2}), 0);
    EXPECT_EQ(BlitWorkPlaneSize(), 240000u);

    ASSERT_NE(GrowBlitWorkPlane(500000), nullptr);
    ASSERT_EQ(Call("CreateClipRegion", {4, 28, 3, 5, 5}), 0);
    EXPECT_EQ(BlitWorkPlaneSize(), 500000u) << "the plane never shrinks";
    FreeBlitWorkPlane();
}

TEST_F(GraphicsDTest, FreedRegionLeavesNoPictureHoldingIt)
{
    DisplayObject *second = MakeDisplay(2);
    CurrentDisplay = second;
    ASSERT_EQ(Call("CreateClipRegion", {1, 14, 5, 5, 20, 20}), 0);
    ASSERT_EQ(Call("SetClipRegion", {1}), 0);
    ASSERT_NE(second->bgpic->activeClipRegion, nullptr);
    // Freed while another display is current: the picture that had it must let go.
    CurrentDisplay = display;
    ASSERT_EQ(Call("FreeClipRegion", {1}), 0);
    EXPECT_EQ(second->bgpic->activeClipRegion, nullptr);
    EXPECT_EQ(ClipRegionList, nullptr);

    // A number id made again replaces the region of that id, also the active one.
    ASSERT_EQ(Call("CreateClipRegion", {4, 14, 0, 0, 10, 10}), 0);
    ASSERT_EQ(Call("SetClipRegion", {4}), 0);
    ASSERT_EQ(Call("CreateClipRegion", {4, 14, 1, 1, 30, 30}), 0);
    EXPECT_EQ(Count(ClipRegionList), 1);
    EXPECT_EQ(display->bgpic->activeClipRegion, nullptr);
    ClipRegion *region = nullptr;
    ASSERT_EQ(FindClipRegion(ObjectId{4, nullptr}, &region, 0), 0);
    EXPECT_EQ(region->width, 30);
}

TEST_F(GraphicsDTest, RegionLookupFlags)
{
    ASSERT_EQ(Call("CreateClipRegion", {1, 14, 0, 0, 10, 10}), 0);
    ClipRegion *region = nullptr;
    ASSERT_EQ(FindClipRegion(ObjectId{1, nullptr}, &region, 0), 0);
    region->lockCount = 1;
    ClipRegion *found = nullptr;
    EXPECT_EQ(FindClipRegion(ObjectId{1, nullptr}, &found, 1), ERR_LOCKEDOBJ);
    EXPECT_EQ(FindClipRegion(ObjectId{1, nullptr}, &found, 0), 0);
    region->lockCount = 0;
    region->pendingRemoval = 1;
    EXPECT_EQ(FindClipRegion(ObjectId{1, nullptr}, &found, 0), ERR_FINDCLIPREGION);
    EXPECT_EQ(FindClipRegion(ObjectId{1, nullptr}, &found, 2), 0);
    // A pending region that no layer shows goes at the next purge.
    PurgeFreedClipRegions(state);
    EXPECT_EQ(ClipRegionList, nullptr);
}

TEST(ClipArea, RectanglesAreCutToTheArea)
{
    struct Case {
        int x, y, w, h;
        int keep, ex, ey, ew, eh;
    };
    const ClipArea area{10, 20, 100, 50, nullptr};
    const Case cases[] = {
        {0, 0, 400, 400, 1, 10, 20, 100, 50},
        {15, 25, 10, 10, 1, 15, 25, 10, 10},
        {100, 60, 50, 50, 1, 100, 60, 10, 10},
        {0, 0, 10, 400, 0, 0, 0, 0, 0},
        {110, 20, 5, 5, 0, 0, 0, 0, 0},
        {2147483000, 30, 2000, 5, 0, 0, 0, 0, 0},
        {-2147483000, 30, 2147483000 + 15, 5, 1, 10, 30, 5, 5},
    };
    for (const Case &c : cases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        ASSERT_EQ(ClipRectToClipArea(area, &x, &y, &w, &h), c.keep);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        if (c.keep) {
            EXPECT_EQ(x, c.ex);
            EXPECT_EQ(y, c.ey);
        }
    }
    EXPECT_EQ(GetClipArea(nullptr).width, 0);
}

} // namespace

// Sprites on a display without layers: what they show against ImageMagick, frame cycling,
// stacking, removal with and without keeping their look, the refusals of the on-screen
// commands, linked sprites, copies, scaling and flipping.
#include "sprite_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "gfx/graphics/clip_regions.h"
#include "objects/layer/layer_records.h"

#include <string>
#include <vector>

namespace spritetest
{
namespace
{

using libtest::Arg;
using libtest::nil;

// One sprite as the reference composes it.
struct Placed {
    Image image;
    int x, y;
};

// Builds the expected picture for these tests apart from the code that shows the sprites, so a
// fault in the display code cannot hide in the expected pixels too.
class SpriteShowTest : public SpriteTest
{
  protected:
    // Lays the sprites over the picture one after another, each on the result of the one before.
    // The list therefore runs from the bottom of the stack to the top, and an empty list gives the
    // picture back unchanged.
    std::vector<uint32_t> Composed(const std::vector<uint32_t> &under, const std::vector<Placed> &sprites)
    {
        std::vector<uint32_t> out = under;
        for (const Placed &p : sprites)
            out = Composite(out, p.image, p.x, p.y);
        return out;
    }
};

// The steps run on one screen that is not cleared in between, while the reference is composed anew
// from the background at each step. Anything left behind at a sprite's old place therefore counts
// as a difference.
TEST_F(SpriteShowTest, SpritesOverThePictureEqualImageMagickComposites)
{
    const Image ramp = AlphaRamp(PatternImage(20, 16, 1));
    const Image holed = Holed(PatternImage(24, 20, 2));
    MakeSprite(1, {ramp}, ALPHA);
    MakeSprite(2, {holed}, MASK);
    // The reference needs the image as a masked sprite shows it, while the alpha image goes into
    // the composite as it is.
    const Image shownHoled = AsShown(holed, MASK);
    struct Step {
        const char *what;
        int id, x, y;
        // An x2 of -1 says that the second sprite is not on the screen yet, and the loop then
        // leaves it out of the reference.
        int x1, y1, x2, y2; // where the reference puts both afterwards
    };
    // In the third step the first sprite, 20 pixels wide, goes from x 10 to x 14. Its old place
    // (10 to 29) and its new one (14 to 33) overlap, and both reach under the second sprite, which
    // starts at x 20.
    const Step steps[] = {
        {"first shown", 1, 10, 8, 10, 8, -1, -1},
        {"second over it", 2, 20, 12, 10, 8, 20, 12},
        {"first moved under it, overlapping its old place", 1, 14, 10, 14, 10, 20, 12},
        {"second moved apart", 2, 60, 40, 14, 10, 60, 40},
        {"first at the right edge, partly outside", 1, 86, 50, 86, 50, 60, 40},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(Call("DisplaySprite", {s.id, s.x, s.y}), 0) << s.what;
        // The first sprite stays at the bottom of the reference even in the steps where it was
        // displayed last: showing a sprite again moves it without raising it.
        std::vector<Placed> placed = {{ramp, s.x1, s.y1}};
        if (s.x2 >= 0) placed.push_back({shownHoled, s.x2, s.y2});
        EXPECT_EQ(Differences(Shown(), Composed(background, placed), 1, s.what), 0) << s.what;
    }
    // Five calls for two sprites leave two nodes, so a repeated call reuses the sprite's node.
    EXPECT_EQ(CountOnScreenSprites(bgpic), 2);
}

// Without a frame argument DisplaySprite goes on to the next frame by itself. With one it shows
// that frame, and repaints if the frame or the place changes.
TEST_F(SpriteShowTest, FramesCycleFromTheFirstAndAnUnchangedCallRepaintsNothing)
{
    std::vector<Image> frames;
    for (uint32_t seed : {11u, 12u, 13u})
        frames.push_back(PatternImage(8, 8, seed));
    MakeSprite(1, frames, OPAQUE);
    // Frames are numbered from 1 and wrap after the third, while the vector starts at 0, hence
    // want - 1 below.
    for (int want : {1, 2, 3, 1, 2}) {
        ASSERT_EQ(Call("DisplaySprite", {1, 5, 5}), 0);
        EXPECT_EQ(Node(1)->frame, want);
        // With the sprite at (5, 5), display pixel (7, 6) is sprite pixel (2, 1). The mask takes
        // the top byte off the image's value before the two are compared.
        EXPECT_EQ(StorePixel(display, 7, 6), frames[want - 1].At(2, 1) & 0xFFFFFF) << "frame " << want;
    }
    struct Case {
        const char *what;
        std::vector<Arg> args;
        bool repaints;
        int frame;
    };
    // The order of the cases matters, as each starts from what the one before left. The loop above
    // ended on frame 2 at (5, 5), which is just what the first case asks for again.
    const std::vector<Case> cases = {
        {"same place and frame", {1, 5, 5, 2}, false, 2},
        {"another frame", {1, 5, 5, 3}, true, 3},
        {"same frame, another place", {1, 6, 5, 3}, true, 3},
        {"back to the first frame, in place", {1, 6, 5, 1}, true, 1},
    };
    for (const Case &c : cases) {
        // The mark goes to a pixel that the 8 by 8 sprite covers at both places used here, (5, 5)
        // and (6, 5). If it is still there after the call, nothing was painted; if it is gone, the
        // sprite was drawn again.
        Scribble(9, 9, 0x00FF00FF);
        ASSERT_EQ(Call("DisplaySprite", c.args), 0) << c.what;
        EXPECT_EQ(StorePixel(display, 9, 9) != 0xFF00FF, c.repaints) << c.what;
        EXPECT_EQ(Node(1)->frame, c.frame) << c.what;
    }
    // The unchanged call left its mark standing, but the later cases painted over that pixel, so
    // no mark is left to disturb this check.
    EXPECT_EQ(FirstDifference(), "");
}

// No sprite is ever shown here. Sprite 1 exists but is off the screen, and sprite 9 does not
// exist, which keeps ERR_SPRITEONSCREEN and ERR_FINDSPRITE apart.
TEST_F(SpriteShowTest, FrameNumbersOutsideTheSpriteAndMissingSpritesAreRefused)
{
    // Two frames make 3 the first number past the end.
    MakeSprite(1, {PatternImage(8, 8, 1), PatternImage(8, 8, 2)}, OPAQUE);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        int code;
    };
    // The last case passes as id a pointer that belongs to no sprite. That is answered with
    // ERR_FINDARRAY, unlike the unknown number 9.
    const std::vector<Case> cases = {
        {"DisplaySprite", {1, 0, 0, 3}, ERR_ANIMFRAME},
        {"DisplaySprite", {1, 0, 0, -1}, ERR_ANIMFRAME},
        {"DisplaySprite", {9, 0, 0}, ERR_FINDSPRITE},
        {"RemoveSprite", {1}, ERR_SPRITEONSCREEN},
        {"SetSpriteZPos", {1, 1}, ERR_SPRITEONSCREEN},
        {"FreeSprite", {9}, ERR_FINDSPRITE},
        {"DisplaySprite", {Arg::LightArg(&background), 0, 0}, ERR_FINDARRAY},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
    // A refused DisplaySprite must not leave a node behind.
    EXPECT_EQ(CountOnScreenSprites(bgpic), 0);
}

TEST_F(SpriteShowTest, SetSpriteZPosKeepsTheTableOfOrders)
{
    struct Case {
        int id, position, code;
        // The sprite ids from position 1, the bottom, up to the top.
        std::vector<int> order;
    };
    // Position 0 and positions past the last both mean the top: sprite 1 sent to 0 or to 9 gives
    // 2, 3, 1. A move that would change nothing is refused, such as 1 to 1, or 3 to 5 and 3 to 0
    // when 3 is on top already. So is a negative position.
    const Case cases[] = {
        {1, 3, 0, {2, 3, 1}},
        {1, 2, 0, {2, 1, 3}},
        {3, 1, 0, {3, 1, 2}},
        {1, 0, 0, {2, 3, 1}},
        {1, 9, 0, {2, 3, 1}},
        {1, 1, ERR_WRONGUSAGE, {1, 2, 3}},
        {3, 5, ERR_WRONGUSAGE, {1, 2, 3}},
        {3, 0, ERR_WRONGUSAGE, {1, 2, 3}},
        {2, -1, ERR_WRONGUSAGE, {1, 2, 3}},
    };
    for (int id : {1, 2, 3})
        MakeSprite(id, {PatternImage(16, 16, uint32_t(id))}, OPAQUE);
    // Every case starts again from the order 1, 2, 3, since the accepted moves change it.
    for (const Case &c : cases) {
        Call("RemoveSprites");
        // The sprites land at (14, 12), (18, 14) and (22, 16). Being 16 pixels wide and high they
        // overlap, so a wrong order shows in the pixels as well as in the list.
        for (int id : {1, 2, 3})
            ASSERT_EQ(Call("DisplaySprite", {id, 10 + 4 * id, 10 + 2 * id}), 0);
        EXPECT_EQ(Call("SetSpriteZPos", {c.id, c.position}), c.code) << c.id << " to " << c.position;
        EXPECT_EQ(Order(), c.order) << c.id << " to " << c.position;
        EXPECT_EQ(FirstDifference(), "") << c.id << " to " << c.position;
    }
}

// A node for a video stands in the same list as the sprites' nodes. RemoveSprites has to pass over
// it, whether or not it keeps the sprites' look.
TEST_F(SpriteShowTest, RemoveSpritesKeepsTheirLookOnlyWhenAskedAndLeavesVideoNodes)
{
    const Image ramp = AlphaRamp(PatternImage(20, 16, 4));
    SpriteRecord *first = MakeSprite(1, {ramp}, ALPHA);
    MakeSprite(2, {PatternImage(12, 12, 5)}, OPAQUE);
    // The address of this variable is what names the video node when it is added and removed; its
    // value plays no part in the test.
    int video = 0;
    // The pass without keeping has to come first. The second one paints the sprites into the
    // picture, after which the screen no longer equals the background the first pass compares
    // with.
    for (int keep : {0, 1}) {
        ASSERT_EQ(Call("DisplaySprite", {1, 30, 20}), 0);
        ASSERT_EQ(Call("DisplaySprite", {2, 4, 4}), 0);
        OnScreenNode *videoNode = nullptr;
        ASSERT_EQ(
            AddOnScreenNode(bgpic, 0, 0, 8, 8, 0, nullptr, &video, nullptr, ObjectId{7, nullptr}, &videoNode),
            0);
        const std::vector<uint32_t> withSprites = Shown();

        // One locked sprite refuses the whole call. Both sprites are still there afterwards, so
        // the lock is noticed before any node is taken out.
        first->lockCount = 1;
        EXPECT_EQ(Call("RemoveSprites", {keep}), ERR_LOCKEDOBJ) << keep;
        EXPECT_EQ(CountOnScreenSprites(bgpic), 2) << keep;
        first->lockCount = 0;

        ASSERT_EQ(Call("RemoveSprites", {keep}), 0) << keep;
        EXPECT_EQ(CountOnScreenSprites(bgpic), 0) << keep;
        // Order gives -1 for a node that is not a sprite's, so this says that the video node alone
        // is left.
        EXPECT_EQ(Order(), std::vector<int>{-1}) << keep;
        // Kept: the sprites' look went into the background, so a full repaint shows it too.
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
        EXPECT_EQ(Differences(Shown(), keep ? withSprites : background, 0, keep ? "kept" : "removed"), 0);
        // Empties the list, so that the next pass does not start with two video nodes.
        RemoveOnScreenVideoNode(&video);
        EXPECT_EQ(bgpic->onScreen, nullptr);
    }
}

// Puts the display into one refusing state after another and tries the four commands in each,
// expecting the same code from all four.
TEST_F(SpriteShowTest, OnScreenCommandsAreRefusedWhileLayersOrSelectionsAreActive)
{
    MakeSprite(1, {PatternImage(8, 8, 1)}, OPAQUE);
    // Only its address is used, as a layer head that is not null.
    vxLayer layer{};
    struct Case {
        const char *what;
        // Plain function pointers cannot capture anything, so the display and the layer are handed
        // in.
        void (*set)(DisplayObject *, vxLayer *);
        int code;
    };
    const Case cases[] = {
        {"layers on", [](DisplayObject *d, vxLayer *) { d->layersOn = 1; }, ERR_LAYERSOFF},
        {"a layer on the picture", [](DisplayObject *d, vxLayer *l) { d->bgpic->layerHead = l; },
         ERR_LAYERSOFF},
        {"picture selected", [](DisplayObject *d, vxLayer *) { d->outputType = OUTPUT_BGPIC; }, ERR_SELECTBG},
        {"double buffered",
         [](DisplayObject *d, vxLayer *) {
             d->outputType = OUTPUT_BRUSH;
             d->doubleBuffered = 1;
         },
         ERR_ENDDOUBLEBUFFER},
        {"mask selected", [](DisplayObject *d, vxLayer *) { d->outputType = OUTPUT_MASK; }, ERR_SELECTMASK},
        {"alpha selected", [](DisplayObject *d, vxLayer *) { d->outputType = OUTPUT_ALPHA; },
         ERR_SELECTALPHACHANNEL},
    };
    for (const Case &c : cases) {
        // The copy covers the display's own fields. The picture is reached through a pointer and
        // is not part of it, which is why layerHead is reset by hand below. A new case that
        // changes another field must restore that field too.
        DisplayObject saved = *display;
        c.set(display, &layer);
        for (const char *command : {"DisplaySprite", "RemoveSprite", "RemoveSprites", "SetSpriteZPos"}) {
            // The arguments suit each command. Sprite 1 is not on the screen, which by itself
            // would give ERR_SPRITEONSCREEN for RemoveSprite and SetSpriteZPos, so these
            // expectations also say that the display's state is checked first.
            std::vector<Arg> args = {1, 0, 0};
            if (std::string(command) == "RemoveSprite") args = {1};
            if (std::string(command) == "RemoveSprites") args = {};
            if (std::string(command) == "SetSpriteZPos") args = {1, 1};
            EXPECT_EQ(Call(command, args), c.code) << c.what << ": " << command;
        }
        display->layersOn = saved.layersOn;
        display->outputType = saved.outputType;
        display->doubleBuffered = saved.doubleBuffered;
        display->bgpic->layerHead = nullptr;
        EXPECT_EQ(bgpic->onScreen, nullptr) << c.what;
    }
}

// The brush covers x 12 to 41 and the sprite x 20 to 43, so they overlap in part. Inside the
// overlap the holes of the sprite must show the new brush, not the old background.
TEST_F(SpriteShowTest, DrawingUnderASpriteKeepsTheSpriteOnTop)
{
    const Image holed = Holed(PatternImage(24, 20, 6));
    MakeSprite(1, {holed}, MASK);
    const Image brush = PatternImage(30, 24, 7);
    MakeBrush(5, brush, OPAQUE);
    ASSERT_EQ(Call("DisplaySprite", {1, 20, 10}), 0);
    // The brush goes through the blit's sprite path: it lies under the sprite.
    ASSERT_EQ(Call("DisplayBrush", {5, 12, 6}), 0);
    std::vector<uint32_t> want = Composite(background, brush, 12, 6);
    want = Composite(want, AsShown(holed, MASK), 20, 10);
    EXPECT_EQ(Differences(Shown(), want, 0, "brush under the sprite"), 0);
}

// A linked sprite has no pixels of its own. Its frames run through its members in order, so frames
// 1 and 2 are those of sprite 1 and frame 3 is the single frame of sprite 2.
TEST_F(SpriteShowTest, LinkedSpritesShowTheirMembersFramesAndGoWithThem)
{
    const std::vector<Image> a = {PatternImage(8, 8, 21), PatternImage(8, 8, 22)};
    const std::vector<Image> b = {PatternImage(8, 8, 23)};
    SpriteRecord *first = MakeSprite(1, a, OPAQUE);
    SpriteRecord *second = MakeSprite(2, b, OPAQUE);
    auto **members = static_cast<SpriteRecord **>(MemAlloc(sizeof(SpriteRecord *) * 3, 1));
    members[0] = first;
    members[1] = second;
    SpriteRecord *link = nullptr;
    // The frame count handed over, 3, is the sum of the members' frames, 2 and 1.
    ASSERT_EQ(NewSpriteRecord(ObjectId{3, nullptr}, 8, 8, nullptr, nullptr, nullptr, nullptr, nullptr, 3,
                              SPRITE_NO_KEY, members, &link),
              0);
    struct Case {
        int frame;
        BitMap *want;
    };
    // The bitmaps are compared by address: the link must hand out its members' own bitmaps and not
    // copies.
    for (const Case &c :
         {Case{1, first->bitmaps[0]}, Case{2, first->bitmaps[1]}, Case{3, second->bitmaps[0]}}) {
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        int w = 0, h = 0;
        GetSpriteFrame(link, c.frame, &bitmap, &mask, &alpha, &w, &h);
        EXPECT_EQ(bitmap, c.want) << c.frame;
    }
    ASSERT_EQ(Call("DisplaySprite", {3, 40, 30, 3}), 0);
    // With the link at (40, 30), this is pixel (1, 1) of the second member's frame.
    EXPECT_EQ(StorePixel(display, 41, 31), b[0].At(1, 1) & 0xFFFFFF);
    // A member may not be changed while a link uses it. The code differs from the ERR_MODIFYSPRITE
    // given for a sprite that is on the screen itself.
    EXPECT_EQ(Call("FlipSprite", {1, 1}), ERR_MODIFYSPRITE2);
    EXPECT_EQ(Call("ScaleSprite", {2, 16, 16}), ERR_MODIFYSPRITE2);
    // Freeing a member frees the link, which leaves the screen.
    ASSERT_EQ(Call("FreeSprite", {2}), 0);
    SpriteRecord *found = nullptr;
    EXPECT_EQ(GetSprite(state, ObjectId{3, nullptr}, &found, 0), ERR_FINDSPRITE);
    EXPECT_EQ(CountOnScreenSprites(bgpic), 0);
    EXPECT_EQ(Differences(Shown(), background, 0, "link freed"), 0);
}

TEST_F(SpriteShowTest, CopyScaleAndFlipKeepTheirRefusalsAndResults)
{
    const Image image = PatternImage(10, 6, 31);
    MakeSprite(1, {image, PatternImage(10, 6, 32)}, OPAQUE);
    // Source and destination may not be the same sprite.
    EXPECT_EQ(Call("CopySprite", {1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CopySprite", {1, 2}), 0);
    // With nil as the destination the new sprite gets an id of its own making, returned as light
    // userdata. Such a sprite is looked up by that pointer with the number left at 0.
    ASSERT_EQ(Call("CopySprite", {1, nil}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    SpriteRecord *automatic = nullptr;
    ASSERT_EQ(GetSprite(state, ObjectId{0, VmToUserdata(state, 1)}, &automatic, 0), 0);
    EXPECT_EQ(automatic->frameCount, 2);

    ASSERT_EQ(Call("DisplaySprite", {1, 0, 0}), 0);
    // Sprite 1 is on the screen and so may not be changed. Its copy is not, which leaves the lock
    // below as the sole reason to refuse.
    EXPECT_EQ(Call("ScaleSprite", {1, 20, 12}), ERR_MODIFYSPRITE);
    EXPECT_EQ(Call("FlipSprite", {1, 1}), ERR_MODIFYSPRITE);
    SpriteRecord *copy = nullptr;
    ASSERT_EQ(GetSprite(state, ObjectId{2, nullptr}, &copy, 0), 0);
    copy->lockCount = 1;
    EXPECT_EQ(Call("ScaleSprite", {2, 20, 12}), ERR_LOCKEDOBJ);
    copy->lockCount = 0;

    ASSERT_EQ(Call("FlipSprite", {2, 1}), 0);
    ASSERT_EQ(Call("ScaleSprite", {2, "200%", "200%"}), 0);
    EXPECT_EQ(copy->width, 20);
    EXPECT_EQ(copy->height, 12);
    // The new size has to reach both frames, not just the record and the first bitmap.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(copy->bitmaps[i]->width, 20) << i;
    // Mirrored and doubled: copy pixel (2x, 2y) is source pixel (9 - x, y).
    EXPECT_EQ(dbtest::PixelOf(copy->bitmaps[0], 2 * 3, 2 * 2), image.At(9 - 3, 2) & 0xFFFFFF);
}

// Scaling must be all or nothing: the first frame could be scaled, but it may not be replaced
// before the second has succeeded too.
TEST_F(SpriteShowTest, ScalingThatFailsAtALaterFrameLeavesEveryFrameAsItWas)
{
    // The second frame is smaller than the sprite, so its scaling is refused.
    SpriteRecord *sprite = MakeSprite(1, {PatternImage(10, 6, 41), PatternImage(4, 4, 42)}, OPAQUE);
    // The same address afterwards shows that the bitmap was not exchanged, and its width that it
    // was not changed in place.
    BitMap *firstFrame = sprite->bitmaps[0];
    EXPECT_NE(Call("ScaleSprite", {1, 20, 12}), 0);
    EXPECT_EQ(sprite->width, 10);
    EXPECT_EQ(sprite->height, 6);
    EXPECT_EQ(sprite->bitmaps[0], firstFrame);
    EXPECT_EQ(sprite->bitmaps[0]->width, 10);
}

TEST_F(SpriteShowTest, AttributesTellSizeFramesAndPlaceOnScreen)
{
    MakeSprite(1, {PatternImage(10, 6, 1), PatternImage(10, 6, 2), PatternImage(10, 6, 3)}, ALPHA);
    MakeSprite(2, {PatternImage(4, 4, 4)}, MASK);
    MakeSprite(3, {PatternImage(4, 4, 5)}, OPAQUE);
    // Sprite 2 is shown first and so gets position 1, with sprite 1 above it at 2. The order of
    // display decides, not the ids.
    ASSERT_EQ(Call("DisplaySprite", {2, 0, 0}), 0);
    ASSERT_EQ(Call("DisplaySprite", {1, 7, 9, 2}), 0);
    struct Case {
        int id, attribute, code;
        double value;
    };
    // Sprite 3 exists off the screen: asking whether it is shown gives 0, but asking for its place
    // is refused. ATTRCOUNT works even with the unknown id 9, because it counts the sprites and
    // looks at none of them.
    const Case cases[] = {
        {1, ATTRWIDTH, 0, 10},
        {1, ATTRHEIGHT, 0, 6},
        {1, ATTRNUMFRAMES, 0, 3},
        {1, ATTRHASALPHA, 0, 1},
        {1, ATTRHASMASK, 0, 0},
        {2, ATTRHASMASK, 0, 1},
        {1, ATTRONSCREEN, 0, 1},
        {1, ATTRXPOS, 0, 7},
        {1, ATTRYPOS, 0, 9},
        {1, ATTRCURFRAME, 0, 2},
        {1, ATTRZPOS, 0, 2},
        {2, ATTRZPOS, 0, 1},
        {1, ATTRTRANSPARENTCOLOR, 0, -1},
        {3, ATTRONSCREEN, 0, 0},
        {3, ATTRXPOS, ERR_SPRITEONSCREEN, 0},
        {9, ATTRWIDTH, ERR_FINDSPRITE, 0},
        {9, ATTRCOUNT, 0, 3},
        {1, ATTRLAYERS, ERR_UNKNOWNATTR, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Call("GetAttribute", {OBJ_SPRITE, c.id, c.attribute}), c.code)
            << c.id << ": " << c.attribute;
        // A refused call has no result to read.
        if (!c.code) {
            EXPECT_EQ(Number(1), c.value) << c.id << ": " << c.attribute;
        }
    }
    // The picture counts the sprites shown on it, so sprite 3 is not among them.
    ASSERT_EQ(Call("GetAttribute", {OBJ_BGPIC, Arg::LightArg(bgpic->header.handle), ATTRSPRITES}), 0);
    EXPECT_EQ(Number(1), 2);
}

TEST_F(SpriteShowTest, KeptPixelsBecomeBitmapsAndKeyColourMasksWhenTheDisplayOpens)
{
    const int w = 6, h = 4;
    // These arrays are handed over to the record, so the test does not free them. Once the bitmaps
    // exist the record holds no kept pixels any more.
    auto **kept = static_cast<uint32_t **>(MemAlloc(sizeof(uint32_t *) * 2, 1));
    for (int f = 0; f < 2; f++) {
        kept[f] = static_cast<uint32_t *>(MemAlloc(sizeof(uint32_t) * w * h, 1));
        // Pixels 0, 3, 6 and so on get the key colour. The others get a colour that depends on
        // their index, and adding f makes the two frames differ, so a mixed-up frame is noticed.
        for (int i = 0; i < w * h; i++)
            kept[f][i] = i % 3 == 0 ? 0xFF00FF00u : 0xFF000000u | uint32_t(i * 0x0A0B0C + f);
    }
    SpriteRecord *sprite = nullptr;
    ASSERT_EQ(NewSpriteRecord(ObjectId{1, nullptr}, w, h, nullptr, kept, nullptr, nullptr, nullptr, 2,
                              0x00FF00, nullptr, &sprite),
              0);
    ASSERT_EQ(CreatePendingSpriteBitmaps(state), 0);
    EXPECT_EQ(sprite->keptPixels, nullptr);
    for (int f = 0; f < 2; f++) {
        ASSERT_NE(sprite->bitmaps[f], nullptr) << f;
        ASSERT_NE(sprite->masks[f], nullptr) << f;
        EXPECT_EQ(dbtest::PixelOf(sprite->bitmaps[f], 1, 0), (0x0A0B0Cu + uint32_t(f)) & 0xFFFFFF) << f;
    }
    // The key colour is left out: the pixel under it shows the picture.
    ASSERT_EQ(Call("DisplaySprite", {1, 10, 10, 2}), 0);
    EXPECT_EQ(StorePixel(display, 10, 10), background[size_t(10) * ShownWidth() + 10]);
    // Frame 2 was built with f = 1, hence the added 1.
    EXPECT_EQ(StorePixel(display, 11, 10), (0x0A0B0Cu + 1) & 0xFFFFFF);
}

TEST_F(SpriteShowTest, FreeingASpriteOnScreenTakesItOffAndRepaints)
{
    MakeSprite(1, {PatternImage(12, 8, 9)}, OPAQUE);
    ASSERT_EQ(Call("DisplaySprite", {1, 30, 30}), 0);
    // Makes sure that the sprite was visible at all; otherwise the comparison after freeing would
    // prove nothing.
    EXPECT_NE(Shown(), background);
    ASSERT_EQ(Call("FreeSprite", {1}), 0);
    EXPECT_EQ(bgpic->onScreen, nullptr);
    EXPECT_EQ(Differences(Shown(), background, 0, "freed"), 0);
    EXPECT_EQ(Call("FreeSprite", {1}), ERR_FINDSPRITE);

    // A picture that no display shows right now lets go of the node too, so that showing
    // it again never reaches the freed sprite.
    MakeSprite(2, {PatternImage(12, 8, 10)}, OPAQUE);
    ASSERT_EQ(Call("DisplaySprite", {2, 30, 30}), 0);
    // Takes the picture off the display while the sprite's node is still in its list, so that
    // FreeSprite cannot find the node by way of the display.
    display->bgpic = nullptr;
    ASSERT_EQ(Call("FreeSprite", {2}), 0);
    display->bgpic = bgpic;
    EXPECT_EQ(bgpic->onScreen, nullptr);
}

TEST_F(SpriteShowTest, ASpriteKeepsThePicturesClipRegionUntilTheRegionGoes)
{
    const Image image = PatternImage(24, 24, 12);
    MakeSprite(1, {image}, OPAQUE);
    // The region covers 20 to 29 both ways. With the sprite at (16, 16), its pixel (4, 4) falls on
    // the region's corner, hence the 10x10+4+4 crop laid at (20, 20) in the reference.
    ClipRegion region{};
    region.x = region.y = 20;
    region.width = region.height = 10;
    bgpic->activeClipRegion = &region;
    ASSERT_EQ(Call("DisplaySprite", {1, 16, 16}), 0);
    // The picture's region is taken away before the check, so the clipping seen there comes from
    // the region the sprite's node kept.
    bgpic->activeClipRegion = nullptr;
    EXPECT_EQ(
        Differences(Shown(), Composite(background, image, 20, 20, "-crop 10x10+4+4 +repage"), 0, "clipped"),
        0);
    // The region lives on this test's stack, so the node has to let go of it. The call also
    // repaints, and the sprite shows whole without another DisplaySprite.
    ClearOnScreenClipRegion(state, &region);
    EXPECT_EQ(Node(1)->clipRegion, nullptr);
    EXPECT_EQ(Differences(Shown(), Composite(background, image, 16, 16), 0, "whole"), 0);
}

} // namespace
} // namespace spritetest

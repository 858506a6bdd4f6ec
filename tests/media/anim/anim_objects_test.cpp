// Anim objects: grids cut from brushes, inserting and removing frames, copy-on-write for
// the layers that show an anim, detached anims, locks, scaling, raw frames kept until the
// first display, sprites built by the same builder, and pictures loaded as anims.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "media/media_layers.h"
#include "objects/sprite/sprite_commands.h"
#include "objects/sprite/sprites.h"

#include <string>
#include <vector>

namespace animtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Each row reuses anim id 1. Three good grids run before the bad ones, yet Anim(1) must be null
// after a refusal, so CreateAnim has to drop the previous anim even when it then rejects the new
// grid.
TEST_F(AnimTest, GridsCutTheBrushRowByRowAndBadGridsAreRefused)
{
    const Image source = PatternImage(40, 30, 5);
    MakeBrush(1, source, OPAQUE);
    struct Case {
        // A perRow of 0 asks for a single row holding all the frames, and code 0 means the grid is
        // accepted.
        const char *what;
        int width, height, frames, perRow, x, y;
        int code;
    };
    // The brush is 40 x 30. The first row fits because 5 + 3 * 10 = 35 and 2 * 10 = 20; five
    // frames in one row need 50 pixels, and four rows of one need 40 lines.
    const Case cases[] = {
        {"two rows of three from x 5", 10, 10, 6, 3, 5, 0, 0},
        {"frames per row 0: all in one row", 8, 6, 4, 0, 0, 2, 0},
        {"a last row left partly empty", 10, 10, 3, 2, 0, 10, 0},
        {"no width", 0, 10, 2, 2, 0, 0, ERR_WRONGUSAGE},
        {"no frames", 10, 10, 0, 2, 0, 0, ERR_WRONGUSAGE},
        {"negative x", 10, 10, 2, 2, -1, 0, ERR_NEGCOORDS},
        {"a row wider than the brush", 10, 10, 5, 5, 0, 0, ERR_BRUSHSIZE},
        {"rows below the brush", 10, 10, 4, 1, 0, 0, ERR_BRUSHSIZE},
        {"fpr 0 puts too many in the row", 10, 10, 5, 0, 0, 0, ERR_BRUSHSIZE},
        // 65536 x 65536 wraps to 0 in 32 bits.
        {"a row width past 32 bits", 65536, 1, 1, 65536, 0, 0, ERR_BRUSHSIZE},
    };
    for (const Case &c : cases) {
        const ErrorCode code = Call("CreateAnim", {1, 1, c.width, c.height, c.frames, c.perRow, c.x, c.y});
        ASSERT_EQ(code, c.code) << c.what;
        if (code) {
            EXPECT_EQ(Anim(1), nullptr) << c.what;
            continue;
        }
        AnimRecord *anim = Anim(1);
        ASSERT_NE(anim, nullptr) << c.what;
        ASSERT_EQ(anim->frameCount, c.frames) << c.what;
        // Mirrors the rule for 0 so that the modulo and division below never divide by zero.
        const int perRow = c.perRow > 0 ? c.perRow : c.frames;
        // Frames run left to right, then down. In the first row k = 4 gives x = 5 + 4 % 3 * 10 =
        // 15 and y = 4 / 3 * 10 = 10.
        for (int k = 0; k < c.frames; k++)
            EXPECT_TRUE(Same(Frame(anim, k), Crop(source, c.x + k % perRow * c.width,
                                                  c.y + k / perRow * c.height, c.width, c.height)))
                << c.what << ", frame " << k + 1;
        EXPECT_EQ(GetAnimFrameDelay(anim, 0), 0) << c.what;
    }
}

// Positions count from 1, and 0 means the end. An insert may go at most one past the last frame, a
// removal must lie wholly inside the anim and leave at least one frame, and a refused call must
// leave frames and delays untouched.
TEST_F(AnimTest, InsertedAndRemovedFramesKeepTheOthersInOrder)
{
    // Four 8 x 8 frames side by side, so old frame n starts at x = n * 8.
    const Image source = PatternImage(32, 8, 9);
    MakeBrush(1, source, OPAQUE);
    struct Case {
        const char *what;
        int count, position;
        int code;
        std::vector<int> layout; // old frame shown at each index, -1 a new black one
    };
    // Removing two from position 2 takes old frames 1 and 2 and leaves {0, 3}. Inserting at 5 is
    // still allowed with four frames, while 6 would leave a gap.
    const std::vector<Case> cases = {
        {"append two", 2, 0, 0, {0, 1, 2, 3, -1, -1}},
        {"insert before the first", 1, 1, 0, {-1, 0, 1, 2, 3}},
        {"insert in the middle", 1, 3, 0, {0, 1, -1, 2, 3}},
        {"insert right after the last", 1, 5, 0, {0, 1, 2, 3, -1}},
        {"insert past the end + 1", 1, 6, ERR_WRONGUSAGE, {0, 1, 2, 3}},
        {"insert far past the end", 3, 9, ERR_WRONGUSAGE, {0, 1, 2, 3}},
        {"drop the last", -1, 0, 0, {0, 1, 2}},
        {"remove two from the second", -2, 2, 0, {0, 3}},
        {"remove beyond the end", -2, 4, ERR_WRONGUSAGE, {0, 1, 2, 3}},
        {"remove every frame", -4, 0, ERR_WRONGUSAGE, {0, 1, 2, 3}},
        {"count 0", 0, 0, ERR_WRONGUSAGE, {0, 1, 2, 3}},
        {"negative position", 1, -1, ERR_WRONGUSAGE, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        // Rebuilding id 1 for each row undoes what the row before did to the frames and delays.
        ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 4, 4}), 0);
        // Distinct delays of 101 to 104 let the test see whether a delay moved along with its
        // picture.
        for (int i = 1; i <= 4; i++)
            ASSERT_EQ(Call("SetAnimFrameDelay", {1, i, 100 + i}), 0);
        ASSERT_EQ(Call("ModifyAnimFrames", {1, c.count, c.position}), c.code) << c.what;
        AnimRecord *anim = Anim(1);
        // Checked for refused calls too, where the layout lists the four original frames.
        ASSERT_EQ(anim->frameCount, int(c.layout.size())) << c.what;
        for (size_t i = 0; i < c.layout.size(); i++) {
            // A new frame must be opaque black with delay 0. An old one keeps its own delay, so
            // old frame 2 must still have 101 + 2 = 103 wherever it now stands.
            const int old = c.layout[i];
            const Image want = old < 0 ? Image{8, 8, std::vector<uint32_t>(64, 0xFF000000u)}
                                       : Crop(source, old * 8, 0, 8, 8);
            EXPECT_TRUE(Same(Frame(anim, int(i)), want)) << c.what << ", frame " << i + 1;
            EXPECT_EQ(GetAnimFrameDelay(anim, int(i)), old < 0 ? 0 : 101 + old)
                << c.what << ", frame " << i + 1;
        }
    }
}

// The new frame goes in before frame 2, so it lands at index 1 and the old second frame moves to
// index 2. The brush has an alpha channel and no mask, and the new frame must match that.
TEST_F(AnimTest, InsertedFramesGetAVisibleMaskAndOpaqueAlphaWhenTheFirstFrameHasThem)
{
    MakeBrush(1, PatternImage(16, 8, 2), ALPHA);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 2, 2}), 0);
    ASSERT_EQ(Call("ModifyAnimFrames", {1, 1, 2}), 0);
    AnimRecord *anim = Anim(1);
    ASSERT_NE(anim->alphas[1], nullptr);
    EXPECT_EQ(anim->masks[1], nullptr);
    // Reads the alpha bytes directly: 255 is fully opaque, so the inserted black frame would not
    // vanish when drawn.
    const auto *data = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(anim->alphas[1], BMATTR_ALPHA_DATA));
    EXPECT_EQ(data[0], 255);
    EXPECT_NE(anim->alphas[0], nullptr);
}

// Starts each test with a three-frame anim whose second frame is on display at 10, 10. The tests
// then change or free the anim and compare the layer's link to it and the pixels on screen.
class AnimLayerTest : public AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        MakeBrush(1, source, OPAQUE);
        ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 3, 3}), 0);
        // The script's frame 2 is index 1, which is the crop at x = 8 of the source.
        ASSERT_EQ(Call("DisplayAnimFrame", {1, 10, 10, 2}), 0);
        layer = LastLayer(bgpic);
        ASSERT_NE(layer, nullptr);
    }
    // What the display shows at the layer's place.
    Image ShownAtLayer()
    {
        // Reads from 10, 10, which must stay in step with the position passed to DisplayAnimFrame
        // in SetUp. The alpha byte is forced to 255 so that the result can be compared with the
        // opaque source.
        Image out{8, 8, std::vector<uint32_t>(64)};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                out.argb[size_t(y) * 8 + x] = 0xFF000000u | StorePixel(display, 10 + x, 10 + y);
        return out;
    }
    // Initialised with the object itself, so it is ready when SetUp makes the brush from it.
    const Image source = PatternImage(24, 8, 7);
    vxLayer *layer = nullptr;
};

// The steps run one after the other on the same anim. The first has to split the layer from it,
// and the second checks that a layer already split off is not affected by later changes.
TEST_F(AnimLayerTest, ALayerKeepsShowingTheOldFramesWhenTheAnimChanges)
{
    const Image second = Crop(source, 8, 0, 8, 8);
    EXPECT_TRUE(Same(ShownAtLayer(), second));
    const auto *content = reinterpret_cast<const ImageLayerContent *>(layer->base);
    // The layer counts frames from 0, so 1 is the script's frame 2.
    EXPECT_EQ(content->frame, 1);
    EXPECT_EQ(content->frameCount, 3);
    struct Step {
        const char *command;
        std::vector<Arg> args;
    };
    const std::vector<Step> steps = {
        {"ScaleAnim", {1, 16, 16}},
        {"ModifyAnimFrames", {1, -1, 1}},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(Call(s.command, s.args), 0) << s.command;
        // The layer shows a private, detached copy; the script's anim changed.
        EXPECT_EQ(layer->source.id, 0) << s.command;
        EXPECT_NE(layer->source.handle, Anim(1)) << s.command;
        // Without a redraw the old pixels would still be on screen and the comparison would say
        // nothing about the layer's copy.
        RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
        EXPECT_TRUE(Same(ShownAtLayer(), second)) << s.command;
        EXPECT_EQ(FirstDifference(), "") << s.command;
    }
    // Both steps must have reached the script's anim: scaled to 16 wide, then cut from three
    // frames to two.
    EXPECT_EQ(Anim(1)->width, 16);
    EXPECT_EQ(Anim(1)->frameCount, 2);
}

// Two layers share the anim when it is freed. The id must disappear at once, while the single
// record stays until both layers are removed.
TEST_F(AnimLayerTest, AFreedAnimLivesDetachedUntilItsLastLayerGoes)
{
    ASSERT_EQ(Call("DisplayAnimFrame", {1, 40, 20, 3}), 0);
    ASSERT_EQ(Call("FreeAnim", {1}), 0);
    EXPECT_EQ(Anim(1), nullptr);
    EXPECT_EQ(Call("FreeAnim", {1}), ERR_FINDANIM);
    // One record, not one per layer: freeing detaches the existing anim instead of copying it for
    // each user.
    ASSERT_EQ(CountAnims(), 1);
    AnimRecord *detached = FirstAnim();
    EXPECT_EQ(detached->detached, 1);
    // With its id gone the record is known by its own address, and that is what the layer's source
    // must now hold.
    EXPECT_EQ(detached->header.handle, detached);
    EXPECT_EQ(layer->source.handle, detached);
    RedrawArea(state, 0, 0, ShownWidth(), ShownHeight(), 0);
    EXPECT_TRUE(Same(ShownAtLayer(), Crop(source, 8, 0, 8, 8)));
    RemoveLayerRecord(state, LastLayer(bgpic), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // One layer still uses the record after the first removal, so it must survive.
    EXPECT_EQ(CountAnims(), 1);
    RemoveLayerRecord(state, LastLayer(bgpic), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // The last user is gone and the record with it, so the pointer in detached must not be used
    // from here on.
    EXPECT_EQ(CountAnims(), 0);
}

TEST_F(AnimLayerTest, ALockedAnimRefusesEveryChangeAndAMissingOneIsReported)
{
    // Set straight on the record, so the test depends on no command to take the lock.
    Anim(1)->lockCount = 1;
    struct Case {
        const char *command;
        std::vector<Arg> args;
        int code;
    };
    // CopyAnim succeeds on a locked anim because it only reads it. A pointer that belongs to no
    // anim gives a different error from an unknown number.
    const std::vector<Case> cases = {
        {"FreeAnim", {1}, ERR_LOCKEDOBJ},
        {"ScaleAnim", {1, 16, 16}, ERR_LOCKEDOBJ},
        {"ModifyAnimFrames", {1, 1}, ERR_LOCKEDOBJ},
        {"CreateAnim", {1, 1, 8, 8, 1, 1}, ERR_LOCKEDOBJ}, // the implicit free of the reused id
        {"CopyAnim", {1, 2}, 0},
        {"FreeAnim", {9}, ERR_FINDANIM},
        {"ScaleAnim", {9, 4, 4}, ERR_FINDANIM},
        {"FreeAnim", {Arg::LightArg(this)}, ERR_FINDARRAY},
        {"CreateAnim", {9, 1, 8, 8, 1, 1}, 0}, // a missing anim is ignored by the implicit free
    };
    for (const Case &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
    EXPECT_EQ(Anim(1)->frameCount, 3);
    EXPECT_EQ(Anim(1)->width, 8);
    // Still linked by id, so the refused calls did not split the layer off before they noticed the
    // lock.
    EXPECT_EQ(layer->source.id, 1);
    // Releases the lock so that the anim is not left locked when the fixture is torn down.
    Anim(1)->lockCount = 0;
}

// The copy is made before the original is scaled, then checked for its old size, picture, mask and
// delay.
TEST_F(AnimTest, CopiesAreIndependentAndACopyOntoItsOwnIdIsRefused)
{
    const Image source = PatternImage(16, 8, 3);
    MakeBrush(1, source, MASK);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 2, 2}), 0);
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 2, 40}), 0);
    EXPECT_EQ(Call("CopyAnim", {1, 1}), ERR_WRONGUSAGE);
    // With nil in place of a target id, the copy gets no number and its handle comes back as the
    // only return value.
    ASSERT_EQ(Call("CopyAnim", {1, nil}), 0);
    ASSERT_EQ(Top(), 1);
    void *handle = VmToUserdata(state, 1);
    AnimRecord *copy = nullptr;
    // Id 0 with a handle makes this a lookup by handle.
    ASSERT_EQ(FindAnim(state, ObjectId{0, handle}, &copy, 0), 0);
    ASSERT_EQ(Call("ScaleAnim", {1, 4, 4}), 0);
    EXPECT_EQ(copy->width, 8);
    EXPECT_TRUE(Same(Frame(copy, 1), Crop(source, 8, 0, 8, 8)));
    EXPECT_NE(copy->masks[1], nullptr);
    EXPECT_EQ(GetAnimFrameDelay(copy, 1), 40);
    // The returned handle works as an id in a command, which is how a script frees a copy that has
    // no number.
    EXPECT_EQ(Call("FreeAnim", {Arg::LightArg(handle)}), 0);
}

// Bitmaps and alpha channels must follow the new size, and sourceWidth moves with width.
TEST_F(AnimTest, ScalingReplacesEveryFrameAtTheNewSize)
{
    MakeBrush(1, PatternImage(16, 8, 4), ALPHA);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 8, 2, 2}), 0);
    ASSERT_EQ(Call("ScaleAnim", {1, 12, 6}), 0);
    AnimRecord *anim = Anim(1);
    EXPECT_EQ(anim->width, 12);
    EXPECT_EQ(anim->sourceWidth, 12);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(int(QueryBitMapAttr(anim->bitmaps[i], BMATTR_WIDTH)), 12);
        EXPECT_NE(anim->alphas[i], nullptr);
    }
    // An unchanged size and a bad one change nothing.
    BitMap *before = anim->bitmaps[0];
    // Success alone would not show that the work was skipped. The unchanged bitmap pointer checked
    // below shows that no frame was rebuilt.
    EXPECT_EQ(Call("ScaleAnim", {1, 12, 6}), 0);
    EXPECT_EQ(Call("ScaleAnim", {1, 0, 6}), ERR_BADDIMENSIONS);
    EXPECT_EQ(anim->bitmaps[0], before);
}

TEST_F(AnimTest, AScaleThatFailsOnAFrameLeavesEveryFrameAsItWas)
{
    // Frame 2 has no picture to scale, so the scale fails there.
    auto **bitmaps = static_cast<BitMap **>(MemAlloc(2 * sizeof(BitMap *), 1));
    auto **masks = static_cast<BitMap **>(MemAlloc(2 * sizeof(BitMap *), 1));
    auto **alphas = static_cast<BitMap **>(MemAlloc(2 * sizeof(BitMap *), 1));
    // Only the first slot gets a bitmap. Frame 1 can therefore be scaled, and the failure comes
    // after some work has already been done.
    bitmaps[0] = NewBitMap(8, 8, 0, nullptr);
    ObjectId id{1, nullptr};
    ASSERT_EQ(NewAnimObject(&id, 8, 8, nullptr, bitmaps, masks, alphas, 2, -1, 0, 0, 0, nullptr), 0);
    EXPECT_NE(Call("ScaleAnim", {1, 16, 16}), 0);
    AnimRecord *anim = Anim(1);
    EXPECT_EQ(anim->width, 8);
    // The same pointer must still be there: a scaled frame 1 may not be stored until frame 2 has
    // been scaled as well.
    EXPECT_EQ(anim->bitmaps[0], bitmaps[0]);
    EXPECT_EQ(int(QueryBitMapAttr(anim->bitmaps[0], BMATTR_WIDTH)), 8);
}

// Anims made while the applet's objects are created keep raw frames until the display opens.
class AnimStartupTest : public AnimTest
{
  protected:
    // The picture is written and converted first, and the startup state is set last, so anims
    // loaded in the test bodies are made under it.
    void SetUp() override
    {
        AnimTest::SetUp();
        WritePam(Path("picture.pam"), picture);
        // Runs ImageMagick's convert through env, which finds it on the PATH, so these tests need
        // it installed.
        auto run =
            playertest::RunProgram({"/usr/bin/env", "convert", Path("picture.pam"), Path("picture.png")});
        ASSERT_EQ(run.status, 0) << run.output;
        SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, 0);
    }
    // Holds two rows of three 8 x 6 cells, which the grids in the tests rely on.
    const Image picture = PatternImage(24, 12, 8);
};

TEST_F(AnimStartupTest, LoadedPicturesStayRawUntilTheFirstDisplay)
{
    const std::string file = Path("picture.png");
    struct Case {
        const char *what;
        int id;
        std::vector<Arg> options;
        int frames, width, height;
    };
    // Five frames at three per row leave the last cell of the second row unused.
    const std::vector<Case> cases = {
        {"whole", 1, {}, 1, 24, 12},
        {"a grid", 2, {Fields({{"width", 8}, {"height", 6}, {"frames", 5}, {"fpr", 3}})}, 5, 8, 6},
    };
    for (const Case &c : cases) {
        std::vector<Arg> args = {c.id, file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Call("LoadAnim", args), 0) << c.what;
        AnimRecord *anim = Anim(c.id);
        ASSERT_EQ(anim->frameCount, c.frames) << c.what;
        for (int i = 0; i < c.frames; i++) {
            // Until conversion a frame has raw pixels and no bitmap; afterwards it must be the
            // other way round.
            EXPECT_NE(anim->rawFrames[i], nullptr) << c.what;
            EXPECT_EQ(anim->bitmaps[i], nullptr) << c.what;
        }
    }
    ASSERT_EQ(ConvertPreloadedAnims(), 0);
    for (const Case &c : cases) {
        AnimRecord *anim = Anim(c.id);
        for (int i = 0; i < c.frames; i++) {
            EXPECT_EQ(anim->rawFrames[i], nullptr) << c.what;
            ASSERT_NE(anim->bitmaps[i], nullptr) << c.what;
            // For the grid, i = 4 gives x = 4 % 3 * 8 = 8 and y = 4 / 3 * 6 = 6. The whole picture
            // has only i = 0, so the same formula starts at 0, 0.
            EXPECT_TRUE(Same(Colours(anim->bitmaps[i], c.width, c.height),
                             Crop(picture, i % 3 * c.width, i / 3 * c.height, c.width, c.height)))
                << c.what << ", frame " << i + 1;
        }
    }
}

TEST_F(AnimStartupTest, AFrameThatCannotBeConvertedStopsNoOtherAndIsNeverHandedOutEmpty)
{
    // An anim whose frames no bitmap can hold comes first in the walk.
    auto **raw = static_cast<uint32_t **>(MemAlloc(sizeof(uint32_t *), 1));
    auto **none = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
    auto **masks = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
    auto **alphas = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
    raw[0] = static_cast<uint32_t *>(MemAlloc(16, 1));
    ObjectId bad{7, nullptr};
    // The width of 0 is what makes conversion fail. Creating the anim still succeeds, since
    // nothing is converted yet.
    ASSERT_EQ(NewAnimObject(&bad, 0, 4, raw, none, masks, alphas, 1, -1, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(
        Call("LoadAnim", {1, Path("picture.png"), Fields({{"width", 8}, {"height", 6}, {"frames", 3}})}), 0);

    // Before the display: a frame asked for is converted there and then.
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    int w = 0, h = 0;
    // The frame number counts from 0 here, so 1 is the cell at x = 8.
    ASSERT_EQ(GetAnimFramePlanes(ObjectId{1, nullptr}, 1, 0, &b, &m, &a, &w, &h), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Same(Colours(b, 8, 6), Crop(picture, 8, 0, 8, 6)));
    EXPECT_EQ(Anim(1)->rawFrames[1], nullptr);

    // The error from anim 7 must be reported, but only after the walk has gone on to anim 1.
    // Stopping at the first failure would leave its other two frames raw.
    EXPECT_NE(ConvertPreloadedAnims(), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Anim(1)->rawFrames[i], nullptr) << "frame " << i + 1;
        EXPECT_NE(Anim(1)->bitmaps[i], nullptr) << "frame " << i + 1;
    }
    AnimRecord *failed = Anim(7);
    // A failed conversion keeps the raw pixels, so the frame's picture is not lost.
    EXPECT_NE(failed->rawFrames[0], nullptr);
    // b still points to the bitmap fetched from anim 1 above, so finding null afterwards proves
    // that the failed call cleared it.
    EXPECT_NE(GetAnimFrameBitmaps(failed, 0, 0, 0, &b, &m, &a), 0);
    EXPECT_EQ(b, nullptr);
}

TEST_F(AnimTest, PicturesLoadAsOneFrameOrAsAGridAndBadOptionsAreRefused)
{
    const Image picture = PatternImage(20, 10, 6);
    WritePam(Path("p.pam"), picture);
    auto run = playertest::RunProgram({"/usr/bin/env", "convert", Path("p.pam"), Path("p.png")});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string file = Path("p.png");
    struct Case {
        const char *what;
        std::vector<Arg> args;
        // A negative code stands for any error, for the row where the exact one does not matter.
        int code, frames, width;
    };
    const std::vector<Case> cases = {
        {"whole", {1, file}, 0, 1, 20},
        {"grid", {1, file, Fields({{"width", 5}, {"height", 5}, {"frames", 8}, {"fpr", 4}})}, 0, 8, 5},
        {"skiploopframes on a picture", {1, file, Fields({{"skiploopframes", 1}})}, 0, 1, 20},
        {"frames with fromdisk", {1, file, Fields({{"frames", 2}, {"fromdisk", 1}})}, ERR_WRONGUSAGE, 0, 0},
        {"loadalpha with a key colour",
         {1, file, Fields({{"loadalpha", 1}, {"transparency", 0}})},
         ERR_MASKNALPHA,
         0,
         0},
        {"loadtransparency with a key colour",
         {1, file, Fields({{"loadtransparency", 1}, {"transparency", 0}})},
         ERR_WRONGUSAGE,
         0,
         0},
        {"a missing file", {1, Path("none.png")}, -1, 0, 0},
    };
    for (const Case &c : cases) {
        // Clears the anim of the row before, so a leftover cannot pass for a result of this one.
        // The first row has nothing to free, and the return value is ignored.
        FreeAnimObject(state, ObjectId{1, nullptr}, 0);
        const ErrorCode code = Call("LoadAnim", c.args);
        if (c.code < 0) {
            EXPECT_NE(code, 0) << c.what;
        } else {
            ASSERT_EQ(code, c.code) << c.what;
        }
        if (code) {
            EXPECT_EQ(Anim(1), nullptr) << c.what;
            continue;
        }
        AnimRecord *anim = Anim(1);
        EXPECT_EQ(anim->frameCount, c.frames) << c.what;
        EXPECT_EQ(anim->width, c.width) << c.what;
        // The last frame is enough to show the grid was walked correctly: index 7 at four per row
        // is column 3, row 1, so x = 15 and y = 5.
        EXPECT_TRUE(Same(Frame(anim, c.frames - 1),
                         c.frames == 1 ? Crop(picture, 0, 0, 20, 10) : Crop(picture, 15, 5, 5, 5)))
            << c.what;
    }
}

TEST_F(AnimTest, SpritesAreBuiltFromBrushGridsAnimsAndPictures)
{
    // Has to come before the first sprite command and is paired with FreeAllSprites at the end.
    ASSERT_EQ(InitSpriteLibrary(state), 0);
    const Image source = PatternImage(24, 16, 12);
    MakeBrush(1, source, OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 12, 8, 4, 2}), 0);
    WritePam(Path("s.pam"), source);
    auto run = playertest::RunProgram({"/usr/bin/env", "convert", Path("s.pam"), Path("s.png")});
    ASSERT_EQ(run.status, 0) << run.output;
    struct Case {
        const char *what;
        const char *command;
        std::vector<Arg> args;
        int code, frames;
    };
    // The order matters: sprite 4 links sprites 1 and 2 and so has 4 + 4 = 8 frames, and sprite 5
    // is refused because 4 is itself a link. Three frames of 12 need 36 pixels, more than the
    // brush's 24.
    const std::vector<Case> cases = {
        {"brush grid", "CreateSprite", {1, OBJ_BRUSH, 1, 12, 8, 4, 2}, 0, 4},
        {"an anim", "CreateSprite", {2, OBJ_ANIM, 1}, 0, 4},
        {"an anim with a grid", "CreateSprite", {3, OBJ_ANIM, 1, 12}, ERR_TOOMANYARGS, 0},
        {"a row past the brush", "CreateSprite", {3, OBJ_BRUSH, 1, 12, 8, 4, 3}, ERR_BRUSHSIZE, 0},
        {"two sprites linked", "CreateSprite", {4, OBJ_SPRITE, 1, 2}, 0, 8},
        {"a link of a link", "CreateSprite", {5, OBJ_SPRITE, 4}, ERR_SPRITELINK, 0},
        {"a picture file", "LoadSprite", {6, Path("s.png")}, 0, 1},
        {"a picture file as a grid",
         "LoadSprite",
         {7, Path("s.png"), Fields({{"width", 12}, {"height", 8}, {"frames", 4}, {"fpr", 2}})},
         0,
         4},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Call(c.command, c.args), c.code) << c.what;
        if (c.code) continue;
        SpriteRecord *sprite = nullptr;
        // The first argument of each command is the sprite's id, so the lookup takes it from
        // there.
        ASSERT_EQ(GetSprite(state, ObjectId{int(c.args[0].number), nullptr}, &sprite, 0), 0) << c.what;
        ASSERT_EQ(GetSpriteFrameCount(sprite), c.frames) << c.what;
        // A linked sprite is checked by its frame count only; its pictures were compared when
        // sprites 1 and 2 were made.
        if (sprite->members) continue;
        const int last = c.frames - 1;
        // For four frames at two per row the last is index 3, at x = 3 % 2 * 12 = 12 and y = 3 / 2
        // * 8 = 8. A single frame is the whole picture.
        const Image want = c.frames == 1 ? source : Crop(source, last % 2 * 12, last / 2 * 8, 12, 8);
        EXPECT_TRUE(Same(Colours(sprite->bitmaps[last], want.width, want.height), want)) << c.what;
    }
    FreeAllSprites(state);
}

} // namespace
} // namespace animtest

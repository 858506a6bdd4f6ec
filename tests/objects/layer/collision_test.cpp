// Collision tests: brushes and layers with masks and alpha channels against ImageMagick's
// product of the two coverages on one canvas, the plane that decides for an image with
// both, clip shapes, and the refusals of the command.
#include "collision_reference.h"

#include "gfx/graphics/clip_regions.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layers_library.h"

#include <string>
#include <vector>

namespace outputtest
{
namespace
{

class CollisionTest : public OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        // The layers library works on the fixture's state, so it starts after the base set-up and
        // is freed before the base tear-down.
        ASSERT_EQ(InitLayersLibrary(state), 0);
    }
    void TearDown() override
    {
        FreeLayersLibrary(state);
        OutputTest::TearDown();
    }

    // Runs the reference in the test's own directory. Each call overwrites the same two coverage
    // files, so calls must not overlap. A solid flag makes the whole box count, whatever the
    // image's alpha says.
    bool Reference(const Image &a, bool solidA, int xa, int ya, const Image &b, bool solidB, int xb, int yb)
    {
        return CollisionReference(Path(""), a, solidA, xa, ya, b, solidB, xb, yb);
    }
};

TEST_F(CollisionTest, BrushesCollideExactlyWhereImageMagicksProductIsNonZero)
{
    // Two images with their planes and positions. The density applies to both, but has no effect
    // on an OPAQUE one, which counts as solid throughout.
    struct BrushCase {
        int w1, h1;
        uint32_t seed1;
        Planes planes1;
        int x1, y1;
        int w2, h2;
        uint32_t seed2;
        Planes planes2;
        int x2, y2;
        int density;
    };
    const BrushCase cases[] = {
        {40, 30, 1, MASK, 0, 0, 40, 30, 2, MASK, 0, 0, 16},       // sparse over each other
        {40, 30, 3, MASK, 0, 0, 40, 30, 4, MASK, 10, 5, 8},       // sparser, shifted
        {70, 9, 5, MASK, 3, 0, 70, 9, 6, ALPHA, 9, 2, 12},        // bit offsets across bytes
        {33, 17, 7, ALPHA, -5, -3, 65, 20, 8, ALPHA, 20, 4, 3},   // beyond 64 pixels a row
        {33, 17, 9, ALPHA, 0, 0, 20, 20, 10, OPAQUE, 32, 16, 40}, // a corner pixel of the box
        {33, 17, 9, MASK, 0, 0, 20, 20, 10, OPAQUE, 33, 0, 255},  // boxes side by side
        {129, 3, 11, MASK, 0, 0, 129, 3, 12, MASK, 0, 0, 1},
        {129, 3, 13, MASK, 1, 0, 129, 3, 14, ALPHA, 0, 0, 20},
        {12, 12, 15, OPAQUE, 0, 0, 12, 12, 16, OPAQUE, 11, 11, 0}, // neither has planes
        {64, 64, 17, MASK, 0, 0, 64, 64, 18, MASK, 0, 0, 0},       // nothing solid
    };
    // Counted so that the table can't drift into cases that all collide or all miss, which a
    // constant answer would pass.
    int hits = 0, misses = 0;
    for (const BrushCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.seed1));
        Image a = Sparse(c.w1, c.h1, c.seed1, c.density), b = Sparse(c.w2, c.h2, c.seed2, c.density);
        // A mask has no alpha levels, so the image is made fully opaque or clear first; the brush
        // and the reference then start from the same pixels.
        if (c.planes1 == MASK) a = AsMask(a);
        if (c.planes2 == MASK) b = AsMask(b);
        MakeBrush(1, a, c.planes1);
        MakeBrush(2, b, c.planes2);
        const bool expected =
            Reference(a, c.planes1 == OPAQUE, c.x1, c.y1, b, c.planes2 == OPAQUE, c.x2, c.y2);
        ASSERT_EQ(Call("Collision", {OBJ_BRUSH, 1, c.x1, c.y1, 2, c.x2, c.y2}), 0);
        EXPECT_EQ(Number(1), expected ? 1 : 0);
        // The same against a box: the box is solid everywhere.
        ASSERT_EQ(Call("Collision", {46, 1, c.x1, c.y1, c.x2, c.y2, c.w2, c.h2}), 0);
        // The second image just lends its size to the box here, as its solid flag is set.
        EXPECT_EQ(Number(1), Reference(a, c.planes1 == OPAQUE, c.x1, c.y1, b, true, c.x2, c.y2) ? 1 : 0);
        (expected ? hits : misses)++;
        // Both ids are used again by the next case.
        FreeBrushIfUnused(state, ObjectId{1, nullptr}, 0);
        FreeBrushIfUnused(state, ObjectId{2, nullptr}, 0);
    }
    EXPECT_GE(hits, 3);
    EXPECT_GE(misses, 3);
}

TEST_F(CollisionTest, LayersCollideAsDrawnAndAgainstBoxes)
{
    Image a = AsMask(Sparse(30, 20, 21, 3)), b = Sparse(30, 20, 22, 3);
    MakeBrush(1, a, MASK);
    MakeBrush(2, b, ALPHA);
    // x and y of the first layer, then of the second. The third pair overlaps in a 10 by 10
    // corner, and the last shares the single pixel (29, 19).
    const int positions[][4] = {{0, 0, 0, 0}, {5, 5, 12, 9}, {40, 10, 60, 20}, {0, 0, 29, 19}};
    for (const auto &p : positions) {
        SCOPED_TRACE(std::to_string(p[2]) + "," + std::to_string(p[3]));
        // Clearing the layers first makes the two inserted below numbers 1 and 2 in every round.
        FreeAllLayers(state, bgpic, 0, 0);
        ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, p[0], p[1]}), 0);
        ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 2, p[2], p[3]}), 0);
        ASSERT_EQ(Call("Collision", {OBJ_LAYER, 1, 2}), 0);
        EXPECT_EQ(Number(1), Reference(a, false, p[0], p[1], b, false, p[2], p[3]) ? 1 : 0);
        ASSERT_EQ(Call("Collision", {47, 2, p[0], p[1], 4, 4}), 0);
        // The sparse image merely gives the reference a 4 by 4 box, since its solid flag overrides
        // the alpha.
        EXPECT_EQ(Number(1), Reference(Sparse(4, 4, 0, 256), true, p[0], p[1], b, false, p[2], p[3]) ? 1 : 0);
    }
}

// Calls MaskCollision directly with hand-made planes. The mask is fully set and the alpha fully
// clear, so the answer reveals which plane was read.
TEST_F(CollisionTest, TheMaskDecidesOverTheAlphaChannelAndClipShapesTakePart)
{
    BitMap *mask = NewMask(nullptr, 8, 8, 1, nullptr, 0);
    BitMap *clearAlpha = NewAlphaChannel(8, 8, 1, nullptr, 0); // all 0
    BitMap *clipMask = NewMask(nullptr, 8, 8, 1, nullptr, 0);  // all clear
    ASSERT_TRUE(mask && clearAlpha && clipMask);
    FillMaskRect(mask, 0, 0, 8, 8, MASKVISIBLE);
    ClipRegion clip{};
    clip.x = 0, clip.y = 0, clip.width = 8, clip.height = 8, clip.mask = clipMask;
    // The initialisers are position, size, mask, alpha, offset into the planes, and clip region.
    // An image with neither plane counts as solid.
    const CollisionImage both{0, 0, 8, 8, mask, clearAlpha, 0, 0, nullptr};
    const CollisionImage alphaOnly{0, 0, 8, 8, nullptr, clearAlpha, 0, 0, nullptr};
    const CollisionImage box{4, 4, 8, 8, nullptr, nullptr, 0, 0, nullptr};
    const CollisionImage clipped{4, 4, 8, 8, nullptr, nullptr, 0, 0, &clip};
    EXPECT_EQ(MaskCollision(both, box), 1);
    EXPECT_EQ(MaskCollision(alphaOnly, box), 0);
    EXPECT_EQ(MaskCollision(both, clipped), 0) << "a clip shape with no bit set hides everything";
    // The box covers columns 4 to 11, so a pixel at 12 touches its edge without overlapping.
    EXPECT_EQ(MaskCollision(box, CollisionImage{12, 4, 1, 1, nullptr, nullptr, 0, 0, nullptr}), 0);
    // An offset that takes the intersection beyond the plane reads nothing past it.
    const CollisionImage shifted{0, 0, 8, 8, mask, nullptr, 6, 6, nullptr};
    // With offset 6, box pixels 0 and 1 read mask positions 6 and 7, the last ones inside the 8 by
    // 8 plane. In the next call pixels 4 to 7 would read 10 to 13, which lie outside and must
    // count as clear.
    EXPECT_EQ(MaskCollision(shifted, CollisionImage{0, 0, 2, 2, nullptr, nullptr, 0, 0, nullptr}), 1);
    EXPECT_EQ(MaskCollision(shifted, CollisionImage{4, 4, 4, 4, nullptr, nullptr, 0, 0, nullptr}), 0);
    DisposeMask(mask);
    DisposeMask(clipMask);
    DisposeAlphaChannel(clearAlpha);
}

TEST_F(CollisionTest, RefusalsOfTheCommand)
{
    // Brush 1 must exist so that the case naming brush 7 fails on the second brush.
    MakeBrush(1, PatternImage(4, 4, 1), OPAQUE);
    const struct {
        std::vector<libtest::Arg> args;
        ErrorCode code;
    } cases[] = {
        {{OBJ_BRUSH, 1}, ERR_MISSINGPARAMTR},           {{99, 1, 0}, ERR_WRONGUSAGE},
        {{OBJ_BRUSH, 1, 0, 0, 7, 0, 0}, ERR_FINDBRUSH}, {{OBJ_LAYER, 1, 2}, ERR_LAYERRANGE},
        {{OBJ_SPRITE, 1, 2}, ERR_SPRITEONSCREEN},       {{48, 1, 0, 0, 4, 4}, ERR_SPRITEONSCREEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Call("Collision", c.args), c.code);
    }
    // The same call gave ERR_LAYERRANGE above; with layers off, that state is reported instead of
    // the range.
    display->layersOn = 0;
    EXPECT_EQ(Call("Collision", {OBJ_LAYER, 1, 2}), ERR_NOLAYERS);
    // Two plain boxes need no layers. The first covers 0 to 3 and the second 3 to 6, so they share
    // the pixel (3, 3).
    ASSERT_EQ(Call("Collision", {OBJ_BOX, 0, 0, 4, 4, 3, 3, 4, 4}), 0);
    EXPECT_EQ(Number(1), 1);
}

} // namespace
} // namespace outputtest

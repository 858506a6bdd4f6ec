// Collisions of sprites on screen with sprites, boxes and brushes against ImageMagick's
// product of the coverages, the shown frame deciding, and sprites that are not on screen.
#include "sprite_fixture.h"

#include "common/error_codes.h"
#include "objects/image_objects.h"
#include "objects/layer/collision_reference.h"
#include "objects/layer/layers_library.h"

#include <string>
#include <vector>

namespace spritetest
{
namespace
{

using libtest::Arg;
using outputtest::AsMask;
using outputtest::CollisionReference;
using outputtest::Sparse;

class SpriteCollisionTest : public SpriteTest
{
  protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        ASSERT_EQ(InitLayersLibrary(state), 0);
    }
    void TearDown() override
    {
        FreeLayersLibrary(state);
        SpriteTest::TearDown();
    }
    // Gives the reference the coverage the sprite really has: a mask knows no partial alpha, so
    // the image is reduced the same way. Opaque images pass unchanged, as the solid flag covers
    // them.
    static Image Covered(Image image, Planes planes) { return planes == MASK ? AsMask(image) : image; }
    // A solid flag makes the whole rectangle count, whatever alpha the image holds.
    bool Reference(const Image &a, bool solidA, int xa, int ya, const Image &b, bool solidB, int xb, int yb)
    {
        return CollisionReference(Path(""), a, solidA, xa, ya, b, solidB, xb, yb);
    }
};

TEST_F(SpriteCollisionTest, SpritesCollideAsShownWithSpritesBoxesAndBrushes)
{
    struct Case {
        int w1, h1;
        Planes planes1;
        int x1, y1;
        int w2, h2;
        Planes planes2;
        int x2, y2;
        int density;
    };
    // Some rows sit on an edge. The box at 32, 16 shares one pixel with the 33 x 17 sprite, the
    // one at 33, 0 starts just past its last column, and the two 12 x 12 sprites meet in pixel 15,
    // 15 alone. Density runs from 0, nothing solid, to 256, everything solid.
    const Case cases[] = {
        {40, 30, MASK, 0, 0, 40, 30, MASK, 0, 0, 16},      // sparse over each other
        {40, 30, ALPHA, 10, 5, 40, 30, MASK, 20, 9, 8},    // sparser, shifted
        {70, 9, MASK, 3, 0, 70, 9, ALPHA, 9, 2, 12},       // bit offsets across bytes
        {33, 17, ALPHA, 5, 3, 65, 20, ALPHA, 20, 4, 3},    // beyond 64 pixels a row
        {33, 17, ALPHA, 0, 0, 20, 20, OPAQUE, 32, 16, 40}, // a corner pixel of the box
        {33, 17, MASK, 0, 0, 20, 20, OPAQUE, 33, 0, 255},  // boxes side by side
        {12, 12, OPAQUE, 4, 4, 12, 12, OPAQUE, 15, 15, 0}, // neither has planes
        {64, 40, MASK, 0, 0, 64, 40, ALPHA, 0, 0, 0},      // nothing solid
    };
    int id = 0, hits = 0, misses = 0;
    for (const Case &c : cases) {
        // The id grows by two in each round, so half of it is the row number, counted from 0.
        SCOPED_TRACE(std::to_string(id / 2));
        // The first frame of each is all solid: the second one is what shows and decides.
        const Image a = Covered(Sparse(c.w1, c.h1, 101 + id, c.density), c.planes1);
        const Image b = Covered(Sparse(c.w2, c.h2, 102 + id, c.density), c.planes2);
        const int one = ++id, two = ++id;
        SpriteRecord *first = MakeSprite(one, {Sparse(c.w1, c.h1, 7, 256), a}, c.planes1);
        SpriteRecord *second = MakeSprite(two, {Sparse(c.w2, c.h2, 8, 256), b}, c.planes2);
        ASSERT_TRUE(first && second);
        ASSERT_EQ(DisplaySpriteCore(state, first, c.x1, c.y1, 2), 0);
        ASSERT_EQ(DisplaySpriteCore(state, second, c.x2, c.y2, 2), 0);
        // By now id equals two, so the brush has the second sprite's number as well as its shown
        // frame, and must collide just as that sprite does.
        MakeBrush(id, b, c.planes2);
        const bool solid1 = c.planes1 == OPAQUE, solid2 = c.planes2 == OPAQUE;
        const bool expected = Reference(a, solid1, c.x1, c.y1, b, solid2, c.x2, c.y2);
        ASSERT_EQ(Call("Collision", {OBJ_SPRITE, one, two}), 0);
        EXPECT_EQ(Number(1), expected ? 1 : 0);
        // Swapping the sprites must not change the answer.
        ASSERT_EQ(Call("Collision", {OBJ_SPRITE, two, one}), 0);
        EXPECT_EQ(Number(1), expected ? 1 : 0);
        ASSERT_EQ(Call("Collision", {58, one, id, c.x2, c.y2}), 0);
        EXPECT_EQ(Number(1), expected ? 1 : 0) << "against the brush of the same planes";
        // The box has no planes, so b is passed as solid and lends nothing but its size.
        ASSERT_EQ(Call("Collision", {48, one, c.x2, c.y2, c.w2, c.h2}), 0);
        EXPECT_EQ(Number(1), Reference(a, solid1, c.x1, c.y1, b, true, c.x2, c.y2) ? 1 : 0);
        (expected ? hits : misses)++;
        ASSERT_EQ(RemoveSpritesCore(state, 0), 0);
    }
    // Both outcomes must occur, or a command that gave the same answer throughout could pass.
    EXPECT_GE(hits, 3);
    EXPECT_GE(misses, 3);
}

// Sprite 2 exists but is not displayed, and sprite 9 was never made; by number both give the same
// error, while a handle gives ERR_SPRITEONSCREEN2. Brush 7 is missing, which is reported once the
// sprite itself is on screen.
TEST_F(SpriteCollisionTest, SpritesNotOnScreenAreRefused)
{
    SpriteRecord *shown = MakeSprite(1, {PatternImage(8, 8, 1)}, OPAQUE);
    SpriteRecord *hidden = MakeSprite(2, {PatternImage(8, 8, 2)}, OPAQUE);
    ASSERT_TRUE(shown && hidden);
    ASSERT_EQ(DisplaySpriteCore(state, shown, 0, 0, 0), 0);
    MakeBrush(1, PatternImage(8, 8, 3), OPAQUE);
    const struct {
        std::vector<Arg> args;
        ErrorCode code;
    } cases[] = {
        {{OBJ_SPRITE, 1, 2}, ERR_SPRITEONSCREEN},
        {{OBJ_SPRITE, 2, 1}, ERR_SPRITEONSCREEN},
        {{OBJ_SPRITE, 1, 9}, ERR_SPRITEONSCREEN},
        {{OBJ_SPRITE, 1, Arg::LightArg(hidden)}, ERR_SPRITEONSCREEN2},
        {{48, 2, 0, 0, 4, 4}, ERR_SPRITEONSCREEN},
        {{48, Arg::LightArg(hidden), 0, 0, 4, 4}, ERR_SPRITEONSCREEN2},
        {{58, 2, 1, 0, 0}, ERR_SPRITEONSCREEN},
        {{58, 1, 7, 0, 0}, ERR_FINDBRUSH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Call("Collision", c.args), c.code);
    }
    // Taken off again, the shown one is refused too; on screen it meets the box.
    ASSERT_EQ(Call("Collision", {48, 1, 7, 7, 4, 4}), 0);
    // The 8 x 8 sprite at 0, 0 ends at pixel 7, 7, exactly where the box begins. The same call
    // fails after the removal, so being on screen is what decides.
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(RemoveSpriteCore(state, shown), 0);
    EXPECT_EQ(Call("Collision", {48, 1, 7, 7, 4, 4}), ERR_SPRITEONSCREEN);
}

} // namespace
} // namespace spritetest

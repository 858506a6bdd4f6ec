// Sprites moved by the move engine: an async move gives a handle and keeps the sprite
// locked until it ends; a synchronous one ends at its target with its frames cycling.
#include "objects/sprite/sprite_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "objects/move/moveobject_commands.h"

namespace spritetest
{
namespace
{

using libtest::Fields;

int64_t NoClock()
{
    return 0;
}
void NoDelay(int) {}
const FrameClock kInstantClock{NoClock, NoDelay};

class SpriteMoveTest : public SpriteTest
{
  protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        SetFrameClock(&kInstantClock);
        ASSERT_EQ(InitMoveObjectLibrary(state), 0);
    }
    void TearDown() override
    {
        FreeClipPointerAsyncObjects(state);
        SetFrameClock(nullptr);
        SpriteTest::TearDown();
    }
};

TEST_F(SpriteMoveTest, AsyncMoveKeepsTheSpriteLockedUntilItEnds)
{
    SpriteRecord *sprite = MakeSprite(1, {PatternImage(8, 8, 1)}, OPAQUE);
    ASSERT_EQ(Call("MoveSprite", {1, 0, 0, 30, 0, Fields({{"async", 1}})}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    AsyncDraw *record = nullptr;
    ASSERT_EQ(FindAsyncDraw(ObjectId{0, VmToUserdata(state, 1)}, &record), 0);
    EXPECT_EQ(sprite->lockCount, 1);
    ASSERT_NE(Node(1), nullptr);
    EXPECT_EQ(Call("ScaleSprite", {1, 16, 16}), ERR_MODIFYSPRITE);
    EXPECT_EQ(Call("FreeSprite", {1}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("RemoveSprite", {1}), ERR_LOCKEDOBJ);
    std::vector<int> xs;
    while (!record->done) {
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
        xs.push_back(Node(1)->x);
    }
    EXPECT_EQ(xs, (std::vector<int>{10, 20, 30}));
    ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    EXPECT_EQ(sprite->lockCount, 0);
    EXPECT_EQ(Call("RemoveSprite", {1}), 0);
    EXPECT_EQ(Call("ScaleSprite", {1, 16, 16}), 0);
}

TEST_F(SpriteMoveTest, SynchronousMoveEndsAtTheTargetAndCyclesFrames)
{
    MakeSprite(2, {PatternImage(6, 6, 1), PatternImage(6, 6, 2), PatternImage(6, 6, 3)}, ALPHA);
    // Frames change at every step (anim speed 0).
    ASSERT_EQ(Call("MoveSprite", {2, 0, 0, 50, 20, 10, 0}), 0);
    OnScreenNode *node = Node(2);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->x, 50);
    EXPECT_EQ(node->y, 20);
    // Five steps from frame 1: each step shows the frame the one before chose (1, 2, 3, 1, 2).
    EXPECT_EQ(node->frame, 2);
    // Equal points end at once, drawing nothing.
    EXPECT_EQ(Call("MoveSprite", {2, 50, 20, 50, 20}), 0);
    EXPECT_EQ(Node(2)->frame, 2);
}

} // namespace
} // namespace spritetest

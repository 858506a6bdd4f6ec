// The drawing state as runtime attributes: tags 4 (mask mode) and 6 (alpha intensity) set
// and read through the kernel's handler lists as start-up fills them.
#include "support/math_fixture.h"

#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "kernel/registry/attributes.h"
#include "player/startup.h"

#include <string>

namespace
{

class SystemAttributeTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        saved_ = CurrentBlitDrawState;
        ASSERT_EQ(AddBuiltinAttrHandlers(), 0);
    }
    void TearDown() override
    {
        FreeAttrHandlers();
        CurrentBlitDrawState = saved_;
        CommandTest::TearDown();
    }

  private:
    BlitDrawState saved_{};
};

TEST_F(SystemAttributeTest, MaskModeAndAlphaIntensityRoundTrip)
{
    EXPECT_EQ(SetSystemAttrs(state, 4, MASKXOR, 6, 77, 0), 2);
    EXPECT_EQ(CurrentBlitDrawState.maskMode, MASKXOR);
    EXPECT_EQ(CurrentBlitDrawState.alphaIntensity, 77);
    int mode = -9, intensity = -9;
    EXPECT_EQ(GetSystemAttrs(state, 6, &intensity, 4, &mode, 0), 2);
    EXPECT_EQ(mode, MASKXOR);
    EXPECT_EQ(intensity, 77);

    // The mask mode only among the six modes the blits know; the intensity only within -1
    // (the source's own alpha) .. 255, so that blits never wrap it.
    const struct {
        int tag, value, counted, stored;
    } cases[] = {
        {4, MASKOR, 1, MASKOR}, {4, 99, 0, MASKOR}, {4, -1, 0, MASKOR}, {6, -1, 1, -1},    {6, 255, 1, 255},
        {6, 256, 0, 255},       {6, -2, 0, 255},    {6, 0, 1, 0},       {6, 100000, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " " + std::to_string(c.value));
        EXPECT_EQ(SetSystemAttrs(state, c.tag, c.value, 0), c.counted);
        int read = -9;
        EXPECT_EQ(GetSystemAttrs(state, c.tag, &read, 0), 1);
        EXPECT_EQ(read, c.stored);
    }

    // Tags that no library claims (7 is the sound library's): uncounted, the answer untouched.
    EXPECT_EQ(SetSystemAttrs(state, 1000, 1, 0), 0);
    int other = -5;
    EXPECT_EQ(GetSystemAttrs(state, 1000, &other, 4, &mode, 0), 1);
    EXPECT_EQ(other, -5);
}

} // namespace

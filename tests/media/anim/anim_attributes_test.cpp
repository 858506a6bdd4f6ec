// GetAttribute of anims, as a script asks it: an anim in memory with a key colour and one
// read from disk, against the GIF ImageMagick wrote with its delays.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"

#include <string>

namespace animtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;

// Asks one table of attribute queries about two anims loaded from the same GIF, then changes a
// delay and asks again. SetUp registers GetAttribute by hand, so that Call reaches it as a script
// would. Anim 1 is loaded into memory with red as its transparent colour; anim 2 stays on disk
// without one, so the two differ in colour and mask but agree in size, delays and loader.
class AnimAttributesTest : public AnimTest
{
  protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
};

TEST_F(AnimAttributesTest, EveryAnimSelectorAnswersForMemoryAndDiskAnims)
{
    const std::string gif = Path("a.gif");
    // Writes four frames, two with delay 7 and two with delay 12. GIF delays are hundredths of a
    // second, so the attribute reports 70 and 120 ms.
    auto made = playertest::RunProgram(
        {"/bin/sh", "-c",
         "convert -size 24x16 -delay 7 xc:red gradient:yellow-blue -delay 12 pattern:checkerboard "
         "xc:blue -loop 0 '" +
             gif + "'"});
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(Call("LoadAnim", {1, gif, Fields({{"transparency", 0xFF0000}})}), 0);
    ASSERT_EQ(Call("LoadAnim", {2, gif, Fields({{"fromdisk", 1}})}), 0);
    const int none = -1;
    struct Case {
        int id;
        int attribute;
        int parameter; // none: no fourth argument
        ErrorCode code;
        double number;
        // Rows that leave this out are compared by number.
        const char *text = nullptr;
    };
    // Frames count from 1, so 0 and 5 are refused for four frames. ATTRCOUNT gives 2 even for the
    // missing anim 9, because it counts the anims and does not look one up.
    const Case cases[] = {
        {1, ATTRWIDTH, none, 0, 24},
        {1, ATTRHEIGHT, none, 0, 16},
        {1, ATTRTRANSPARENTCOLOR, none, 0, 0xFF0000},
        {1, ATTRNUMFRAMES, none, 0, 4},
        {1, ATTRHASMASK, none, 0, 1},
        {1, ATTRHASALPHA, none, 0, 0},
        {1, ATTRFRAMEDELAY, 1, 0, 70},
        {1, ATTRFRAMEDELAY, 3, 0, 120},
        {1, ATTRFRAMEDELAY, 4, 0, 120},
        {1, ATTRFRAMEDELAY, 0, ERR_ANIMFRAME, 0},
        {1, ATTRFRAMEDELAY, 5, ERR_ANIMFRAME, 0},
        {1, ATTRFRAMEDELAY, none, ERR_ANIMFRAME, 0},
        {1, ATTRLOADER, none, 0, 0, "inbuilt"},
        {1, ATTRCOUNT, none, 0, 2},
        {1, ATTRXPOS, none, ERR_UNKNOWNATTR, 0},
        {2, ATTRWIDTH, none, 0, 24},
        {2, ATTRTRANSPARENTCOLOR, none, 0, -1},
        {2, ATTRHASMASK, none, 0, 0},
        {2, ATTRHASALPHA, none, 0, 0},
        {2, ATTRFRAMEDELAY, 2, 0, 70},
        {2, ATTRFRAMEDELAY, 4, 0, 120},
        {2, ATTRLOADER, none, 0, 0, "inbuilt"},
        {9, ATTRWIDTH, none, ERR_FINDANIM, 0},
        {9, ATTRCOUNT, none, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("anim " + std::to_string(c.id) + " attribute " + std::to_string(c.attribute) +
                     " frame " + std::to_string(c.parameter));
        std::vector<Arg> args = {OBJ_ANIM, c.id, c.attribute};
        // Leaving the argument out differs from passing a frame, and the frame delay needs one.
        if (c.parameter != none) args.push_back(c.parameter);
        ASSERT_EQ(Call("GetAttribute", args), c.code);
        // A failed query has no result to compare.
        if (c.code) continue;
        if (c.text)
            EXPECT_EQ(String(1), c.text);
        else
            EXPECT_EQ(Number(1), c.number);
    }
    // A delay set by the script is the one reported.
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 2, 250}), 0);
    // Frame 2 had 70 ms from the file.
    ASSERT_EQ(Call("GetAttribute", {OBJ_ANIM, 1, ATTRFRAMEDELAY, 2}), 0);
    EXPECT_EQ(Number(1), 250);
}

} // namespace
} // namespace animtest

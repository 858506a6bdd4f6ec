// Drawing into a selected brush, anim frame or picture while sprites are on the display: the
// sprites belong to the display, so the target gets exactly what it gets without them, and
// the display is left as it is.
#include "sprite_fixture.h"

#include "common/error_codes.h"
#include "media/anim/anim_commands.h"
#include "media/anim/anim_object.h"
#include "media/media.h"
#include "objects/bgpic/bgpic.h"
#include "text/draw/draw_commands.h"
#include "text/draw/draw_style.h"

#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using outputtest::Image;
using outputtest::PatternImage;

// All of these but kAnim and kPicture are brush numbers; brush 7, the sheet for the anim frames,
// must stay distinct from them too.
constexpr int kTarget = 2, kAnim = 4, kPicture = 5, kStamp = 3, kFrameCopy = 9;
constexpr int kSide = 40;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr int kWhite = 0xFFFFFF;

Image Filled(int width, int height, uint32_t argb)
{
    return Image{width, height, std::vector<uint32_t>(size_t(width) * height, argb)};
}

// DrawInto carries the sequence of a run: make the target, show the sprite if asked, select, draw,
// end the selection, then read the target back. The other helpers hide the differences between
// brush, anim frame and picture from it.
class SelectionUnderSpritesTest : public spritetest::SpriteTest
{
  protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        ASSERT_EQ(InitAnimLibrary(state), 0);
        ASSERT_EQ(InitDrawLibrary(state), 0);
        MakeBrush(kStamp, PatternImage(12, 12, 4), OPAQUE);
        MakeSprite(1, {PatternImage(16, 16, 9)}, OPAQUE);
    }
    void TearDown() override
    {
        ResetStyleRecord(GetStyleRecord());
        FreeBGPicIfUnused(state, ObjectId{kPicture, nullptr}, 0);
        AnimCleanup(state);
        SpriteTest::TearDown();
    }

    enum Target { BRUSH, ANIM_FRAME, PICTURE };

    // A red target of kSide x kSide, made afresh; the command that selects it.
    void MakeTarget(Target target)
    {
        switch (target) {
        case BRUSH:
            // The result is ignored because the brush does not exist yet on the first call.
            Call("FreeBrush", {kTarget});
            MakeBrush(kTarget, Filled(kSide, kSide, kRed), OPAQUE);
            break;
        case ANIM_FRAME:
            // Two frames side by side; the first is drawn into.
            Call("FreeBrush", {7});
            MakeBrush(7, Filled(2 * kSide, kSide, kRed), OPAQUE);
            ASSERT_EQ(Call("CreateAnim", {kAnim, 7, kSide, kSide, 2, 2}), 0);
            break;
        case PICTURE: {
            FreeBGPicIfUnused(state, ObjectId{kPicture, nullptr}, 0);
            BitMap *bitmap = NewBitMap(kSide, kSide, 0, nullptr);
            // A failed ASSERT leaves just this helper, so the test itself has to ask
            // HasFatalFailure after DrawInto.
            ASSERT_NE(bitmap, nullptr);
            FillBitMapRect(bitmap, 0, 0, kSide, kSide, kRed);
            BGPicRecord *record = nullptr;
            ASSERT_EQ(NewBGPicRecord(ObjectId{kPicture, nullptr}, IMAGETYPE_RASTER, kSide, kSide, kSide,
                                     nullptr, bitmap, nullptr, -1, nullptr, nullptr, nullptr, &record),
                      0);
            break;
        }
        }
    }
    ErrorCode Select(Target target)
    {
        switch (target) {
        case BRUSH:
            return Call("SelectBrush", {kTarget});
        case ANIM_FRAME:
            return Call("SelectAnim", {kAnim, 1});
        case PICTURE:
            return Call("SelectBGPic", {kPicture, SELMODE_COMBO});
        }
        // Not 0, so a value outside the enum would fail the check in DrawInto.
        return -1;
    }
    // The target's colours (RGB).
    std::vector<uint32_t> TargetPixels(Target target)
    {
        // The alpha byte is stripped so that targets of different kinds compare on colour alone.
        std::vector<uint32_t> out = TargetColours(target);
        for (uint32_t &p : out)
            p &= 0xFFFFFF;
        return out;
    }
    std::vector<uint32_t> TargetColours(Target target)
    {
        switch (target) {
        case BRUSH:
            return BrushColours(kTarget).argb;
        case ANIM_FRAME: {
            // An anim frame is read by way of a copy in a brush, which is freed again to leave the
            // number open for the next call.
            EXPECT_EQ(Call("GetAnimFrame", {kFrameCopy, 1, kAnim}), 0);
            std::vector<uint32_t> out = BrushColours(kFrameCopy).argb;
            Call("FreeBrush", {kFrameCopy});
            return out;
        }
        case PICTURE: {
            BGPicRecord *record = nullptr;
            EXPECT_EQ(GetBGPic(state, ObjectId{kPicture, nullptr}, &record, 0), 0);
            // EXPECT does not stop the function, so a missing record yields an empty vector, which
            // the size checks in the test turn into a failure.
            if (!record) return {};
            return layertest::Pixels(record->displayBitMap, kSide, kSide);
        }
        }
        return {};
    }

    // What the display shows and what its picture holds.
    std::vector<uint32_t> Look()
    {
        // Both are taken because stray drawing could reach the picture without the window, or the
        // window without the picture.
        BitMap *picture = display->backgroundBitMap;
        std::vector<uint32_t> look = layertest::Pixels(picture, picture->width, picture->height);
        const std::vector<uint32_t> shown = Shown();
        look.insert(look.end(), shown.begin(), shown.end());
        return look;
    }

    // The target's colours after the drawing, with the sprite shown over the drawn area or not;
    // with the sprite, the display must not change.
    std::vector<uint32_t> DrawInto(Target target, const char *command, const std::vector<Arg> &args,
                                   bool sprite)
    {
        MakeTarget(target);
        if (sprite) {
            // The 16 x 16 sprite covers 10, 10 to 25, 25, and the commands of the test draw into
            // that area; the plot at 12, 12 lies wholly inside it.
            EXPECT_EQ(Call("DisplaySprite", {1, 10, 10}), 0);
        }
        // Taken after the sprite is shown, so that the sprite is part of the look that has to
        // survive the selection.
        const std::vector<uint32_t> before = Look();
        EXPECT_EQ(Select(target), 0);
        EXPECT_EQ(Call(command, args), 0) << command;
        EXPECT_EQ(Call("EndSelect"), 0);
        EXPECT_TRUE(Look() == before) << command << ": the display changed";
        if (sprite) {
            // Removed after the comparison, so that the next run without a sprite really has none
            // on the display.
            EXPECT_EQ(Call("RemoveSprite", {1}), 0);
        }
        return TargetPixels(target);
    }
};

// The run without the sprite supplies the expected pixels, so no reference image is needed. Both
// runs start from a fresh red target, as drawing left over from the first would hide a gap in the
// second.
TEST_F(SelectionUnderSpritesTest, TheTargetGetsWhatItGetsWithoutSpritesAndTheDisplayStays)
{
    struct Command {
        const char *name;
        std::vector<Arg> args;
    };
    const Command commands[] = {
        {"Box", {0, 0, 32, 32, kWhite}},
        {"Circle", {16, 16, 10, kWhite}},
        {"Plot", {12, 12, kWhite}},
        {"DisplayBrush", {kStamp, 8, 8}},
    };
    const std::pair<Target, const char *> targets[] = {
        {BRUSH, "brush"}, {ANIM_FRAME, "anim frame"}, {PICTURE, "picture not shown"}};
    for (const auto &[target, targetName] : targets)
        for (const Command &command : commands) {
            SCOPED_TRACE(std::string(command.name) + " into the " + targetName);
            const std::vector<uint32_t> want = DrawInto(target, command.name, command.args, false);
            if (HasFatalFailure()) return;
            ASSERT_EQ(want.size(), size_t(kSide) * kSide);
            // A command that drew nothing would otherwise pass, since both runs would give plain
            // red.
            EXPECT_NE(want, Filled(kSide, kSide, kRed & 0xFFFFFF).argb) << "nothing drawn";
            const std::vector<uint32_t> got = DrawInto(target, command.name, command.args, true);
            if (HasFatalFailure()) return;
            ASSERT_EQ(got.size(), want.size());
            int wrong = 0;
            // Differing pixels are all counted, but just the first three are printed; index 412,
            // for instance, is reported as 12,10.
            for (size_t i = 0; i < got.size(); i++)
                if (got[i] != want[i] && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << i % kSide << "," << i / kSide << " is " << std::hex << got[i]
                                  << ", without the sprite " << want[i];
            EXPECT_EQ(wrong, 0);
        }
}

} // namespace

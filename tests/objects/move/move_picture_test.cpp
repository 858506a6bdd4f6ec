// What moves leave on the picture: an asynchronous move whose display takes another picture
// or another size draws nothing more and goes, with its object unlocked; a move without
// layers leaves its object in the picture where DisplayBrush would.
#include "objects/sprite/sprite_fixture.h"

#include "common/error_codes.h"
#include "display/display_commands.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/object_types.h"
#include "media/anim/anim_commands.h"
#include "media/anim/anim_object.h"
#include "media/media.h"
#include "objects/image_objects.h"
#include "objects/layer/layers_library.h"
#include "objects/move/moveobject_commands.h"
#include "support/global_commands.h"
#include "text/draw/draw_commands.h"
#include "text/font/font_engine.h"
#include "text/text.h"
#include "text/text/text_commands.h"
#include "text/text/text_layout.h"
#include "text/text/text_objects.h"

#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;
using outputtest::Image;
using outputtest::PatternImage;

// Time stands still at zero and NoDelay returns at once, so frames paced by this clock do not wait
// on it.
int64_t NoClock()
{
    return 0;
}
void NoDelay(int) {}
// Kept at namespace scope because SetFrameClock gets its address: the object has to exist until
// TearDown sets the clock back to null.
const FrameClock kInstantClock{NoClock, NoDelay};

constexpr int kFirst = 11, kSecond = 12; // the pictures a case starts on and switches to
// The two colours differ, so a switch from one picture to the other changes what Look() returns.
constexpr uint32_t kFirstColour = 0x203040, kSecondColour = 0x507080;

class MovePictureTest : public spritetest::SpriteTest
{
  protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        SetFrameClock(&kInstantClock);
        ASSERT_EQ(InitAnimLibrary(state), 0);
        ASSERT_EQ(InitLayersLibrary(state), 0);
        ASSERT_EQ(InitMoveObjectLibrary(state), 0);
        ASSERT_EQ(InitDrawLibrary(state), 0);
        ASSERT_EQ(InitFontEngine(), 0);
        ASSERT_EQ(InitTextLibrary(state), 0);
        // Static, so the table is still there after SetUp returns. Its names are in lower case,
        // while the tests call the commands as AsyncDrawFrame and ChangeDisplaySize.
        static const CommandTableEntry commands[] = {
            {"asyncdrawframe", AsyncDrawFrameCommand},
            {"changedisplaysize", ChangeDisplaySizeCommand},
        };
        libtest::SetGlobalCommands(state, commands);
        // Remembers the picture the display starts on, so that Scene and TearDown can show it
        // again after a case has switched away.
        shown_ = ObjectId{bgpic->header.id, bgpic->header.handle};
    }
    void TearDown() override
    {
        // Draws go first, because a running one keeps its object locked. The starting picture
        // returns to the display next, so that neither 11 nor 12 is on show when the loop frees
        // the unused ones.
        FreeAllAsyncDraws(state);
        if (display->bgpic != bgpic) ShowBGPic(state, shown_, 0, 0, 0, nullptr, nullptr);
        for (int id : {kFirst, kSecond})
            FreeBGPicIfUnused(state, ObjectId{id, nullptr}, 0);
        FreeOrphanBGPics(state);
        FreeAllSprites(state);
        FreeAllLayers(state, bgpic, 1, 0);
        FreeLayersLibrary(state);
        FreeTextLibrary(state);
        ResetTextState();
        int startup = 0;
        SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, startup, 0);
        AnimCleanup(state);
        SetFrameClock(nullptr);
        SpriteTest::TearDown();
    }

    void MakePicture(int number, uint32_t colour)
    {
        BitMap *bitmap = NewBitMap(kWidth, kHeight, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        // The colour constants have no top byte, so full alpha is added here: 0x203040 is stored
        // as 0xFF203040.
        FillBitMapRect(bitmap, 0, 0, kWidth, kHeight, 0xFF000000u | colour);
        BGPicRecord *record = nullptr;
        ASSERT_EQ(NewBGPicRecord(ObjectId{number, nullptr}, IMAGETYPE_RASTER, kWidth, kHeight, kWidth,
                                 nullptr, bitmap, nullptr, -1, nullptr, nullptr, nullptr, &record),
                  0);
    }

    // Layers off, the first picture shown, nothing drawn or running on it.
    void Scene()
    {
        // Resets in the same order as TearDown: draws end, the starting picture comes back, and
        // then numbers 11 and 12 are freed so that MakePicture can use them again. A failed ASSERT
        // leaves just the function it is in, so callers check HasFatalFailure afterwards.
        FreeAllAsyncDraws(state);
        display->layersOn = 0;
        if (display->bgpic != bgpic) {
            ASSERT_EQ(ShowBGPic(state, shown_, 0, 0, 0, nullptr, nullptr), 0);
        }
        for (int id : {kFirst, kSecond})
            FreeBGPicIfUnused(state, ObjectId{id, nullptr}, 0);
        FreeOrphanBGPics(state);
        MakePicture(kFirst, kFirstColour);
        MakePicture(kSecond, kSecondColour);
        ASSERT_EQ(Call("DisplayBGPic", {kFirst}), 0);
    }

    // What the display shows and what its picture holds.
    std::vector<uint32_t> Look()
    {
        // The picture's pixels come first, then the display's, in one vector. A drawing that
        // reaches just one of the two still makes two looks unequal, and so does a change of size,
        // since vectors of different lengths are not equal.
        BitMap *picture = display->backgroundBitMap;
        std::vector<uint32_t> look = layertest::Pixels(picture, picture->width, picture->height);
        for (int y = 0; y < display->height; y++)
            for (int x = 0; x < display->width; x++)
                look.push_back(StorePixel(display, x, y));
        return look;
    }

    bool DrawExists(void *handle)
    {
        // The handle serves as a key for the lookup and is not read through here, so asking about
        // a draw that has already been freed is fine.
        AsyncDraw *record = nullptr;
        return FindAsyncDraw(ObjectId{0, handle}, &record) == 0;
    }

    ObjectId shown_{};
};

// Every kind of asynchronous move, and each way the display's picture changes under it: at
// the frames after the change nothing is drawn, the draw is gone and its object unlocked.
TEST_F(MovePictureTest, AnAsynchronousMoveEndsWhenItsPictureChanges)
{
    // The objects are made once, and Scene replaces pictures and draws but not them, so the
    // lockCount addresses in the table below hold for all eight cases.
    MakeBrush(1, PatternImage(20, 12, 3), OPAQUE);
    // A 24 x 8 image has room for three 8 x 8 frames side by side, which is what CreateAnim is
    // given.
    MakeBrush(7, PatternImage(24, 8, 7), OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {4, 7, 8, 8, 3, 3}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Move me"}), 0);
    SpriteRecord *sprite = MakeSprite(1, {PatternImage(10, 10, 5), PatternImage(10, 10, 6)}, OPAQUE);
    AnimRecord *anim = nullptr;
    ASSERT_EQ(FindAnim(state, ObjectId{4, nullptr}, &anim, 0), 0);
    TextObject *text = nullptr;
    ASSERT_EQ(FindTextObject(state, ObjectId{1, nullptr}, 0, &text), 0);

    struct Kind {
        const char *command;
        int id;
        int32_t *lockCount;
    };
    const Kind kinds[] = {
        {"MoveBrush", 1, &Brush(1)->lockCount},
        {"MoveSprite", 1, &sprite->lockCount},
        {"MoveAnim", 4, &anim->lockCount},
        {"MoveTextObject", 1, &text->lockCount},
    };
    struct Change {
        const char *name;
        std::vector<Arg> args;
        bool freesAtOnce; // a new picture frees every asynchronous draw
    };
    const Change changes[] = {
        {"DisplayBGPic", {kSecond}, true},
        {"ChangeDisplaySize", {kWidth / 2, kHeight / 2}, false},
    };
    for (const Kind &kind : kinds)
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(kind.command) + ", then " + change.name);
            Scene();
            if (HasFatalFailure()) return;
            // The longer way is 90 pixels at 3 a step, which makes 30 steps, so the move is still
            // far from its target after the single frame drawn below.
            ASSERT_EQ(Call(kind.command, {kind.id, 0, 0, 90, 60, Fields({{"async", 1}, {"speed", 3}})}), 0);
            ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
            // Read before the next Call, whose own result takes slot 1.
            void *handle = VmToUserdata(state, 1);
            ASSERT_EQ(Call("AsyncDrawFrame", {Arg::LightArg(handle)}), 0);
            ASSERT_FALSE(VmToBoolean(state, 1)) << "arrived already";
            EXPECT_EQ(*kind.lockCount, 1);

            ASSERT_EQ(Call(change.name, change.args), 0);
            if (change.freesAtOnce) {
                EXPECT_FALSE(DrawExists(handle));
                EXPECT_EQ(*kind.lockCount, 0);
            }
            // Taken after the change, because the change itself alters the pixels; from here on
            // any difference comes from the draw.
            const std::vector<uint32_t> changed = Look();
            // After DisplayBGPic the draw is already gone and the loop body does not run. After
            // ChangeDisplaySize the draw gets up to three frames in which to notice the new size
            // and end.
            for (int frame = 0; frame < 3 && DrawExists(handle); frame++) {
                const ErrorCode code = Call("AsyncDrawFrame", {Arg::LightArg(handle)});
                EXPECT_TRUE(code == 0 || code == ERR_FINDARRAY) << code;
                EXPECT_TRUE(Look() == changed) << "drawn after the change, frame " << frame;
            }
            EXPECT_FALSE(DrawExists(handle));
            EXPECT_EQ(Call("AsyncDrawFrame", {Arg::LightArg(handle)}), ERR_FINDARRAY);
            EXPECT_EQ(*kind.lockCount, 0);
            EXPECT_TRUE(Look() == changed);
        }
}

// A brush moved without layers stays in the picture at its target as DisplayBrush leaves
// it: ReadPixel sees it, and a second move that crosses it keeps it.
TEST_F(MovePictureTest, AMoveWithoutLayersLeavesItsBrushInThePicture)
{
    const Image still = PatternImage(20, 20, 9);
    MakeBrush(2, still, OPAQUE);
    // On its way from 30,0 to 80,40 this brush covers part of the still one: at x 50 it is at y 16
    // and overlaps the square from 40,20 to 59,39. It ends at x 80, clear of that square, so every
    // pixel there should be whole again.
    MakeBrush(3, PatternImage(10, 40, 4), OPAQUE);
    struct Placement {
        const char *command;
        std::vector<Arg> args;
    };
    const Placement placements[] = {
        {"DisplayBrush", {2, 40, 20}},
        {"MoveBrush", {2, 0, 0, 40, 20, 6}},
    };
    for (const Placement &placement : placements) {
        SCOPED_TRACE(placement.command);
        Scene();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Call(placement.command, placement.args), 0);
        // The second brush passes over the first on its way across the picture.
        for (bool crossed : {false, true}) {
            SCOPED_TRACE(crossed ? "after a move across it" : "placed");
            if (crossed) {
                ASSERT_EQ(Call("MoveBrush", {3, 30, 0, 80, 40, 4}), 0);
            }
            // Counts matches so that a damaged brush gives one failure with a number out of 400
            // and not one failure per pixel.
            int kept = 0;
            for (int y = 0; y < still.height; y++)
                for (int x = 0; x < still.width; x++) {
                    ASSERT_EQ(Call("ReadPixel", {40 + x, 20 + y}), 0);
                    const auto read = static_cast<uint32_t>(Number(1));
                    const uint32_t want = still.At(x, y) & 0xFFFFFF;
                    // A pixel counts when both the picture, read by the command, and the display
                    // hold the brush's colour. The top byte is masked off for the comparison.
                    kept += read == want && StorePixel(display, 40 + x, 20 + y) == want;
                }
            EXPECT_EQ(kept, still.width * still.height);
        }
    }
}

} // namespace

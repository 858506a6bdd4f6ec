// Pointer images: creation from brushes and the standard kinds, the hot spot rule,
// installing, showing, hiding and freeing them through the display adapter's pointer calls.
#include "graphics_d_fixture.h"

namespace
{

using gdtest::GraphicsDTest;
using gdtest::Log;
using libtest::Arg;

// Checks the hot spot arithmetic on its own, then drives the pointer commands through the VM and
// looks at both ends: the records kept by the library and the calls logged by the fake adapter. A
// pointer is made from a brush or a standard kind, set on the current display, and freed by id or
// handle. The display and the list of pointer images share the record, so freeing a shown pointer
// is delayed until another one is set.
TEST(PointerHotSpot, NegativeIsTheCentreAndLargeIsCut)
{
    struct Case {
        int value, size, want;
    } cases[] = {{-1, 32, 16}, {-1, 20, 10}, {-5, 15, 7},  {0, 32, 0}, {5, 20, 5},
                 {40, 32, 31}, {32, 32, 31}, {31, 32, 31}, {-1, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(PointerHotSpot(c.value, c.size), c.want) << c.value << " in " << c.size;
}

TEST_F(GraphicsDTest, PointerRefusals)
{
    // Brush 4 really exists, so the case with too many arguments cannot fail for want of a brush.
    MakeBrush(4, 8, 8, 0xFF, false, [](int, int) { return true; });
    // Its address is a valid one but belongs to no pointer image, so a handle has to be looked up
    // before it is used.
    int other = 0;
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const std::vector<Case> cases = {
        {"CreatePointer", {1, 36}, ERR_MISSINGPARAMTR},
        {"CreatePointer", {1, 36, 5}, ERR_WRONGUSAGE},
        {"CreatePointer", {1, 36, -1}, ERR_WRONGUSAGE},
        {"CreatePointer", {1, 99, 0}, ERR_WRONGUSAGE},
        {"CreatePointer", {1, 3, 77}, ERR_FINDBRUSH},
        {"CreatePointer", {1, 32, 77}, ERR_FINDSPRITE},
        {"CreatePointer", {1, 3, 4, 0, 0, 0, 0}, ERR_TOOMANYARGS},
        {"SetPointer", {9}, ERR_FINDPOINTER},
        {"FreePointer", {9}, ERR_FINDPOINTER},
        {"SetPointer", {Arg::LightArg(&other)}, ERR_FINDARRAY},
        {"HidePointer", {1}, ERR_TOOMANYARGS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command + std::string(" case ") + std::to_string(&c - cases.data()));
        EXPECT_EQ(Call(c.command, c.args), c.code);
    }
    // The platform refuses the image: nothing is kept.
    UseAdapter();
    // The flag stays set until the end of the test; the standard pointer made below still
    // succeeds, because that kind needs no image from the adapter.
    Log.fail = 1;
    EXPECT_EQ(Call("CreatePointer", {1, 3, 4}), ERR_POINTERIMG);
    EXPECT_EQ(PointerImageList, nullptr);
    // Without a display a pointer cannot be set; showing and hiding do nothing.
    ASSERT_EQ(Call("CreatePointer", {1, 36, 0}), 0);
    // The fixture still deletes the display through displays_, so clearing this loses nothing.
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("SetPointer", {1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ShowPointer"), 0);
    EXPECT_EQ(Call("HidePointer"), 0);
}

TEST_F(GraphicsDTest, BrushPointerGoesToThePlatformWithItsHotSpotAndTransparency)
{
    UseAdapter();
    // Left half inside the mask.
    MakeBrush(5, 32, 20, 0x123456, true, [](int x, int) { return x < 16; });
    ASSERT_EQ(Call("CreatePointer", {1, 3, 5}), 0);
    // No hot spot was passed, so the centre is used: 32 / 2 = 16 and 20 / 2 = 10.
    EXPECT_EQ(Log.hotX, 16);
    EXPECT_EQ(Log.hotY, 10);
    ASSERT_EQ(Log.width, 32);
    ASSERT_EQ(Log.height, 20);
    // Pixel 0 is inside the mask and gets full alpha; pixel 31 is outside and gets alpha 0 but
    // keeps its colour bits.
    EXPECT_EQ(Log.argb[0], 0xFF123456u);
    EXPECT_EQ(Log.argb[31], 0x00123456u);
    ASSERT_EQ(Call("CreatePointer", {2, 3, 5, 40, 5}), 0);
    // 40 lies beyond the width of 32 and is cut to the last column, 31, while 5 fits the height
    // and is kept.
    EXPECT_EQ(Log.hotX, 31);
    EXPECT_EQ(Log.hotY, 5);

    PointerImage *pointer = nullptr;
    ASSERT_EQ(FindPointerImage(ObjectId{1, nullptr}, &pointer, 0), 0);
    EXPECT_EQ(pointer->kind, POINTERKIND_CUSTOM);
    EXPECT_EQ(pointer->width, 32);
    EXPECT_EQ(pointer->height, 20);
    EXPECT_EQ(pointer->platformPointer, &gdtest::Token[0]);

    // A number id made again frees the old image first.
    ASSERT_EQ(Call("CreatePointer", {1, 36, 1}), 0);
    EXPECT_EQ(Log.frees, 1);
    EXPECT_EQ(Log.freed[0], &gdtest::Token[0]);
    ASSERT_EQ(FindPointerImage(ObjectId{1, nullptr}, &pointer, 0), 0);
    EXPECT_EQ(pointer->kind, POINTERKIND_BUSY);
    EXPECT_EQ(pointer->width, 16);
    // Standard pointers hold no platform image, so the record made anew has nothing from the
    // adapter to free later.
    EXPECT_EQ(pointer->platformPointer, nullptr);
}

TEST_F(GraphicsDTest, ShownPointerOutlivesFreePointerUntilAnotherIsSet)
{
    UseAdapter();
    MakeBrush(5, 8, 8, 0xFFFFFF, false, [](int, int) { return true; });
    // An automatic id from a script: the handle comes back and names the pointer.
    ASSERT_EQ(RunAsm(R"(
        getglobal r0 "createpointer"
        loadnil r1 r1
        loadconst r2 3
        loadconst r3 5
        call r0 4 2
        getglobal r1 "setpointer"
        move r2 r0
        call r1 2 1
        return r0 2
    )"),
              0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    // The handle is the address of the record itself, which lets the test compare it with what the
    // display holds.
    auto *shown = static_cast<PointerImage *>(VmToUserdata(state, 1));
    EXPECT_EQ(display->customPointer, shown);
    EXPECT_EQ(Log.sets, 1);
    EXPECT_EQ(Log.setKind, POINTERKIND_CUSTOM);
    EXPECT_EQ(Log.setPointer, shown->platformPointer);

    ASSERT_EQ(Call("FreePointer", std::vector<Arg>{Arg::LightArg(shown)}), 0);
    // The display still shows this pointer, so its record stays in the list and the adapter is not
    // asked to free it, yet its handle is already refused by SetPointer.
    EXPECT_EQ(Log.frees, 0);
    EXPECT_EQ(Count(PointerImageList), 1);
    EXPECT_EQ(Call("SetPointer", std::vector<Arg>{Arg::LightArg(shown)}), ERR_FINDARRAY);

    ASSERT_EQ(Call("CreatePointer", {2, 36, 0}), 0);
    ASSERT_EQ(Call("SetPointer", {2}), 0);
    EXPECT_EQ(Log.setKind, POINTERKIND_SYSTEM);
    // Setting pointer 2 takes the display off the first one, and only then is that one released;
    // the single record left is pointer 2.
    EXPECT_EQ(Log.frees, 1);
    EXPECT_EQ(Count(PointerImageList), 1);

    // A closed display only remembers the pointer.
    display->state = DISPSTATE_CLOSED;
    display->hidePointer = 1;
    ASSERT_EQ(Call("SetPointer", {2}), 0);
    // Still the two calls made while the display was open. Setting a pointer also clears the
    // hidden flag, even on a closed display.
    EXPECT_EQ(Log.sets, 2);
    EXPECT_EQ(display->hidePointer, 0);
}

TEST_F(GraphicsDTest, ShowAndHideSetTheFlagAndReachAnOpenDisplay)
{
    UseAdapter();
    ASSERT_EQ(Call("HidePointer"), 0);
    EXPECT_EQ(display->hidePointer, 1);
    ASSERT_EQ(Call("ShowPointer", {1}), 0);
    EXPECT_EQ(display->hidePointer, 0);
    // The adapter saw the hide first and the show second, in the order of the commands.
    EXPECT_EQ(Log.visible, (std::vector<int>{0, 1}));
    display->state = DISPSTATE_CLOSED;
    ASSERT_EQ(Call("HidePointer"), 0);
    EXPECT_EQ(display->hidePointer, 1);
    // On a closed display only the flag changes, so the log has not grown.
    EXPECT_EQ(Log.visible.size(), 2u);
}

} // namespace

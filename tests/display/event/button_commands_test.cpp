// Buttons of background pictures: MakeButton and its refusals, replacing and deleting by
// id, enabling and disabling, the console dump, hit tests, and freeing a button while the
// dispatcher's hover walk points at it.
#include "display/event/event_input_fixture.h"

#include "common/error_codes.h"
#include "display/display_state.h"
#include "display/event/buttons.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_records.h"

#include <cstdio>
#include <vector>

namespace
{

using evtest::EventInputTest;

// Runs the button commands against one display and checks the linked list of buttons kept by its
// background picture. A new button goes to the head of that list, so the tests expect ids newest
// first and reach buttons through the picture's head pointer and the next links. Some tests set
// display fields, pressed flags or dispatcher cursors by hand and then look at what a command or a
// direct call such as FreeButton leaves behind. Pointers taken from the list hold only until the
// button is deleted or replaced, or its layer is removed.
class ButtonCommandsTest : public EventInputTest
{
  protected:
    void SetUp() override
    {
        EventInputTest::SetUp();
        // The size matters to the tests: special coordinates are resolved against 320 x 200, and
        // the expected pixel positions follow from it.
        display_ = MakeDisplay(1, 320, 200);
    }
    // Reads the display's field on each call, so it follows the display if its picture changes
    // during a test.
    BGPicRecord *Picture() { return display_->bgpic; }
    // Returns the ids in list order, which is newest first. A button with an automatic id shows up
    // as 0, because its identity is in the handle instead.
    std::vector<int> Ids()
    {
        std::vector<int> ids;
        for (vxBGPicButton *button = FirstButton(Picture()); button; button = button->next)
            ids.push_back(button->id.id);
        return ids;
    }
    DisplayObject *display_ = nullptr;
};

TEST_F(ButtonCommandsTest, SimpleButtonsKeepHandlersUserDataAndResolvedPositions)
{
    // The arguments are id, kind, x, y, width, height, handler table and user data. The stored
    // corners are inclusive: x 10 with width 30 ends at 10 + 30 - 1 = 39, and y 20 with height 40
    // ends at 59.
    ASSERT_EQ(RunCommand("MakeButton", {"3", "0", "10", "20", "30", "40", "{all}", "\"data\""}), 0);
    EXPECT_EQ(Top(), 0) << "a numbered button returns nothing";
    // Centred on the 320 x 200 picture; an automatic id comes back as the handle.
    ASSERT_EQ(RunCommand("MakeButton", {"nil", "0", "-100000", "-60000", "100", "50", "{over}"}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    vxBGPicButton *automatic = Picture()->buttons;
    // With nil as id, the button's own address is its handle. The numeric id stays 0, so later
    // commands must be given the handle to find this button.
    EXPECT_EQ(VmToUserdata(state, 1), automatic);
    EXPECT_EQ(automatic->id.id, 0);
    EXPECT_EQ(automatic->id.handle, automatic);
    EXPECT_EQ(automatic->kind, SIMPLEBUTTON);
    // The special x gives (320 - 100) / 2 = 110, while the special y puts the button against the
    // bottom edge: 200 - 50 = 150, with 199 as its last row.
    EXPECT_EQ(automatic->x1, 110);
    EXPECT_EQ(automatic->y1, 150);
    EXPECT_EQ(automatic->x2, 209);
    EXPECT_EQ(automatic->y2, 199);
    EXPECT_EQ(CallRef(automatic->handlers[BUTTON_ONMOUSEOVER]), 42);
    // A slot without a handler holds -1, and so does absent user data, so -1 must not be taken for
    // a usable reference.
    for (int slot = 1; slot < BUTTON_HANDLER_SLOTS; slot++)
        EXPECT_EQ(automatic->handlers[slot], -1) << slot;
    EXPECT_EQ(automatic->userData, -1);

    vxBGPicButton *numbered = automatic->next;
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->id.id, 3);
    EXPECT_EQ(numbered->id.handle, nullptr);
    EXPECT_EQ(numbered->x1, 10);
    EXPECT_EQ(numbered->y1, 20);
    EXPECT_EQ(numbered->x2, 39);
    EXPECT_EQ(numbered->y2, 59);
    EXPECT_EQ(numbered->enabled, 1);
    // The {all} table fills each slot with a handler that returns 7, which tells it apart from the
    // {over} handler's 42.
    for (int slot = 0; slot < BUTTON_HANDLER_SLOTS; slot++)
        EXPECT_EQ(CallRef(numbered->handlers[slot]), 7) << slot;
    // User data is kept as an index into the registry, not as the value itself; the lookup pushes
    // the value, which is then read from the top of the stack.
    VmRawGetIndex(state, VM_REGISTRYINDEX, numbered->userData);
    EXPECT_EQ(String(-1), "data");

    // A rectangle that would run past the largest coordinate ends there.
    ASSERT_EQ(RunCommand("MakeButton", {"4", "0", "2147483000", "2147483000", "1000", "1000", "{over}"}), 0);
    // 2147483000 + 1000 - 1 would be 2147483999, beyond a 32-bit int, so the far corner is held at
    // 2147483647 instead of wrapping to a negative number.
    EXPECT_EQ(Picture()->buttons->x2, 2147483647);
    EXPECT_EQ(Picture()->buttons->y2, 2147483647);
}

TEST_F(ButtonCommandsTest, MakeButtonRefusals)
{
    // Each row spoils one aspect of a valid call: the kind, a size that is not positive, the
    // handler table, the number of arguments or the layer.
    const struct {
        std::vector<std::string> args;
        ErrorCode code;
    } cases[] = {
        {{"1", "2", "0", "0", "10", "10", "{over}"}, ERR_WRONGUSAGE},
        {{"1", "-1", "0", "0", "10", "10", "{over}"}, ERR_WRONGUSAGE},
        {{"1", "0", "0", "0", "0", "10", "{over}"}, ERR_WRONGUSAGE},
        {{"1", "0", "0", "0", "10", "-3", "{over}"}, ERR_WRONGUSAGE},
        {{"1", "0", "0", "0", "10", "10", "{}"}, ERR_WRONGUSAGE},
        {{"1", "0", "0", "0", "10", "10", "{bad}"}, ERR_FUNCEXPECTED},
        {{"1", "0", "0", "0", "10", "10", "5"}, 1140},
        {{"1", "0", "0", "0", "10", "10"}, ERR_MISSINGPARAMTR},
        {{"1", "0", "0", "0", "10", "10", "{over}", "1", "2"}, 1193},
        // No layer exists yet: any layer is out of range.
        {{"1", "1", "1", "0", "0", "{over}"}, ERR_LAYERRANGE},
        {{"1", "1", "1", "0", "0", "{over}", "1", "2"}, 1193},
    };
    for (const auto &c : cases) {
        std::string trace;
        for (const std::string &arg : c.args)
            trace += arg + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(RunCommand("MakeButton", c.args), c.code);
        // Checked after each row: a refused call must leave no half-made button in the list.
        EXPECT_EQ(Picture()->buttons, nullptr);
    }
    // Run once more on its own because the later rows of the table fail with other errors. The
    // error number is the argument's position, and the handler table is the seventh.
    EXPECT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{bad}"}), ERR_FUNCEXPECTED);
    EXPECT_EQ(GetErrorNumber(), 7) << "the handler table's argument";

    // Drawing into a brush: no picture takes buttons.
    display_->outputType = OUTPUT_BRUSH;
    for (const char *command : {"MakeButton", "DeleteButton", "EnableButton", "DisableButton"}) {
        std::vector<std::string> args = {"1"};
        // MakeButton needs a complete, valid argument list here, so that the output target is the
        // only thing left to refuse.
        if (std::string(command) == "MakeButton") args = {"1", "0", "0", "0", "10", "10", "{over}"};
        EXPECT_EQ(RunCommand(command, args), ERR_BGPICBUTTON) << command;
    }
    // A double-buffered display still takes new buttons on the picture it shows.
    display_->doubleBuffered = 1;
    // The output type is still the brush at this point, so it is the double-buffer flag alone that
    // lets the call through.
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{over}"}), 0);
    EXPECT_EQ(Ids(), std::vector<int>{1});
    display_->doubleBuffered = 0;
    // Output goes back to the picture before the delete, because DeleteButton was refused above
    // while the brush was the target.
    display_->outputType = OUTPUT_BGPIC;
    EXPECT_EQ(RunCommand("DeleteButton", {"1"}), 0);
}

TEST_F(ButtonCommandsTest, SameIdReplacesButARefusalKeepsTheOldButton)
{
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{over}"}), 0);
    ASSERT_EQ(RunCommand("MakeButton", {"2", "0", "5", "5", "10", "10", "{over}"}), 0);
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "50", "60", "5", "5", "{all}"}), 0);
    // The list was 2, 1 before. The replacement enters at the head and the old button 1 is taken
    // out, so the order becomes 1, 2 and not 2, 1.
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Picture()->buttons->x1, 50);

    // Three kinds of refusal, all with an id that is in use. The old button may go only when the
    // new one is accepted; x1 still being 50 shows that the earlier button survived.
    EXPECT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "0", "10", "{over}"}), ERR_WRONGUSAGE);
    EXPECT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{}"}), ERR_WRONGUSAGE);
    EXPECT_EQ(RunCommand("MakeButton", {"1", "1", "1", "0", "0", "{over}"}), ERR_LAYERRANGE);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Picture()->buttons->x1, 50);
}

TEST_F(ButtonCommandsTest, DeleteEnableAndDisableFindButtonsById)
{
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{over}"}), 0);
    ASSERT_EQ(RunCommand("MakeButton", {"nil", "0", "0", "0", "10", "10", "{over}"}), 0);
    vxBGPicButton *automatic = Picture()->buttons;
    vxBGPicButton *numbered = automatic->next;

    // The flags are set by hand, standing for presses that were still held when the button was
    // disabled.
    numbered->pressed[0] = numbered->pressed[1] = numbered->pressed[2] = 1;
    ASSERT_EQ(RunCommand("DisableButton", {"1"}), 0);
    EXPECT_EQ(numbered->enabled, 0);
    EXPECT_EQ(numbered->pressed[0] + numbered->pressed[1] + numbered->pressed[2], 0)
        << "the release of a held press is not delivered to a disabled button";
    EXPECT_FALSE(IsButtonActive(numbered));
    // Enabling clears presses too, so a flag left from before cannot pair with a later release.
    numbered->pressed[1] = 1;
    ASSERT_EQ(RunCommand("EnableButton", {"1"}), 0);
    EXPECT_EQ(numbered->enabled, 1);
    EXPECT_EQ(numbered->pressed[1], 0);
    EXPECT_TRUE(IsButtonActive(numbered));

    // The address of a local variable serves as a handle that cannot belong to any button.
    int unknown = 0;
    const struct {
        const char *command;
        libtest::Arg id;
        ErrorCode code;
    } refusals[] = {
        {"DeleteButton", 9, ERR_FINDBUTTON},
        {"EnableButton", 9, ERR_FINDBUTTON},
        {"DisableButton", 9, ERR_FINDBUTTON},
        {"DeleteButton", libtest::Arg::LightArg(&unknown), ERR_FINDARRAY},
        {"EnableButton", libtest::Arg::LightArg(&unknown), ERR_FINDARRAY},
    };
    for (const auto &c : refusals) {
        EXPECT_EQ(Call(c.command, {c.id}), c.code) << c.command;
        // A failed search by number reports the id that was looked for; a failed search by handle
        // has a different error code, and its number is not checked.
        if (c.code == ERR_FINDBUTTON) {
            EXPECT_EQ(GetErrorNumber(), 9);
        }
    }
    EXPECT_EQ(Call("DeleteButton"), ERR_MISSINGPARAMTR);

    // Deletes by handle, the only way to name an automatic button. The automatic pointer must not
    // be used after this.
    ASSERT_EQ(Call("DeleteButton", {libtest::Arg::LightArg(automatic)}), 0);
    EXPECT_EQ(Ids(), std::vector<int>{1});
    ASSERT_EQ(RunCommand("DeleteButton", {"1"}), 0);
    EXPECT_EQ(Picture()->buttons, nullptr);
    EXPECT_EQ(RunCommand("DeleteButton", {"1"}), ERR_FINDBUTTON);
}

TEST_F(ButtonCommandsTest, DumpButtonsListsTheCurrentPicture)
{
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{over}"}), 0);
    ASSERT_EQ(RunCommand("MakeButton", {"2", "0", "5", "6", "7", "8", "{over}"}), 0);
    testing::internal::CaptureStdout();
    ErrorCode code = RunCommand("DumpButtons", {});
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // Checked only after the capture has ended, since a failing ASSERT returns from the test at
    // once and would leave stdout redirected.
    ASSERT_EQ(code, 0);
    char header[200];
    // The picture's address and the size of the record depend on the run and the build, so the
    // expected header is put together here.
    std::snprintf(header, sizeof header, "BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vxBGPicButton): %d\n",
                  Picture()->header.id, static_cast<void *>(Picture()),
                  static_cast<int>(sizeof(vxBGPicButton)));
    // The number in brackets is the place in the list, not the id: the first line is button 2,
    // whose corners end at 5 + 7 - 1 = 11 and 6 + 8 - 1 = 13.
    EXPECT_EQ(out, std::string(header) + "Buttons: 2\n"
                                         "(1) Type: 0 - X1: 5 - Y1: 6 - X2: 11 - Y2: 13\n"
                                         "(2) Type: 0 - X1: 0 - Y1: 0 - X2: 9 - Y2: 9\n");
    EXPECT_EQ(RunCommand("DumpButtons", {"1"}), 1193);
}

TEST_F(ButtonCommandsTest, FreeingAButtonMovesTheHoverCursorsOff)
{
    for (const char *id : {"1", "2", "3"})
        ASSERT_EQ(RunCommand("MakeButton", {id, "0", "0", "0", "10", "10", "{over}"}), 0);
    vxBGPicButton *three = Picture()->buttons, *two = three->next, *one = two->next;
    // A dispatcher is set up by hand with all three pointers on the button about to be freed; any
    // of them left as it was would dangle.
    Events.dispatcher = new DispatcherState{};
    Events.dispatcher->buttonCursor = two;
    Events.dispatcher->hoverButton = two;
    Events.dispatcher->pressedButton = two;
    // As from inside the button's own OnMouseOver: the walk goes on with the next button.
    ASSERT_EQ(RunCommand("DeleteButton", {"2"}), 0);
    // Only the walk's cursor moves on to the next button. The hover and pressed pointers become
    // null, because passing them on would give another button a state it never had.
    EXPECT_EQ(Events.dispatcher->buttonCursor, one);
    EXPECT_EQ(Events.dispatcher->hoverButton, nullptr);
    EXPECT_EQ(Events.dispatcher->pressedButton, nullptr);
    EXPECT_EQ(Ids(), (std::vector<int>{3, 1}));

    // Cursors on other buttons stay; the last button leaves the walk at its end.
    Events.dispatcher->buttonCursor = one;
    Events.dispatcher->hoverButton = three;
    ASSERT_EQ(FreeButton(state, one, one->id), 0);
    EXPECT_EQ(Events.dispatcher->buttonCursor, nullptr);
    EXPECT_EQ(Events.dispatcher->hoverButton, three);
    // A button that is not in the current picture's list is refused, not freed.
    vxBGPicButton stray{};
    stray.id = ObjectId{8, nullptr};
    EXPECT_EQ(FreeButton(state, &stray, stray.id), ERR_FINDBUTTON);
    EXPECT_EQ(Ids(), std::vector<int>{3});
}

TEST_F(ButtonCommandsTest, LayerButtonsHitTheirLayerAndGoWithIt)
{
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{over}"}), 0);
    display_->layersOn = 1;
    // Turning layers on is not enough: with no layer added, number 1 is still out of range.
    EXPECT_EQ(RunCommand("MakeButton", {"2", "1", "1", "1", "0", "{over}"}), ERR_LAYERRANGE);
    // A 10 x 4 image at 20, 30 whose alpha is 0 in its left column, and an opaque one.
    std::vector<uint32_t> argb(40);
    // i % 10 is the column, so i = 0, 10, 20 and 30 are fully transparent and the other 36 pixels
    // are opaque.
    for (int i = 0; i < 40; i++)
        argb[i] = i % 10 ? 0xFF000000u : 0;
    vxLayer *ramp = nullptr, *plain = nullptr;
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 20, 30, 10, 4, nullptr, nullptr,
                            NewBitMap(10, 4, 0, nullptr), nullptr,
                            NewAlphaChannelFromARGB(argb.data(), 10, 4, 10), -1, 0, &ramp),
              0);
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 100, 100, 5, 5, nullptr, nullptr,
                            NewBitMap(5, 5, 0, nullptr), nullptr, nullptr, -1, 0, &plain),
              0);
    // For a layer button the third argument is the layer's number, counted from 1, and the area
    // comes from the layer instead of from coordinates.
    ASSERT_EQ(RunCommand("MakeButton", {"2", "1", "1", "1", "0", "{over}"}), 0);
    ASSERT_EQ(RunCommand("MakeButton", {"3", "1", "2", "0", "0", "{over}"}), 0);
    EXPECT_EQ(RunCommand("MakeButton", {"4", "1", "1", "0", "0", "{over}"}), ERR_WRONGUSAGE)
        << "a layer has one button";
    EXPECT_EQ(RunCommand("MakeButton", {"4", "1", "3", "0", "0", "{over}"}), ERR_LAYERRANGE);
    // The list is now 3, 2, 1, so the head belongs to the plain layer and the one after it to the
    // layer with alpha.
    vxBGPicButton *exact = Picture()->buttons->next;
    vxBGPicButton *whole = Picture()->buttons;
    ASSERT_EQ(exact->layer, ramp);
    ASSERT_EQ(whole->layer, plain);

    // The first layer covers x 20 to 29 and y 30 to 33. Point 20,30 lies inside but misses because
    // its alpha is 0, while 21,30 hits; 30,30 and 25,34 are one pixel outside. The second layer
    // has no alpha, so its whole area from 100 to 104 hits.
    const struct {
        vxBGPicButton *button;
        int x, y;
        bool hit;
    } cases[] = {
        {exact, 20, 30, false},   {exact, 21, 30, true},   {exact, 29, 33, true},   {exact, 30, 30, false},
        {exact, 25, 34, false},   {exact, 19, 31, false},  {whole, 100, 100, true}, {whole, 104, 104, true},
        {whole, 105, 100, false}, {whole, 99, 104, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ButtonHitTest(display_, c.button, c.x, c.y) != 0, c.hit) << c.x << "," << c.y;

    // A hidden layer's button is active only while hidden buttons are.
    ramp->hidden = 1;
    EXPECT_FALSE(IsButtonActive(exact));
    exact->activeWhileHidden = 1;
    EXPECT_TRUE(IsButtonActive(exact));

    Events.dispatcher = new DispatcherState{};
    Events.dispatcher->buttonCursor = whole;
    // Removing a layer also frees its button. The cursor stood on button 3 and must move to button
    // 2, which has become the head of the list.
    RemoveLayerRecord(state, plain, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Ids(), (std::vector<int>{2, 1}));
    EXPECT_EQ(Events.dispatcher->buttonCursor, Picture()->buttons);
    RemoveLayerRecord(state, ramp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // Button 1 is bound to no layer, so it outlives both.
    EXPECT_EQ(Ids(), std::vector<int>{1});
}

TEST_F(ButtonCommandsTest, SimpleHitTestIsInclusive)
{
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "10", "20", "5", "4", "{over}"}), 0);
    vxBGPicButton *button = Picture()->buttons;
    // The area runs from 10 to 14 and from 20 to 23: both corners hit, and one step beyond each of
    // the four sides misses.
    const struct {
        int x, y;
        bool hit;
    } cases[] = {
        {10, 20, true}, {14, 23, true}, {9, 20, false}, {15, 20, false}, {10, 19, false}, {10, 24, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ButtonHitTest(display_, button, c.x, c.y) != 0, c.hit) << c.x << "," << c.y;
    // Code that walks the list needs no check of its own for a missing picture.
    EXPECT_EQ(FirstButton(nullptr), nullptr);
}

TEST_F(ButtonCommandsTest, ClearButtonPressesTouchesOnlyPressedFlags)
{
    ASSERT_EQ(RunCommand("MakeButton", {"1", "0", "0", "0", "10", "10", "{over}"}), 0);
    ASSERT_EQ(RunCommand("MakeButton", {"2", "0", "0", "0", "10", "10", "{over}"}), 0);
    for (vxBGPicButton *button = Picture()->buttons; button; button = button->next) {
        button->pressed[0] = button->pressed[1] = button->pressed[2] = 1;
        button->pointerOver = 1;
    }
    ClearButtonPresses(Picture());
    // A null picture is accepted and ignored.
    ClearButtonPresses(nullptr);
    for (vxBGPicButton *button = Picture()->buttons; button; button = button->next) {
        EXPECT_EQ(button->pressed[0] + button->pressed[1] + button->pressed[2], 0);
        // The hover flag has to survive, since clearing presses says nothing about where the
        // pointer is.
        EXPECT_EQ(button->pointerOver, 1);
        EXPECT_EQ(button->enabled, 1);
    }
}

} // namespace

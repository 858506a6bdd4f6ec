// The label-based handlers: the list that CreateButton and CreateKeyDown build and the
// commands that change it, the EnableEvent switches, ClearEvents, and WhileMouseOn.
#include "display/event/event_input_fixture.h"

#include "common/error_codes.h"
#include "common/memory.h"

#include <string>
#include <vector>

namespace
{

using evtest::EventInputTest;

// type:id[:x1,y1,x2,y2 | :key][:off] for each handler in list order.
std::string Describe()
{
    // A button handler reads like "1:1:10,20,30,40" and a key handler like "3:1:Esc". The entries
    // are in list order, so a comparison checks order and contents together.
    std::string out;
    for (LegacyEventHandler *h = Events.legacyHandlers; h; h = h->next) {
        if (!out.empty()) out += " ";
        out += std::to_string(h->type) + ":" + std::to_string(h->id);
        // A handler with a key name shows the key and not its rectangle. A key handler without a
        // name shows only type and id.
        if (h->keyName)
            out += std::string(":") + h->keyName;
        else if (h->type != ONKEYDOWN)
            out += ":" + std::to_string(h->x1) + "," + std::to_string(h->y1) + "," + std::to_string(h->x2) +
                   "," + std::to_string(h->y2);
        if (!h->enabled) out += ":off";
    }
    return out;
}

// Adds nothing to the input fixture; it only gives these tests a suite name of their own.
class LegacyCommandsTest : public EventInputTest
{
};

TEST_F(LegacyCommandsTest, ListOperations)
{
    ASSERT_EQ(RunScript(R"(
    getglobal r0 "createbutton"
    loadconst r1 1
    loadconst r2 10
    loadconst r3 20
    loadconst r4 30
    loadconst r5 40
    call r0 6 1
    getglobal r0 "createkeydown"
    loadconst r1 1
    loadconst r2 "Esc"
    call r0 3 1
    getglobal r0 "createbutton"
    loadconst r1 2
    loadconst r2 0
    loadconst r3 0
    loadconst r4 5
    loadconst r5 5
    call r0 6 1
    getglobal r0 "createkeydown"
    loadconst r1 2
    loadconst r2 "a"
    call r0 3 1
    return r0 1
)"),
              0);
    // Each CreateButton lists three handlers, of types 1, 2 and 5, with the same id and rectangle,
    // while CreateKeyDown lists one of type 3. Button 1 and key 1 can share an id because the type
    // is part of the lookup.
    EXPECT_EQ(Describe(), "1:1:10,20,30,40 2:1:10,20,30,40 5:1:10,20,30,40 3:1:Esc "
                          "1:2:0,0,5,5 2:2:0,0,5,5 5:2:0,0,5,5 3:2:a");

    // Changes all three handlers of button 1 and leaves key 1 alone. The arguments are assembler
    // text, which is why a string such as "F1" needs quotes of its own.
    ASSERT_EQ(RunCommand("ModifyButton", {"1", "1", "2", "3", "4"}), 0);
    ASSERT_EQ(RunCommand("ModifyKeyDown", {"2", "\"F1\""}), 0);
    EXPECT_EQ(Describe(), "1:1:1,2,3,4 2:1:1,2,3,4 5:1:1,2,3,4 3:1:Esc "
                          "1:2:0,0,5,5 2:2:0,0,5,5 5:2:0,0,5,5 3:2:F1");
    // Unknown ids change nothing and are no error.
    ASSERT_EQ(RunCommand("ModifyButton", {"9", "1", "1", "1", "1"}), 0);
    ASSERT_EQ(RunCommand("ModifyKeyDown", {"9", "\"x\""}), 0);
    ASSERT_EQ(RunCommand("RemoveButton", {"9"}), 0);
    ASSERT_EQ(RunCommand("RemoveKeyDown", {"9"}), 0);

    // Removing the button under the pointer leaves nothing dangling for WhileMouseOn.
    Events.handlerUnderPointer = Events.legacyHandlers;
    // The handler under the pointer is one of the three freed here, so the library has to forget
    // it. Key 1 has the same id and stays.
    ASSERT_EQ(RunCommand("RemoveButton", {"1"}), 0);
    EXPECT_EQ(Events.handlerUnderPointer, nullptr);
    EXPECT_EQ(Describe(), "3:1:Esc 1:2:0,0,5,5 2:2:0,0,5,5 5:2:0,0,5,5 3:2:F1");
    ASSERT_EQ(RunCommand("RemoveKeyDown", {"2"}), 0);
    EXPECT_EQ(Describe(), "3:1:Esc 1:2:0,0,5,5 2:2:0,0,5,5 5:2:0,0,5,5");

    // The argument "{}" is refused with 1138 where a coordinate or id belongs and with 1139 where
    // a key belongs.
    const struct {
        const char *command;
        std::vector<std::string> args;
        ErrorCode code;
    } refusals[] = {
        {"CreateButton", {"1", "2", "3", "4"}, ERR_MISSINGPARAMTR},
        {"CreateButton", {"1", "2", "3", "4", "5", "6"}, 1193},
        {"CreateButton", {"{}", "2", "3", "4", "5"}, 1138},
        {"CreateKeyDown", {"1"}, ERR_MISSINGPARAMTR},
        {"CreateKeyDown", {"1", "{}"}, 1139},
        {"ModifyKeyDown", {"1", "{}"}, 1139},
        {"RemoveButton", {}, ERR_MISSINGPARAMTR},
        {"EnableEvent", {"2"}, ERR_MISSINGPARAMTR},
        {"ClearEvents", {"1"}, 1193},
    };
    for (const auto &c : refusals)
        EXPECT_EQ(RunCommand(c.command, c.args), c.code) << c.command;
    // A refused command must not leave a half-made handler or a changed one in the list.
    EXPECT_EQ(Describe(), "3:1:Esc 1:2:0,0,5,5 2:2:0,0,5,5 5:2:0,0,5,5");

    ASSERT_EQ(RunCommand("ClearEvents", {}), 0);
    EXPECT_EQ(Events.legacyHandlers, nullptr);
}

TEST_F(LegacyCommandsTest, EnableAndDisableEvent)
{
    // The CLOSEWINDOW switch below is kept in a display, so one has to exist.
    DisplayObject *display = MakeDisplay(1, 64, 64);
    ASSERT_EQ(RunCommand("CreateButton", {"1", "0", "0", "9", "9"}), 0);
    // The same id again, without an error and without replacing the first. The list now has two
    // handlers for each button type and id, which shows which of them a switch reaches.
    ASSERT_EQ(RunCommand("CreateButton", {"1", "0", "0", "9", "9"}), 0);
    ASSERT_EQ(RunCommand("CreateKeyDown", {"1", "\"a\""}), 0);

    // Only the first handler of that type and id.
    ASSERT_EQ(RunCommand("DisableEvent", {"2", "1"}), 0);
    EXPECT_EQ(Describe(),
              "1:1:0,0,9,9 2:1:0,0,9,9:off 5:1:0,0,9,9 1:1:0,0,9,9 2:1:0,0,9,9 5:1:0,0,9,9 3:1:a");
    ASSERT_EQ(RunCommand("DisableEvent", {"3", "1"}), 0);
    // There is no key 2, so this changes nothing and is not an error.
    ASSERT_EQ(RunCommand("DisableEvent", {"3", "2"}), 0);
    EXPECT_EQ(Describe(),
              "1:1:0,0,9,9 2:1:0,0,9,9:off 5:1:0,0,9,9 1:1:0,0,9,9 2:1:0,0,9,9 5:1:0,0,9,9 3:1:a:off");
    ASSERT_EQ(RunCommand("EnableEvent", {"2", "1"}), 0);
    ASSERT_EQ(RunCommand("EnableEvent", {"3", "1"}), 0);
    EXPECT_EQ(Describe(), "1:1:0,0,9,9 2:1:0,0,9,9 5:1:0,0,9,9 1:1:0,0,9,9 2:1:0,0,9,9 5:1:0,0,9,9 3:1:a");

    // These types do not switch a handler in the list; each sets a flag of its own, in the display
    // or in Events.
    const struct {
        int type;
        int32_t *flag;
    } switches[] = {
        {LEGACY_CLOSEWINDOW, &display->closeHandler},
        {ONBUTTONCLICKALL, &Events.allClicks},
        {ONBUTTONRIGHTCLICKALL, &Events.allRightClicks},
        {ONBUTTONOVERALL, &Events.allOver},
        {ONKEYDOWNALL, &Events.allKeys},
    };
    for (const auto &s : switches) {
        SCOPED_TRACE(s.type);
        ASSERT_EQ(RunCommand("EnableEvent", {std::to_string(s.type), "0"}), 0);
        // Each flag is switched off again before the next row, so exactly one of the five may be 1
        // at this point.
        for (const auto &other : switches)
            EXPECT_EQ(*other.flag, other.flag == s.flag ? 1 : 0) << other.type;
        ASSERT_EQ(RunCommand("DisableEvent", {std::to_string(s.type), "0"}), 0);
        EXPECT_EQ(*s.flag, 0);
    }
}

TEST_F(LegacyCommandsTest, ClearEventsDropsTheCloseHandlerFlag)
{
    DisplayObject *display = MakeDisplay(1, 64, 64);
    ASSERT_EQ(RunCommand("CreateKeyDown", {"4", "\"ESC\""}), 0);
    ASSERT_EQ(RunCommand("ClearEvents", {}), 0);
    // Set by hand while the list is empty. ClearEvents takes the flag down only when it removes a
    // CLOSEWINDOW handler, so this one has to survive.
    display->closeHandler = 1;
    ASSERT_EQ(RunCommand("ClearEvents", {}), 0);
    EXPECT_EQ(display->closeHandler, 1) << "no CLOSEWINDOW handler was listed";

    // A CLOSEWINDOW handler as the library's other parts list it.
    auto *close = static_cast<LegacyEventHandler *>(MemAlloc(sizeof(LegacyEventHandler), 1));
    *close = LegacyEventHandler{nullptr, LEGACY_CLOSEWINDOW, 0, 0, 0, 0, 0, nullptr, 1};
    // The list owns the block from here on, and ClearEvents removes it.
    Events.legacyHandlers = close;
    Events.handlerUnderPointer = close;
    ASSERT_EQ(RunCommand("ClearEvents", {}), 0);
    EXPECT_EQ(display->closeHandler, 0);
    EXPECT_EQ(Events.legacyHandlers, nullptr);
    EXPECT_EQ(Events.handlerUnderPointer, nullptr);
}

TEST_F(LegacyCommandsTest, WhileMouseOnReturnsWhenThePointerLeaves)
{
    DisplayObject *display = OpenQuietDisplay(1, 64, 64);
    ASSERT_EQ(RunCommand("CreateButton", {"1", "10", "10", "20", "20"}), 0);
    // Nobody under the pointer: at once.
    ASSERT_EQ(RunCommand("WhileMouseOn", {}), 0);

    Events.handlerUnderPointer = Events.legacyHandlers;
    // At 5,5 the pointer is outside the rectangle from 10 to 20, so the command has to return
    // without waiting for an event.
    display->lastMouseX = display->lastMouseY = 5;
    ASSERT_EQ(RunCommand("WhileMouseOn", {}), 0) << "the pointer is already outside";

    display->lastMouseX = display->lastMouseY = 15;
    // The edges belong to the rectangle: 12,18 and 20,20 are inside and the loop goes on, while
    // 21,20 is one past the right edge and ends it. The motion to 30,30 is there to show that the
    // loop reads no further.
    Push(
        {Motion(display, 12, 18), Motion(display, 20, 20), Motion(display, 21, 20), Motion(display, 30, 30)});
    ASSERT_EQ(RunCommand("WhileMouseOn", {}), 0);
    EXPECT_EQ(display->lastMouseX, 21) << "the first position outside the rectangle ends the loop";
    // Without a buffer SDL only counts the matching events and takes none; the one left is the
    // motion to 30,30.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION), 1);

    // BreakWhileMouseOn forgets the handler: the loop does not start.
    display->lastMouseX = display->lastMouseY = 15;
    // The pointer is back inside the rectangle, so only the forgotten handler can make the next
    // WhileMouseOn return.
    ASSERT_EQ(RunCommand("BreakWhileMouseOn", {}), 0);
    EXPECT_EQ(Events.handlerUnderPointer, nullptr);
    ASSERT_EQ(RunCommand("WhileMouseOn", {}), 0);
    // Still one motion in the queue, so the command returned without reading an event.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 8, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION), 1);
}

} // namespace

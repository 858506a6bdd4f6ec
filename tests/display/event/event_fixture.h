// A VM with the three wait commands, hand-made displays (no window unless asked) and
// handlers that record the table they receive, for the dispatcher and message-table tests.
#pragma once

#include "support/math_fixture.h"

#include "display/display.h"
#include "display/displays/display_list.h"
#include "display/event/event_commands.h"
#include "display/event/events.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/events/event_queue.h"
#include "kernel/registry/attributes.h"
#include "objects/bgpic/bgpic.h"
#include "platform/time_console.h"
#include "support/global_commands.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace evtest
{

// One value of a received table, as the test compares it.
struct Value {
    // Stays nil until Recorder fills it. The number is set for number values only and the text for
    // strings and lists, so a field of another type compares as 0 and an empty text.
    int type = VM_TNIL;
    double number = 0;
    std::string text;
};

// One handler call as seen by the script side, keyed by field name. The accessors return sentinels
// for a missing key, so a failed comparison shows whether the field was absent or wrong.
struct Received {
    std::map<std::string, Value> fields;
    std::string Text(const std::string &key) const
    {
        auto it = fields.find(key);
        // A field that is present but holds a number gives an empty text, which differs from this
        // marker.
        return it == fields.end() ? std::string("<absent>") : it->second.text;
    }
    double Number(const std::string &key) const
    {
        auto it = fields.find(key);
        // Far from the coordinates, ids and zero flags that tests compare, so a missing field
        // cannot pass for 0.
        return it == fields.end() ? -999999 : it->second.number;
    }
    bool Has(const std::string &key) const { return fields.count(key) != 0; }
};

class EventTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        EventMaxAge = -1;
        // The hook is a global, so its former value is kept here and put back by TearDown once the
        // queue has been freed.
        savedFree_ = EventDataFree;
        EventDataFree = FreeEventData;
        Events = EventLibraryState{};
        // A reference of -1 means that no handler is installed. The same value is used for display
        // and button slots.
        for (DisplayHandler &slot : Events.objectHandlers)
            slot = DisplayHandler{-1, -1};
        // Owned by the fixture. Displays are destroyed before it is deleted because Destroy calls
        // into the dispatcher.
        Events.dispatcher = new DispatcherState{};
        TimestampBase = OsGetSeconds();
        Events.lastExpiry = TimestampBase;
        static const CommandTableEntry commands[] = {
            {"waitevent", WaitEventCommand},
            {"checkevent", CheckEventCommand},
            {"checkevents", CheckEventsCommand},
        };
        libtest::SetGlobalCommands(state, commands);
        // These three are function-level statics that outlive a test object, so each test has to
        // start by resetting them.
        Log().clear();
        During() = nullptr;
        Returns() = 0;
    }
    void TearDown() override
    {
        // Pending events go first, while the VM state, the free hook and the displays they may
        // refer to still exist.
        DropEvents(state, -1, 1);
        // FreeDisplay leaves a null in the place of a display it destroyed, and the check keeps it
        // from being destroyed twice.
        for (DisplayObject *display : displays_)
            if (display) Destroy(display);
        displays_.clear();
        CurrentDisplay = nullptr;
        delete Events.dispatcher;
        Events = EventLibraryState{};
        for (DisplayHandler &slot : Events.objectHandlers)
            slot = DisplayHandler{-1, -1};
        TimestampBase = 0;
        ShutdownEventQueue(nullptr);
        FreeEventQueue();
        EventDataFree = savedFree_;
        // The host may supply its own abort flag, otherwise the VM's default one counts. It is
        // cleared so that an abort raised in this test does not carry over into the next.
        volatile int *flag = VmGetHost().abortFlag;
        *(flag ? flag : &VmDefaultAbortFlag) = 0;
        CommandTest::TearDown();
    }

    // A closed display in the list with an empty picture for buttons.
    DisplayObject *MakeDisplay(int id)
    {
        auto *display = new DisplayObject{};
        display->header.type = 21;
        display->header.id = id;
        display->width = 320;
        display->height = 200;
        display->scaleX = display->scaleY = display->scaleFactor = 1.0;
        for (auto &handler : display->handlers)
            handler = {-1, -1};
        display->bgpic = new BGPicRecord{};
        LinkDisplay(display);
        AddEventDisplay(display);
        displays_.push_back(display);
        // Only the first display becomes current. Destroy resets the pointer, so the next display
        // made after that takes its place.
        if (!CurrentDisplay) CurrentDisplay = display;
        return display;
    }

    // As the display library frees a display: unlinked, then forgotten by events and dispatcher.
    void FreeDisplay(DisplayObject *display)
    {
        // The entry is nulled instead of erased, so the other entries keep their positions and
        // TearDown skips this one.
        for (DisplayObject *&d : displays_)
            if (d == display) d = nullptr;
        Destroy(display);
    }

    // A function that records its table into Log(), runs During() and returns Returns() values.
    int Handler()
    {
        // Each call makes a new closure and a new registry reference, so two slots never share one
        // reference even though all of them run Recorder.
        VmPushCClosure(state, Recorder, 0);
        return VmRef(state, VM_REGISTRYINDEX);
    }
    int Ref(double number)
    {
        lua_pushnumber(state, number);
        return VmRef(state, VM_REGISTRYINDEX);
    }
    void Install(DisplayObject *display, int slot, int userData = -1)
    {
        display->handlers[slot] = DisplayHandler{Handler(), userData};
    }

    // Adds an enabled button to the display's picture. The slots listed get a recording handler,
    // the others stay at -1.
    vxBGPicButton *AddButton(DisplayObject *display, int id, int x, int y, int width, int height,
                             std::initializer_list<int> slots)
    {
        auto *button = new vxBGPicButton{};
        button->id = ObjectId{id, nullptr};
        button->x1 = x;
        button->y1 = y;
        // The corners are inclusive: x 10 with width 20 gives x2 29, so a pointer at 30 is
        // outside.
        button->x2 = x + width - 1;
        button->y2 = y + height - 1;
        button->enabled = 1;
        button->userData = -1;
        for (int &h : button->handlers)
            h = -1;
        for (int slot : slots)
            button->handlers[slot] = Handler();
        // Buttons are put at the head of the list, so the one added last is met first. With ids 1
        // and 2 on the same area, a walk from the head reaches 2 before 1.
        button->next = display->bgpic->buttons;
        display->bgpic->buttons = button;
        return button;
    }

    // WaitEvent, CheckEvent or CheckEvents: the code; the table (if any) at index 1.
    ErrorCode Wait(const char *command = "WaitEvent") { return Call(command); }
    // The action of the table WaitEvent or CheckEvent returned.
    std::string ResultAction() { return StringField(1, "action"); }
    std::string StringField(int table, const char *key)
    {
        lua_pushstring(state, key);
        VmRawGet(state, table);
        std::string text = String(-1);
        // Pops the one value that was read, so the table index and the stack height stay as the
        // caller had them.
        lua_settop(state, -2);
        return text;
    }

    // Static because Recorder is a plain C function for the VM and has no fixture pointer to reach
    // members through.
    static std::vector<Received> &Log()
    {
        static std::vector<Received> log;
        return log;
    }
    static std::function<void(VmState *)> &During()
    {
        static std::function<void(VmState *)> during;
        return during;
    }
    static int &Returns()
    {
        static int returns = 0;
        return returns;
    }
    std::vector<std::string> Actions()
    {
        std::vector<std::string> out;
        for (const Received &r : Log())
            out.push_back(r.Text("action"));
        return out;
    }

    std::vector<DisplayObject *> displays_;

  private:
    void (*savedFree_)(VmState *, int, void *) = nullptr;

    // Shared by FreeDisplay and TearDown. The list, the event queue and the dispatcher must let go
    // of the display before its memory is released, or they would keep a dangling pointer.
    void Destroy(DisplayObject *display)
    {
        UnlinkDisplay(display);
        ForgetDisplayEvents(display);
        ForgetDispatcherDisplay(display);
        if (CurrentDisplay == display) CurrentDisplay = nullptr;
        vxBGPicButton *b = display->bgpic->buttons;
        while (b) {
            // The link is read before the delete, since the button's memory is gone afterwards.
            vxBGPicButton *next = b->next;
            delete b;
            b = next;
        }
        delete display->bgpic;
        DisposeBitMap(display->backgroundBitMap);
        DisposeBitMap(display->compositionBitMap);
        delete display;
    }

    // The function behind each handler. It copies the table at index 1 into a Received, logs it,
    // runs the During hook and then pushes the results. Without a table the logged entry has no
    // fields.
    static int Recorder(VmState *s)
    {
        Received r;
        if (lua_type(s, 1) == VM_TTABLE) {
            // A nil key starts the traversal. Each VmNext replaces the key with the next key and
            // its value.
            VmPushNil(s);
            while (VmNext(s, 1)) {
                std::string key = VmToString(s, -2) ? VmToString(s, -2) : "";
                Value v;
                v.type = lua_type(s, -1);
                if (v.type == VM_TNUMBER) v.number = lua_tonumber(s, -1);
                // The length is passed along, so a string with embedded zero bytes is copied
                // whole.
                if (v.type == VM_TSTRING) v.text.assign(VmToString(s, -1), VmStrLen(s, -1));
                if (v.type == VM_TTABLE) {
                    // Lists of the table: "i=value;" for keys 0, 1, ...
                    for (int i = 0;; i++) {
                        // The list ends at the first nil. Values 10 and 20 at keys 0 and 1 become
                        // "0=10;1=20;", and a list without key 0 gives an empty text.
                        VmRawGetIndex(s, -1, i);
                        if (lua_type(s, -1) == VM_TNIL) {
                            lua_settop(s, -2);
                            break;
                        }
                        v.text +=
                            std::to_string(i) + "=" + std::string(VmToString(s, -1), VmStrLen(s, -1)) + ";";
                        lua_settop(s, -2);
                    }
                }
                r.fields[key] = v;
                // Drops the value only. The key must stay on top because the next VmNext continues
                // from it.
                lua_settop(s, -2);
            }
        }
        // Logged before the hook runs, so a hook that tests for a log size of 1 acts during the
        // first call.
        Log().push_back(r);
        if (During()) During()(s);
        // Three results are 10, 20 and 30, which lets a test tell both their order and their
        // number.
        for (int i = 0; i < Returns(); i++)
            lua_pushnumber(s, 10 * (i + 1));
        return Returns();
    }
};

} // namespace evtest

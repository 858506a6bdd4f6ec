// The button commands: buttons made on a background picture, which the dispatcher walks for
// clicks and hover, their deletion, and the release of their script references.
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/buttons.h"
#include "display/event/event_commands.h"
#include "display/geometry/display_geometry.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/process/console.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_buttons.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cstdint>

namespace
{

// The position of a name is the index of its function in button->handlers, because
// ReferenceHandlers fills both in step. Reordering the names would put functions into other slots.
const char *const ButtonHandlerKeys[BUTTON_HANDLER_SLOTS] = {
    "onmouseover",      "onmouseout",     "onmousedown",    "onmouseup",
    "onrightmousedown", "onrightmouseup", "onmidmousedown", "onmidmouseup",
};

// The picture whose buttons the commands work on: the current one, while drawing goes to
// the display or to a picture.
ErrorCode CurrentButtonOwner(BGPicRecord **out)
{
    DisplayObject *display = CurrentDisplay;
    *out = nullptr;
    // BeginDoubleBufferImpl sets the output type to OUTPUT_BRUSH, so this refuses while drawing
    // goes to a back buffer.
    if (!display || (display->outputType != OUTPUT_DISPLAY && display->outputType != OUTPUT_BGPIC))
        return ERR_BGPICBUTTON;
    *out = CurrentBGPic();
    return *out ? 0 : ERR_BGPICBUTTON;
}

// New buttons of a double-buffered display go to the picture it shows.
ErrorCode NewButtonOwner(BGPicRecord **out)
{
    // While double buffering, the current picture is the pseudo picture around the back buffer,
    // which BeginDoubleBufferImpl initialises anew at each start. A button has to hang on the
    // display's own picture instead, so this case is tested before CurrentButtonOwner would refuse
    // it.
    if (CurrentDisplay && CurrentDisplay->doubleBuffered && CurrentDisplay->bgpic) {
        *out = CurrentDisplay->bgpic;
        return 0;
    }
    return CurrentButtonOwner(out);
}

ErrorCode ButtonNotFound(ObjectId id)
{
    // An automatic id has no number that could be reported, so it gets an error code of its own.
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDBUTTON;
}

// Checks the handler table at index: 0 with the number of handlers in it, or 1185.
ErrorCode CheckHandlerTable(VmState *state, int index, int *count)
{
    luaL_checktable(state, index);
    *count = 0;
    // Only the listed keys are looked up, so other keys go unnoticed: a table with functions under
    // onmouseup and onclick counts 1.
    for (const char *key : ButtonHandlerKeys) {
        lua_pushstring(state, key);
        lua_gettable(state, index);
        int type = lua_type(state, -1);
        // Drops the value just read, so that the stack is level again for the next key and for the
        // caller.
        lua_settop(state, -2);
        if (type == VM_TNIL) continue;
        if (type != VM_TFUNCTION) {
            SetErrorNumber(index);
            return ERR_FUNCEXPECTED;
        }
        ++*count;
    }
    return 0;
}

// Run this only after CheckHandlerTable has accepted the table, since the types are not looked at
// again. Taking a reference pops the value, and a key without a handler leaves VM_REFNIL, which
// ReleaseButtonReferences skips.
void ReferenceHandlers(VmState *state, int index, vxBGPicButton *button)
{
    for (int slot = 0; slot < BUTTON_HANDLER_SLOTS; slot++) {
        lua_pushstring(state, ButtonHandlerKeys[slot]);
        lua_gettable(state, index);
        button->handlers[slot] = VmRef(state, VM_REGISTRYINDEX);
    }
}

// Keeps a 64-bit sum within int: x = 2147483600 with width 100 ends at 2147483699 and becomes
// 2147483647.
int Clamped(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int SetButtonEnabled(VmState *state, int enabled)
{
    CheckArgs(state, 1, 1, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode error = CurrentButtonOwner(&bgpic)) return error;
    vxBGPicButton *button = FindButton(bgpic, id, nullptr);
    if (!button) return ButtonNotFound(id);
    button->enabled = enabled;
    // A press that started before must not be released into the button.
    button->pressed[0] = button->pressed[1] = button->pressed[2] = 0;
    return 0;
}

} // namespace

// Finds the button by pointer when one is given, else by id. The pointer is only compared with the
// entries of the current picture's list and not read before it is found there, so one that is no
// longer listed ends in the not-found error, reported with id.
ErrorCode FreeButton(VmState *state, vxBGPicButton *button, ObjectId id)
{
    BGPicRecord *bgpic = CurrentBGPic();
    vxBGPicButton *found = button ? nullptr : FindButton(bgpic, id, nullptr);
    if (button) {
        for (vxBGPicButton *b = FirstButton(bgpic); b && !found; b = b->next)
            if (b == button) found = b;
    }
    if (!found) return ButtonNotFound(id);
    FreeListedButton(state, bgpic, found);
    return 0;
}

// The fields keep their old reference numbers, so this may run only once for a button that is
// going away; a second run could release references handed out to others since.
void ReleaseButtonReferences(VmState *state, vxBGPicButton *button)
{
    for (int32_t &handler : button->handlers)
        if (handler != VM_REFNIL) VmUnref(state, VM_REGISTRYINDEX, handler);
    if (button->userData != VM_REFNIL) VmUnref(state, VM_REGISTRYINDEX, button->userData);
}

int MakeButtonCommand(VmState *state)
{
    // The range covers both kinds; it is narrowed to 7 to 8 for a simple button and 6 to 7 for a
    // layer button once the kind is known.
    CheckArgs(state, 6, 8, 0, 0);
    int idIsNil = 0;
    int number = GetOptIntArg(state, 1, &idIsNil);
    int kind = VmCheckInt(state, 2);
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode error = NewButtonOwner(&bgpic)) return error;
    if (kind != SIMPLEBUTTON && kind != LAYERBUTTON) return ERR_WRONGUSAGE;

    // The button is put together on the stack first, so the error returns below have nothing to
    // free and leave the picture's list untouched.
    vxBGPicButton shape{};
    shape.kind = kind;
    int tableIndex = 0;
    if (kind == SIMPLEBUTTON) {
        CheckArgs(state, 7, 8, 0, 0);
        int x = VmCheckInt(state, 3), y = VmCheckInt(state, 4);
        int width = VmCheckInt(state, 5), height = VmCheckInt(state, 6);
        if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
        int pictureWidth = 0, pictureHeight = 0;
        GetBGPicSize(bgpic, &pictureWidth, &pictureHeight);
        x = ResolveAreaPosition(x, width, pictureWidth, 0);
        y = ResolveAreaPosition(y, height, pictureHeight, 1);
        shape.x1 = x, shape.y1 = y;
        // Both corners belong to the button: x = 10 with width 50 gives x2 = 59.
        shape.x2 = Clamped(int64_t{x} + width - 1);
        shape.y2 = Clamped(int64_t{y} + height - 1);
        tableIndex = 7;
    } else {
        CheckArgs(state, 6, 7, 0, 0);
        vxLayer *layer = nullptr;
        if (ErrorCode error = GetLayerArgOfBGPic(state, 3, bgpic, &layer)) return error;
        // A layer carries one button at most. If it already has button 3, making button 3 again
        // passes, because the old one is freed below, while number 4 or an automatic id is
        // refused.
        vxBGPicButton *bound = FindLayerButton(bgpic, layer);
        // The button that this one replaces may keep its layer.
        if (bound && (idIsNil || bound->id.handle || bound->id.id != number)) return ERR_WRONGUSAGE;
        shape.layer = layer;
        shape.pixelExact = VmCheckInt(state, 4) != 0;
        shape.activeWhileHidden = VmCheckInt(state, 5) != 0;
        tableIndex = 6;
    }
    int handlerCount = 0;
    if (ErrorCode error = CheckHandlerTable(state, tableIndex, &handlerCount)) return error;
    // A button without a single handler is refused.
    if (handlerCount == 0) return ERR_WRONGUSAGE;

    // Memory is taken before the old button is freed, so running out of it leaves that one in
    // place.
    auto *button = static_cast<vxBGPicButton *>(MemAlloc(sizeof(vxBGPicButton), 1));
    if (!button) return ERR_MEM;
    // Everything is checked: only now may a button of the same id go.
    if (!idIsNil) {
        if (vxBGPicButton *old = FindButton(bgpic, ObjectId{number, nullptr}, nullptr))
            FreeListedButton(state, bgpic, old);
    }
    *button = shape;
    // An automatic id uses the record's own address as its handle, unique while the button lives.
    // It must follow the copy of shape, which would overwrite it.
    button->id = idIsNil ? ObjectId{0, button} : ObjectId{number, nullptr};
    button->enabled = 1;
    ReferenceHandlers(state, tableIndex, button);
    button->userData = VM_REFNIL;
    // The optional user data comes right after the handler table. The count still holds here
    // because ReferenceHandlers leaves the stack level, and VmRef consumes the pushed copy.
    if (lua_gettop(state) > tableIndex) {
        lua_pushvalue(state, tableIndex + 1);
        button->userData = VmRef(state, VM_REGISTRYINDEX);
    }
    // Linked in last, once all fields are set; the newest button becomes the head of the list.
    button->next = bgpic->buttons;
    bgpic->buttons = button;
    return idIsNil ? PushObjectId(state, button->id) : 0;
}

int DeleteButtonCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    BGPicRecord *bgpic = nullptr;
    // This call only checks that the output allows button commands; FreeButton fetches the current
    // picture itself.
    if (ErrorCode error = CurrentButtonOwner(&bgpic)) return error;
    return FreeButton(state, nullptr, id);
}

int EnableButtonCommand(VmState *state)
{
    return SetButtonEnabled(state, 1);
}

int DisableButtonCommand(VmState *state)
{
    return SetButtonEnabled(state, 0);
}

int DumpButtonsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    BGPicRecord *bgpic = CurrentBGPic();
    // Without a current picture nothing is printed, and that is no error.
    if (!bgpic) return 0;
    ConsolePrintf("BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vxBGPicButton): %d\nButtons: %d\n",
                  bgpic->header.id, static_cast<void *>(bgpic), static_cast<int>(sizeof(vxBGPicButton)),
                  CountButtons(bgpic));
    int position = 1;
    for (vxBGPicButton *button = FirstButton(bgpic); button; button = button->next)
        ConsolePrintf("(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", position++, button->kind,
                      button->x1, button->y1, button->x2, button->y2);
    return 0;
}

// The table a script handler receives for one event, and the protected call of the handler,
// also for a plug-in's custom event delivered at once.
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/display.h"
#include "display/event/events.h"
#include "io/io.h"
#include "kernel/args/args.h"
#include "kernel/registry/attributes.h"
#include "objects/layer/layer_buttons.h"
#include "platform/environment.h"
#include "platform/os_types.h"
#include "platform/time_console.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>
#include <string>

namespace
{

// Like the other setters here, it expects the table on the stack top and leaves the stack as it
// was. Name and value push the table down to -3 for lua_settable.
void SetInt(VmState *state, const char *name, double value)
{
    lua_pushstring(state, name);
    lua_pushnumber(state, value);
    lua_settable(state, -3);
}

void SetText(VmState *state, const char *name, const char *text)
{
    lua_pushstring(state, name);
    // A null text becomes an empty string. lua_pushstring would push nil for it, and the field
    // would then be absent from the table.
    lua_pushstring(state, text ? text : "");
    lua_settable(state, -3);
}

// The length is passed along because the args field has zero bytes inside, at which the plain
// version would stop.
void SetText(VmState *state, const char *name, const std::string &text)
{
    lua_pushstring(state, name);
    lua_pushlstring(state, text.data(), text.size());
    lua_settable(state, -3);
}

void SetId(VmState *state, const char *name, ObjectId id)
{
    lua_pushstring(state, name);
    PushObjectId(state, id);
    lua_settable(state, -3);
}

// Only reads the registry; the reference stays with its owner. Callers leave out -1, which stands
// for no value.
void SetRef(VmState *state, const char *name, int ref)
{
    lua_pushstring(state, name);
    VmRawGetIndex(state, VM_REGISTRYINDEX, ref);
    lua_settable(state, -3);
}

ObjectId DisplayId(const DisplayObject *display)
{
    return display ? ObjectId{display->header.id, display->header.handle} : ObjectId{0, nullptr};
}

// The modifier keys held, as the script's MOD constants add them up.
int ModifierSum(uint32_t qualifiers)
{
    // A shift by 16 would not do, as the order differs: 0x400000 counts 16 here but would shift to
    // 64. With 0x10000 and 0x400000 held the sum is 17.
    static const struct {
        uint32_t bit;
        int value;
    } bits[] = {{0x10000, 1},   {0x20000, 2},   {0x40000, 4},   {0x80000, 8},
                {0x400000, 16}, {0x800000, 32}, {0x100000, 64}, {0x200000, 128}};
    int sum = 0;
    for (const auto &b : bits)
        if (qualifiers & b.bit) sum += b.value;
    return sum;
}

// command, rawargs, args (zero-separated, quotes removed, split outside quotes) and argc.
void SetUserMessageFields(VmState *state, const char *text)
{
    if (!text) text = "";
    const char *space = std::strchr(text, ' ');
    std::string command = space ? std::string(text, space) : std::string(text);
    std::string raw = space ? std::string(space + 1) : std::string();
    std::string args;
    int argc = 0;
    bool quoted = false, inArgument = false;
    for (char c : raw) {
        if (c == '"') {
            quoted = !quoted;
            // The quote itself starts an argument, so an empty pair of quotes counts as one empty
            // argument.
            if (!inArgument) {
                if (argc) args.push_back('\0');
                argc++;
                inArgument = true;
            }
            // A quote in the middle of a word only toggles the state, so a"b c"d becomes the
            // single argument ab cd.
            continue;
        }
        // A space just closes the argument; the next one starts at its first character. Several
        // spaces in a row therefore make no empty arguments.
        if (c == ' ' && !quoted) {
            inArgument = false;
            continue;
        }
        if (!inArgument) {
            // argc still holds the number of earlier arguments here, so the separator goes in
            // front of all but the first.
            if (argc) args.push_back('\0');
            argc++;
            inArgument = true;
        }
        args.push_back(c);
    }
    SetText(state, "command", command);
    SetText(state, "rawargs", raw);
    SetText(state, "args", args);
    SetInt(state, "argc", argc);
}

void SetDropFields(VmState *state, const char *paths)
{
    lua_pushstring(state, "dropfiles");
    lua_newtable(state);
    int count = 0;
    // The paths lie one behind the other, each ended by a zero byte, and an empty one ends the
    // list. A null pointer gives an empty table and a count of 0.
    for (const char *p = paths; p && *p; p += std::strlen(p) + 1) {
        lua_pushstring(state, p);
        // Indexes start at 0: two files are found at 0 and 1, with numdropfiles 2.
        VmRawSetIndex(state, -2, count++);
    }
    lua_settable(state, -3);
    SetInt(state, "numdropfiles", count);
}

// The fields of the message's kind, into the table on the stack top.
void FillFields(VmState *state, EventMessage *m)
{
    DisplayObject *display = m->display;
    switch (m->kind) {
    case EVMSG_BUTTON: {
        const vxBGPicButton *b = m->button;
        if (b) SetId(state, "id", b->id);
        SetText(state, "action", m->action);
        if (b) {
            SetInt(state, "x", b->x1);
            SetInt(state, "y", b->y1);
            // Both corners belong to the button, hence the + 1: x1 = 10 and x2 = 19 give a width
            // of 10.
            SetInt(state, "width", b->x2 - b->x1 + 1);
            SetInt(state, "height", b->y2 - b->y1 + 1);
            SetInt(state, "mousedown", b->pressed[0]);
            SetInt(state, "rightmousedown", b->pressed[1]);
            SetInt(state, "midmousedown", b->pressed[2]);
        }
        SetId(state, "display", DisplayId(display));
        if (b && b->kind == LAYERBUTTON) {
            const vxLayer *layer = static_cast<const vxLayer *>(b->layer);
            SetInt(state, "layer", GetLayerIndex(m->buttonOwner, layer));
            SetText(state, "layername", GetLayerName(layer));
        }
        break;
    }
    case EVMSG_KEY:
        SetText(state, "action", m->action);
        SetText(state, "key", m->key);
        SetId(state, "id", m->id);
        // Only the raw key actions carry modifiers, and these are the keys held now, while the
        // table is built.
        if (display && (!std::strcmp(m->action, "OnRawKeyDown") || !std::strcmp(m->action, "OnRawKeyUp")))
            SetInt(state, "modifiers", ModifierSum(GetDisplayQualifiers(display)));
        break;
    case EVMSG_SIZE: {
        SetText(state, "action", m->action);
        // The script gets unscaled sizes: 800 pixels at a factor of 2 are reported as 400. A
        // factor that is off or not positive counts as 1, which also avoids a division by zero.
        double factor =
            display && display->scaleFactorOn && display->scaleFactor > 0 ? display->scaleFactor : 1;
        SetInt(state, "width", display ? static_cast<int>(display->width / factor) : 0);
        SetInt(state, "height", display ? static_cast<int>(display->height / factor) : 0);
        SetId(state, "id", m->id);
        break;
    }
    case EVMSG_MOVE:
        SetText(state, "action", m->action);
        SetInt(state, "x", display ? display->x : 0);
        SetInt(state, "y", display ? display->y : 0);
        SetId(state, "id", m->id);
        break;
    case EVMSG_MOUSEMOVE:
        SetText(state, "action", m->action);
        SetInt(state, "x", m->a);
        SetInt(state, "y", m->b);
        SetId(state, "id", m->id);
        break;
    case EVMSG_MEDIA:
        // strcmp gives 0 on a match, so time and starts are set for media events other than the
        // two end events.
        if (std::strcmp(m->action, "OnMusicEnd") && std::strcmp(m->action, "OnVideoEnd")) {
            SetInt(state, "time", m->position);
            SetInt(state, "starts", m->count);
        }
        SetText(state, "action", m->action);
        SetId(state, "id", m->id);
        break;
    case EVMSG_USERMESSAGE:
    case EVMSG_USERMESSAGE2:
        SetText(state, "action", m->action);
        SetUserMessageFields(state, m->text);
        break;
    case EVMSG_MODESWITCH:
        SetText(state, "action", m->action);
        SetInt(state, "mode",
               display && (display->fullScreen || display->modeOptions.displayMode == DISPMODE_FULLSCREEN)
                   ? 2
                   : 1);
        // Unlike in the size event, these are the display's plain pixels, not divided by the scale
        // factor.
        SetInt(state, "width", display ? display->width : 0);
        SetInt(state, "height", display ? display->height : 0);
        SetId(state, "id", m->id);
        break;
    case EVMSG_DROPFILE:
        SetText(state, "action", m->action);
        SetId(state, "id", m->id);
        SetInt(state, "x", m->a);
        SetInt(state, "y", m->b);
        SetDropFields(state, m->text);
        break;
    case EVMSG_CONNECT:
        SetText(state, "action", m->action);
        SetId(state, "serverid", m->serverId);
        SetId(state, "clientid", m->clientId);
        break;
    case EVMSG_ORIENTATION:
        SetText(state, "action", m->action);
        SetId(state, "id", m->id);
        SetInt(state, "orientation", display ? display->orientation : 0);
        break;
    case EVMSG_FILLMUSICBUFFER:
        SetText(state, "action", m->action);
        SetId(state, "id", m->id);
        SetInt(state, "samples", m->position);
        SetInt(state, "count", m->count);
        break;
    case EVMSG_CUSTOM: {
        CustomEventType *custom = m->custom;
        // The plug-in adds its own fields to the table on the stack top and must leave it there.
        // The action is set afterwards, so it replaces a field of that name from the plug-in.
        if (custom && custom->fill && !custom->foreign)
            reinterpret_cast<void (*)(VmState *, int, void *)>(custom->fill)(state, custom->kind,
                                                                             m->customData);
        SetText(state, "action", m->action);
        break;
    }
    case EVMSG_APPLICATIONMESSAGE:
        SetText(state, "action", m->action);
        SetText(state, "message", m->text);
        SetText(state, "sender", m->sender);
        break;
    case EVMSG_MENUSELECT:
        SetText(state, "action", m->action);
        SetId(state, "id", m->id);
        SetText(state, "item", m->text);
        SetInt(state, "selected", m->c ? 1 : 0);
        break;
    case EVMSG_RUNFINISHED: {
        // The texts are copied into Lua strings here, since CallEventCallback frees the run once
        // the handler returns.
        auto *run = static_cast<OsProgramRun *>(m->object);
        SetText(state, "action", m->action);
        SetText(state, "program", run ? run->program : "");
        SetText(state, "args", run && run->arguments ? run->arguments : "");
        int userData = run ? RunningProgramUserData(run) : -1;
        if (userData != -1) SetRef(state, "runuserdata", userData);
        break;
    }
    case EVMSG_DIRECTORYCHANGED:
        SetId(state, "id", m->id);
        SetText(state, "action", m->action);
        SetText(state, "directory", m->text);
        break;
    default: // plain, interval, timeout, disconnect, data, touch, sensors
        SetText(state, "action", m->action);
        if (m->hasId) SetId(state, "id", m->id);
        break;
    }
    // Common to all kinds and set last, so it wins over a userdata field written by a plug-in.
    if (m->userData != -1) SetRef(state, "userdata", m->userData);
}

// The plug-in's push, the call and its finish for a three-callback custom event.
ErrorCode CallCustomHandler(VmState *state, EventMessage *m, int now, int top)
{
    CustomEventType *custom = m->custom;
    ErrorCode result = 0;
    if (m->handler != -1) {
        VmRawGetIndex(state, VM_REGISTRYINDEX, m->handler);
        int count = 0;
        // The arguments go on the stack above the function and the plug-in returns their number.
        // Without a push callback the handler is called with none.
        if (custom->push && !custom->foreign)
            count = reinterpret_cast<int (*)(VmState *, int, void *, int)>(custom->push)(state, custom->kind,
                                                                                         m->customData, now);
        if (count < 0) {
            // A count of -1 skips the handler without an error; a lower one carries an error code,
            // so -5 returns 5.
            result = count == -1 ? 0 : -count;
        } else {
            SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 1, 0);
            result = lua_pcall(state, count, 0, 0);
            SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 0, 0);
        }
        // Clears what is left in each case: an error message after a failed call, or the function
        // and any pushed values when the call was skipped.
        lua_settop(state, top);
    }
    // This runs whether the handler was missing, skipped, failed or fine, so the plug-in can rely
    // on it to close the event.
    if (custom->finish && !custom->foreign)
        reinterpret_cast<void (*)(VmState *, int, void *)>(custom->finish)(state, custom->kind,
                                                                           m->customData);
    return result;
}

} // namespace

// Calls the handler in m->handler, normally with one event table. With discard the stack ends as
// it began; without it, success leaves a copy of the table and then the handler's results above
// the old top. The result is 0, the call's error, or ERR_USERABORT.
ErrorCode CallEventCallback(VmState *state, EventMessage *m, int discard, int now)
{
    int top = lua_gettop(state);
    m->savedTop = top;
    ErrorCode result = 0;
    if (m->kind == EVMSG_CUSTOM && m->custom && m->custom->callbackKind == 1) {
        result = CallCustomHandler(state, m, now, top);
    } else {
        // Checked before anything is pushed, so this return leaves the stack unchanged.
        if (!VmCheckStack(state, 8)) return ERR_MEM;
        VmRawGetIndex(state, VM_REGISTRYINDEX, m->handler);
        lua_newtable(state);
        FillFields(state, m);
        // An event delivered at once takes the present time, a queued one the time it was stamped
        // with. Scripts see seconds since TimestampBase: a stamp of 102.5 with a base of 100 gives
        // 2.5.
        double seconds = now ? OsGetSeconds() : m->timestamp;
        SetInt(state, "timestamp", seconds - TimestampBase);
        if (!discard) {
            // The copy stays just above the old top as the wait's result.
            lua_pushvalue(state, -1);
            // With an old top of 3, the copy moves to 4, the function to 5 and the table to 6. The
            // call consumes 5 and 6, so the handler's first result lands at 5, which is top + 2.
            VmInsert(state, top + 1);
        }
        int music = m->kind == EVMSG_FILLMUSICBUFFER;
        if (music) Events.fillingMusicBuffer = 1;
        SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 1, 0);
        result = lua_pcall(state, 1, discard ? 0 : VM_MULTRET, 0);
        SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 0, 0);
        if (music) Events.fillingMusicBuffer = 0;
        // After an error this removes the error message and also the table's copy, so the caller
        // finds no half result.
        if (discard || result) lua_settop(state, top);
        // More than top + 1 means the handler returned something beyond the table's copy. Only
        // EVMSG_USERMESSAGE takes a reply, not EVMSG_USERMESSAGE2.
        if (!result && !discard && m->kind == EVMSG_USERMESSAGE && lua_gettop(state) > top + 1) {
            size_t length = 0;
            int error = 0;
            const char *reply = VmToStringResult(state, top + 2, &length, &error);
            if (error) {
                result = error;
            } else {
                // The reply gets its own memory because the Lua string may be collected once it
                // leaves the stack. The extra byte holds the terminator.
                m->reply = static_cast<char *>(MemAlloc(length + 1, 0));
                if (!m->reply) {
                    result = ERR_MEM;
                } else {
                    std::memcpy(m->reply, reply, length);
                    m->reply[length] = 0;
                }
            }
        }
    }
    // The run is freed after a failed handler as well, and the pointer is cleared so that the
    // message does not keep a dead one.
    if (m->kind == EVMSG_RUNFINISHED && m->object) {
        FreeRunningProgram(state, static_cast<OsProgramRun *>(m->object));
        m->object = nullptr;
    }
    // A quit requested meanwhile, by the handler or another thread, turns success into an abort.
    // An error from the handler itself takes precedence.
    if (!result && __atomic_load_n(&Events.quitPending, __ATOMIC_SEQ_CST)) return ERR_USERABORT;
    return result;
}

// Skips the queue: the handler runs inside this call, with its results discarded and the present
// time as timestamp. The data is given up in either case, even when no message could be filled, so
// the caller must not use it afterwards.
ErrorCode DeliverCustomEventNow(VmState *state, int kind, void *data)
{
    EventMessage message{};
    ErrorCode error = 0;
    if (FillCustomEventMessage(state, kind, data, &message)) error = CallEventCallback(state, &message, 1, 1);
    FreeEventData(state, kind, data);
    return error;
}

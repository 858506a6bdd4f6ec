// The dispatcher: one step of a pass over every source of events, in a fixed order, with
// the point where it stopped kept so that the next call resumes there.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/adapter/display_backend.h"
#include "display/adapter/display_routing.h"
#include "display/display.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "display/windows/display_windows.h"
#include "io/io.h"
#include "io/network/network_commands.h"
#include "kernel/events/event_queue.h"
#include "media/media.h"
#include "objects/bgpic/bgpic.h"
#include "platform/environment.h"
#include "platform/os_types.h"
#include "platform/system.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

#include <cstdio>
#include <cstring>

namespace
{

// Resume points, in the order of the pass.
enum : int {
    // In this state DispatchNextEvent clears the cursors before it begins the pass.
    ST_START = 0,
    ST_TIMER = 1,
    ST_ASYNC = 2,
    ST_MOUSEMOVE = 3,
    ST_PORT_OLD = 4,
    ST_MOUSEHANDLER = 5,
    ST_QUEUED = 6,
    ST_HOVER = 7,
    ST_HOVER_NEXT = 8,
    ST_UDP = 9,
    ST_SERVER = 10,
    ST_DATA = 11,
    ST_DISCONNECT = 12,
    ST_MUSIC = 13,
    ST_PORT = 14,
};

// The step each state resumes at.
enum : int {
    // The values must ascend in the order in which the steps run, because DispatchNextEvent runs a
    // step when the resumed step is less than or equal to it.
    STEP_MUSIC,
    STEP_TIMERS,
    STEP_ASYNC,
    STEP_MOUSEMOVE,
    STEP_UDP,
    STEP_SERVER,
    STEP_DATA,
    STEP_DISCONNECT,
    STEP_PORT,
    STEP_QUEUE,
    STEP_HOVER,
};

// Turns the stored state into the first step to run. Most states name the step that delivered
// last, so that it can go on from its cursor; an unknown state starts the whole pass.
int StepOf(int state)
{
    switch (state) {
    // Music resumes one step further on, so a buffer that keeps asking for data cannot hold up the
    // other sources.
    case ST_MUSIC:
        return STEP_TIMERS;
    case ST_TIMER:
        return STEP_TIMERS;
    case ST_ASYNC:
        return STEP_ASYNC;
    case ST_MOUSEMOVE:
        return STEP_MOUSEMOVE;
    case ST_UDP:
        return STEP_UDP;
    case ST_SERVER:
        return STEP_SERVER;
    case ST_DATA:
        return STEP_DATA;
    case ST_DISCONNECT:
        return STEP_DISCONNECT;
    case ST_PORT:
    case ST_PORT_OLD:
        return STEP_PORT;
    // Both resume in the queue step; QueueStep itself looks at the state to see whether the
    // current event still has to go to the buttons.
    case ST_MOUSEHANDLER:
    case ST_QUEUED:
        return STEP_QUEUE;
    case ST_HOVER:
    case ST_HOVER_NEXT:
        return STEP_HOVER;
    default:
        return STEP_MUSIC;
    }
}

// Where the display cursor stands in the display list, so that it can move to the successor
// of a display that is freed (the freed display's link is already gone then).
int CursorIndex = 0;
// The hover step is inside a display's button walk (its flag already cleared).
int HoverWalking = 0;

// Gives -1 for a display that is not in the list.
int IndexOfDisplay(const DisplayObject *display)
{
    int index = 0;
    for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d), index++)
        if (d == display) return index;
    return -1;
}

// The reverse of IndexOfDisplay; an index past the end gives null, which ends a walk over the
// displays.
DisplayObject *DisplayAt(int index)
{
    DisplayObject *d = FirstDisplay;
    for (int i = 0; d && i < index; i++)
        d = NextDisplay(d);
    return d;
}

// Sets the cursor and its index together. ForgetDispatcherDisplay relies on the index to find the
// successor of a freed display, so the two must not drift apart.
void SetDisplayCursor(DispatcherState *d, DisplayObject *display)
{
    d->displayCursor = display;
    CursorIndex = display ? IndexOfDisplay(display) : 0;
}

ObjectId IdOfDisplay(const DisplayObject *display)
{
    return ObjectId{display->header.id, display->header.handle};
}

// Window pixels to display coordinates: borders off, then the scale factors (truncated).
void ToDisplayPoint(const DisplayObject *display, int *x, int *y)
{
    // A scale that is not positive counts as 1, which also keeps the division from meeting zero.
    // With border 10 and scale 2, pixel 115 becomes 52.5 and is cut to 52.
    double sx = display->scaleX > 0 ? display->scaleX : 1.0;
    double sy = display->scaleY > 0 ? display->scaleY : 1.0;
    *x = static_cast<int>((*x - display->leftBorder) / sx);
    *y = static_cast<int>((*y - display->topBorder) / sy);
}

// Wipes the whole message before filling the common part, so callers must set their own fields
// after this call. Without a display, id and hasId stay empty for the caller to fill.
void NewMessage(EventMessage *m, DisplayObject *display, int kind, DisplayHandler handler, const char *action)
{
    *m = EventMessage{};
    m->display = display;
    m->kind = kind;
    m->handler = handler.handler;
    m->userData = handler.userData;
    StrCopy(m->action, sizeof m->action, action);
    if (display) {
        m->id = IdOfDisplay(display);
        m->hasId = 1;
    }
    // Queued events overwrite this in DeliverQueued with the time recorded in the event.
    m->timestamp = OsGetSeconds();
}

DisplayHandler ObjectHandler(int slot)
{
    return Events.objectHandlers[slot];
}

// As in every handler slot, -1 stands for no handler.
bool Installed(int slot)
{
    return Events.objectHandlers[slot].handler != -1;
}

// ---- Label-based handlers ----------------------------------------------------------------------

int NameMatchesKey(const LegacyEventHandler *h, int code)
{
    if (!h->keyName) return 0;
    char text[8];
    const char *name = KeyNameOfCode(code, 0);
    if (!name) {
        // A code without a table name is compared as a one-character text, so 65 is tried as "A".
        // Codes outside 1 to 255 cannot be written that way and never match.
        if (code <= 0 || code > 255) return 0;
        text[0] = static_cast<char>(code);
        text[1] = 0;
        name = text;
    }
    return CompareNoCase(name, h->keyName) == 0;
}

// The label a queued event triggers through handler h, or "" when none.
void LegacyLabel(const QueuedEventRecord &ev, const LegacyEventHandler *h, char *label, size_t size)
{
    label[0] = 0;
    // The fields a and b are a position only for mouse events, and only the click cases read the
    // result. For key events a is the down flag and c the key code. An event without a display
    // keeps its raw numbers.
    int x = ev.a, y = ev.b;
    if (ev.display) ToDisplayPoint(ev.display, &x, &y);
    bool inside = x >= h->x1 && x <= h->x2 && y >= h->y1 && y <= h->y2;
    switch (h->type) {
    case ONBUTTONCLICK:
        if (ev.kind == EVENT_LEFT && ev.c && inside) {
            // With allClicks one label serves every button, so the button's id is passed on
            // through lastEventCode. Otherwise the id is part of the label: button 3 gives
            // ONBUTTONCLICK3. The right-click, key and pointer-over labels work in the same way.
            if (Events.allClicks) {
                Events.lastEventCode = h->id;
                std::snprintf(label, size, "ONBUTTONCLICKALL");
            } else {
                std::snprintf(label, size, "ONBUTTONCLICK%d", h->id);
            }
        }
        break;
    case ONBUTTONRIGHTCLICK:
        if (ev.kind == EVENT_RIGHT && ev.c && inside) {
            if (Events.allRightClicks) {
                Events.lastEventCode = h->id;
                std::snprintf(label, size, "ONBUTTONRIGHTCLICKALL");
            } else {
                std::snprintf(label, size, "ONBUTTONRIGHTCLICK%d", h->id);
            }
        }
        break;
    case ONKEYDOWN:
        if (ev.kind == EVENT_KEY && ev.a && NameMatchesKey(h, ev.c)) {
            // The code is stored in both label forms, since one handler can match a key by name
            // only.
            Events.lastKeyCode = ev.c;
            if (Events.allKeys) {
                Events.lastEventCode = h->id;
                std::snprintf(label, size, "ONKEYDOWNALL");
            } else {
                std::snprintf(label, size, "ONKEYDOWN%d", h->id);
            }
        }
        break;
    case LEGACY_MOVEWINDOW:
        if (ev.kind == EVENT_MOVE) std::snprintf(label, size, "MOVEWINDOW");
        break;
    case LEGACY_SIZEWINDOW:
        if (ev.kind == EVENT_SIZE) std::snprintf(label, size, "SIZEWINDOW");
        break;
    case LEGACY_INACTIVEWINDOW:
        if (ev.kind == EVENT_INACTIVE) std::snprintf(label, size, "INACTIVEWINDOW");
        break;
    case LEGACY_ACTIVEWINDOW:
        if (ev.kind == EVENT_ACTIVE) std::snprintf(label, size, "ACTIVEWINDOW");
        break;
    case LEGACY_CLOSEWINDOW:
        if (ev.kind == EVENT_CLOSE) std::snprintf(label, size, "CLOSEWINDOW");
        break;
    default:
        break;
    }
}

void StoreLabelJump(int label)
{
    // The jump is kept relative to the current instruction: label 120 seen from instruction 100
    // gives 20.
    VmJumpOffset = label - VmCurrentInstruction;
}

// Walks the queue for the first event that jumps to a label; the queue mutex is held.
int LegacyQueueJump(VmState *state, EventMessage *m)
{
    QueuedEventRecord ev;
    // The outer loop runs over events and the inner one over handlers, so the oldest event that
    // has a label wins, whichever handler comes first. The events are only looked at here; one
    // leaves the queue only once its label is found.
    for (int n = 0; GetQueuedEvent(state, n, &ev, 0); n++) {
        for (LegacyEventHandler *h = Events.legacyHandlers; h; h = h->next) {
            if (!h->enabled) continue;
            char label[64];
            LegacyLabel(ev, h, label, sizeof label);
            if (!label[0]) continue;
            int index = LookupLabel(state, label);
            // The script has no such label, so the next handler gets its chance.
            if (index < 0) continue;
            DropEvents(state, n, 0);
            // The mutex is released on this path only. On a result of 0 it stays locked for
            // QueueStep.
            UnlockEventQueue();
            // The jump abandons the rest of the pass; the next call starts a new one.
            Events.dispatcher->state = ST_START;
            m->kind = EVMSG_LABELJUMP;
            StoreLabelJump(index);
            return -1;
        }
    }
    return 0;
}

// Tests where the pointer is now, not whether it moved, so a handler can fire again in pass after
// pass while the pointer rests on its area. Only the current display counts, and only while it is
// open.
int LegacyOverJump(VmState *state, EventMessage *m)
{
    DisplayObject *display = CurrentDisplay;
    if (!Events.legacyHandlers || !display || display->state != DISPSTATE_OPEN) return 0;
    int x = 0, y = 0;
    GetDisplayMousePos(display, &x, &y);
    ToDisplayPoint(display, &x, &y);
    for (LegacyEventHandler *h = Events.legacyHandlers; h; h = h->next) {
        if (!h->enabled || h->type != ONBUTTONOVER) continue;
        if (x < h->x1 || x > h->x2 || y < h->y1 || y > h->y2) continue;
        char label[64];
        if (Events.allOver) {
            Events.lastEventCode = h->id;
            std::snprintf(label, sizeof label, "ONBUTTONOVERALL");
        } else {
            std::snprintf(label, sizeof label, "ONBUTTONOVER%d", h->id);
        }
        // Set before the label look-up, so it names the area under the pointer even if the script
        // has no label for it.
        Events.handlerUnderPointer = h;
        int index = LookupLabel(state, label);
        if (index < 0) continue;
        Events.dispatcher->state = ST_START;
        m->kind = EVMSG_LABELJUMP;
        StoreLabelJump(index);
        return -1;
    }
    return 0;
}

// ---- Queued events ---------------------------------------------------------------------------

struct WindowKind {
    // One row ties a queued event kind to the display slot that takes it, the action name the
    // handler sees and the message kind that tells how the event's fields are to be read.
    int kind;
    int slot;
    const char *action;
    int message;
};

// Mouse, wheel, key and custom events have no row, because other functions handle them.
// QueuedMessage drops a kind that has neither a row nor a branch of its own.
const WindowKind WindowKinds[] = {
    {EVENT_MOVE, DISPHANDLER_MOVEWINDOW, "MoveWindow", EVMSG_MOVE},
    {EVENT_SIZE, DISPHANDLER_SIZEWINDOW, "SizeWindow", EVMSG_SIZE},
    {EVENT_INACTIVE, DISPHANDLER_INACTIVEWINDOW, "InactiveWindow", EVMSG_PLAIN},
    {EVENT_CLOSE, DISPHANDLER_CLOSEWINDOW, "CloseWindow", EVMSG_PLAIN},
    {EVENT_ACTIVE, DISPHANDLER_ACTIVEWINDOW, "ActiveWindow", EVMSG_PLAIN},
    {EVENT_HIDE, DISPHANDLER_HIDEWINDOW, "HideWindow", EVMSG_PLAIN},
    {EVENT_SHOW, DISPHANDLER_SHOWWINDOW, "ShowWindow", EVMSG_PLAIN},
    {EVENT_MODESWITCH, DISPHANDLER_MODESWITCH, "ModeSwitch", EVMSG_MODESWITCH},
    {EVENT_DROPFILE, DISPHANDLER_ONDROPFILE, "OnDropFile", EVMSG_DROPFILE},
    {EVENT_CLIPBOARDCHANGE, DISPHANDLER_CLIPBOARDCHANGE, "ClipboardChange", EVMSG_PLAIN},
    {EVENT_ORIENTATIONCHANGE, DISPHANDLER_ORIENTATIONCHANGE, "OrientationChange", EVMSG_ORIENTATION},
    {EVENT_SHOWKEYBOARD, DISPHANDLER_SHOWKEYBOARD, "ShowKeyboard", EVMSG_PLAIN},
    {EVENT_HIDEKEYBOARD, DISPHANDLER_HIDEKEYBOARD, "HideKeyboard", EVMSG_PLAIN},
    {EVENT_HOTKEY, DISPHANDLER_HOTKEY, "Hotkey", EVMSG_PLAIN},
    {EVENT_TRAYICON, DISPHANDLER_TRAYICON, "TrayIcon", EVMSG_PLAIN},
    {EVENT_TOUCH, DISPHANDLER_ONTOUCH, "OnTouch", EVMSG_TOUCH},
    {EVENT_APPLICATIONMESSAGE, DISPHANDLER_ONAPPLICATIONMESSAGE, "OnApplicationMessage",
     EVMSG_APPLICATIONMESSAGE},
    {EVENT_MENUSELECT, DISPHANDLER_ONMENUSELECT, "OnMenuSelect", EVMSG_MENUSELECT},
    {EVENT_DOCKYCLICK, DISPHANDLER_ONDOCKYCLICK, "OnDockyClick", EVMSG_PLAIN},
    {EVENT_ACCELEROMETER, DISPHANDLER_ONACCELEROMETER, "OnAccelerometer", EVMSG_ACCELEROMETER},
    {EVENT_GYROSCOPE, DISPHANDLER_ONGYROSCOPE, "OnGyroscope", EVMSG_GYROSCOPE},
};

const WindowKind *FindWindowKind(int kind)
{
    for (const WindowKind &w : WindowKinds)
        if (w.kind == kind) return &w;
    return nullptr;
}

// The mouse button index (left, right, middle) of a button kind, or -1.
int MouseIndex(int kind)
{
    return kind == EVENT_LEFT ? 0 : kind == EVENT_RIGHT ? 1 : kind == EVENT_MIDDLE ? 2 : -1;
}

// The display's own handler of a mouse or wheel event: slot and action, or -1.
int MouseHandlerSlot(const QueuedEventRecord &ev, const char **action)
{
    // A pressed value of -1 matches any state, as wheel events have no press and release.
    static const struct {
        int kind, pressed, slot;
        const char *action;
    } table[] = {
        {EVENT_LEFT, 1, DISPHANDLER_ONMOUSEDOWN, "OnMouseDown"},
        {EVENT_LEFT, 0, DISPHANDLER_ONMOUSEUP, "OnMouseUp"},
        {EVENT_RIGHT, 1, DISPHANDLER_ONRIGHTMOUSEDOWN, "OnRightMouseDown"},
        {EVENT_RIGHT, 0, DISPHANDLER_ONRIGHTMOUSEUP, "OnRightMouseUp"},
        {EVENT_MIDDLE, 1, DISPHANDLER_ONMIDMOUSEDOWN, "OnMidMouseDown"},
        {EVENT_MIDDLE, 0, DISPHANDLER_ONMIDMOUSEUP, "OnMidMouseUp"},
        {EVENT_WHEELUP, -1, DISPHANDLER_ONWHEELUP, "OnWheelUp"},
        {EVENT_WHEELDOWN, -1, DISPHANDLER_ONWHEELDOWN, "OnWheelDown"},
    };
    for (const auto &row : table) {
        if (row.kind != ev.kind) continue;
        if (row.pressed != -1 && row.pressed != (ev.c ? 1 : 0)) continue;
        *action = row.action;
        return row.slot;
    }
    return -1;
}

// Declared ahead because KeyText falls back on it.
void CharacterText(int code, char *out, size_t size);

// The text a key handler receives for a key code.
void KeyText(int code, int raw, char *out, size_t size)
{
    // Raw handlers search the name table from entry 0, the others from KEY_TABLE_FROM_ESC. A code
    // without a name in that range goes on to the texts below; 273, for instance, then gives a
    // line break.
    if (const char *name = KeyNameOfCode(code, raw ? 0 : KEY_TABLE_FROM_ESC)) {
        StrCopy(out, size, name);
        return;
    }
    switch (code) {
    case 272:
        StrCopy(out, size, "        ");
        return;
    case 273:
    case 274:
        StrCopy(out, size, "\n");
        return;
    case 276:
        StrCopy(out, size, " ");
        return;
    default:
        break;
    }
    CharacterText(code, out, size);
}

// Expects room for at least two bytes, as the branch without UTF-8 writes the character and its
// terminator without looking at size. Code 233 gives the two bytes C3 A9 in UTF-8 mode and the
// single byte E9 otherwise.
void CharacterText(int code, char *out, size_t size)
{
    if (code <= 0) {
        out[0] = 0;
        return;
    }
    if (Utf8Mode) {
        char buffer[8];
        int n = Utf8Encode(buffer, static_cast<uint32_t>(code));
        // A count that is not positive leaves an empty text.
        buffer[n > 0 ? n : 0] = 0;
        StrCopy(out, size, buffer);
    } else {
        out[0] = static_cast<char>(code & 0xFF);
        out[1] = 0;
    }
}

// Frees the current event's data and forgets it.
void ReleaseCurrent(VmState *state, DispatcherState *d)
{
    // The kind is needed as well as the pointer, since FreeEventData picks the way of freeing by
    // kind.
    if (d->hasCurrent && d->current.data) FreeEventData(state, d->current.kind, d->current.data);
    d->current.data = nullptr;
    d->hasCurrent = 0;
}

// Hands the current queued event to a handler: the mutex is released first.
ErrorCode DeliverQueued(VmState *state, DispatcherState *d, EventMessage *m, int resume)
{
    // The handler may run for long or use the queue itself, so it must not run under the mutex.
    // Callers return straight after this without unlocking again.
    UnlockEventQueue();
    // Stored before the call, so that a check for events made inside the handler resumes behind
    // this event instead of repeating it.
    d->state = resume;
    m->timestamp = d->current.seconds;
    void *data = d->current.data;
    ErrorCode error = CallEventCallback(state, m, 0, 0);
    // A check inside the handler may have moved the dispatcher on to another event.
    if (resume == ST_QUEUED && d->hasCurrent && d->current.data == data) ReleaseCurrent(state, d);
    return error;
}

// The buttons of the event's display take a mouse event: 1 when delivered (result in *error).
int DeliverToButtons(VmState *state, DispatcherState *d, EventMessage *m, ErrorCode *error)
{
    const QueuedEventRecord &ev = d->current;
    int index = MouseIndex(ev.kind);
    DisplayObject *display = ev.display;
    // Only the three mouse buttons reach picture buttons, and only on a display that has a
    // background picture.
    if (index < 0 || !display || !display->bgpic) return 0;
    BGPicRecord *bgpic = display->bgpic;
    int x = ev.a, y = ev.b;
    ToDisplayPoint(display, &x, &y);
    int pressed = ev.c ? 1 : 0;
    vxBGPicButton *taken = nullptr;
    // The first active button in list order under the pointer takes a press. A release goes only
    // to a button that is under the pointer and also took the press, so pressing on one button and
    // releasing on another gives no OnMouseUp.
    for (vxBGPicButton *b = FirstButton(bgpic); b; b = b->next) {
        if (!IsButtonActive(b) || !ButtonHitTest(display, b, x, y)) continue;
        if (pressed) {
            b->pressed[index] = 1;
            taken = b;
            break;
        }
        if (b->pressed[index]) {
            b->pressed[index] = 0;
            taken = b;
            break;
        }
    }
    if (!taken) {
        // The release hit no pressed button, so the marks are cleared; otherwise HoverDisplay
        // would go on treating the button as held.
        if (!pressed)
            for (vxBGPicButton *b = FirstButton(bgpic); b; b = b->next)
                if (b->enabled) b->pressed[index] = 0;
        return 0;
    }
    // Indexed by mouse button, then by pressed: a right press is [1][1], BUTTON_ONRIGHTMOUSEDOWN.
    // The action table must keep the same layout.
    static const int slots[3][2] = {{BUTTON_ONMOUSEUP, BUTTON_ONMOUSEDOWN},
                                    {BUTTON_ONRIGHTMOUSEUP, BUTTON_ONRIGHTMOUSEDOWN},
                                    {BUTTON_ONMIDMOUSEUP, BUTTON_ONMIDMOUSEDOWN}};
    static const char *const actions[3][2] = {{"OnMouseUp", "OnMouseDown"},
                                              {"OnRightMouseUp", "OnRightMouseDown"},
                                              {"OnMidMouseUp", "OnMidMouseDown"}};
    int handler = taken->handlers[slots[index][pressed]];
    // The pressed mark has been updated already, so hovering works even for buttons without a
    // mouse handler.
    if (handler == -1) return 0;
    NewMessage(m, display, EVMSG_BUTTON, DisplayHandler{handler, taken->userData}, actions[index][pressed]);
    m->buttonOwner = bgpic;
    m->button = taken;
    // Replaces the display's id that NewMessage filled in.
    m->id = taken->id;
    *error = DeliverQueued(state, d, m, ST_QUEUED);
    return 1;
}

// Fills the message for a queued event that a display handler takes: 1 when one does.
int QueuedMessage(VmState *state, DispatcherState *d, EventMessage *m)
{
    const QueuedEventRecord &ev = d->current;
    DisplayObject *display = ev.display;
    // Custom events come first because they need no display, while everything below reads the
    // display's handlers.
    if (ev.kind >= EVENT_CUSTOM_FIRST) return FillCustomEventMessage(state, ev.kind, ev.data, m);
    if (ev.kind == EVENT_KEY || ev.kind == EVENT_RAWKEY) {
        bool raw = ev.kind == EVENT_RAWKEY;
        // For key events a tells down from up and c holds the key code.
        int slot = raw ? (ev.a ? DISPHANDLER_ONRAWKEYDOWN : DISPHANDLER_ONRAWKEYUP)
                       : (ev.a ? DISPHANDLER_ONKEYDOWN : DISPHANDLER_ONKEYUP);
        if (display->handlers[slot].handler == -1) return 0;
        const char *action = raw ? (ev.a ? "OnRawKeyDown" : "OnRawKeyUp") : (ev.a ? "OnKeyDown" : "OnKeyUp");
        NewMessage(m, display, EVMSG_KEY, display->handlers[slot], action);
        KeyText(ev.c, raw, m->key, sizeof m->key);
        return 1;
    }
    if (ev.kind == EVENT_VANILLAKEY) {
        if (display->handlers[DISPHANDLER_VANILLAKEY].handler == -1) return 0;
        NewMessage(m, display, EVMSG_KEY, display->handlers[DISPHANDLER_VANILLAKEY], "VanillaKey");
        CharacterText(ev.c, m->key, sizeof m->key);
        return 1;
    }
    const WindowKind *w = FindWindowKind(ev.kind);
    if (!w || display->handlers[w->slot].handler == -1) return 0;
    NewMessage(m, display, w->message, display->handlers[w->slot], w->action);
    // The three numbers go through unchanged; their meaning depends on the message kind from the
    // table.
    m->a = ev.a;
    m->b = ev.b;
    m->c = ev.c;
    if (ev.kind == EVENT_DROPFILE || ev.kind == EVENT_MENUSELECT)
        m->text = static_cast<const char *>(ev.data);
    if (ev.kind == EVENT_APPLICATIONMESSAGE && ev.data) {
        m->text = static_cast<const char *>(ev.data);
        // The data holds two texts one after the other: the sender starts right behind the
        // terminator of the message. Both point into the event's data, which lives only until
        // ReleaseCurrent.
        m->sender = m->text + std::strlen(m->text) + 1;
    }
    return 1;
}

// Re-opens a display in the other mode for a mode switch under a display adapter.
ErrorCode AdapterModeSwitch(VmState *state, DisplayObject *display)
{
    // Either sign of full screen counts, and the mode is then flipped to the other one before the
    // display is opened again.
    bool full = display->fullScreen || display->modeOptions.displayMode == DISPMODE_FULLSCREEN;
    display->modeOptions.displayMode = full ? DISPMODE_WINDOWED : DISPMODE_FULLSCREEN;
    return RealizeDisplay(state, display, 5);
}

// Step 13: the queued events, with the mutex held on entry. 1 when something was delivered
// or an error ended the step (in *error); the mutex is released then.
int QueueStep(VmState *state, DispatcherState *d, int *callbackRan, EventMessage *m, ErrorCode *error)
{
    // The display's own handler has run for this event in an earlier call. The event is still
    // current and now goes to the picture's buttons without a new one being fetched.
    bool atButtons = d->state == ST_MOUSEHANDLER && d->hasCurrent;
    if (d->state == ST_MOUSEHANDLER && !d->hasCurrent) atButtons = false;
    for (;;) {
        if (!atButtons) {
            // Every continue in this loop comes back here, so this is also where events that
            // nobody took are freed.
            ReleaseCurrent(state, d);
            if (!GetQueuedEvent(state, 0, &d->current, 1)) break;
            // The event leaves the queue before anything handles it. From here on d->current holds
            // its data, and ReleaseCurrent frees it.
            DropEvents(state, 0, 0);
            d->hasCurrent = 1;
        }
        QueuedEventRecord &ev = d->current;
        if (!atButtons) {
            if (ev.kind == 0) continue;
            if (ev.kind == EVENT_QUIT) {
                // The event is released before the unlock, as no later round of the loop will do
                // it.
                ReleaseCurrent(state, d);
                UnlockEventQueue();
                *error = ERR_USERABORT;
                return 1;
            }
            if (ev.kind == EVENT_CALLBACK) {
                auto *call = static_cast<EventCallbackData *>(ev.data);
                int result = 0;
                if (call && call->function) {
                    // The function runs without the mutex, so it can post events itself. The loop
                    // expects the mutex to be held again afterwards.
                    UnlockEventQueue();
                    result = call->function(call->argument);
                    LockEventQueue();
                }
                ReleaseCurrent(state, d);
                // A result other than 0 ends the step and is returned as the error. With 0 the
                // caller learns through callbackRan that something ran, and the loop goes on to
                // the next event.
                if (result) {
                    UnlockEventQueue();
                    *error = result;
                    return 1;
                }
                *callbackRan = 1;
                continue;
            }
            // Built-in events mean nothing without their display; custom events never need one.
            if (ev.kind < EVENT_CUSTOM_FIRST && !ev.display) continue;
            // The backend does not switch modes itself, so the display is opened again here. On
            // success the event continues to the ModeSwitch handler below.
            if (ev.kind == EVENT_MODESWITCH && !DisplayBack().switchesModes) {
                UnlockEventQueue();
                ErrorCode e = AdapterModeSwitch(state, ev.display);
                LockEventQueue();
                if (e) {
                    ReleaseCurrent(state, d);
                    UnlockEventQueue();
                    *error = e;
                    return 1;
                }
            }
            const char *action = nullptr;
            int slot = ev.kind < EVENT_CUSTOM_FIRST ? MouseHandlerSlot(ev, &action) : -1;
            if (slot >= 0) {
                if (ev.display->handlers[slot].handler != -1) {
                    // The display's handler comes before the buttons. ST_MOUSEHANDLER keeps the
                    // event current, so one left press can run the display's OnMouseDown in this
                    // call and a button's OnMouseDown in the next.
                    NewMessage(m, ev.display, EVMSG_PLAIN, ev.display->handlers[slot], action);
                    *error = DeliverQueued(state, d, m, ST_MOUSEHANDLER);
                    return 1;
                }
            }
        }
        atButtons = false;
        // The display may have gone while its own handler ran.
        if (ev.kind < EVENT_CUSTOM_FIRST && !ev.display) continue;
        // Mouse button events end here whether or not a button takes them. Wheel events go on, but
        // QueuedMessage has no entry for them and they are dropped.
        if (MouseIndex(ev.kind) >= 0) {
            if (DeliverToButtons(state, d, m, error)) return 1;
            continue;
        }
        if (QueuedMessage(state, d, m)) {
            *error = DeliverQueued(state, d, m, ST_QUEUED);
            return 1;
        }
    }
    // The queue is empty and the mutex is still held; DispatchNextEvent unlocks it.
    return 0;
}

// ---- Button hover -----------------------------------------------------------------------------

// Step 16 for one display: 1 when a hover event was delivered.
int HoverDisplay(VmState *state, DispatcherState *d, DisplayObject *display, EventMessage *m,
                 ErrorCode *error)
{
    BGPicRecord *bgpic = display->bgpic;
    // Taken once per display and movement. The pointer position and the two buttons found here
    // stay fixed while later calls resume the walk, so each button is judged against the same
    // moment.
    if (!HoverWalking) {
        display->mouseMoved = 0;
        if (!bgpic) return 0;
        int x = 0, y = 0;
        GetDisplayMousePos(display, &x, &y);
        ToDisplayPoint(display, &x, &y);
        d->pressedButton = nullptr;
        d->hoverButton = nullptr;
        for (vxBGPicButton *b = FirstButton(bgpic); b; b = b->next) {
            if (!IsButtonActive(b)) continue;
            // The first match in list order wins for both, as with presses in DeliverToButtons.
            if (!d->pressedButton && (b->pressed[0] || b->pressed[1] || b->pressed[2])) d->pressedButton = b;
            if (!d->hoverButton && ButtonHitTest(display, b, x, y)) d->hoverButton = b;
        }
        d->buttonCursor = FirstButton(bgpic);
        HoverWalking = 1;
    }
    // Reached by a resumed walk whose picture was taken off the display since the last call.
    if (!bgpic) {
        HoverWalking = 0;
        return 0;
    }
    while (vxBGPicButton *b = d->buttonCursor) {
        // Moved on before a handler can run, so the walk does not depend on this button surviving.
        // MoveHoverCursorsOff does the same for the successor if that one is freed.
        d->buttonCursor = b->next;
        if (!IsButtonActive(b)) continue;
        // While a button is held, only that button gets hover events.
        if (d->pressedButton && b != d->pressedButton) continue;
        vxBGPicButton *target = nullptr;
        int slot = -1;
        // The pointer has newly arrived on this button. Any other button that still counts as
        // under the pointer must be left first, so that the script sees OnMouseOut before
        // OnMouseOver.
        if (b == d->hoverButton && !b->pointerOver) {
            if (!d->pressedButton) {
                vxBGPicButton *out = nullptr;
                for (vxBGPicButton *o = FirstButton(bgpic); o; o = o->next) {
                    if (o == b || !o->pointerOver || !IsButtonActive(o)) continue;
                    o->pointerOver = 0;
                    if (!out && o->handlers[BUTTON_ONMOUSEOUT] != -1) out = o;
                }
                if (out) {
                    // Starts again at the head so that this button is met once more. Say B
                    // precedes A in the list and the pointer goes from A to B: B is met first, A
                    // gets OnMouseOut, and the second walk gives B its OnMouseOver. With A first,
                    // the branch for leaving a button handles A and no restart is needed.
                    d->buttonCursor = FirstButton(bgpic);
                    d->restartAfterOut = 1;
                    target = out;
                    slot = BUTTON_ONMOUSEOUT;
                }
            }
            if (!target) {
                // Marked even without a handler, so that a later departure is noticed.
                b->pointerOver = 1;
                d->restartAfterOut = 0;
                if (b->handlers[BUTTON_ONMOUSEOVER] != -1) {
                    target = b;
                    slot = BUTTON_ONMOUSEOVER;
                }
            }
        } else if (b != d->hoverButton && b->pointerOver) {
            b->pointerOver = 0;
            if (b->handlers[BUTTON_ONMOUSEOUT] != -1) {
                target = b;
                slot = BUTTON_ONMOUSEOUT;
            }
        }
        if (!target) continue;
        NewMessage(m, display, EVMSG_BUTTON, DisplayHandler{target->handlers[slot], target->userData},
                   slot == BUTTON_ONMOUSEOVER ? "OnMouseOver" : "OnMouseOut");
        m->buttonOwner = bgpic;
        m->button = target;
        m->id = target->id;
        // HoverWalking stays set, so the next call goes on with the rest of this display's
        // buttons.
        d->state = ST_HOVER;
        *error = CallEventCallback(state, m, 0, 1);
        return 1;
    }
    HoverWalking = 0;
    return 0;
}

// ---- The other sources ---------------------------------------------------------------------

ErrorCode DeliverNow(VmState *state, DispatcherState *d, EventMessage *m, int resume)
{
    // The state is stored before the handler runs, so a check for events inside it goes on from
    // here.
    d->state = resume;
    return CallEventCallback(state, m, 0, 1);
}

// Steps 6 to 9: one network source walked from its cursor.
using NetworkPoll = int (*)(ObjectHeader *object, ObjectId *newId);

// The four wrappers give the polls one signature for the table. The casts rely on the object
// header lying at the start of each record.
int PollUdp(ObjectHeader *o, ObjectId *)
{
    return PollUdpData(reinterpret_cast<UDPObject *>(o));
}
// The only poll that fills the second id, that of the accepted client.
int PollAccept(ObjectHeader *o, ObjectId *id)
{
    return PollServerAccept(reinterpret_cast<ServerObject *>(o), id);
}
int PollData(ObjectHeader *o, ObjectId *)
{
    return PollConnectionData(reinterpret_cast<ClientObject *>(o));
}
int PollClosed(ObjectHeader *o, ObjectId *)
{
    return PollConnectionClosed(reinterpret_cast<ClientObject *>(o));
}

struct NetworkStep {
    int step, resume, slot, message;
    const char *action;
    // Pointers to the global list head and cursor, so the walk survives between calls and always
    // reads the current head.
    ObjectHeader **list, **cursor;
    NetworkPoll poll;
};

// DispatchNextEvent runs the rows from top to bottom. The last two share a list and a cursor, and
// data comes before disconnects, so every connection is asked for data before any is asked whether
// it was closed.
const NetworkStep NetworkSteps[] = {
    {STEP_UDP, ST_UDP, OBJHANDLER_ONRECEIVEUDPDATA, EVMSG_RECEIVEUDPDATA, "OnReceiveUDPData", &UdpObjectList,
     &UdpObjectCursor, PollUdp},
    {STEP_SERVER, ST_SERVER, OBJHANDLER_ONCONNECT, EVMSG_CONNECT, "OnConnect", &ServerList, &ServerCursor,
     PollAccept},
    {STEP_DATA, ST_DATA, OBJHANDLER_ONRECEIVEDATA, EVMSG_RECEIVEDATA, "OnReceiveData", &ConnectionList,
     &ConnectionCursor, PollData},
    {STEP_DISCONNECT, ST_DISCONNECT, OBJHANDLER_ONDISCONNECT, EVMSG_DISCONNECT, "OnDisconnect",
     &ConnectionList, &ConnectionCursor, PollClosed},
};

int NetworkEvent(VmState *state, DispatcherState *d, const NetworkStep &s, bool resuming, EventMessage *m,
                 ErrorCode *error)
{
    // Without a handler the source is not polled at all.
    if (!Installed(s.slot)) return 0;
    // A new walk starts at the head; a resumed one goes on behind the object that delivered last.
    // An object therefore delivers at most one event of this sort per pass.
    if (!resuming) *s.cursor = *s.list;
    while (ObjectHeader *object = *s.cursor) {
        *s.cursor = object->next;
        ObjectId newId{0, nullptr};
        if (!s.poll(object, &newId)) continue;
        NewMessage(m, nullptr, s.message, ObjectHandler(s.slot), s.action);
        ObjectId id{object->id, object->handle};
        // A connection involves two objects, so it uses two fields of its own and leaves hasId
        // unset.
        if (s.message == EVMSG_CONNECT) {
            m->serverId = id;
            m->clientId = newId;
        } else {
            m->id = id;
            m->hasId = 1;
        }
        *error = DeliverNow(state, d, m, s.resume);
        return 1;
    }
    return 0;
}

struct AsyncKind {
    int kind, slot, message;
    const char *action;
};

const AsyncKind AsyncKinds[] = {
    {5, OBJHANDLER_ONSAMPLEEND, EVMSG_MEDIA, "OnSampleEnd"},
    {6, OBJHANDLER_ONSAMPLELOOP, EVMSG_MEDIA, "OnSampleLoop"},
    {7, OBJHANDLER_ONMUSICEND, EVMSG_MEDIA, "OnMusicEnd"},
    {8, OBJHANDLER_ONVIDEOEND, EVMSG_MEDIA, "OnVideoEnd"},
    {10, OBJHANDLER_RUNFINISHED, EVMSG_RUNFINISHED, "RunFinished"},
    {11, OBJHANDLER_DIRECTORYCHANGED, EVMSG_DIRECTORYCHANGED, "DirectoryChanged"},
};

int AsyncEvent(VmState *state, DispatcherState *d, EventMessage *m, ErrorCode *error)
{
    // If no handler of this group is installed, nothing is taken from the queue. Once there is at
    // least one, events of the kinds without a handler are discarded as they come up.
    bool any = false;
    for (const AsyncKind &k : AsyncKinds)
        any = any || Installed(k.slot);
    if (!any) return 0;
    int kind = 0, time = 0, count = 0;
    ObjectId id{0, nullptr};
    while (PopAsyncEvent(&kind, &id, &time, &count)) {
        const AsyncKind *k = nullptr;
        for (const AsyncKind &row : AsyncKinds)
            if (row.kind == kind) k = &row;
        if (!k || !Installed(k->slot)) {
            // Nobody takes it; a finished program's record goes with its event.
            if (kind == 10 && id.handle) FreeRunningProgram(state, static_cast<OsProgramRun *>(id.handle));
            continue;
        }
        NewMessage(m, nullptr, k->message, ObjectHandler(k->slot), k->action);
        if (k->message == EVMSG_RUNFINISHED) {
            // The finished program travels as its record, not as an object id.
            m->object = id.handle;
        } else {
            m->id = id;
            m->hasId = 1;
        }
        m->position = time;
        m->count = count;
        *error = DeliverNow(state, d, m, ST_ASYNC);
        return 1;
    }
    return 0;
}

// Step 3, one node at a time from the cursor: 1 when an interval or timeout was delivered.
int TimerEvent(VmState *state, DispatcherState *d, bool resuming, EventMessage *m, ErrorCode *error)
{
    if (Events.timerAdapter) return 0;
    // A null cursor after a delivery means the walk had reached its end. Passing it on would look
    // the same as starting a new walk.
    if (resuming && !d->timerCursor) return 0;
    OsTimer *cursor = resuming ? d->timerCursor : nullptr;
    do {
        int kind = OSTIMER_NOTHING;
        ObjectId key{0, nullptr};
        OsTimer *next = OsPollTimers(cursor, &kind, &key);
        // Kept before the delivery, so the next call polls the timer that follows this one.
        d->timerCursor = next;
        cursor = next;
        if (kind == OSTIMER_ADDTIMEOUT) {
            TimeoutObject *timeout = nullptr;
            // The object behind the timer is gone. In this loop continue jumps to the test of
            // cursor, so the walk moves on or ends.
            if (FindTimeout(key, &timeout) || !timeout) continue;
            TimeoutObject *previous = nullptr;
            // Finds the list neighbour in front of the timeout, which DeliverTimeout takes as
            // well; it stays null when the timeout is at the head.
            for (ObjectHeader *h = Events.timeouts; h && h != &timeout->header; h = h->next)
                previous = reinterpret_cast<TimeoutObject *>(h);
            d->state = ST_TIMER;
            *error = DeliverTimeout(state, m, timeout, previous, key, 0);
            return 1;
        }
        if (kind == OSTIMER_ADDINTERVAL) {
            IntervalObject *interval = nullptr;
            // An interval whose function is -1 has nothing to call and is passed over.
            if (FindInterval(key, &interval) || !interval || interval->function == -1) continue;
            d->state = ST_TIMER;
            *error = DeliverInterval(state, m, interval, key, 0);
            return 1;
        }
    } while (cursor);
    return 0;
}

void ResetCursors(DispatcherState *d)
{
    d->timerCursor = nullptr;
    d->buttonCursor = nullptr;
    d->hoverButton = nullptr;
    d->pressedButton = nullptr;
    d->restartAfterOut = 0;
    SetDisplayCursor(d, nullptr);
    HoverWalking = 0;
}

} // namespace

// Delivers at most one event to a handler per call and returns that handler's error, or -1 after a
// label jump. Callers repeat the call; each one resumes behind the last delivery until a pass ends
// with m->kind still EVMSG_NONE and a result of 0.
ErrorCode DispatchNextEvent(VmState *state, int noOver, void *, int *callbackRan, EventMessage *m)
{
    *callbackRan = 0;
    m->kind = EVMSG_NONE;
    DispatcherState *d = Events.dispatcher;
    if (!d) return 0;
    if (d->state == ST_START) ResetCursors(d);
    int step = StepOf(d->state);
    // step decides which sources are skipped, resume whether the first one continues from its
    // cursor. After ST_SERVER, everything up to UDP is skipped, the servers go on from their
    // cursor and the connections start at the head of their list.
    int resume = d->state;
    ErrorCode error = 0;

    if (step <= STEP_MUSIC) {
        ObjectId id{0, nullptr};
        int samples = 0, count = 0;
        if (FindMusicToRefill(&id, &samples, &count)) {
            d->state = ST_MUSIC;
            return DeliverFillMusicBuffer(state, m, id, samples, count, 0);
        }
    }
    if (step <= STEP_TIMERS) {
        if (TimerEvent(state, d, resume == ST_TIMER, m, &error)) return error;
    }
    if (step <= STEP_ASYNC) {
        if (AsyncEvent(state, d, m, &error)) return error;
    }
    if (step <= STEP_MOUSEMOVE) {
        DisplayObject *display = resume == ST_MOUSEMOVE ? d->displayCursor : FirstDisplay;
        for (; display; display = NextDisplay(display)) {
            // mouseMoved is only read here. The hover step of the same pass needs it too and
            // clears it.
            if (display->handlers[DISPHANDLER_ONMOUSEMOVE].handler == -1 || !display->mouseMoved) continue;
            // The cursor already stands on the next display when the handler runs, so the handler
            // may free this one.
            SetDisplayCursor(d, NextDisplay(display));
            NewMessage(m, display, EVMSG_MOUSEMOVE, display->handlers[DISPHANDLER_ONMOUSEMOVE],
                       "OnMouseMove");
            // The position is read at delivery, so several movements since the last pass arrive as
            // one event with the latest point.
            GetDisplayMousePos(display, &m->a, &m->b);
            ToDisplayPoint(display, &m->a, &m->b);
            return DeliverNow(state, d, m, ST_MOUSEMOVE);
        }
        SetDisplayCursor(d, nullptr);
    }
    for (const NetworkStep &s : NetworkSteps) {
        if (step > s.step) continue;
        if (NetworkEvent(state, d, s, resume == s.resume, m, &error)) return error;
    }
    if (step <= STEP_PORT) {
        // Messages without a handler are taken out and freed, so they do not pile up.
        while (void *message = OsGetPortMessage()) {
            if (!Installed(OBJHANDLER_ONUSERMESSAGE)) {
                MemFree(message);
                continue;
            }
            NewMessage(m, nullptr, EVMSG_USERMESSAGE2, ObjectHandler(OBJHANDLER_ONUSERMESSAGE),
                       "OnUserMessage");
            m->text = static_cast<const char *>(message);
            error = DeliverNow(state, d, m, ST_PORT);
            MemFree(message);
            // The text has just been freed and must not be reached through the message.
            m->text = nullptr;
            return error;
        }
    }
    if (step <= STEP_QUEUE) {
        ExpireEvents(state);
        LockEventQueue();
        // Label handlers look at the queue only when the pass arrives here afresh. After a queued
        // delivery, the rest of the queue goes to the other handlers first.
        if (d->state != ST_MOUSEHANDLER && d->state != ST_QUEUED && Events.legacyHandlers) {
            if (LegacyQueueJump(state, m)) return -1;
        }
        // QueueStep has released the mutex when it returns 1; on 0 it is still held, hence the
        // unlock that follows.
        if (QueueStep(state, d, callbackRan, m, &error)) return error;
        UnlockEventQueue();
        // noOver suppresses only the pointer-over labels, which would otherwise fire for a resting
        // pointer.
        if (!noOver && LegacyOverJump(state, m)) return -1;
    }
    // Step 16: button hover, display by display.
    DisplayObject *display = resume == ST_HOVER        ? d->displayCursor
                             : resume == ST_HOVER_NEXT ? NextDisplay(d->displayCursor)
                                                       : FirstDisplay;
    // A walk that is not being resumed must take a fresh look at the pointer.
    if (resume != ST_HOVER) HoverWalking = 0;
    while (display) {
        SetDisplayCursor(d, display);
        // Displays whose pointer has not moved are skipped, unless their button walk is still
        // under way.
        if ((HoverWalking || display->mouseMoved) && HoverDisplay(state, d, display, m, &error)) return error;
        HoverWalking = 0;
        display = NextDisplay(display);
    }
    d->state = ST_START;
    ResetCursors(d);
    return 0;
}

// Expects the display to be out of the display list already, since it looks up positions in the
// shortened list.
void ForgetDispatcherDisplay(DisplayObject *display)
{
    DispatcherState *d = Events.dispatcher;
    if (!d || !display) return;
    // The event stays current without its display; QueueStep then skips it and frees its data.
    if (d->hasCurrent && d->current.display == display) d->current.display = nullptr;
    if (d->displayCursor == display) {
        // Its successor has slid into its place in the list.
        d->displayCursor = DisplayAt(CursorIndex);
        HoverWalking = 0;
        // These point at buttons of the freed display's picture, and the next display begins a
        // walk of its own.
        d->buttonCursor = d->hoverButton = d->pressedButton = nullptr;
    } else if (d->displayCursor) {
        // A display in front of the cursor may have gone: with the cursor on C at index 2, freeing
        // A makes the index 1.
        CursorIndex = IndexOfDisplay(d->displayCursor);
    }
}

int FillCustomEventMessage(VmState *, int kind, void *data, EventMessage *m)
{
    for (CustomEventType *c = Events.customEvents; c; c = c->next) {
        if (c->kind != kind) continue;
        // Without a script handler the event is passed over, except for callback kind 1, which
        // gets its message all the same.
        if (c->slot.handler == -1 && c->callbackKind != 1) return 0;
        NewMessage(m, nullptr, EVMSG_CUSTOM, c->slot, c->name ? c->name : "");
        m->custom = c;
        m->customData = data;
        return 1;
    }
    return 0;
}

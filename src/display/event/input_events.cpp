// Input that plug-ins feed in (display adapters from any thread): display fields written,
// events queued, and the main thread's wait woken; also the quit and menu events of the
// window layer.
#include "display/event/event_handlers.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/displays/display_list.h"
#include "display/geometry/display_geometry.h"
#include "kernel/errors/error_slots.h"
#include "platform/app.h"
#include "platform/bitmaps.h"
#include "platform/time_console.h"

#include <climits>
#include <cstring>

namespace
{

// The type numbers PostInputEventCore accepts. A number that is not listed here and lies below
// EVENT_CUSTOM_FIRST passes without effect: PostInputCore returns 0 and queues nothing.
enum : int {
    INPUT_QUIT = 0,
    INPUT_CALLBACK = 1,
    INPUT_MOUSE = 3,
    INPUT_KEY = 4,
    INPUT_CLOSE = 5,
    INPUT_SIZE = 6,
    INPUT_MOVE = 7,
    INPUT_SHOWHIDE = 8,
    INPUT_ACTIVATE = 9,
    INPUT_VANILLAKEY = 10,
    INPUT_DROPFILE = 11,
    INPUT_RAWKEY = 12,
    INPUT_WHEEL = 13,
};

// Quit options as the platform reports them (OsGetDisplayAttribute selectors).
enum : int { QUITOPTION_CTRLC = 8, QUITOPTION_LEFTMOUSE = 9, QUITOPTION_ESCAPE = 10 };

// Qualifier bits of key events (the MOD* script constants).
enum : int {
    // Tested with &, so the left or the right key alone is enough: qualifiers of 32 against 48
    // give 32, which is nonzero.
    QUALIFIER_CONTROL = 16 | 32, // MODLCONTROL, MODRCONTROL
    QUALIFIER_COMMAND = 64 | 128 // MODLCOMMAND, MODRCOMMAND
};

constexpr int KEYCODE_ESC = 275;
constexpr int KEYCODE_RETURN = 274;

bool QuitOption(int option)
{
    return OsGetDisplayAttribute(nullptr, option) != 0;
}

// Whether the type names a display it cannot do without (1344 when it is missing).
bool NeedsDisplay(int type)
{
    switch (type) {
    case INPUT_MOUSE:
    case INPUT_CLOSE:
    case INPUT_SIZE:
    case INPUT_MOVE:
    case INPUT_SHOWHIDE:
    case INPUT_ACTIVATE:
    case INPUT_DROPFILE:
    case INPUT_WHEEL:
        return true;
    default:
        return false;
    }
}

// The three key types are in this set but not in NeedsDisplay, so a key for a display that is gone
// is dropped with result 0, while a mouse or size input for it is an error.
bool UsesDisplay(int type)
{
    return NeedsDisplay(type) || type == INPUT_KEY || type == INPUT_VANILLAKEY || type == INPUT_RAWKEY;
}

// Record fields are pointer-sized; where that is 64 bits, only the low 32 are kept.
int32_t Word(intptr_t value)
{
    return static_cast<int32_t>(value);
}

// The events one input causes, queued after the display's fields are written.
struct Posts {
    // ApplyInput collects these under the display list lock and PostInputCore queues them once the
    // lock is released. Two places are enough because the largest case, a key release that also
    // switches the mode, adds two; Add does not check the bound, so an input with a third event
    // needs a longer array.
    struct Post {
        DisplayObject *display;
        int32_t kind, a, b, c;
        void *data;
    } list[2];
    int count = 0;
    bool quit = false;
    void Add(DisplayObject *display, int32_t kind, int32_t a, int32_t b, int32_t c, void *data = nullptr)
    {
        list[count++] = Post{display, kind, a, b, c, data};
    }
};

// A key code from outside indexes the key states: both ends are checked.
bool KeyCodeUsable(intptr_t code)
{
    // The upper end is the int range, not KEYCODE_MAX: a larger code is still queued as an event
    // and only skips the key state table.
    return code >= 0 && code <= INT32_MAX;
}

// Writes the display's fields for the input and says what to post; 0 or an error.
ErrorCode ApplyInput(VmState *state, DisplayObject *display, int type, const vxInputEvent *r, Posts *posts)
{
    switch (type) {
    case INPUT_MOUSE:
        // Buttons 1 to 3 become index 0 to 2 in both arrays, so c = 2 writes mouseButtons[1] and
        // queues EVENT_RIGHT. Another value of c means the pointer moved.
        if (r->c >= 1 && r->c <= 3) {
            static const int32_t kinds[] = {EVENT_LEFT, EVENT_RIGHT, EVENT_MIDDLE};
            display->mouseButtons[r->c - 1] = Word(r->d);
            posts->Add(display, kinds[r->c - 1], Word(r->a), Word(r->b), Word(r->d));
            if (r->c == 1 && r->d && QuitOption(QUITOPTION_LEFTMOUSE)) posts->quit = true;
        } else {
            // A move queues no event. It leaves a time and a flag on the display, so a burst of
            // moves cannot fill the queue.
            OsGetTime(&display->mouseMoveTime);
            display->mouseMoved = 1;
        }
        break;
    case INPUT_KEY: {
        // An unusable code leaves the posts empty and still returns 0, so the input is dropped
        // without an error.
        if (!KeyCodeUsable(r->a)) break;
        int code = static_cast<int>(r->a);
        int pressed = r->b ? 1 : 0;
        int qualifiers = Word(r->c);
        if (code <= KEYCODE_MAX) display->keyStates[code] = static_cast<uint8_t>(pressed);
        posts->Add(display, EVENT_KEY, pressed, qualifiers, code);
        if (pressed && code == KEYCODE_ESC && QuitOption(QUITOPTION_ESCAPE)) posts->quit = true;
        if (pressed && (code == 'c' || code == 'C') && (qualifiers & QUALIFIER_CONTROL) &&
            QuitOption(QUITOPTION_CTRLC))
            posts->quit = true;
        // The mode switch comes on the release of Return with a command key held, and only for a
        // display that is alone on its monitor, allows switching and has no requester open. The
        // ordinary key event is queued ahead of it.
        if (!pressed && code == KEYCODE_RETURN && (qualifiers & QUALIFIER_COMMAND) &&
            IsSoleDisplayOnMonitor(display) && !(display->flags & DISPFLAG_NOMODESWITCH) &&
            !display->requesterOpen)
            posts->Add(display, EVENT_MODESWITCH, 0, 0, 0);
        break;
    }
    case INPUT_CLOSE:
        posts->Add(display, EVENT_CLOSE, 0, 0, 0);
        break;
    case INPUT_SIZE:
        // The size change itself happens here, still under the list lock. If it fails, the return
        // comes before Add, so no size event is queued for a size the display did not take.
        if (ErrorCode error = ApplyDisplayBGPic(state, display, KEEPPOSITION, KEEPPOSITION, Word(r->a),
                                                Word(r->b), display->smoothScaling, 0, 0, 0))
            return error;
        posts->Add(display, EVENT_SIZE, 0, 0, 0);
        break;
    case INPUT_MOVE:
        display->x = Word(r->a);
        display->y = Word(r->b);
        posts->Add(display, EVENT_MOVE, 0, 0, 0);
        break;
    case INPUT_SHOWHIDE:
        display->state = r->a ? DISPSTATE_OPEN : DISPSTATE_MINIMIZED;
        posts->Add(display, r->a ? EVENT_SHOW : EVENT_HIDE, 0, 0, 0);
        break;
    case INPUT_ACTIVATE:
        // The complement is taken of a uint32_t so that just the active bit is cleared and the
        // other flags stay.
        display->flags =
            r->a ? display->flags | DISPFLAG_ACTIVE : display->flags & ~uint32_t{DISPFLAG_ACTIVE};
        posts->Add(display, r->a ? EVENT_ACTIVE : EVENT_INACTIVE, 0, 0, 0);
        break;
    case INPUT_VANILLAKEY:
        posts->Add(display, EVENT_VANILLAKEY, 0, 0, Word(r->a));
        break;
    case INPUT_DROPFILE:
        // The pointer in c travels with the event from here on; Post releases it if the queue does
        // not take it.
        posts->Add(display, EVENT_DROPFILE, Word(r->a), Word(r->b), 0, reinterpret_cast<void *>(r->c));
        break;
    case INPUT_RAWKEY: {
        if (!KeyCodeUsable(r->a)) break;
        int code = static_cast<int>(r->a);
        int pressed = r->b ? 1 : 0;
        // Raw keys have their own part of keyStates: raw code 65 goes to DISPLAY_RAWKEY_BASE + 65
        // and leaves the state of ordinary key 65 alone.
        if (code <= KEYCODE_MAX)
            display->keyStates[DISPLAY_RAWKEY_BASE + code] = static_cast<uint8_t>(pressed);
        posts->Add(display, EVENT_RAWKEY, pressed, 0, code);
        break;
    }
    case INPUT_WHEEL:
        // A wheel step of 0 counts as down. The record's own position is not used; the event
        // carries the display's last known pointer position.
        posts->Add(display, r->b <= 0 ? EVENT_WHEELDOWN : EVENT_WHEELUP, display->lastMouseX,
                   display->lastMouseY, 0);
        break;
    default:
        break;
    }
    return 0;
}

// Data that was meant for the queue goes the way of a dropped event.
void ReleaseData(VmState *state, int kind, void *data)
{
    if (data) EventDataFree(state, kind, data);
}

// 0, or 1528 when the queue ran out of memory; data not queued is released.
ErrorCode Post(VmState *state, const Posts::Post &post)
{
    // A result of 1 means queued and a negative one means no memory. Anything else is a dropped
    // event: its data is released too, but the caller gets 0.
    int queued = PostEvent(post.display, post.kind, post.a, post.b, post.c, post.data);
    if (queued != 1) ReleaseData(state, post.kind, post.data);
    return queued < 0 ? ERR_ADDSYSEVENT : 0;
}

ErrorCode PostInputCore(VmState *state, int type, const vxInputEvent *record)
{
    // Quit carries no data, so it is handled before the record is looked at and may come with a
    // null one.
    if (type == INPUT_QUIT) return PostQuitEvent() < 0 ? ERR_ADDSYSEVENT : 0;
    if (!record)
        return UsesDisplay(type) || type == INPUT_CALLBACK || type >= EVENT_CUSTOM_FIRST ? ERR_WRONGUSAGE : 0;
    if (type == INPUT_CALLBACK) {
        // The main thread would call it blindly.
        if (!record->display) return ERR_WRONGUSAGE;
        // The event can outlive this call, so function and argument are copied out of the record.
        // The function pointer travels in the display field and its argument in a.
        auto *copy = static_cast<EventCallbackData *>(MemAlloc(sizeof(EventCallbackData), 1));
        if (!copy) return ERR_MEM;
        copy->function = reinterpret_cast<int (*)(void *)>(record->display);
        copy->argument = reinterpret_cast<void *>(record->a);
        return Post(state, Posts::Post{nullptr, EVENT_CALLBACK, 0, 0, 0, copy});
    }
    // For custom events the record pointer itself is the event's data and is not copied, which is
    // why the const is cast away.
    if (type >= EVENT_CUSTOM_FIRST)
        return Post(state, Posts::Post{nullptr, type, 0, 0, 0, const_cast<vxInputEvent *>(record)});
    if (!UsesDisplay(type)) return 0;

    // The list lock keeps the display from being freed while its fields are written.
    Posts posts;
    LockDisplayList();
    DisplayObject *display = nullptr;
    // The range is checked before narrowing: an id of 4294967297 would otherwise shrink to 1 and
    // hit display 1.
    bool found = record->display >= INT_MIN && record->display <= INT_MAX &&
                 FindDisplay(ObjectId{static_cast<int32_t>(record->display), nullptr}, &display) == 0;
    ErrorCode error = 0;
    if (!found) {
        if (NeedsDisplay(type)) {
            SetErrorNumber(Word(record->display));
            error = ERR_FINDDISPLAY;
        }
    } else {
        error = ApplyInput(state, display, type, record, &posts);
    }
    UnlockDisplayList();
    // No event took over the data of a failed or undeliverable input, so it is released here. For
    // a key without its display, error is still 0.
    if (error || !found) {
        ReleaseInputEventData(state, type, record);
        return error;
    }
    // A failed post does not stop the second one; the first error is the one returned.
    for (int i = 0; i < posts.count; i++)
        if (ErrorCode postError = Post(state, posts.list[i])) error = error ? error : postError;
    // The quit is posted after the input's own events, even when one of them failed, and does not
    // replace an earlier error.
    if (posts.quit && PostQuitEvent() < 0 && !error) error = ERR_ADDSYSEVENT;
    return error;
}

} // namespace

ErrorCode PostInputEventCore(VmState *state, int type, const vxInputEvent *record)
{
    ErrorCode error = PostInputCore(state, type, record);
    // The wake follows the queuing, so the woken thread finds the events. It also comes after an
    // error, since part of the input may have been queued.
    WakeEventLoop();
    return error;
}

// Only file drops and custom events own data; for other types this does nothing. It must not be
// called for a record whose event was queued, as the queue then holds the same pointer.
void ReleaseInputEventData(VmState *state, int type, const vxInputEvent *record)
{
    if (!record) return;
    if (type == INPUT_DROPFILE)
        ReleaseData(state, EVENT_DROPFILE, reinterpret_cast<void *>(record->c));
    else if (type >= EVENT_CUSTOM_FIRST)
        ReleaseData(state, type, const_cast<vxInputEvent *>(record));
}

// The flag is set before the event is queued, so CallEventCallback sees the quit even if the queue
// has no memory for it. The result is that of PostEvent.
int PostQuitEvent()
{
    // Plug-ins set it from any thread; the main thread reads it between calls.
    __atomic_store_n(&Events.quitPending, 1, __ATOMIC_SEQ_CST);
    return PostEvent(nullptr, EVENT_QUIT, 0, 0, 0, nullptr);
}

void PostMenuSelectEvent(DisplayObject *display, const char *itemId, int checked)
{
    const char *text = itemId ? itemId : "";
    // The terminator is counted, so "save" takes 5 bytes and a null id, sent as an empty text,
    // takes 1.
    size_t length = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(MemAlloc(length, 0));
    if (!copy) return;
    std::memcpy(copy, text, length);
    if (PostEvent(display, EVENT_MENUSELECT, 0, 0, checked, copy) != 1)
        ReleaseData(nullptr, EVENT_MENUSELECT, copy);
}

void WakeEventLoop()
{
    OsPostWakeEvent();
}

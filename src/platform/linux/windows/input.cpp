// Window input: SDL's keyboard, text, mouse, window and drop events become queued events
// and the flags the pump acts on. Each translation reads only the event's own fields.
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/events/event_queue.h"
#include "platform/clipboard.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/windows/menu_strip.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/time_console.h"
#include "platform/window.h"

#include <cstring>

// Routes each SDL event to the display that owns its window, updates that display's state and
// posts queued events for it. OsTranslateEvent offers the event to the menu strip first, then
// finds the OsDisplayData by window id and calls Keyboard, Text, Button, Window or Drop. A
// character key needs two SDL events: Keyboard notes the scancode, Text supplies the character,
// and keyCodes keeps it for the release. Dropped paths gather in dropBuffer until the drop
// completes. Keyboard calls soleDisplayOnMonitor through OsWindowUpcalls, so that entry has to be
// callable by the time Alt+Return arrives.
OsWindowUpcallRecord OsWindowUpcalls;

namespace
{

// Kinds of queued events posted here.
enum : int32_t {
    EV_LEFT = 1,
    EV_RIGHT = 2,
    EV_KEY = 3,
    EV_MOVE = 4,
    EV_SIZE = 5,
    EV_INACTIVE = 6,
    EV_CLOSE = 7,
    EV_ACTIVE = 8,
    EV_HIDE = 9,
    EV_SHOW = 10,
    EV_WHEELUP = 11,
    EV_WHEELDOWN = 12,
    EV_MODESWITCH = 13,
    EV_DROPFILE = 14,
    EV_MIDDLE = 16,
    // Carries one UTF-16 unit of typed text and has no release, while EV_KEY and EV_RAWKEY come
    // with a pressed flag of 1 or 0.
    EV_VANILLAKEY = 28,
    EV_RAWKEY = 29,
};

struct KeyId {
    SDL_Keycode key;
    int id;
};

// Keys the runtime names by id (the same id for the raw key and the key).
constexpr KeyId SpecialKeys[] = {
    {SDLK_BACKSPACE, 271}, {SDLK_TAB, 272},      {SDLK_RETURN, 274}, {SDLK_KP_ENTER, 273}, {SDLK_ESCAPE, 275},
    {SDLK_SPACE, 276},     {SDLK_DELETE, 277},   {SDLK_UP, 256},     {SDLK_DOWN, 257},     {SDLK_RIGHT, 258},
    {SDLK_LEFT, 259},      {SDLK_HELP, 260},     {SDLK_INSERT, 260}, {SDLK_HOME, 281},     {SDLK_END, 282},
    {SDLK_PAGEUP, 283},    {SDLK_PAGEDOWN, 284},
};

// The ids do not run on without a break (F10 is 270, F11 is 278), so they are looked up and not
// computed.
constexpr KeyId FunctionKeys[] = {
    {SDLK_F1, 261},  {SDLK_F2, 262},  {SDLK_F3, 263},  {SDLK_F4, 264},  {SDLK_F5, 265},  {SDLK_F6, 266},
    {SDLK_F7, 267},  {SDLK_F8, 268},  {SDLK_F9, 269},  {SDLK_F10, 270}, {SDLK_F11, 278}, {SDLK_F12, 279},
    {SDLK_F13, 287}, {SDLK_F14, 288}, {SDLK_F15, 289}, {SDLK_F16, 290},
};

// These ids serve raw keys only. Keyboard uses this table a second time to keep keypad keys away
// from the special key codes.
constexpr KeyId KeypadKeys[] = {
    {SDLK_KP_0, 291},     {SDLK_KP_1, 292},      {SDLK_KP_2, 293},        {SDLK_KP_3, 294},
    {SDLK_KP_4, 295},     {SDLK_KP_5, 296},      {SDLK_KP_6, 297},        {SDLK_KP_7, 298},
    {SDLK_KP_8, 299},     {SDLK_KP_9, 300},      {SDLK_KP_MULTIPLY, 301}, {SDLK_KP_PLUS, 302},
    {SDLK_KP_MINUS, 303}, {SDLK_KP_PERIOD, 304}, {SDLK_KP_DIVIDE, 305},
};

struct Modifier {
    SDL_Keycode key;
    int id;
    // The key's own bit in modifierMask; left and right keys have separate bits, so releasing one
    // leaves the other held.
    uint32_t bit;
};

constexpr Modifier Modifiers[] = {
    {SDLK_LSHIFT, 306, 0x10000}, {SDLK_RSHIFT, 307, 0x20000}, {SDLK_LALT, 308, 0x40000},
    {SDLK_RALT, 309, 0x80000},   {SDLK_LCTRL, 312, 0x400000}, {SDLK_RCTRL, 313, 0x800000},
    {SDLK_LGUI, 310, 0x100000},  {SDLK_RGUI, 311, 0x200000},
};

// Returns 0 when the key is not in the table, which callers read as "not found"; no table entry
// may therefore use id 0.
int Lookup(const KeyId *table, size_t count, SDL_Keycode key)
{
    for (size_t i = 0; i < count; i++)
        if (table[i].key == key) return table[i].id;
    return 0;
}

// Takes the entry count from the array type, so a table can grow without a count to keep in step.
template <size_t N> int Lookup(const KeyId (&table)[N], SDL_Keycode key)
{
    return Lookup(table, N, key);
}

void Post(OsDisplayData *data, int32_t kind, int32_t a, int32_t b, int32_t c)
{
    // The null last argument means no buffer travels with the event; Drop calls PostEvent itself
    // because it has one.
    PostEvent(data->display, kind, a, b, c, nullptr);
}

void SetKeyState(DisplayObject *display, int index, int pressed)
{
    // An index outside the table is ignored, so callers may pass any code without checking it
    // first.
    if (index >= 0 && index < DISPLAY_KEY_STATES) display->keyStates[index] = static_cast<uint8_t>(pressed);
}

// Gives a raw id that does not depend on Shift: letters map to their capitals, so SDLK_a (97)
// becomes 65, and digits keep their character code. Other keys give 0, and Keyboard then posts no
// raw event.
int RawKeyOf(SDL_Keycode key)
{
    if (int id = Lookup(KeypadKeys, key)) return id;
    if (int id = Lookup(FunctionKeys, key)) return id;
    if (int id = Lookup(SpecialKeys, key)) return id;
    // The key's own character on the current layout without modifiers.
    if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    if (key >= '0' && key <= '9') return key;
    return 0;
}

// Pointer positions as the display code reads them: the display's own plus its borders (the
// menu strip), which the dispatcher takes off again.
int WindowX(const OsDisplayData *data, int x)
{
    return x - OsOriginX(data) + data->display->leftBorder;
}
int WindowY(const OsDisplayData *data, int y)
{
    return y - OsOriginY(data) + data->display->topBorder;
}

// Either sign counts: the display's own flag or the display mode set in its options.
bool Fullscreen(const DisplayObject *display)
{
    return display->fullScreen || display->modeOptions.displayMode == DISPMODE_FULLSCREEN;
}

void Keyboard(OsDisplayData *data, const SDL_KeyboardEvent &event)
{
    DisplayObject *display = data->display;
    int pressed = event.type == SDL_KEYDOWN ? 1 : 0;
    SDL_Keycode key = event.keysym.sym;
    int scancode = event.keysym.scancode;
    uint16_t mod = event.keysym.mod;
    // Modifier keys are handled completely here and return, so they post a raw key event but no
    // EV_KEY.
    for (const Modifier &m : Modifiers) {
        if (m.key != key) continue;
        bool down = data->modifierMask & m.bit;
        // Key repeat sends further presses while the key is held; only a change of state is
        // recorded and posted.
        if (down == static_cast<bool>(pressed)) return;
        if (pressed)
            data->modifierMask |= m.bit | 0x80000000u;
        else
            data->modifierMask = (data->modifierMask & ~m.bit) & ~0x80000000u;
        SetKeyState(display, DISPLAY_RAWKEY_BASE + m.id, pressed);
        Post(data, EV_RAWKEY, pressed, 0, m.id);
        return;
    }
    if (int raw = RawKeyOf(key)) {
        SetKeyState(display, DISPLAY_RAWKEY_BASE + raw, pressed);
        Post(data, EV_RAWKEY, pressed, 0, raw);
    }
    // Only the flag is set for Ctrl+C. The raw key event has already been posted above, but no
    // EV_KEY follows.
    if ((mod & KMOD_CTRL) && key == SDLK_c) {
        if (pressed) data->ctrlCSeen = 1;
        return;
    }
    // Alt+Return toggles between window and full screen.
    if ((mod & KMOD_ALT) && key == SDLK_RETURN) {
        // When any of these conditions fails, control falls through and Return is treated as an
        // ordinary key with code 274.
        if (OsWindowUpcalls.soleDisplayOnMonitor(display) && !(display->flags & DISPFLAG_NOMODESWITCH) &&
            !display->requesterOpen) {
            // The switch waits for the release. The press is swallowed as well, so neither half
            // reaches the script as EV_KEY.
            if (!pressed) {
                data->pendingModeSwitch = Fullscreen(display) ? 0 : 1;
                Post(data, EV_MODESWITCH, 0, 0, 0);
            }
            return;
        }
    }
    int code = Lookup(FunctionKeys, key);
    // Keypad digits and operators keep code 0 and go on to the text path, so their EV_KEY carries
    // the typed character. Keypad Enter is in SpecialKeys and gets 273.
    if (!code && !Lookup(KeypadKeys, key)) code = Lookup(SpecialKeys, key);
    if (code) {
        SetKeyState(display, code, pressed);
        Post(data, EV_KEY, pressed, 0, code);
        // 275 is the id of Escape in SpecialKeys.
        if (code == 275 && pressed) data->escapeSeen = 1;
        return;
    }
    // The scancode indexes keyCodes below and in Text, so values outside 0 to 511 must stop here.
    if (scancode < 0 || scancode >= 512) return;
    if (pressed) {
        if (mod & (KMOD_CTRL | KMOD_GUI)) {
            // No text comes with these modifiers: the key's own character is the code.
            if (key > 0 && key < 255) {
                // Remembered by scancode so that the release can post the same code. SDL gives
                // keys without a character values far above 255, and the range test leaves them
                // out.
                data->keyCodes[scancode] = static_cast<uint16_t>(key);
                SetKeyState(display, key, 1);
                Post(data, EV_KEY, 1, 0, key);
            }
            return;
        }
        // The character (shift and layout applied) arrives with the text input that follows.
        data->textKeyScancode = scancode;
        return;
    }
    // The release repeats the code stored at the press and does not work it out again. Shift+A
    // stores 65; if Shift goes up first, the release still posts 65 and not 97. Zero means that no
    // press was posted for this key, so no release is posted either.
    if (int down = data->keyCodes[scancode]) {
        data->keyCodes[scancode] = 0;
        SetKeyState(display, down, 0);
        Post(data, EV_KEY, 0, 0, down);
    }
}

void Text(OsDisplayData *data, const SDL_TextInputEvent &event)
{
    const char *text = event.text;
    // Bounded by the size of the event's array, so the scan stays inside it even without a
    // terminating zero.
    size_t length = strnlen(text, sizeof(event.text));
    size_t at = 0;
    bool first = true;
    while (at < length) {
        uint32_t cp = 0;
        size_t used = static_cast<size_t>(Utf8DecodeLenient(text + at, text + length, &cp));
        // Without progress the loop would never end, so the rest of the text is given up.
        if (used == 0) break;
        at += used;
        // Only the first character belongs to the key just pressed. Text that arrives with no key
        // waiting, such as from an input method, posts EV_VANILLAKEY alone.
        if (first && data->textKeyScancode >= 0) {
            if (cp < 255) {
                data->keyCodes[data->textKeyScancode] = static_cast<uint16_t>(cp);
                SetKeyState(data->display, static_cast<int>(cp), 1);
                Post(data, EV_KEY, 1, 0, static_cast<int32_t>(cp));
            }
            // Cleared even when the character is too large for a key code, so that later text is
            // not tied to this key.
            data->textKeyScancode = -1;
        }
        first = false;
        // Characters above 0xFFFF go out as two surrogates, high one first. U+1F600 leaves 0xF600
        // after the subtraction, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            Post(data, EV_VANILLAKEY, 0, 0, static_cast<int32_t>(0xD800 + (cp >> 10)));
            Post(data, EV_VANILLAKEY, 0, 0, static_cast<int32_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            Post(data, EV_VANILLAKEY, 0, 0, static_cast<int32_t>(cp));
        }
    }
}

void Button(OsDisplayData *data, const SDL_MouseButtonEvent &event)
{
    DisplayObject *display = data->display;
    // A backfill display takes no clicks, and its stored mouse state stays as it was.
    if (display->backfillDisplay) return;
    int pressed = event.type == SDL_MOUSEBUTTONDOWN ? 1 : 0;
    int kind = 0;
    int index = 0;
    switch (event.button) {
    case SDL_BUTTON_LEFT:
        kind = EV_LEFT;
        index = 0;
        break;
    case SDL_BUTTON_RIGHT:
        kind = EV_RIGHT;
        index = 1;
        break;
    case SDL_BUTTON_MIDDLE:
        kind = EV_MIDDLE;
        index = 2;
        break;
    default:
        // Extra buttons have no event kind and no slot in mouseButtons, so they are dropped before
        // any state changes.
        return;
    }
    int x = WindowX(data, event.x);
    int y = WindowY(data, event.y);
    // The position is stored with the click too, so it is right even when no motion event came
    // before it.
    display->lastMouseX = x;
    display->lastMouseY = y;
    display->mouseButtons[index] = pressed;
    Post(data, kind, x, y, pressed);
}

void Window(OsDisplayData *data, const SDL_WindowEvent &event)
{
    DisplayObject *display = data->display;
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        // Marks the whole back store, because any part of the window may need drawing again after
        // it is shown or uncovered.
        if (data->backStore) OsMarkDirty(data, 0, 0, data->backStore->w, data->backStore->h);
        OsPresentDisplay(data);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        data->active = 1;
        Post(data, EV_ACTIVE, 0, 0, 0);
        OsApplyDisplayPointer(data);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        data->active = 0;
        // Keys held at this moment may be released while another window has the focus; clearing
        // the table keeps them from reading as still down.
        std::memset(display->keyStates, 0, sizeof(display->keyStates));
        Post(data, EV_INACTIVE, 0, 0, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        // In full screen the stored position stays that of the window. A move to the position
        // already stored is not news and posts nothing.
        if (Fullscreen(display) || (event.data1 == display->x && event.data2 == display->y)) break;
        display->x = event.data1;
        display->y = event.data2;
        Post(data, EV_MOVE, 0, 0, 0);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // The back store already has this size, so neither it nor the display needs a change.
        if (data->backStore && data->backStore->w == event.data1 && data->backStore->h == event.data2) break;
        OsMakeBackStore(data, event.data1, event.data2);
        if (Fullscreen(display)) {
            // The display keeps its size in full screen and is centred in the window: 1280 wide in
            // 1920 gives an offset of 320 on each side. No EV_SIZE is posted.
            data->offsetX = (event.data1 - display->width) / 2;
            data->offsetY = (event.data2 - display->height) / 2;
            break;
        }
        // The window size includes the borders, and the display's width and height do not.
        int width = event.data1 - display->horizontalBorders;
        int height = event.data2 - display->verticalBorders;
        // The display may already have the new size. The back store has been rebuilt by then, but
        // the script gets no event.
        if (width == display->width && height == display->height) break;
        display->width = width;
        display->height = height;
        Post(data, EV_SIZE, 0, 0, 0);
        data->sizeChangePending = 1;
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        display->state = DISPSTATE_MINIMIZED;
        Post(data, EV_HIDE, 0, 0, 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // SDL can report a restore for a window that was not minimized, for example after
        // maximizing; only a return from minimized posts EV_SHOW.
        if (display->state != DISPSTATE_MINIMIZED) break;
        display->state = DISPSTATE_OPEN;
        Post(data, EV_SHOW, 0, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Post(data, EV_CLOSE, 0, 0, 0);
        data->closeRequested = 1;
        break;
    default:
        break;
    }
}

// Appends one dropped path (UTF-8 from the system) in the runtime's encoding.
void AddDroppedFile(OsDisplayData *data, const char *path)
{
    size_t size = std::strlen(path) + 1;
    auto *converted = static_cast<char *>(MemAlloc(size, 0));
    if (!converted) return;
    // A path that cannot be converted is left out, while the other paths of the same drop go on.
    if (!OsSystemToRuntimePath(path, converted, size, 0)) {
        MemFree(converted);
        return;
    }
    // The terminating zero is counted and separates the paths; the extra byte holds a second zero
    // that ends the list. "/a" and "/bc" need 3 + 4 + 1 = 8 bytes and leave dropLength at 7, so
    // the next path would overwrite the second zero.
    size_t length = std::strlen(converted) + 1;
    auto *grown = static_cast<char *>(MemRealloc(data->dropBuffer, data->dropLength + length + 1));
    // When the buffer cannot grow, the old one stays in place with the paths gathered so far.
    if (grown) {
        std::memcpy(grown + data->dropLength, converted, length);
        data->dropLength += length;
        grown[data->dropLength] = 0;
        data->dropBuffer = grown;
    }
    MemFree(converted);
}

void Drop(const SDL_DropEvent &event)
{
    OsDisplayData *data = OsDisplayDataForWindow(event.windowID);
    if (!data) return;
    switch (event.type) {
    case SDL_DROPBEGIN:
        // Discards paths left from a drop that never completed, so that they do not mix with the
        // new ones.
        MemFree(data->dropBuffer);
        data->dropBuffer = nullptr;
        data->dropLength = 0;
        break;
    case SDL_DROPFILE:
        // Without watchDrops no path is gathered, and DROPCOMPLETE then finds no buffer and posts
        // nothing.
        if (data->watchDrops && event.file) AddDroppedFile(data, event.file);
        break;
    case SDL_DROPCOMPLETE: {
        char *buffer = data->dropBuffer;
        // The buffer leaves the display data before it is posted, so it has one owner at a time.
        // The queue has it when PostEvent returns 1; otherwise it is freed here.
        data->dropBuffer = nullptr;
        data->dropLength = 0;
        if (!buffer) break;
        DisplayObject *display = data->display;
        // Drops are placed in the display's own coordinates.
        if (PostEvent(display, EV_DROPFILE, display->lastMouseX - display->leftBorder,
                      display->lastMouseY - display->topBorder, 0, buffer) != 1)
            MemFree(buffer);
        break;
    }
    default:
        break;
    }
}

} // namespace

void OsTranslateEvent(const SDL_Event &event)
{
    // What the menu strip takes does not reach the script.
    if (MenuStripTakesEvent(event)) return;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (OsDisplayData *data = OsDisplayDataForWindow(event.key.windowID)) Keyboard(data, event.key);
        break;
    case SDL_TEXTINPUT:
        if (OsDisplayData *data = OsDisplayDataForWindow(event.text.windowID)) Text(data, event.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL also makes mouse buttons out of touches; those copies are not treated as clicks.
        if (event.button.which == SDL_TOUCH_MOUSEID) break;
        if (OsDisplayData *data = OsDisplayDataForWindow(event.button.windowID)) Button(data, event.button);
        break;
    case SDL_MOUSEWHEEL:
        if (OsDisplayData *data = OsDisplayDataForWindow(event.wheel.windowID)) {
            // A sideways-only turn has no up or down.
            if (event.wheel.y >= 1)
                Post(data, EV_WHEELUP, 0, 0, 0);
            else if (event.wheel.y < 0)
                Post(data, EV_WHEELDOWN, 0, 0, 0);
        }
        break;
    case SDL_MOUSEMOTION:
        // Motion posts no event here. It overwrites the last position, the flag and the time, so
        // many moves between two pumps leave only the newest.
        if (OsDisplayData *data = OsDisplayDataForWindow(event.motion.windowID)) {
            DisplayObject *display = data->display;
            display->lastMouseX = WindowX(data, event.motion.x);
            display->lastMouseY = WindowY(data, event.motion.y);
            display->mouseMoved = 1;
            OsGetTime(&display->mouseMoveTime);
        }
        break;
    case SDL_WINDOWEVENT:
        if (OsDisplayData *data = OsDisplayDataForWindow(event.window.windowID)) Window(data, event.window);
        break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE:
        Drop(event.drop);
        break;
    case SDL_CLIPBOARDUPDATE:
        OsClipboardChanged();
        break;
    case SDL_QUIT:
        // The desktop asks the program to quit: every display is asked to close.
        for (OsDisplayData *data = OsFirstDisplayData(); data; data = data->next) {
            // An entry without a window has nothing to close.
            if (!data->window) continue;
            Post(data, EV_CLOSE, 0, 0, 0);
            data->closeRequested = 1;
        }
        break;
    default:
        break;
    }
}

// Returns 0, which SDL never uses as a window id, for kinds not listed. Drop events fall in that
// group although they carry a window id, so a caller cannot match them to a window through this
// function.
uint32_t OsEventWindowId(const SDL_Event &event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    default:
        return 0;
    }
}

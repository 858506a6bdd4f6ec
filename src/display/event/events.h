// The event library: the dispatcher that hands one event at a time to the script's
// handlers, the handler slots, intervals and timeouts, buttons, the older label-based
// handlers, custom events of plug-ins and the message a handler receives. Everything here
// runs on the main thread except where a comment says otherwise.
#pragma once

#include "common/error_code.h"
#include "display/display_object.h"
#include "kernel/events/event_queue.h"
#include "kernel/registry/object_id.h"
#include "platform/timers.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct BGPicRecord;
struct OsTimer;
struct PluginInfo;
struct VmState;

// ---- Kinds of queued events ------------------------------------------------------------------

enum EventKind : int32_t {
    EVENT_LEFT = 1,
    EVENT_RIGHT = 2,
    EVENT_KEY = 3,
    EVENT_MOVE = 4,
    EVENT_SIZE = 5,
    EVENT_INACTIVE = 6,
    EVENT_CLOSE = 7,
    EVENT_ACTIVE = 8,
    EVENT_HIDE = 9,
    EVENT_SHOW = 10,
    EVENT_WHEELUP = 11,
    EVENT_WHEELDOWN = 12,
    EVENT_MODESWITCH = 13,
    EVENT_DROPFILE = 14,
    EVENT_CLIPBOARDCHANGE = 15,
    EVENT_MIDDLE = 16,
    EVENT_ORIENTATIONCHANGE = 17,
    EVENT_SHOWKEYBOARD = 18,
    EVENT_HIDEKEYBOARD = 19,
    EVENT_HOTKEY = 20,
    EVENT_TRAYICON = 21,
    EVENT_TOUCH = 22,
    EVENT_QUIT = 23,
    EVENT_CALLBACK = 24,
    EVENT_APPLICATIONMESSAGE = 25,
    EVENT_MENUSELECT = 26,
    EVENT_DOCKYCLICK = 27,
    EVENT_VANILLAKEY = 28,
    EVENT_RAWKEY = 29,
    EVENT_ACCELEROMETER = 30,
    EVENT_GYROSCOPE = 31,
    EVENT_CUSTOM_FIRST = 32,
};

// The data of a Callback event: a native function run on the main thread.
struct EventCallbackData {
    int (*function)(void *argument);
    void *argument;
};

// ---- Handler slots -----------------------------------------------------------------------------

// Program-wide handlers of object events, in the library's order.
enum ObjectHandlerSlot : int {
    OBJHANDLER_ONSAMPLELOOP,
    OBJHANDLER_ONSAMPLEEND,
    OBJHANDLER_ONMUSICEND,
    OBJHANDLER_ONAREXX,
    OBJHANDLER_ONCONNECT,
    OBJHANDLER_ONDISCONNECT,
    OBJHANDLER_ONRECEIVEDATA,
    OBJHANDLER_ONRECEIVEUDPDATA,
    OBJHANDLER_ONVIDEOEND,
    OBJHANDLER_ONUSERMESSAGE,
    OBJHANDLER_FILLMUSICBUFFER,
    OBJHANDLER_RUNFINISHED,
    OBJHANDLER_DIRECTORYCHANGED,
    OBJECT_HANDLER_SLOTS
};

// Lower-case slot names as a handler table spells them (display slots, object slots).
extern const char *const DisplayHandlerNames[DISPLAY_HANDLER_SLOTS];
extern const char *const ObjectHandlerNames[OBJECT_HANDLER_SLOTS];

// ---- The message a handler receives --------------------------------------------------------------

enum EventMessageKind : int32_t {
    EVMSG_NONE = 0,
    EVMSG_BUTTON = 1,
    EVMSG_KEY = 2,
    EVMSG_PLAIN = 3,
    EVMSG_SIZE = 4,
    EVMSG_MOVE = 5,
    EVMSG_INTERVAL = 6,
    EVMSG_TIMEOUT = 7,
    EVMSG_MOUSEMOVE = 8,
    EVMSG_MEDIA = 9,
    EVMSG_USERMESSAGE = 10,
    EVMSG_LABELJUMP = 11,
    EVMSG_MODESWITCH = 12,
    EVMSG_DROPFILE = 13,
    EVMSG_CONNECT = 14,
    EVMSG_DISCONNECT = 15,
    EVMSG_RECEIVEDATA = 16,
    EVMSG_RECEIVEUDPDATA = 17,
    EVMSG_USERMESSAGE2 = 18,
    EVMSG_ORIENTATION = 19,
    EVMSG_FILLMUSICBUFFER = 20,
    EVMSG_CUSTOM = 21,
    EVMSG_TOUCH = 22,
    EVMSG_APPLICATIONMESSAGE = 23,
    EVMSG_MENUSELECT = 24,
    EVMSG_RUNFINISHED = 25,
    EVMSG_DIRECTORYCHANGED = 26,
    EVMSG_ACCELEROMETER = 27,
    EVMSG_GYROSCOPE = 28,
};

struct CustomEventType;
struct vxBGPicButton;

// One delivery, filled by whoever found the event and read by CallEventCallback.
struct EventMessage {
    DisplayObject *display;
    int32_t kind; // EventMessageKind
    BGPicRecord *buttonOwner;
    vxBGPicButton *button;
    int32_t handler;  // registry reference of the script function
    int32_t userData; // registry reference, -1 none
    ObjectId id;      // what the table reports as `id`
    int32_t hasId;    // id is set
    int32_t a, b, c;  // the queued event's integers
    char action[64];
    char key[32];
    int32_t position, count; // asynchronous media events; FillMusicBuffer samples and count
    const char *text;        // user message, menu item id, dropped paths, directory; not owned
    const char *sender;      // application messages
    char *reply;             // MemAlloc'd reply of a user message handler
    int32_t savedTop;        // the stack top before the call
    ObjectId serverId, clientId;
    CustomEventType *custom;
    void *customData;
    void *object;     // the finished program run (25) or the monitor (26)
    double timestamp; // seconds (OsGetSeconds) of the queued event
};

// ---- Custom events of plug-ins -------------------------------------------------------------------

struct CustomEventType {
    CustomEventType *next;
    char *name; // stored behind the record
    int32_t kind;
    int32_t callbackKind; // 0: fill only; 1: push, finish and free
    DisplayHandler slot;
    void *fill;   // (VmState*, kind, data): adds fields to the message table
    void *push;   // (VmState*, kind, data, now) -> argument count, or a negative code
    void *finish; // (VmState*, kind, data)
    void *free;   // (kind, data)
    int32_t foreign;
};

// ---- Intervals and timeouts ------------------------------------------------------------------------

enum : int { OBJTYPE_INTERVAL = 41, OBJTYPE_TIMEOUT = 42 };

struct IntervalObject {
    ObjectHeader header;
    int32_t function; // -1 for the internal poll interval
    int32_t period;   // milliseconds
    int32_t userData;
    void *adapterHandle;
};
using TimeoutObject = IntervalObject;

// ---- Buttons of a background picture ---------------------------------------------------------------

enum : int { SIMPLEBUTTON = 0, LAYERBUTTON = 1 };

enum ButtonHandlerSlot : int {
    BUTTON_ONMOUSEOVER,
    BUTTON_ONMOUSEOUT,
    BUTTON_ONMOUSEDOWN,
    BUTTON_ONMOUSEUP,
    BUTTON_ONRIGHTMOUSEDOWN,
    BUTTON_ONRIGHTMOUSEUP,
    BUTTON_ONMIDMOUSEDOWN,
    BUTTON_ONMIDMOUSEUP,
    BUTTON_HANDLER_SLOTS
};

// Newest first in BGPicRecord::buttons.
struct vxBGPicButton {
    vxBGPicButton *next;
    ObjectId id;
    int32_t kind;           // SIMPLEBUTTON, LAYERBUTTON
    int32_t x1, y1, x2, y2; // inclusive, background-picture pixels
    int32_t enabled;
    int32_t pressed[3]; // left, right, middle
    int32_t pointerOver;
    int32_t handlers[BUTTON_HANDLER_SLOTS];
    void *layer;
    int32_t pixelExact;
    int32_t activeWhileHidden;
    int32_t userData;
};

// ---- Label-based handlers ------------------------------------------------------------------------

enum LegacyEventType : int {
    ONBUTTONOVER = 1,
    ONBUTTONCLICK = 2,
    ONKEYDOWN = 3,
    ONBUTTONRIGHTCLICK = 5,
    LEGACY_MOVEWINDOW = 6,
    LEGACY_SIZEWINDOW = 7,
    LEGACY_INACTIVEWINDOW = 8,
    LEGACY_ACTIVEWINDOW = 9,
    LEGACY_CLOSEWINDOW = 10,
    ONBUTTONCLICKALL = 11,
    ONBUTTONRIGHTCLICKALL = 12,
    ONBUTTONOVERALL = 13,
    ONKEYDOWNALL = 14,
};

struct LegacyEventHandler {
    LegacyEventHandler *next;
    int32_t type;
    int32_t id;
    int32_t x1, y1, x2, y2;
    char *keyName; // MemAlloc'd copy (ONKEYDOWN)
    int32_t enabled;
};

// ---- The dispatcher ------------------------------------------------------------------------------

struct DispatcherState {
    int32_t state; // resume point, 0..14
    OsTimer *timerCursor;
    QueuedEventRecord current; // the event being delivered; its data is the dispatcher's
    int32_t hasCurrent;
    vxBGPicButton *buttonCursor;  // the button being examined (hover walk)
    vxBGPicButton *hoverButton;   // the button under the pointer
    vxBGPicButton *pressedButton; // the button that holds a pressed mouse button
    DisplayObject *displayCursor; // mouse-move and hover steps
    int32_t restartAfterOut;      // an OnMouseOut preceded an OnMouseOver: walk from the first
};

// ---- Program-wide state of the library -----------------------------------------------------------

struct EventLibraryState {
    DispatcherState *dispatcher; // none before init and after clean-up
    ObjectHeader *intervals;     // IntervalObject, in creation order
    ObjectHeader *timeouts;      // TimeoutObject
    CustomEventType *customEvents;
    DisplayHandler objectHandlers[OBJECT_HANDLER_SLOTS];
    double lastExpiry; // OsGetSeconds of the last periodic expiry
    PluginInfo *timerAdapter;
    int32_t timerAdapterFlags;
    volatile int32_t quitPending; // set by plug-ins (any thread)
    int32_t fillingMusicBuffer;   // a FillMusicBuffer handler runs
    // Label-based handlers.
    LegacyEventHandler *legacyHandlers;
    int32_t allClicks, allRightClicks, allOver, allKeys;
    int32_t lastEventCode;
    int32_t lastKeyCode;
    LegacyEventHandler *handlerUnderPointer;
};
extern EventLibraryState Events;
// The state as before the library's first open: the timer adapter (a plug-in record), the
// legacy flags and the last event and key codes go. For the end of shutdown, once the
// plug-ins are gone.
void ResetEventLibraryState();

// ---- Key names ---------------------------------------------------------------------------------

struct KeyName {
    const char *name;
    int32_t code;
};
constexpr int KEY_TABLE_ROWS = 58;
constexpr int KEY_TABLE_FROM_ESC = 4; // searches that spell TAB, RETURN, ENTER, SPACE as characters
extern const KeyName KeyTable[KEY_TABLE_ROWS];
constexpr int KEYCODE_MAX = 313;
// The name of a code in the key table searched from row firstRow, or nullptr.
const char *KeyNameOfCode(int code, int firstRow);
// A visible ASCII character is its own code; a longer name is looked up ignoring case; 0 else.
int KeyNameToCode(const char *name);

// ---- Dispatcher and wait loop ----------------------------------------------------------------------

// One step of a pass: 0 with message->kind set on a delivery or 0 with kind 0 when the pass
// ended; -1 when a label jump is pending; or the error of a callback.
ErrorCode DispatchNextEvent(VmState *state, int noOver, void *reserved, int *callbackRan,
                            EventMessage *message);
// Passes until a delivery (or, without wait, one pass); leaves the result table on the stack.
int WaitEventCore(VmState *state, int wait, int noResults, int nested, int *nothing);
int CheckEventCore(VmState *state, int all);
// The poll of the line hook; nothing while the line hook is disabled.
int PollEventsFromHook(VmState *state, int flags, ErrorCode *error);
// The event loop as the adapter's poll runs it (EventPumpUpcalls): until a callback ran,
// leaving nothing on the stack; 0 or the error.
int RunEventLoop(VmState *state);
// Releases the data of a queued event by kind (installed as the queue's EventDataFree).
void FreeEventData(VmState *state, int kind, void *data);
// The dispatcher forgets a display that is being freed (cursors and the current event).
void ForgetDispatcherDisplay(DisplayObject *display);
// Fills a custom message from the registration of that kind; 0 when nobody takes it.
int FillCustomEventMessage(VmState *state, int kind, void *data, EventMessage *message);

// ---- Message tables --------------------------------------------------------------------------------

// Builds the handler's table and calls it protected; see the dispatcher for discard and now.
ErrorCode CallEventCallback(VmState *state, EventMessage *message, int discard, int now);

// ---- Handlers, intervals, timeouts, plug-in events ---------------------------------------------------

ErrorCode InitEventLibrary(VmState *state);
ErrorCode FindInterval(ObjectId id, IntervalObject **out);
ErrorCode FindTimeout(ObjectId id, TimeoutObject **out);
ErrorCode DeliverInterval(VmState *state, EventMessage *message, IntervalObject *interval, ObjectId id,
                          int now);
ErrorCode DeliverTimeout(VmState *state, EventMessage *message, TimeoutObject *timeout,
                         TimeoutObject *previous, ObjectId id, int now);
ErrorCode DeliverFillMusicBuffer(VmState *state, EventMessage *message, ObjectId id, int samples, int count,
                                 int now);
int RegisterCustomEvent(const char *name, int callbackKind, void *const *callbacks, int foreign);
// The registration of that kind, or null.
CustomEventType *FindCustomEventOfKind(int kind);
// Takes a registration away with the plug-in whose callbacks it holds; its handler references
// are released. One no longer registered is ignored.
void UnregisterCustomEvent(CustomEventType *custom);
DisplayHandler *FindCustomEventHandler(const char *name);
int GetCustomEventHandler(const char *name, void *tags);
ErrorCode DeliverCustomEventNow(VmState *state, int kind, void *data);
ErrorCode RunAdapterTimer(VmState *state, void *adapterHandle);
ErrorCode SetTimerAdapter(PluginInfo *plugin, int flags);
// Any thread.
ErrorCode PostInputEvent(VmState *state, int type, const vxInputEvent *record);
ErrorCode PostInputEventGlobal(int type, const vxInputEvent *record);
int PostQuitEvent();
void PostMenuSelectEvent(DisplayObject *display, const char *itemId, int checked);
void WakeEventLoop();

// ---- Buttons and label-based handlers ------------------------------------------------------------

ErrorCode FreeButton(VmState *state, vxBGPicButton *button, ObjectId id);
void RemoveLayerButtons(VmState *state, BGPicRecord *bgpic, void *layer);
// Every button of the picture goes (the picture is freed).
void FreeBGPicButtons(VmState *state, BGPicRecord *bgpic);
void ClearButtonPresses(BGPicRecord *bgpic);
void FreeLegacyHandlers(VmState *state);
// The picture's buttons as the dispatcher walks them.
vxBGPicButton *FirstButton(BGPicRecord *bgpic);
// Whether the button takes events now, and whether a point (display coordinates) hits it.
int IsButtonActive(const vxBGPicButton *button);
int ButtonHitTest(DisplayObject *display, const vxBGPicButton *button, int x, int y);

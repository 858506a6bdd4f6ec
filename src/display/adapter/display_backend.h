// The display back end: one row of operations over the window system (the Os layer) and
// one over the installed display adapter, which makes the adapter's slot casts once. The
// row in use changes only when an adapter is installed or removed (SetInstalledDisplayAdapter).
// Callers reach the window through this record, and ask it what the back end can do (a
// capability, or an operation that is missing), instead of asking which back end is in use.
// A foreign adapter is never called: its operations answer 0 without doing anything.
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"
#include "display/adapter/installed_adapter.h"

#include <cstdint>

struct BitMap;
struct BitMapSpan;
struct DisplayBlitTransform;
struct DisplayObject;
struct VmState;

// What opening a window needs beyond the display record.
struct DisplayWindowRequest {
    int activate;
    int pictureWidth, pictureHeight; // the display's picture, for the adapter's tags
    uint32_t style;                  // DisplayStyleFlags
    BitMap *mask, *alpha;            // the window's shape
};

// One blit as the back end draws it: the caller's rectangle and, when the source was
// scaled in software, the scaled picture (else the same as the caller's).
struct DisplayBlitDraw {
    BitMap *source;
    int sx, sy, dx, dy, width, height, scaledWidth, scaledHeight, flags;
    BitMap *mask, *alpha;
    const DisplayBlitTransform *transform;
    BitMap *drawn;
    int drawnSx, drawnSy, drawnDx, drawnDy, drawnWidth, drawnHeight;
    BitMap *drawnMask, *drawnAlpha;
};

// What the adapter's event turn asks of the script's run, which the routing cannot include:
// filled at start-up by InstallUpcalls (src/player/).
struct ScriptUpcallRecord {
    // Whether the script is to stop.
    int (*quitRequested)();
};

struct DisplayBackEnd {
    // ---- Windows
    ErrorCode (*openWindow)(DisplayObject *display, const DisplayWindowRequest &request);
    ErrorCode (*closeWindow)(DisplayObject *display);
    ErrorCode (*setTitle)(DisplayObject *display);
    ErrorCode (*showHide)(DisplayObject *display, int hide);
    ErrorCode (*move)(DisplayObject *display);
    ErrorCode (*size)(DisplayObject *display);
    ErrorCode (*activate)(DisplayObject *display);
    // The window's size or place changed outside size().
    void (*geometryChanged)(DisplayObject *display);
    // Sets the display's border sizes for its style.
    ErrorCode (*borders)(DisplayObject *display, uint32_t style);
    // The per-display window data made with the display record and freed with it.
    ErrorCode (*createWindowData)(VmState *state, DisplayObject *display);
    void (*freeWindowData)(DisplayObject *display);
    void (*resetInput)(DisplayObject *display);
    // Tells the window which drop, clipboard and close handlers are installed (the changed ones).
    ErrorCode (*watchHandlers)(VmState *state, DisplayObject *display, bool dropChanged, int hasDrop,
                               bool clipboardChanged, int watchClipboard);

    // ---- Pointer and input
    void (*showPointer)(DisplayObject *display, int show);
    void (*movePointer)(DisplayObject *display, int x, int y);
    ErrorCode (*createPointer)(const uint32_t *argb, int width, int height, void **out, int hotX, int hotY);
    void (*freePointer)(void *pointer);
    void (*setPointer)(DisplayObject *display, void *pointer, int kind);
    // The default pointer back at shutdown.
    void (*restorePointer)();
    void (*mousePos)(DisplayObject *display, int *x, int *y);
    uint32_t (*qualifiers)(DisplayObject *display);

    // ---- Drawing (display coordinates; satellites are told by the callers)
    ErrorCode (*blit)(DisplayObject *display, const DisplayBlitDraw &blit);
    // Blits the columns of each span in one pass over the rows: false when the back end has no
    // such pass and each span is blitted alone.
    bool (*blitColumns)(BitMap *source, DisplayObject *display, const BitMapSpan *spans, int count, int y,
                        int height, int flags, ErrorCode *result);
    ErrorCode (*fill)(DisplayObject *display, int x, int y, int width, int height, uint32_t colour,
                      int flags);
    ErrorCode (*plot)(DisplayObject *display, int x, int y, uint32_t colour);
    ErrorCode (*line)(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour);
    ErrorCode (*cls)(DisplayObject *display, uint32_t colour);
    ErrorCode (*grab)(DisplayObject *display, int x, int y, int width, int height, BitMap **out);
    // Shows what was drawn since the last flush.
    void (*flush)(DisplayObject *display);
    // Shows the window's own store again (an adapter keeps none: nothing to do).
    void (*repaint)(DisplayObject *display);
    // Waits for the vertical blank; 0 with *done false when the back end has no wait of its own.
    ErrorCode (*vwait)(DisplayObject *display, int value, bool *done);

    // ---- Events
    // One turn of the event loop: 1 when the script is to stop, with *error set.
    int (*pumpEvents)(VmState *state, int flags, ErrorCode *error);
    ErrorCode (*waitEvents)(VmState *state, int flags);
    ErrorCode (*delay)(VmState *state, int milliseconds);
    // Runs the applet's main chunk (an adapter may run it inside its own loop).
    int (*runScript)(VmState *state, int (*run)(VmState *));

    // ---- Buffers and monitors
    // Whether the back end double-buffers in hardware itself (the platform's features aside).
    bool (*doubleBuffersInHardware)();
    ErrorCode (*beginHardwareDoubleBuffer)(DisplayObject *display);
    ErrorCode (*endHardwareDoubleBuffer)(DisplayObject *display);
    // Shows the hardware back buffer, after the vertical blank with sync.
    ErrorCode (*flip)(DisplayObject *display, int sync);
    // Tells the back end the size of the buffers it keeps for the display; none when it keeps
    // none.
    ErrorCode (*bufferSize)(DisplayObject *display, int width, int height);
    // Whether the back end lists the monitors and their modes itself (monitorInfo).
    bool (*listsMonitors)();
    // Its monitor information of a kind (0 monitors, 1 modes): its error, *info none when it
    // gave nothing; freeMonitorInfo gives the list back.
    int (*monitorInfo)(int kind, int monitor, int32_t **info);
    void (*freeMonitorInfo)(int kind, int32_t *info);

    // ---- What the back end does itself
    // Scales blits itself (else they are scaled in software first).
    bool (*scalesBlits)();
    // Takes the blits and fills of an acceleration feature (ACCEL_) in hardware.
    bool (*accelerates)(uint32_t feature);
    // Draws video frames into the window itself, so blits carry no video mask.
    bool drawsVideo;
    // Draws the display's pictures itself from what it is given (it may accelerate them or own
    // the bitmaps): no drawing goes straight into the display's bitmaps around it.
    bool ownsDrawing;
    // Keeps the frame a window shows in a store of its own, which the window shows again.
    bool keepsWindowStore;
    // Scaled displays keep their picture at its own size and are scaled on the way out.
    bool scalesOnOutput;
    // Shows the platform's own video players in its windows.
    bool hostsNativeVideo;
    // Keeps its events until asked: they are fetched before the queue is read.
    bool holdsEvents;

    // ---- Steps only some back ends have
    // The window system starts before the first window opens.
    bool startsApplication;
    // Menu bars and menu items.
    bool hasMenus;
    // The player switches the screen mode (and fades) around full-screen windows and desktop
    // displays; else the back end switches itself and reports a switch as an event.
    bool switchesModes;
    // A window larger than the screen can show is refused before it opens.
    bool limitsWindowSize;
    // The window takes file drops itself (else the drop handler is a runtime hook).
    bool takesFileDrops;
    // The first display may open late, when the script first needs it.
    bool defersFirstDisplay;
};

extern ScriptUpcallRecord ScriptUpcalls;

// The row in use.
const DisplayBackEnd &DisplayBack();
// Chooses the adapter's row or the window system's (SetInstalledDisplayAdapter does this).
void SelectDisplayBackEnd(bool adapter);

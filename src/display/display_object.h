// The display record: one per script display (window or full screen), owned by the display
// list. The platform layer reads and writes the window fields; the display library owns the rest.
#pragma once

#include "kernel/process/player_records.h"
#include "kernel/registry/object_id.h"
#include "platform/threads.h"
#include "platform/time_console.h"

#include <cstdint>

struct BGPicRecord;
struct BitMap;
struct MenuObject;
struct DisplaySatellite;
struct PendingVideoFrame;

// Open states of a display.
enum : int { DISPSTATE_CLOSED = 0, DISPSTATE_OPEN = 1, DISPSTATE_MINIMIZED = 2 };

// Display modes.
enum : int {
    DISPMODE_WINDOWED = 1,
    DISPMODE_FULLSCREEN = 2,
    DISPMODE_ASK = 3,
    DISPMODE_MODEREQUESTER = 4,
    DISPMODE_FAKEFULLSCREEN = 6,
    DISPMODE_FULLSCREENSCALE = 7,
    DISPMODE_SYSTEMSCALE = 8,
};

enum : int { SCALEMODE_NONE = 0, SCALEMODE_AUTO = 1, SCALEMODE_LAYER = 2 };

// Display flags beyond those that declarations share (player_records.h).
enum : uint32_t {
    DISPFLAG_LAYERS = 0x1000,
    DISPFLAG_USEQUARTZ = 0x2000,
    DISPFLAG_NOCLOSE = 0x4000,
    DISPFLAG_KEEPPROPORTIONS = 0x8000,
    DISPFLAG_NOLIVERESIZE = 0x20000,
    DISPFLAG_KEEPSCREENON = 0x40000,
    DISPFLAG_HIDEFROMTASKBAR = 0x80000,
    DISPFLAG_HIDEOPTIONSMENU = 0x100000,
    DISPFLAG_NOHARDWARESCALE = 0x200000,
    DISPFLAG_ALWAYSONTOP = 0x400000,
    DISPFLAG_SINGLEMENU = 0x800000,
    DISPFLAG_DISABLEBLANKER = 0x1000000,
    DISPFLAG_MAXIMIZED = 0x10000000,
    DISPFLAG_TRAPRMB = 0x20000000,
    DISPFLAG_NOSCALEENGINE = 0x40000000,
    DISPFLAG_NATIVEUNITS = 0x80000000,
};
// Bits of DisplayObject::flags2.
enum : uint32_t { DISPFLAG2_NOCYCLERMENU = 0x1 };

// Event handler slots of a display, in the event library's order.
enum DisplayHandlerSlot : int {
    DISPHANDLER_ONKEYDOWN,
    DISPHANDLER_ONKEYUP,
    DISPHANDLER_ONMOUSEMOVE,
    DISPHANDLER_CLOSEWINDOW,
    DISPHANDLER_MOVEWINDOW,
    DISPHANDLER_SIZEWINDOW,
    DISPHANDLER_ACTIVEWINDOW,
    DISPHANDLER_INACTIVEWINDOW,
    DISPHANDLER_HIDEWINDOW,
    DISPHANDLER_SHOWWINDOW,
    DISPHANDLER_ONMOUSEDOWN,
    DISPHANDLER_ONMOUSEUP,
    DISPHANDLER_ONRIGHTMOUSEDOWN,
    DISPHANDLER_ONRIGHTMOUSEUP,
    DISPHANDLER_ONWHEELDOWN,
    DISPHANDLER_ONWHEELUP,
    DISPHANDLER_MODESWITCH,
    DISPHANDLER_ONDROPFILE,
    DISPHANDLER_CLIPBOARDCHANGE,
    DISPHANDLER_ONMIDMOUSEDOWN,
    DISPHANDLER_ONMIDMOUSEUP,
    DISPHANDLER_ORIENTATIONCHANGE,
    DISPHANDLER_SHOWKEYBOARD,
    DISPHANDLER_HIDEKEYBOARD,
    DISPHANDLER_HOTKEY,
    DISPHANDLER_TRAYICON,
    DISPHANDLER_ONTOUCH,
    DISPHANDLER_ONAPPLICATIONMESSAGE,
    DISPHANDLER_ONMENUSELECT,
    DISPHANDLER_ONDOCKYCLICK,
    DISPHANDLER_VANILLAKEY,
    DISPHANDLER_ONRAWKEYDOWN,
    DISPHANDLER_ONRAWKEYUP,
    DISPHANDLER_ONACCELEROMETER,
    DISPHANDLER_ONGYROSCOPE,
    DISPLAY_HANDLER_SLOTS
};

constexpr int DISPLAY_MAX_REGIONS = kMaxDisplayRegions;
// Key states: one byte per key code, raw keys from DISPLAY_RAWKEY_BASE on.
constexpr int DISPLAY_KEY_STATES = 628;
constexpr int DISPLAY_RAWKEY_BASE = 314;
// Positions: centred on the monitor, and "keep the current one".
constexpr int DISPLAY_CENTRED = -100000;
constexpr int KEEPPOSITION = 100000;

// A rectangle to repaint, corners inclusive, in background-picture pixels.
struct DirtyRect {
    int32_t x1, y1, x2, y2;
    uint32_t flags; // DIRTYRECT_*
};
enum : uint32_t {
    DIRTYRECT_MERGED = 0x1,  // merged into another entry: skipped
    DIRTYRECT_NONE = 0x2,    // an accumulating rectangle that holds nothing yet
    DIRTYRECT_COLLECT = 0x4, // an accumulating rectangle that only collects, never repaints
};

// The dirty rectangles of a display; count == capacity means "everything".
struct DirtyRectArray {
    DirtyRect *entries;
    int32_t count;
    int32_t capacity;
};

struct DisplayHandler {
    int32_t handler;  // registry reference of the script function, -1 none
    int32_t userData; // registry reference of its user data, -1 none
};

struct DisplayObject {
    ObjectHeader header; // type DISPLAY (21)
    int32_t layersOn;

    // Output selection (drawing into a brush, mask, alpha channel or picture instead).
    BitMap *outputBitMap;
    BitMap *outputMask;
    BitMap *outputAlpha;
    int32_t outputType; // 21 display, 3 brush, 28 mask, 30 alpha, 1 BGPic
    int32_t outputIsVideoBitMap;
    BGPicRecord *selection; // the pseudo picture of selections, made by the first one

    BGPicRecord *bgpic; // never null once created
    int32_t ownBGPic;

    // Double buffering.
    int32_t doubleBuffered;
    int32_t videoBackBuffer;
    int32_t hardwareDoubleBuffer;
    int32_t refreshBatch;
    int32_t doubleBufferSuspended;
    int32_t savedHardwareDoubleBuffer;

    int32_t backfillDisplay; // the full-screen backfill window of another display
    int32_t resourceMonitor;

    int32_t x, y; // DISPLAY_CENTRED by default
    int32_t width, height;
    int32_t state;

    // The fill of the display's own background picture.
    int32_t fillStyle; // 1 colour, 2 gradient, 3 texture
    int32_t fillColor;
    GradientSpec gradient;
    ObjectId textureBrush;
    int32_t textureX, textureY;

    uint32_t flags;
    uint32_t flags2;
    char title[256];
    int32_t leftBorder, topBorder;
    int32_t horizontalBorders, verticalBorders;

    DisplayRegion dragRegions[DISPLAY_MAX_REGIONS];
    DisplayRegion unscaledDragRegions[DISPLAY_MAX_REGIONS];
    DisplayRegion sizeRegions[DISPLAY_MAX_REGIONS];
    DisplayRegion unscaledSizeRegions[DISPLAY_MAX_REGIONS];
    int32_t dragRegionCount, sizeRegionCount;
    int32_t dragRegionsGiven, sizeRegionsGiven;

    BitMap *backgroundBitMap;
    BitMap *compositionBitMap;
    BitMap *scratchBitMap;
    BitMap *backBuffer;

    // Scaling.
    int32_t autoScale;
    int32_t layerScale;
    int32_t letterboxLeft, letterboxTop, letterboxRight, letterboxBottom;
    int32_t scaledWidth, scaledHeight; // 0: not scaled
    int32_t smoothScaling;
    double scaleX, scaleY;

    DirtyRectArray dirtyRects;
    DisplayHandler handlers[DISPLAY_HANDLER_SLOTS];
    int32_t closeHandler; // the script handles close requests: the window layer does not quit

    int32_t mouseButtons[3]; // left, right, middle
    int32_t mouseMoved;
    OsTime mouseMoveTime;
    OsTime openTime;
    uint8_t keyStates[DISPLAY_KEY_STATES];
    int32_t requesterOpen;
    void *doubleBufferBGPic;
    void *doubleBufferData;

    // Where Print continues.
    int32_t textX, textY;
    int32_t leftMargin, rightMargin;
    int32_t tabStops[32]; // x positions, ascending
    int32_t tabCount;

    void *customPointer;
    int32_t hidePointer;
    int32_t activateOnOpen;
    BitMap *windowMask;
    BitMap *windowAlpha;

    // SaveDisplayDrawState storage.
    int32_t drawStateSaved;
    int32_t savedTextX, savedTextY, savedLeftMargin, savedRightMargin;
    int32_t savedLayersOn;

    int32_t orientation;
    DisplaySatellite *satellites;
    DisplaySatellite *refreshingSatellite;
    int32_t lastMouseX, lastMouseY, lastQualifiers;

    OsMutex *frameLock; // guards pendingFrames, which video threads append to
    PendingVideoFrame *pendingFrames;

    int32_t dpiX, dpiY;
    int32_t fullScreen;
    int32_t fullScreenScale;
    int32_t fakeFullScreen;
    int32_t monitor; // 0-based
    int32_t modeSwitchMonitor;

    // Kept while full screen, restored when going back to a window.
    int32_t windowedX, windowedY;
    uint32_t windowedFlags;
    int32_t windowedSaved;

    MenuObject *menu;
    BackfillOptions modeOptions; // mode (DISPMODE_*), screen size and depth, desktop, backfill
    int32_t xRelativeToMonitor, yRelativeToMonitor;
    int32_t shapedWindow;
    int32_t bordersKnown;
    void *placementData;
    int32_t placementLength;
    int32_t restoreWidth, restoreHeight;
    int32_t adapterOutputs[2];
    int32_t systemScaling;
    int32_t scaleFactorOn;
    double scaleFactor;
    double givenScaleFactor;
    double platformScaleFactor;

    ObjectId backfillDisplayId, backfillBGPicId, backfillBrushId;
    DisplayObject *parentDisplay; // for a backfill display, the display it backs
    void *windowHandle;           // the platform's OsDisplayData or the adapter's handle; none = not realised
};

// A scale mode (auto or layer) is on.
inline bool DisplayScaleMode(const DisplayObject *display)
{
    return display->autoScale || display->layerScale;
}

// The display has a size it is shown at.
inline bool DisplayHasScaledSize(const DisplayObject *display)
{
    return display->scaledWidth > 0 && display->scaledHeight > 0;
}

// The display record as the platform layer reads and writes it. The display library owns
// the record; until it is built this holds the fields the window shell uses.
#pragma once

#include "kernel/startup/player_records.h"
#include "platform/os.h"

#include <cstdint>

struct MenuObject;

// Open states of a display.
enum : int { DISPSTATE_CLOSED = 0, DISPSTATE_OPEN = 1, DISPSTATE_MINIMIZED = 2 };

// Display modes.
enum : int { DISPMODE_WINDOWED = 1, DISPMODE_FULLSCREEN = 2 };

// Display style flags beyond those of display declarations.
enum : uint32_t {
    DISPFLAG_USEQUARTZ = 0x2000,
    DISPFLAG_NOCLOSE = 0x4000,
    DISPFLAG_ALWAYSONTOP = 0x400000,
    DISPFLAG_DISABLEBLANKER = 0x1000000,
};

constexpr int DISPLAY_MAX_REGIONS = kMaxDisplayRegions;
// Key states: one byte per key code, raw keys from DISPLAY_RAWKEY_BASE on.
constexpr int DISPLAY_KEY_STATES = 628;
constexpr int DISPLAY_RAWKEY_BASE = 314;

struct DisplayObject {
    int32_t backfillDisplay; // the internal full-screen backfill window of another display
    int32_t x, y;
    int32_t width, height;
    int32_t state;
    uint32_t flags;
    char title[256];
    int32_t leftBorder, topBorder;
    int32_t horizontalBorders, verticalBorders;
    DisplayRegion dragRegions[DISPLAY_MAX_REGIONS];
    DisplayRegion sizeRegions[DISPLAY_MAX_REGIONS];
    int32_t dragRegionCount, sizeRegionCount;
    int32_t smoothScaling;
    double scaleX, scaleY;
    int32_t mouseButtons[3]; // left, right, middle
    int32_t mouseMoved;
    OsTime mouseMoveTime;
    uint8_t keyStates[DISPLAY_KEY_STATES];
    int32_t requesterOpen;
    void *customPointer;
    int32_t hidePointer;
    int32_t activateOnOpen;
    int32_t active;
    int32_t lastMouseX, lastMouseY, lastQualifiers;
    int32_t fullScreen;
    int32_t monitor;
    MenuObject *menu;
    int32_t displayMode;
    uint32_t backfillColour; // 0xRRGGBB around a centred full-screen picture
    int32_t closeHandler;    // an OnClose handler is installed
    double platformScaleFactor;
    void *windowHandle; // the platform's OsDisplayData while realised
};

// The Os layer's display windows: opening, placing and decorating them, menus and the
// modifier keys.
#pragma once

#include <cstdint>

struct DisplayObject;
struct VmState;

int OsCreateDisplayData(VmState *state, DisplayObject *display);
void OsFreeDisplayData(DisplayObject *display);
int OsGetWindowBorders(DisplayObject *display);
// Mask and alpha channel (BitMap) give the window its shape; either may be none.
struct BitMap;
int OsOpenWindow(DisplayObject *display, int activate, BitMap *mask, BitMap *alpha);
void OsCloseWindow(DisplayObject *display);
int OsSetWindowBounds(DisplayObject *display);
int OsMoveWindow(DisplayObject *display);
void OsSetWindowTitle(DisplayObject *display);
int OsMinimizeWindow(DisplayObject *display, int minimise);
// Brings the display's window to the front and gives it the keyboard.
int OsActivateWindow(DisplayObject *display);
int OsSetFullScreenMode(int mode);
int OsWatchFileDrops(DisplayObject *display, int watch);
// Clipboard changes are posted to the display as ClipboardChange (15) while watched.
int OsWatchClipboard(DisplayObject *display, int watch);
int OsCanShowSize();
void OsDisplayGeometryChanged(DisplayObject *display);
void *OsGetIconFormats();
struct IconImage;
// The application icon list that every window opened from now on shows (kept, not copied;
// none to stop).
void OsSetAppIconList(const IconImage *list);
void OsGetScaleFactor(double *factor);
void OsGetScreenDpi(int *x, int *y);
int OsSetMenuBar(DisplayObject *display);
struct MenuTreeNode;
// Sets, then clears, item flags (0x2 checked, 0x4 disabled): 0, or 1347 for a closed display.
int OsSetMenuItemState(DisplayObject *display, MenuTreeNode *item, uint32_t set, uint32_t clear);
// 0x2 for a checked toggle or radio item, plus 0x4 when disabled; 0 or 1347.
int OsGetMenuItemState(DisplayObject *display, MenuTreeNode *item, uint32_t *flags);
// The modifier keys that are down (bit 0x80000000 always set).
uint32_t OsGetQualifiers(DisplayObject *display);

// What the windows ask of the display list, filled at start-up by InstallUpcalls (src/player/).
struct OsWindowUpcallRecord {
    // 1 when no other open display shares the display's monitor.
    int (*soleDisplayOnMonitor)(DisplayObject *display);
};
extern OsWindowUpcallRecord OsWindowUpcalls;

// The Os layer's display modes, monitors and screen grabs.
#pragma once

#include <cstdint>

struct BitMap;
struct DisplayObject;

struct OsModeSize {
    int32_t width, height;
};
struct OsMonitorNode {
    OsMonitorNode *next;
    int32_t x, y, width, height;
};
int OsSwitchDisplayMode(DisplayObject *display, int width, int height);
int OsRestoreDisplayMode(DisplayObject *display);
void OsFadeOut(int *reservation, int synchronous);
int OsFadeIn(int reservation, int synchronous);
int OsListDisplayModes(DisplayObject *display, OsModeSize *list);
// MemAlloc'd nodes, freed one by one with MemFree.
OsMonitorNode *OsListMonitors(DisplayObject *display);
BitMap *OsGrabScreen(DisplayObject *display, int x, int y, int width, int height);

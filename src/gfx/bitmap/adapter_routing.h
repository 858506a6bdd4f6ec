// How the bitmap engine reaches the active display adapter: its flag, format and
// acceleration words, and its bitmap entries with their argument shapes. A plug-in of the
// foreign calling kind is never called: the platform stub answers 0 for it.
#pragma once

#include "gfx/bitmap/bitmap.h"

#include <cstdint>

struct PluginInfo;
struct vxTagItem;

// The record the adapter's LockBitMap fills.
struct AdapterLockRecord {
    void *pixels;
    int32_t rowLength;
    int32_t width;
    int32_t height;
};

// The request of the adapter's BltBitMap: 17 words, the two plane handles pointer-sized.
struct AdapterBltRequest {
    int32_t sourceX, sourceY, destinationX, destinationY, width, height;
    int32_t reserved[3];
    void *maskHandle;
    void *alphaHandle;
    int32_t rest[6];
};

// The installed adapter and its flags as the bitmap engine sees them (DisplayAdapter() and
// DisplayAdapterFlags() of display/adapter/, which the floors above the display call).
PluginInfo *ActiveDisplayAdapter();
uint32_t AdapterFlags();
int AdapterOwnsBitMaps();
int AdapterOffersVideoBitMaps();
int AdapterPixelFormat();

void *AdapterAllocBitMap(int kind, int width, int height, int clear, vxTagItem *tags);
void AdapterFreeBitMap(void *handle);
void AdapterFreeVideoBitMap(void *handle);
uintptr_t AdapterLockBitMap(void *handle, int access, AdapterLockRecord *record);
void AdapterUnLockBitMap(uintptr_t lock);
int AdapterGetBitMapAttr(void *handle, int attribute);
void AdapterDoVideoBitMapMethod(void *handle, int method, int argument);
void AdapterBltBitMap(void *source, void *destination, AdapterBltRequest *request, int flags);
void AdapterRectFill(void *handle, int x, int y, int width, int height, uint32_t colour, int flags);
void AdapterWritePixel(void *handle, int x, int y, uint32_t colour, int flags, int flag4);
void AdapterLine(void *handle, int x1, int y1, int x2, int y2, uint32_t colour, int flags);
// The adapter's copy of a whole video bitmap's pixels, rows packed back to back, with their
// pixel format and whether they carry alpha; none when it gives nothing. Each copy goes back
// through AdapterFreeVideoPixels.
void *AdapterReadVideoPixels(void *handle, int32_t *hasAlpha, int32_t *pixelFormat);
void AdapterFreeVideoPixels(void *pixels);

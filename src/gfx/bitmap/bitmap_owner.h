// Who holds a bitmap's pixels, as two rows of operations: the owner of plain bitmaps and planes
// (the player's own store and planes, or a display adapter that owns every bitmap), and the
// display side (video bitmaps, the window's own pixels and the adapter's drawing entries).
// The rows in use change only when a display adapter is installed or removed: the bitmap
// engine calls the row and never asks who owns. The adapter's rows are display/adapter/'s.
#pragma once

#include "common/error_code.h"
#include "gfx/bitmap/bitmap.h"

#include <cstdint>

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

struct BitMapOwnerRow {
    // A colour bitmap's handle (flags of NewBitMap without 8), or none.
    void *(*newColour)(int width, int height, int flags, VideoBitMapRequest *request);
    // A mask's or alpha channel's handle over new pixels or the caller's data, or none.
    void *(*newPlane)(int kind, BitMap *friendBitMap, int width, int height, int clear, void *data,
                      int bytesPerRow);
    void (*freeColour)(void *handle);
    void (*freePlane)(void *handle);
    // The selectors that depend on where the pixels are: plane rows and data, row length,
    // pixel format and pixels.
    uintptr_t (*attribute)(const BitMap *bitmap, int selector);
    // Width (0) or height (1) of a bare handle.
    int (*handleSize)(void *handle, int selector);
    // Fills the lock of the bitmap's pixels (handle is the bitmap's, or the object itself
    // with BMLOCK_RAW_HANDLE): 1, or 0 when they cannot be locked.
    int (*lock)(BitMap *bitmap, void *handle, int flags, BitMapLock *lock);
    void (*unlock)(BitMapLock *lock);
    // 1 while a colour bitmap still draws in the window's pixels.
    int (*isWindow)(const void *handle);
    // The pixels live in the adapter's memory: no record of the player's stands in for a
    // plane, and none is kept for reuse.
    bool adapterMemory;
};

struct DisplayBitMapRow {
    // A video bitmap's handle (flag 8 of NewBitMap), with its transparency and video flags.
    void *(*newVideo)(int width, int height, int flags, int32_t *transparency, int32_t *video,
                      VideoBitMapRequest *request);
    void (*freeVideo)(void *handle);
    // Makes a video bitmap a drawing target.
    void (*prepareVideo)(void *handle);
    // A bitmap in adapter memory from ARGB pixels, or *fallback set for the software path
    // (AdapterBitmapFromARGB).
    ErrorCode (*fromARGB)(const uint32_t *argb, int64_t key, int width, int height, int rowLength, int flags,
                          void *options, BitMap **outBitMap, BitMap **alphaSource, int *fallback);
    // The adapter's copy of a whole video bitmap's pixels, rows packed back to back, with their
    // pixel format and whether they carry alpha; none when it gives nothing. Each copy goes
    // back through freeVideoPixels.
    void *(*readVideoPixels)(void *handle, int32_t *hasAlpha, int32_t *pixelFormat);
    void (*freeVideoPixels)(void *pixels);
    // The adapter's drawing into bitmaps (the video and accelerated routes of the blits).
    void (*blit)(void *source, void *destination, AdapterBltRequest *request, int flags);
    void (*fill)(void *handle, int x, int y, int width, int height, uint32_t colour, int flags);
    void (*pixel)(void *handle, int x, int y, uint32_t colour, int flags, int flag4);
    void (*line)(void *handle, int x1, int y1, int x2, int y2, uint32_t colour, int flags);
    // Drawing colours go to the adapter with a real alpha byte.
    bool (*realAlpha)();
    // Video bitmaps are the platform's (selector 22 is 1 for them).
    bool platformVideo;
    // A window may lend its own pixels as a bitmap (NewWindowBitMap).
    bool windowPixels;
};

// The player's own store and planes, and the window system's side: the rows without an adapter.
extern const BitMapOwnerRow PlayerBitMapRow;
extern const DisplayBitMapRow WindowSystemBitMapRow;

// The rows in use.
const BitMapOwnerRow &BitMapOwner();
const DisplayBitMapRow &DisplayBitMaps();
// Chooses the rows (installing or removing a display adapter does this).
void UseBitMapRows(const BitMapOwnerRow &owner, const DisplayBitMapRow &display);

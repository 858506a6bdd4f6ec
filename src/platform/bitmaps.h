// The Os layer's off-screen bitmaps: the pixel stores behind colour bitmaps, and the
// program-wide pixel format.
#pragma once

#include <cstdint>

struct DisplayObject;

// The pixel store behind colour bitmaps: rows padded to 4 pixels, pixels not cleared. Video
// memory does not exist here, so flag 8 gives ordinary memory; no native drawing port is
// made, so every drawing goes through the software kernels.

struct BitMapLock;
struct OsBitmap;
struct VideoBitMapRequest;

// None for a side of 0 or below, a size over the pixel cap, or exhausted memory.
OsBitmap *OsCreateBitmap(int width, int height, int flags, int32_t *transparency, int32_t *video,
                         VideoBitMapRequest *request);
void OsFreeBitmap(OsBitmap *bitmap);
// A pixel store of the size whose pixels are the display window's own, at the picture's
// place (so that drawing into it draws into the window, shown on the next flush); none when
// the window cannot lend them (no window, a store of its own, too small, already lent).
OsBitmap *OsCreateWindowBitmap(DisplayObject *display, int width, int height);
// 1 while the bitmap's pixels are still the window's.
int OsBitmapIsWindows(const OsBitmap *bitmap);
// 1 with the lock filled; 0 (locked 0) for none or a video-memory store.
int OsLockBitmap(OsBitmap *bitmap, BitMapLock *lock);
// Display selectors of a display, or 13 row length, 21 pixel format and 23 pixels of a
// colour BitMap held by a platform store (others 0).
uintptr_t OsGetDisplayAttribute(const void *displayOrBitMap, int selector);
// 13 row length, 21 pixel format and 23 pixels of a colour BitMap held by a platform store.
uintptr_t OsGetBitmapAttribute(const void *bitMap, int selector);
// The program-wide pixel format of new stores: -1 (default) is 32-bit ARGB.
void OsSetDisplayPixelFormat(int format);
int OsGetDisplayPixelFormat();
int OsScreenDepth();
// The requested hardware-bitmap features that the display adapter supports.
uint32_t OsHardwareBitmapFlags(uint32_t requested);
// Set by the display code while an adapter is installed (none grants nothing): the
// features it grants of those requested.
void OsSetHardwareFeatureSource(uint32_t (*granted)(uint32_t requested));

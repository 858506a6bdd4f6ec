// The raster object of the whole program: colour bitmaps, 8-bit alpha channels and 1-bit
// masks, where their pixels live (platform store, own plane or display adapter), locks,
// attribute queries and the pixel formats with their conversions.
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"
#include "platform/bitmaps.h"

#include <cstddef>
#include <cstdint>

struct DisplayObject;
struct OsClipboardRecord;
struct OsBitmap;
struct TransformMatrix;

enum BitMapKind : int32_t { BITMAP_COLOR = 0, BITMAP_ALPHA = 1, BITMAP_MASK = 2 };

enum PixelFormat : int32_t {
    PIXFMT_RGB15 = 0,
    PIXFMT_BGR15 = 1,
    PIXFMT_RGB15PC = 2,
    PIXFMT_BGR15PC = 3,
    PIXFMT_RGB16 = 4,
    PIXFMT_BGR16 = 5,
    PIXFMT_RGB16PC = 6,
    PIXFMT_BGR16PC = 7,
    PIXFMT_RGB24 = 8,
    PIXFMT_BGR24 = 9,
    PIXFMT_ARGB32 = 10,
    PIXFMT_BGRA32 = 11,
    PIXFMT_RGBA32 = 12,
    PIXFMT_ABGR32 = 13,
    PIXFMT_ALPHA8 = 14,
    PIXFMT_MASK1 = 15,
};

struct BitMap {
    int32_t kind;
    void *handle; // own plane record, OsBitmap, or the display adapter's handle
    int32_t width;
    int32_t height;
    int32_t video;
    int32_t transparency;
};

// Columns x .. x + width - 1 of a band of rows: the column blits copy a set of them row by
// row across all, so that each cache line of a row is passed once, not once per column.
struct BitMapSpan {
    int32_t x, width;
};

// The own plane of a mask or alpha channel (no adapter). The first word tells it apart
// from an OsBitmap, whose first word is 0.
struct BitMapPlane {
    int32_t kind; // 1 alpha channel, 2 mask
    int32_t width;
    int32_t height;
    uint8_t *data;
    int32_t bytesPerRow;
    int32_t callerData;
};

struct BitMapLock {
    void *pixels;
    uintptr_t locked; // the adapter's lock handle when the adapter owns the bitmap
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    int32_t rowLength; // pixels for colour bitmaps, bytes for planes
    int32_t width;
    int32_t height;
    int32_t plane;
    void *nativeHandle;
};

// Goes with flag 8 of NewBitMap to the display adapter.
struct VideoBitMapRequest {
    void *source; // colour BitMap, or ARGB buffer with sourceIsARGB
    BitMap *sourceMask;
    BitMap *sourceAlpha;
    int32_t sourceIsARGB;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t smooth;
    const TransformMatrix *matrix;
    int32_t transform;
    int32_t scale;
    DisplayObject *display;
};

// Selectors of QueryBitMapAttr.
enum : int {
    BMATTR_WIDTH = 0,
    BMATTR_ALPHA_BPR = 1,
    BMATTR_MASK_BPR = 2,
    BMATTR_ALPHA_DATA = 3,
    BMATTR_MASK_DATA = 4,
    BMATTR_ROWLENGTH = 13,
    BMATTR_HEIGHT = 14,
    BMATTR_VIDEO = 18,
    BMATTR_TRANSPARENCY = 19,
    BMATTR_HANDLE = 20,
    BMATTR_PIXFMT = 21,
    BMATTR_PLATFORM_VIDEO = 22,
    BMATTR_PIXELS = 23,
};

// Lock flags of LockBitMapPixels.
enum : int { BMLOCK_READ = 1, BMLOCK_RAW_HANDLE = 2 };

// The display adapter's acceleration word (its flags are the plug-in header's DISPADAPTER_*).
enum : uint32_t {
    ACCEL_COPY = 1,
    ACCEL_MASKED = 2,
    ACCEL_ALPHA = 4,
    ACCEL_FILL = 8,
    ACCEL_PIXEL = 0x10,
    ACCEL_LINE = 0x20,
};

// ---- Sizes ----------------------------------------------------------------------------------

// Largest number of pixels (row length x height) a bitmap or plane may hold.
constexpr int64_t BITMAP_PIXEL_LIMIT = int64_t{1} << 28;
// Bytes per row of masks (16-bit padded rows) and alpha channels (4-byte padded rows).
int32_t MaskBytesPerRow(int32_t rowLength);
int32_t AlphaBytesPerRow(int32_t width);
// bytesPerRow x height as a size, or 0 when a side is not positive or the pixel cap is
// exceeded: every allocation of this subsystem goes through it.
size_t PlaneBufferBytes(int64_t rowPixels, int64_t bytesPerRow, int64_t height);

// ---- Creation and release -------------------------------------------------------------------

BitMap *NewBitMap(int width, int height, int flags, VideoBitMapRequest *request);
// A colour bitmap whose pixels are the display window's own at the picture's place
// (OsCreateWindowBitmap): drawing into it draws into the window. None when the window
// cannot lend them or a display adapter draws.
BitMap *NewWindowBitMap(DisplayObject *display, int width, int height);
// 1 while a bitmap of NewWindowBitMap still draws in the window's pixels.
int IsWindowBitMap(const BitMap *bitmap);
BitMap *NewMask(BitMap *friendBitMap, int width, int height, int clear, void *data, int bytesPerRow);
BitMap *NewAlphaChannel(int width, int height, int clear, void *data, int bytesPerRow);
BitMap *NewAlphaChannelFromARGB(const uint32_t *argb, int width, int height, int rowLength);
void ExtractAlphaChannel(const uint32_t *argb, int width, int height, int rowLength, uint8_t *plane,
                         int planeBytesPerRow);
BitMap *CopyAlphaChannel(BitMap *alpha, int width, int height);
ErrorCode NewBitMapFromARGB(const uint32_t *argb, int64_t key, int width, int height, int rowLength,
                            DisplayObject *hardwareDisplay, int flags, void *adapterOptions,
                            BitMap **outBitMap, BitMap **outMask, BitMap **outAlpha);
void WriteARGBToBitMap(const uint32_t *argb, int sx, int sy, int sourceBytesPerRow, BitMap *bitmap, int dx,
                       int dy, int width, int height);
// Each takes none harmlessly.
void DisposeBitMap(BitMap *bitmap);
void DisposeMask(BitMap *mask);
void DisposeAlphaChannel(BitMap *alpha);
// Hands a picture's bitmap, mask and alpha channel to the caller's outs; one without an out
// is disposed of.
void HandOverPlanes(BitMap *bitmap, BitMap *mask, BitMap *alpha, BitMap **outBitMap, BitMap **outMask,
                    BitMap **outAlpha);

// ---- Queries and access ---------------------------------------------------------------------

uintptr_t QueryBitMapAttr(const void *bitmapOrDisplay, int selector);
int QueryBitMapHandleAttr(void *handle, int selector);
void *GetBitMapHandle(const BitMap *bitmap);
int LockBitMapPixels(void *bitmapOrHandle, int flags, BitMapLock *lock);
void UnlockBitMapPixels(BitMapLock *lock);
void PrepareVideoBitMapTarget(BitMap *bitmap);
// The adapter or the platform holds the bitmap as a video bitmap (selector 22 is 0).
int IsAdapterVideoBitMap(const BitMap *bitmap);
// Reads an adapter video bitmap into a software bitmap; may hand back a new alpha channel.
ErrorCode AdapterReadVideoBitmap(BitMap *video, BitMap *target, int width, int height, BitMap **outAlpha);

// ---- Pixel formats --------------------------------------------------------------------------

int PixelFormatBits(int format);
int PixelFormatBytes(int format);
uint32_t ARGBToPixelFormat(uint32_t colour, int format, int keepAlpha);
uint32_t PixelFormatToARGB(uint32_t value, int format, int keepAlpha);
uint32_t ReadLockedPixelRGB(const BitMapLock *lock, int x, int y);
uint32_t ARGBToPixel32(int format, uint32_t colour);
uint32_t Pixel32ToARGB(int format, uint32_t pixel);
uint16_t RGB16ToPixel16(int format, uint16_t value);
uint16_t Pixel16ToRGB16(int format, uint16_t pixel);
// Drawing colours 0xTTRRGGBB (transparency byte, 0 opaque) to real alpha when asked.
uint32_t ColorToAdapterARGB(uint32_t colour, int force);

// ---- Null hardware hooks (a display with hardware double buffering and no adapter) -------------

void *NullHardwareBlit(void *first, ...);
void *NullHardwareRectFill(void *first, ...);
void *NullHardwareLine(void *first, ...);

// ---- What the platform's clipboard asks of the bitmaps (OsClipboardUpcalls) -------------------

int ClipboardBitMap(const uint32_t *argb, int width, int height, int alpha, BitMap **bitmap,
                    BitMap **alphaChannel);
uint32_t *ClipboardARGB(const OsClipboardRecord *record);

// The one blit that drawing commands use to put an image onto the current output (the
// display's window, its background bitmap, another bitmap, or a selected mask or alpha
// channel), and the blits that hand rectangles to a display. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitMap;
struct BitMapSpan;
struct ClipRegion;
struct DisplayObject;
struct VmState;

// Flags of SafeBlt.
enum : int {
    SAFEBLT_NOCLIP = 0x1,           // ignore the clip region (rectangle and shape)
    SAFEBLT_NOSPRITES = 0x2,        // ignore on-screen sprites
    SAFEBLT_BACKGROUND = 0x4,       // no destination, no layers: draw into the background bitmap
    SAFEBLT_REDRAW = 0x8,           // no destination, layers: repaint the area from the layers
    SAFEBLT_PLAIN = 0x10,           // no display needed, no mirroring, no output plane upkeep
    SAFEBLT_NOSHOW = 0x20,          // do not show the changed area in the window
    SAFEBLT_FORCEBACKGROUND = 0x40, // draw into the background bitmap even with layers
    SAFEBLT_HARDWARE = 0x80,        // hardware double buffering: the display blit takes it all
    SAFEBLT_CLIPPED = 0x100,        // the rectangle is already clipped
};

// The drawing state SafeBlt reads, kept by SetMaskMode, SetAlphaIntensity and the
// selection commands.
struct BlitDrawState {
    int32_t maskMode;       // MASKVISIBLE ... MASKOR
    int32_t alphaIntensity; // 0..255, or -1: the source's own alpha
    int32_t comboAlphaMode; // 0 copy, 1 copy where the source alpha is set, 2 blend over
};
extern BlitDrawState CurrentBlitDrawState;

// The runtime attribute tags of the drawing state: 4 the mask mode, 6 the alpha intensity.
enum : int { SYSATTR_MASKMODE = 4, SYSATTR_ALPHAINTENSITY = 6 };
// The graphics entries of the runtime's attribute handler lists: 1 when the tag is one of
// the two above (an alpha intensity outside -1..255 is refused, 0), else 0.
int GraphicsSetAttrHandler(VmState *state, int tag, int value);
// Writes the attribute as an int through answer.
int GraphicsGetAttrHandler(VmState *state, int tag, void *answer);

// The zero-filled display (output type brush) that plain blits borrow while no display is
// open; the graphics library's set-up makes it, its shutdown clears it.
extern DisplayObject *FallbackDisplay;

// The clip area of a clip region as SafeBlt uses it: the rectangle and its shape mask
// (width x height, none when the region has no shape).
struct BlitClipArea {
    int32_t x, y, width, height;
    BitMap *shape;
};

// Draws; reports nothing. A null source erases the rectangle: the current background
// picture's pixels at the same place come back, and the output mask and alpha channel
// become transparent there.
void SafeBlt(VmState *state, BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy, int width,
             int height, int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
             int flags, BitMap *mask, BitMap *alpha, ClipRegion *region);
// The same with the clip region already resolved to its area (or none).
void SafeBltArea(VmState *state, BitMap *source, int sx, int sy, BitMap *destination, int dx, int dy,
                 int width, int height, int sourceWidth, int sourceHeight, int destinationWidth,
                 int destinationHeight, int flags, BitMap *mask, BitMap *alpha, const BlitClipArea *clip);

// Pixels that a caller writes straight into SafeBlt's target instead of having a picture
// copied there (no work bitmap, no copy of it): draw writes the source rectangle (sx, sy,
// width, height) at (dx, dy) of the target and returns true, or writes nothing and returns false.
struct BlitProducer {
    bool (*draw)(void *context, BitMap *target, int sx, int sy, int dx, int dy, int width, int height);
    void *context;
};
// SafeBlt, without mask or alpha, of a source of sourceWidth x sourceHeight that the producer
// draws. False, with nothing drawn or shown, where the blit needs the source as a bitmap (the
// window itself, sprites over the rectangle, a clip-region shape, hardware double buffering)
// or the producer declines: the caller then draws the source into a bitmap and SafeBlts that.
bool SafeBltProduced(VmState *state, const BlitProducer &producer, int sx, int sy, BitMap *destination,
                     int dx, int dy, int width, int height, int sourceWidth, int sourceHeight,
                     int destinationWidth, int destinationHeight, int flags, ClipRegion *region);
// SafeBlt without mask or alpha of each span's columns over rows sy .. sy + height - 1 of the
// source, all to the same place moved by (offsetX, offsetY). Where the target allows it the
// rows are copied, and shown, in one pass across all spans; else one SafeBlt per span.
void SafeBltColumns(VmState *state, BitMap *source, const BitMapSpan *spans, int count, int sy, int height,
                    BitMap *destination, int offsetX, int offsetY, int sourceWidth, int sourceHeight,
                    int destinationWidth, int destinationHeight, int flags, ClipRegion *region);
// Where an opaque SafeBlt (no mask, no alpha) of the destination rectangle would do nothing
// but copy pixels into one bitmap, unclipped: that bitmap, and the bitmap the rectangle is
// then shown from (none when it is not shown). A kernel can then write the pixels there
// itself instead of through a work bitmap; when this returns false the caller blits.
struct DirectBltTarget {
    BitMap *bitmap;
    BitMap *show;
};
bool FindDirectBltTarget(BitMap *destination, int dx, int dy, int width, int height, int destinationWidth,
                         int destinationHeight, int flags, const ClipRegion *region, DirectBltTarget *out);
// Shows a rectangle written into a direct target as SafeBlt shows its blits.
void ShowDirectBlt(const DirectBltTarget *target, int dx, int dy, int width, int height);

// Clips the blit rectangle in place; returns the clipped dx.
int ClipBlitRect(const ClipRegion *region, int *sx, int *sy, int *dx, int *dy, int *width, int *height,
                 int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight, int useClip);
int ClipBlitRectToArea(const BlitClipArea *clip, int *sx, int *sy, int *dx, int *dy, int *width, int *height,
                       int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
                       int useClip);

// Shows what drawing changed: a rectangle of the bitmap goes to the display's back end (scaled
// with flag 1 when the display scales), except during a refresh batch (unless flag 0x80) and
// while a recording collects the display's changes (unless flag 2 or 4). The flags go on to
// BlitToDisplayBackEnd.
void ShowDrawnRect(BitMap *bitmap, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                   int height, int flags);
// ShowDrawnRect of each span's columns over rows y .. y + height - 1 to the same place.
void BltBitMapColumnsToDisplay(BitMap *bitmap, DisplayObject *display, const BitMapSpan *spans, int count,
                               int y, int height, int flags);
// Shows a rectangle of the display's background (with sprites when one is over it).
void BltBackBufferToDisplay(VmState *state, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                            int height);

// The process-wide work plane of clip-region shapes: at least bytes long (grown, never
// shrunk, not cleared), or none when it cannot grow. Freed at library shutdown.
uint8_t *GrowBlitWorkPlane(size_t bytes);
void FreeBlitWorkPlane();
// The work plane's capacity in bytes, 0 while there is none.
size_t BlitWorkPlaneSize();

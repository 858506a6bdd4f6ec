// The working planes of the text renderer and the operations on them: byte planes of coverage
// (one-bit text held as 0 and 255), the synthetic bold, italic and underline of fonts that do not
// draw them, the shape grown by a square for edges, and the painting of a plane into a text image
// in a colour. Every operation clips against both of its planes.
#pragma once

#include "gfx/bitmap/bitmap.h"
#include "gfx/filters/filter_work.h"

#include <cstdint>

// A plane of one byte per pixel with room for capacity bytes; width and height are what is in use.
class TextPlane
{
  public:
    // Room for width x height; false without memory.
    bool Reserve(int width, int height);
    // Uses width x height of the room (width and height at most what was reserved), all zero.
    void Reset(int width, int height);
    uint8_t *Row(int y) { return data_.data() + int64_t{y} * width_; }
    const uint8_t *Row(int y) const { return data_.data() + int64_t{y} * width_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    filters::WorkBuffer<uint8_t> data_;
    int64_t capacity_ = 0;
    int width_ = 0, height_ = 0;
};

// Counters of the grown coverage: 32 bits each, as a square of side 2 x 64 + 1 at 255 needs 22
// bits.
class CoverageAccumulator
{
  public:
    // Room for shapes of up to width x height grown by size; false without memory.
    bool Reserve(int width, int height, int size);
    // Sums the coverage of the plane at every offset (i, j), 0 <= i, j <= 2 x size, into out
    // (width + 2 x size by height + 2 x size); smooth: each sum divided by 2 x size + 1 and
    // clamped to 255, else 255 wherever any offset covers.
    void Grow(const TextPlane &plane, int size, bool smooth, TextPlane *out);

  private:
    filters::WorkBuffer<uint32_t> rows_, columns_;
    int64_t rowCapacity_ = 0, columnCapacity_ = 0;
};

// Reads a mask (set bits as 255) or an alpha channel rectangle into the plane's top-left corner.
void ReadPlaneRect(BitMap *source, int x, int y, TextPlane *plane);
// Writes the plane into a new mask's bits (non-zero bytes) or a new alpha channel's bytes.
void WritePlane(const TextPlane &plane, BitMap *target);

// One-pixel smear: every pixel also covers the one right of it.
void SmearPlane(TextPlane *plane);
// Row j moved right by floor((baseline - 1 - j) / 2) pixels (left when negative) into out.
int SlantShift(int baseline, int row);
void SlantPlane(const TextPlane &plane, int baseline, TextPlane *out);
// The underline rows of a font of the height and baseline: the first row and the count.
void UnderlineRows(int height, int baseline, int *top, int *thickness);
void FillPlaneRect(TextPlane *plane, int x, int y, int width, int height);

// A text image being drawn: its colour pixels and the mask or alpha channel that marks them.
struct TextTarget {
    BitMapLock pixels;
    uint8_t *mask;
    int32_t maskBytesPerRow;
    uint8_t *alpha;
    int32_t alphaBytesPerRow;
    int32_t width, height;
};
// Locks the image's planes; false when one cannot be locked.
bool LockTextTarget(BitMap *bitmap, BitMap *mask, BitMap *alpha, TextTarget *target);
void UnlockTextTarget(TextTarget *target);

// Paints the colour (0xTTRRGGBB) through the plane placed at (x, y). One-bit: the colour where
// the plane is set, marking the mask or setting the alpha to 255 minus the transparency. Smooth:
// the coverage, scaled by the transparency, laid over what the image holds.
void FillThroughPlane(TextTarget *target, const TextPlane &plane, int x, int y, uint32_t colour, bool smooth);
// Copies a colour glyph bitmap through its shape placed at (x, y), each row shifted by the slant
// of that row when slanted, and marks the image's mask or alpha channel.
void BlitColourGlyphRect(TextTarget *target, const BitMapLock &glyphs, const TextPlane &shape, int x, int y,
                         bool slant, int baseline);

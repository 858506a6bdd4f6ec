// Making pictures from a colour, and from pixels laid over the picture's fill.
#pragma once

#include "objects/bgpic/bgpic.h"

#include <cstdint>

// A width x height picture of one colour with a colour fill; 1522 when the bitmap cannot be
// made (nothing registered).
ErrorCode CreateFilledBGPic(ObjectId id, int width, int height, uint32_t colour, BGPicRecord **out);
// The picture's bitmaps from loaded pixels: the bitmap and the mask of the key colour, or,
// with a fill and transparent parts, the pixels laid over the fill (no mask or alpha then).
// The alpha slot holds the loader's channel on entry and what is left of it on return.
// Without pixels the fill alone. Nothing is left over on failure but the alpha channel.
ErrorCode BuildBGPicBitmaps(const uint32_t *pixels, BGPicFillSettings *fill, int64_t key, int width,
                            int height, int rowLength, BitMap **bitmapOut, BitMap **maskOut,
                            BitMap **alphaInOut);

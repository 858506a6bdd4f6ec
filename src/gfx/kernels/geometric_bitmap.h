// Swirl, water ripple and pixelate applied to a bitmap in place, with its mask or alpha
// channel (either may be none).
#pragma once

#include "gfx/bitmap/bitmap.h"

// The angle is clamped to -359..359 degrees.
ErrorCode SwirlBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int angle);
// The centre is given as fractions of the size (clamped to 0..1).
ErrorCode WaterRippleBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                            double waveLength, double amplitude, double phase, double centreX,
                            double centreY);
// Block sizes below 2 change nothing.
ErrorCode PixelateBitMap(BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height, int blockSize);

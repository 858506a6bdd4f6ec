// Colour helpers of the graphics library: mixing, the colour a screen of a given depth
// shows, and the table GetRandomColor picks from. Colours are 0xAARRGGBB words.
#pragma once

#include <cstdint>

// Per channel c1 + ((ratio * (c2 - c1)) >> 8), the shift rounding toward minus infinity;
// ratio 0..255; the alpha byte of the result is 0.
uint32_t MixColors(uint32_t colour1, uint32_t colour2, int ratio);

// The colour as a screen of that depth shows it: 15- and 16-bit screens drop low bits.
uint32_t RealColor(uint32_t colour, int depth);

// GetRandomColor picks one of the first kRandomColorChoices entries of the table.
constexpr int kRandomColorChoices = 246;
// Entry index of the table as a colour: each 4-bit channel c becomes c * 17.
uint32_t RandomColorEntry(int index);
// The entry for a uniform sample in [0, 1).
uint32_t RandomColorForSample(double sample);

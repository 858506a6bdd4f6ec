// The built-in 8-pixel bitmap font "topaz": its constant location table and glyph plane.
#pragma once

#include <cstdint>

constexpr int kTopazLochar = 32;
constexpr int kTopazHichar = 255;
constexpr int kTopazGlyphs = kTopazHichar - kTopazLochar + 2;
constexpr int kTopazModulo = 188;
constexpr int kTopazHeight = 8;
constexpr int kTopazBaseline = 6;

extern const uint32_t TopazLocations[kTopazGlyphs];
extern const uint8_t TopazGlyphPlane[kTopazModulo * kTopazHeight];

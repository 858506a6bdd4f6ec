// Amiga disk fonts (FontRecord kinds 1 and 2): the contents file, the glyph file with its
// monochrome plane or colour planes, checked whole before anything is kept, and the bitmap
// glyph renderer and measure that the built-in "topaz" shares.
#pragma once

#include "text/font/font_engine.h"

#include <cstddef>
#include <cstdint>

// Largest glyph or contents file read into memory.
constexpr int64_t kAmigaFontFileLimit = int64_t{16} << 20;

// The glyph file name of the first entry of a contents file whose height is size and whose
// name is not "::incomplete". 1 when found; 0 for a bad id, a count past the file or no entry.
int ParseAmigaFontContents(const uint8_t *bytes, size_t length, int size, char *entryName, size_t nameSize);

// A glyph file taken apart: the font's tables (new memory) and, for colour fonts, the glyph
// images as ARGB pixels (modulo x 8 by ysize). 0, or ERR_MEM or ERR_READ (a damaged file).
struct AmigaGlyphFile {
    BitmapFontData data;
    uint32_t *argb;
    int32_t argbWidth;
    int32_t argbHeight;
};
int ParseAmigaGlyphFile(const uint8_t *bytes, size_t length, AmigaGlyphFile *out);
void FreeAmigaGlyphFile(AmigaGlyphFile *file);
// Frees the tables, glyph data and glyph mask of a loaded font.
void FreeBitmapFontData(BitmapFontData *data);

// The glyph file's path for an entry name of the contents file at contentsPath: a range of
// the same linked container for ":::chunk" and "::linkedfont" names (checked against the
// container), else the contents file's folder joined with the name. 1 when made.
int AmigaGlyphFilePath(const char *contentsPath, const char *entryName, char *path, size_t size);

// Loads the font at the size into the record (kind 1 or 2). 1 on success, 0 on failure with
// nothing kept.
int LoadAmigaFont(const char *path, int size, FontRecord *font, const char *displayName);

int DrawBitmapFontText(FontRecord *font, BitMap *target, BitMap *targetMask, int x, int y, const char *text,
                       int length, int encoding, const FontClip *clip, int64_t colour);
int BitmapFontTextExtent(FontRecord *font, const char *text, int length, int encoding,
                         TextExtentInfo *extent);
